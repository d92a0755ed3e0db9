// Typed arrays of engine-object references: the element form, its dynamic and engine crossings,
// and the typed view that class-tests what untyped storage holds.
#pragma once

#include "internal/base/abort.h"
#include "internal/convert/convert.h"
#include "internal/gdreference/gdreference.h"
#include "internal/variant_proxy.h"
#include "variant/Array/Array.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gd::Array {

// A reference type of one engine class: made from the bare reference without change, giving it
// back, and with the engine's class test as SetObject (Node3D references, for example).
template <typename R>
concept ObjectReference = std::default_initializable<R> &&
    std::constructible_from<R, gdreference::Object> &&
    requires(R& target, const R& reference, const gdreference::Object& from) {
    { R::class_name } -> std::convertible_to<std::string_view>;
    { target.SetObject(from) } -> std::same_as<bool>;
    { reference.AsObject() } -> std::convertible_to<gdreference::Object>;
};

// What an array of objects of R's class holds per slot: the four reference words, nothing else.
// It is a type of its own, so an untyped value holding a bare R is not mistaken for an element;
// it converts to and from R unchanged. Storing one neither checks nor keeps the object alive.
// The class is tested only when the element type is completed, so a class's own declaration can
// name an array of its kind (a node's children) while the class is still incomplete.
template <typename R>
class ObjectElement {
    static_assert(ObjectReference<R>, "an element names a reference type of one engine class");

public:
    using Reference = R;
    static constexpr std::string_view class_name = R::class_name;

    ObjectElement() = default;
    ObjectElement(const R& reference) : object_(reference.AsObject()) {} // NOLINT: unchanged
    explicit ObjectElement(gdreference::Object object) noexcept : object_(std::move(object)) {}

    gdreference::Object AsObject() const noexcept { return object_; }
    R AsReference() const { return R(object_); }
    operator R() const { return AsReference(); } // NOLINT: converts without change
    bool IsNull() const noexcept { return object_.IsZero(); }

    // The same object: its id, and its pointer for references without one.
    friend bool operator==(const ObjectElement& a, const ObjectElement& b) noexcept {
        return a.object_.assigned.objectID == b.object_.assigned.objectID &&
               a.object_.assigned.inEngine == b.object_.assigned.inEngine;
    }

private:
    gdreference::Object object_;
};

// An array of references to objects of R's class.
template <typename R>
using Objects = Contains<ObjectElement<R>>;

