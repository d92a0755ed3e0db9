// The base-object operations every engine-class reference has, object ids, and the checked casts.
#pragma once

// The engine class Object is the generated reference type gd::Object; it stands on ObjectBase,
// so these operations and the package-level ones (gd::Object::As, To, Use) are reached through
// gd::Object and through every class derived from it. Operations that carry library values
// (properties, meta data, connections) are in variant/Object/values.h, so the wrappers do not
// depend on the value model.

#include "internal/base/abort.h"
#include "internal/classcall.h"
#include "internal/gdreference/gdreference.h"

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace gd {

class Object;

inline constexpr std::string_view kInvalidReference = internal::kInvalidReference;
inline constexpr std::string_view kNotExpectedType = "Object is not of the expected type";

// The engine's 64-bit object id.
struct ObjectID {
    std::uint64_t value = 0;

    // A borrowed reference to the live object with this id, or the null reference; id 0 never
    // asks the engine.
    gd::Object Instance() const;

    friend bool operator==(const ObjectID&, const ObjectID&) = default;
};

// Anything that gives an object reference: engine-class references and game-class values.
template <typename T>
concept ObjectAny = requires(const T& value) {
    { value.AsObject() } -> std::convertible_to<gdreference::Object>;
};

// A target with its own class test: engine-class references.
template <typename T>
concept Castable = requires(T& target, const gdreference::Object& from) {
    { target.SetObject(from) } -> std::same_as<bool>;
};

// An engine-class reference: a generated wrapper, or a reference type standing on one.
template <typename T>
concept EngineClass = internal::EngineClass<T>;

// A game class: a record behind an engine object, known to class registration by name.
template <typename T>
concept GameClass = ObjectAny<T> && requires {
    { T::class_name } -> std::convertible_to<std::string_view>;
};

namespace detail {

template <std::size_t N>
struct FixedName {
    constexpr FixedName(const char (&text)[N]) noexcept {
        for (std::size_t index = 0; index < N; ++index) {
            characters[index] = text[index];
        }
    }
    constexpr std::string_view View() const noexcept { return {characters, N - 1}; }
    char characters[N] = {};
};

// The live object with this id, or null; one engine look-up.
void* LookupObject(std::uint64_t id);

template <typename V>
gdreference::Object ReferenceOf(const V& value) {
    if constexpr (std::is_pointer_v<V>) {
        return value->AsObject();
    } else {
        return value.AsObject();
    }
}

} // namespace detail

class ObjectBase : public internal::EngineObject {
public:
    using EngineObject::EngineObject;

    // A reference to an object of the named engine class or one derived from it, for classes
    // without a wrapper in this build (gd::Object::Of<"Node3D">).
    template <detail::FixedName Name>
    class Of;

    const ObjectBase* UnsafePointer() const noexcept { return this; }

    std::string ClassName() const;
    gd::ObjectID ID() const;
    bool HasMethod(std::string_view name) const;
    // "<Nil>" for the null reference without asking the engine, else the engine's text form.
    std::string String() const;
    bool CanTranslateMessages() const;
    void SetMessageTranslation(bool enable) const;
    bool SignalsBlocked() const;
    void SetSignalsBlocked(bool enable) const;
    void NotifyPropertyListChanged() const;
    std::string Translate(std::string_view message) const;
    std::string Translation(std::string_view message, std::string_view plural_message,
                            std::int64_t n, std::string_view context) const;

    // The instance id this reference recorded when it was made, read without asking the engine:
    // a reference fresh from an engine call has it already. Zero for the null reference.
    gd::ObjectID RecordedID() const noexcept { return gd::ObjectID{reference.assigned.objectID}; }
    // Whether the reference was made for no object at all, without asking the engine. A reference
    // whose object has gone is not empty, though it reads as null.
    bool IsEmpty() const noexcept { return reference.IsZero(); }

    // Whether the object is of the named engine class or one derived from it, by the engine's
    // class test of that name: for a class without a wrapper here. False for the null reference.
    bool IsInstanceOf(std::string_view engine_class) const;
    // Whether the object is of the named class or one derived from it, by the engine's answer:
    // for game classes, which may not be registered, so that no class tag is at hand. False for
    // the null reference, without asking the engine.
    bool IsClass(const gd::String::Unicode& class_name) const;

    // Frees the object now when the library owns it (a reference-counted one loses the library's
    // count) and ends this reference and its copies, so a freed object never reaches the engine
    // again; a borrowed reference, whose object the engine owns, is left alone. `where` is the
    // code that asked for the free, which the free trace names.
    void Free(std::source_location where = std::source_location::current()) const {
        internal::ObjectFree(reference, where);
    }

    // Hands the script to the engine (a borrowed script reference aborts), then sets it.
    void SetScript(const ObjectBase& script) const;

    // Stores the reference when its object is an engine Object (the class test of the casts).
    bool SetObject(const gdreference::Object& from);

    // The checked cast: the wanted T and whether the object really is one. T is an engine-class
    // reference (tested by engine class) or a pointer to a game class (the very value behind the
    // engine object, when it is an instance of exactly that class). Never aborts on its own
    // account; a reference whose object is gone gives false.
    template <typename T, typename V>
    requires(ObjectAny<std::remove_pointer_t<V>>) static std::pair<T, bool> As(const V& value) {
        if constexpr (std::is_pointer_v<V>) {
            if (value == nullptr) {
                return {T{}, false};
            }
        }
        if (detail::ReferenceOf(value).IsZero()) {
            return {T{}, false};
        }
        void* object = gdreference::GetObject(detail::ReferenceOf(value));
        if (object == nullptr) {
            return {T{}, false};
        }
        if constexpr (std::is_pointer_v<T>) {
            using Target = std::remove_pointer_t<T>;
            static_assert(GameClass<Target>, "pointer targets are game classes");
            const auto [instance, class_name] = internal::FindExtensionInstance(object);
            if (instance != nullptr && class_name == Target::class_name) {
                return {static_cast<T>(instance), true};
            }
            return {nullptr, false};
        } else if constexpr (Castable<T>) {
            T result{};
            const bool matched = result.SetObject(detail::ReferenceOf(value));
            return {matched ? std::move(result) : T{}, matched};
        } else {
            return {T{}, false};
        }
    }

    // The object as a W when it is one, by the engine's class test (so classes derived from W,
    // game classes among them, count); the null W otherwise, also for a reference whose object
    // has gone. The W shares the reference's four words, so an owned reference stays owned.
    template <Castable W, typename V>
    requires(ObjectAny<std::remove_pointer_t<V>>) static W Cast(const V& value) {
        return As<W>(value).first;
    }

    // The game value of class T behind the object, or null when the object is gone, is of another
    // class or has no game value behind it: the checked cast for callers that keep only the
    // pointer, as a connection does that may outlive its node.
    template <GameClass T, typename V>
    requires(ObjectAny<std::remove_pointer_t<V>>) static T* Find(const V& value) {
        return As<T*>(value).first;
    }
    // The same for the object with this id; id 0 never asks the engine.
    template <GameClass T>
    static T* Find(ObjectID id);

    // A new engine object of the named engine class (T's own unless named), made through the
    // engine's class database; the class named is T or one derived from it. The null T when the
    // engine makes none. A reference-counted object comes back owned, its first count claimed, so
    // the engine's later holders add their own; any other is the caller's to hand to the engine
    // (a node to a tree).
    template <Castable T>
    static T Make(std::string_view engine_class = T::class_name) {
        void* object = MakeObject(engine_class);
        if (object == nullptr) {
            return T{};
        }
        if constexpr (T::is_refcounted) {
            (void)T(gdreference::RawObject(object)).init_ref();
            return T(internal::PointerWithOwnershipTransferredToLibrary(object));
        } else {
            return T(gdreference::RawObject(object));
        }
    }

    // The cast for callers that cannot go on without the wanted class.
    template <typename T, typename V>
    requires(ObjectAny<std::remove_pointer_t<V>>) static T To(const V& value) {
        auto [result, matched] = As<T>(value);
        if (!matched) {
            Fail(kNotExpectedType);
        }
        return result;
    }

    // Keeps an owned reference alive through the next sweep; null and deleted objects are left
    // alone.
    template <typename V>
    requires(ObjectAny<std::remove_pointer_t<V>>) static void Use(const V& object) {
        if constexpr (std::is_pointer_v<V>) {
            if (object == nullptr) {
                return;
            }
        }
        // Copies share the tracking record, so marking this one marks them all.
        gdreference::Object reference = detail::ReferenceOf(object);
        gdreference::UseObject(&reference);
    }

    static inline void* class_tag = nullptr;

private:
    // The engine's new object of the class, unowned; null when the engine makes none.
    static void* MakeObject(std::string_view engine_class);
};
static_assert(sizeof(ObjectBase) == 32);

template <detail::FixedName Name>
class ObjectBase::Of : public ObjectBase {
public:
    static constexpr std::string_view class_name = Name.View();

    using ObjectBase::ObjectBase;

    bool SetObject(const gdreference::Object& from) {
        if (!internal::TestClass(class_name, tag_, from)) {
            return false;
        }
        reference = from;
        return true;
    }

private:
    inline static void* tag_ = nullptr;
};

// A typed object id: the id kept with the class it is expected to have.
template <typename T>
struct ID {
    std::uint64_t value = 0;

    ID() = default;
    explicit ID(std::uint64_t id) noexcept : value(id) {}
    explicit ID(const T& reference) : value(reference.ID().value) {}

    // The live object with this id as a T, and false when it is gone or of another class.
    std::pair<T, bool> Instance() const { return ObjectBase::As<T>(ObjectID{value}.Instance()); }

    // Instance for a caller that asks every frame and keeps the answer in `found`: the engine is
    // asked for the object each time, so one freed since reads as gone at once, but when it
    // answers the object `found` was made from, `found` and its class test are kept (the engine
    // never gives an id to another object, and an object keeps its class). False, with `found`
    // null, when the object is gone or of another class.
    bool Refresh(T& found) const {
        void* object = value == 0 ? nullptr : detail::LookupObject(value);
        if (object != nullptr && object == internal::ReferenceOf(found).assigned.inEngine) {
            return true;
        }
        found = object != nullptr ? Instance().first : T{};
        return !found.is_null();
    }

    friend bool operator==(const ID&, const ID&) = default;
};

// The object `reference` leads to now, as an untracked reference: its uses skip the checks of
// owned and borrowed references and keep only the engine's id test. Valid for the rest of one
// frame, and only while something else keeps the object (it claims nothing, so the sweep may
// release an owned object behind it): for a run of calls within one step that frees nothing.
// The null reference when the object is gone.
template <EngineClass T>
T TrustForThisFrame(const T& reference) {
    return T{reference.engine_pointer()};
}

// A borrowed reference to the object `reference` leads to: it claims nothing, is trusted within
// the frame it was made in and finds its object again by id after it, reading as null once the
// engine has deleted the object. For keeping an object the engine owns across frames without
// holding it alive; the null reference when the object is gone.
template <EngineClass T>
T Borrow(const T& reference) {
    return T(gdreference::LetObject(reference.engine_pointer()));
}

// Makes the calls without a result that this thread has buffered so far reach the engine now, in
// the order made, instead of at the next call that needs them gone or at the frame's end: for a
// change the engine must act on before the frame ends (a node woken for this frame's physics
// step). Costs one comparison when nothing waits; off the main thread, where calls are never
// buffered, it does nothing.
inline void FlushCalls() {
    ring::FlushBeforeCall();
}

} // namespace gd

// The generated reference type of the engine class Object, which stands on ObjectBase.
#include "classdb/Object/declaration.h"

namespace gd {

template <GameClass T>
T* ObjectBase::Find(ObjectID id) {
    return Find<T>(id.Instance());
}

} // namespace gd
