// References to engine objects of any class, the base-object operations, and the checked casts.
#pragma once

#include "internal/abort.h"
#include "internal/convert/convert.h"
#include "internal/gdreference/gdreference.h"
#include "internal/variant.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace gd::Object {

// A reference that leads to no live object stops the call with this message.
inline constexpr std::string_view kInvalidReference =
    "use of an invalid reference (please read src/variant/Object/Object.h)";
inline constexpr std::string_view kNotExpectedType = "Object is not of the expected type";

class Instance;

// The engine's 64-bit object id.
struct ID {
    std::uint64_t value = 0;

    // A borrowed reference to the live object with this id, or Nil; id 0 never asks the engine.
    gd::Object::Instance Instance() const;

    friend bool operator==(const ID&, const ID&) = default;
};

// The engine pointer behind a reference, or an abort when it leads nowhere (empty, stale, or
// deleted by the engine).
void* Resolve(const gdreference::Object& reference);

// A reference to an engine object of any class. Copies share the reference's tracking record, so
// copies of an owned reference share one release.
class Instance {
public:
    Instance() = default;
    explicit Instance(gdreference::Object from) noexcept : reference(std::move(from)) {}

    gdreference::Object AsObject() const noexcept { return reference; }
    const Instance* UnsafePointer() const noexcept { return this; }

    std::string ClassName() const;
    gd::Object::ID ID() const;
    bool HasMethod(std::string_view name) const;
    // "<Nil>" for the null reference without asking the engine, else the engine's text form.
    std::string String() const;

    // Meta data by name; values cross as engine variants and come back as plain library values.
    template <convert::Convertible T>
    void SetMeta(std::string_view property, const T& value) const {
        convert::Raw raw = convert::Traits<T>::Put(value);
        SetMetaVariant(property, raw);
    }
    gd::Any GetMeta(std::string_view property) const;
    // Takes over the variant and destroys it after the call.
    void SetMetaVariant(std::string_view property, convert::Raw& value) const;

    // Stores the reference when its object is an engine Object (the class test of the casts).
    bool SetObject(const gdreference::Object& from);

    gdreference::Object reference;
};
static_assert(sizeof(Instance) == 32);

// The null reference; never written.
inline const Instance Nil{};

// Anything that gives an object reference: engine-class references and game-class values.
template <typename T>
concept Any = requires(const T& value) {
    { value.AsObject() } -> std::convertible_to<gdreference::Object>;
};

// A target with its own class test: engine-class references.
template <typename T>
concept Castable = requires(T& target, const gdreference::Object& from) {
    { target.SetObject(from) } -> std::same_as<bool>;
};

// A game class: a record behind an engine object, known to class registration by name.
template <typename T>
concept GameClass = Any<T> && requires {
    { T::class_name } -> std::convertible_to<std::string_view>;
};

namespace detail {

// The engine's class tag for a class name, fetched at the first test after each load.
void* ClassTag(std::string_view class_name, void*& cached);
bool TestClass(std::string_view class_name, void*& cached, const gdreference::Object& from);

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

template <typename V>
gdreference::Object ReferenceOf(const V& value) {
    if constexpr (std::is_pointer_v<V>) {
        return value->AsObject();
    } else {
        return value.AsObject();
    }
}

} // namespace detail

// A reference to an engine object of the named class or one derived from it.
template <detail::FixedName Name>
class Of : public Instance {
public:
    static constexpr std::string_view class_name = Name.View();

    using Instance::Instance;

    bool SetObject(const gdreference::Object& from) {
        if (!detail::TestClass(class_name, tag_, from)) {
            return false;
        }
        reference = from;
        return true;
    }

private:
    inline static void* tag_ = nullptr;
};

// The checked cast: the wanted T and whether the object really is one. T is an engine-class
// reference (tested by engine class) or a pointer to a game class (the very value behind the
// engine object, when it is an instance of exactly that class). Never aborts on its own account.
template <typename T, typename V>
requires(Any<std::remove_pointer_t<V>>) std::pair<T, bool> As(const V& value) {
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
        const internal::ExtensionInstance found = internal::ExtensionInstanceLookup != nullptr
                                                      ? internal::ExtensionInstanceLookup(object)
                                                      : internal::ExtensionInstance{};
        if (found.instance != nullptr && found.class_name == Target::class_name) {
            return {static_cast<T>(found.instance), true};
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

namespace detail {
// Take over the variant and destroy it after the call.
void SetProperty(const gdreference::Object& object, std::string_view property, convert::Raw& value);
gd::Any GetProperty(const gdreference::Object& object, std::string_view property);
} // namespace detail

// A property of any object by name; a game value may create its engine object here.
template <typename V, convert::Convertible T>
requires(Any<std::remove_pointer_t<V>>) void Set(const V& object, std::string_view property,
                                                 const T& value) {
    const gdreference::Object reference = detail::ReferenceOf(object);
    convert::Raw raw = convert::Traits<T>::Put(value);
    detail::SetProperty(reference, property, raw);
}

template <typename V>
requires(Any<std::remove_pointer_t<V>>) gd::Any Get(const V& object, std::string_view property) {
    return detail::GetProperty(detail::ReferenceOf(object), property);
}

// Keeps an owned reference alive through the next sweep; null and deleted objects are left alone.
template <typename V>
requires(Any<std::remove_pointer_t<V>>) void Use(const V& object) {
    if constexpr (std::is_pointer_v<V>) {
        if (object == nullptr) {
            return;
        }
    }
    // Copies share the tracking record, so marking this one marks them all.
    gdreference::Object reference = detail::ReferenceOf(object);
    gdreference::UseObject(&reference);
}

// The typed reference of an id: the live object with that id when it is a T, else the zero T.
template <typename T>
T InstanceOf(ID id) {
    return As<T>(id.Instance()).first;
}

// The cast for callers that cannot go on without the wanted class.
template <typename T, typename V>
requires(Any<std::remove_pointer_t<V>>) T To(const V& value) {
    auto [result, matched] = As<T>(value);
    if (!matched) {
        Fail(kNotExpectedType);
    }
    return result;
}

} // namespace gd::Object