namespace detail {

// "element of <class>", made at compile time for conversion messages.
template <ObjectReference R>
struct ElementName {
    static constexpr std::string_view prefix = "element of ";
    static constexpr auto text = [] {
        std::array<char, prefix.size() + R::class_name.size()> out{};
        std::size_t at = 0;
        for (char c : prefix) {
            out[at++] = c;
        }
        for (char c : R::class_name) {
            out[at++] = c;
        }
        return out;
    }();
    static constexpr std::string_view value{text.data(), text.size()};
};

// The bare reference in whatever object form a plain dynamic value holds; false when it holds
// no reference at all.
template <ObjectReference R>
bool ReferenceIn(const gd::Any& plain, gdreference::Object& out) {
    const auto offers_reference = [&plain] {
        for (const AnyMethod& method : plain.Tag()->methods) {
            if (method.name == "AsObject") {
                return true;
            }
        }
        return false;
    };
    if (plain.IsNil()) {
        return false;
    }
    if (auto bare = plain.TryGet<gdreference::Object>()) {
        out = std::move(*bare);
    } else if (auto typed = plain.TryGet<R>()) {
        out = typed->AsObject();
    } else if (offers_reference()) {
        // An element of another class's array.
        out = plain.Call("AsObject").TryGet<gdreference::Object>().value_or(gdreference::Object{});
    } else {
        return false;
    }
    return true;
}

// The element for a live object that passes R's class test; the null element for a null or
// deleted one; an abort naming both classes for an object of another class.
template <ObjectReference R>
ObjectElement<R> ClassTested(const gdreference::Object& object) {
    void* pointer = object.IsZero() ? nullptr : gdreference::GetObject(object);
    if (pointer == nullptr) {
        return {};
    }
    R reference;
    if (!reference.SetObject(object)) {
        Fail("variant conversion: object is " + convert::ClassOf(pointer) + ", not " +
             std::string(R::class_name));
    }
    return ObjectElement<R>(reference);
}

// An element from whatever a storage read gave: the element itself, Nil as the null element, an
// engine variant or any bare or typed reference class-tested; anything else is reported.
template <ObjectReference R>
ObjectElement<R> ElementFrom(const gd::Any& element) {
    using Element = ObjectElement<R>;
    if (element.IsNil()) {
        return {};
    }
    if (element.Engine() == &internal::VariantProxy::Instance()) {
        // Straight from the engine variant, so no class hook stands in between.
        const internal::Variant variant = internal::VariantProxy::Resolve(element.Local());
        return convert::VariantAs<Element>(variant);
    }
    const gd::Any plain = element.Form() == AnyForm::Engine ? element.Interface() : element;
    if (auto exact = plain.TryGet<Element>()) {
        return *exact;
    }
    gdreference::Object object;
    if (!ReferenceIn<R>(plain, object)) {
        if (plain.IsNil()) {
            return {};
        }
        Fail("variant conversion: variant is " + std::string(plain.HeldName()) + ", not " +
             std::string(R::class_name));
    }
    return ClassTested<R>(object);
}

template <typename T>
inline constexpr bool kIsObjectElement = false;
template <typename R>
inline constexpr bool kIsObjectElement<ObjectElement<R>> = true;

} // namespace detail

// An element as the dynamic value engine storage turns into an engine variant: the bare
// reference of a live object, else Nil. Storage written for every element type calls ToElement
// unqualified, so this overload is found beside the element and preferred as the more specialized.
template <ObjectReference R>
gd::Any ToElement(const ObjectElement<R>& value) {
    const gdreference::Object object = value.AsObject();
    const bool live = !object.IsZero() && gdreference::GetObject(object) != nullptr;
    return live ? gd::Any::New(object) : gd::Any{};
}

// A plain list of references as a new local array; nothing is checked.
template <ObjectReference R>
Objects<R> FromReferences(std::span<const R> references) {
    std::vector<ObjectElement<R>> elements(references.begin(), references.end());
    return New<ObjectElement<R>>(std::move(elements));
}

// The array's elements as a plain list of references, read once each.
template <ObjectReference R>
std::vector<R> References(const Objects<R>& array) {
    std::vector<R> out;
    const std::int64_t length = array.Len();
    out.reserve(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < length; ++i) {
        out.push_back(array.Index(i).AsReference());
    }
    return out;
}

// Untyped storage seen as an array of R's elements. The untyped face of a local store gets and
// gives elements exactly; any other storage gets the bare reference (Nil for a null or deleted
// object), which every storage can put in an engine variant, and its elements are class-tested
// on the way out, so an object of another class is reported, never taken as an R.
template <ObjectReference R>
class TypedView<ObjectElement<R>> final : public Proxy<ObjectElement<R>> {
public:
    using Element = ObjectElement<R>;

    explicit TypedView(std::shared_ptr<Proxy<gd::Any>> untyped) : untyped_(std::move(untyped)) {
        if (!untyped_) {
            Fail("typed view without storage");
        }
        local_face_ = dynamic_cast<const AnyView*>(untyped_.get()) != nullptr;
    }

    Contains<gd::Any> Any(const State& state) const override { return untyped_->Any(state); }
    Element Index(const State& state, std::int64_t index) const override {
        return detail::ElementFrom<R>(untyped_->Index(state, index));
    }
    bool IsReadOnly(const State& state) const override { return untyped_->IsReadOnly(state); }
    std::int64_t Len(const State& state) const override { return untyped_->Len(state); }
    void MakeReadOnly(const State& state) override { untyped_->MakeReadOnly(state); }
    void Resize(const State& state, std::int64_t size) override { untyped_->Resize(state, size); }
    void SetIndex(const State& state, std::int64_t index, const Element& value) override {
        if (local_face_) {
            untyped_->SetIndex(state, index, gd::Any::New(Element(value)));
            return;
        }
        untyped_->SetIndex(state, index, ToElement(value));
    }

    const std::shared_ptr<Proxy<gd::Any>>& Untyped() const noexcept { return untyped_; }

private:
    std::shared_ptr<Proxy<gd::Any>> untyped_;
    bool local_face_ = false;
};

} // namespace gd::Array

// The element conversion that storage of any kind applies to what it read (ConvertElement of
// gd::Array, called with a dynamic value): for object elements it is found by argument-dependent
// lookup here, beside the dynamic value, and preferred as the more constrained.
namespace gd {
template <typename T>
requires Array::detail::kIsObjectElement<T> T ConvertElement(const gd::Any& element) {
    return Array::detail::ElementFrom<typename T::Reference>(element);
}
} // namespace gd

namespace gd::Array::detail {

template <ObjectReference R>
gd::Any ElementReference(const gd::Any& self, std::span<const gd::Any>) {
    return gd::Any::New(self.TryGet<ObjectElement<R>>().value().AsObject());
}
template <ObjectReference R>
inline constexpr std::array<AnyMethod, 1> kElementMethods{{{"AsObject", &ElementReference<R>}}};

} // namespace gd::Array::detail

// Elements held in a dynamic value: boxed, named after their class, equal when the object is,
// and giving their bare reference through "AsObject" to views of any class.
template <gd::Array::ObjectReference R>
struct gd::AnyTraits<gd::Array::ObjectElement<R>> {
    static constexpr std::string_view name = gd::Array::detail::ElementName<R>::value;
    static constexpr gd::Type type = gd::Type::Object;
    static constexpr std::span<const AnyMethod> methods = gd::Array::detail::kElementMethods<R>;
    static std::size_t Hash(const gd::Array::ObjectElement<R>& value) {
        const gdreference::Object object = value.AsObject();
        return std::hash<std::uint64_t>{}(object.assigned.objectID) ^
               std::hash<const void*>{}(object.assigned.inEngine);
    }
    static void Print(const gd::Array::ObjectElement<R>& value, std::string& out) {
        if (value.IsNull()) {
            out += "<Nil>";
            return;
        }
        out += R::class_name;
        out += '#';
        gd::detail::AppendNumber(out, value.AsObject().assigned.objectID);
    }
};

// Elements in engine variants: an Object variant, Nil for a null or deleted object; read back,
// Nil or a deleted object is the null element and an object of another class is an error.
template <gd::Array::ObjectReference R>
struct gd::convert::Traits<gd::Array::ObjectElement<R>> {
    using Element = gd::Array::ObjectElement<R>;
    static constexpr gd::Type type = gd::Type::Object;
    static constexpr std::string_view name = R::class_name;
    static Owned Put(const Element& value) {
        const gdreference::Object object = value.AsObject();
        void* pointer = object.IsZero() ? nullptr : gdreference::GetObject(object);
        return pointer == nullptr ? Owned{} : PutObject(pointer);
    }
    static Result<Element> Take(const Raw& raw) {
        if (IsNil(raw)) {
            return Element{};
        }
        if (TypeOf(raw) != type) {
            return CannotConvert(raw, name);
        }
        const gdreference::Object object = internal::VariantAsObject(raw);
        void* pointer = gdreference::GetObject(object);
        if (object.IsZero() || pointer == nullptr) {
            return Element{};
        }
        R reference;
        if (!reference.SetObject(object)) {
            Error error("cannot convert " + ClassOf(pointer) + " to " + std::string(name));
            return std::move(error.Wrap());
        }
        return Element(reference);
    }
};
