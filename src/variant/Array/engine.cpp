// Elements crossing between library values and engine variants, and engine Array element access.
#include "variant/Array/engine.h"

#include "internal/convert/convert.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/host.h"
#include "variant/Dictionary/engine.h"
#include "variant/Packed/engine.h"

#include <string>

namespace gd::Array::engine {

namespace {

// Takes the variant's native value into shared ownership. The number of words in the handle type
// picks the native form at compile time: a one-word handle is read as a single integer, any other
// as a packed array whose two raw words are passed on in order. The result is a shared pointer, so
// a proxy built on it can keep the value alive.
template <gd::Type Kind>
std::shared_ptr<const EngineOwner<Kind>> OwnCopy(const gdx::Variant& variant) {
    using Raw = typename EngineHandle<Kind>::Raw;
    // The variant's native value, as an engine copy the owner takes over.
    if constexpr (std::tuple_size_v<Raw> == 1) {
        const auto native = convert::ToNative<std::uint64_t>(Kind, variant);
        return EngineOwner<Kind>::Own(Raw{native});
    } else {
        const auto native = convert::ToNative<gdx::PackedArray>(Kind, variant);
        return EngineOwner<Kind>::Own(Raw{native.raw[0], native.raw[1]});
    }
}

// Builds the library's packed array over the variant's own engine value: the owner goes into a
// proxy, the proxy into an array, the array into an Any. No element is converted here.
template <Packed::Element E>
gd::Any PackedValue(const gdx::Variant& variant) {
    constexpr gd::Type kind = Packed::kPackedType<E>;
    auto owner = OwnCopy<kind>(variant);
    // Read before the next statement moves owner into the proxy, which leaves this pointer empty.
    const State state = owner->state();
    Packed::Array<E> array(
        Through<E>(std::make_shared<Packed::PackedProxy<E>>(std::move(owner)), state));
    // Bytes are boxed as Packed::Bytes, not as the plain packed array, and VariantOf tests for
    // that wrapper by name on the way back.
    if constexpr (std::is_same_v<E, std::uint8_t>) {
        return gd::Any::New(Packed::Bytes(std::move(array)));
    } else {
        return gd::Any::New(std::move(array));
    }
}

// The reverse of OwnCopy: one raw word goes to the engine as it is, two are first joined by RawOf.
// Callers pass a temporary Held, which lives until the whole call expression ends, so it outlasts
// the conversion.
template <gd::Type Kind>
convert::Owned VariantOver(const Held<Kind>& held) {
    const auto raw = held.Raw();
    if constexpr (std::tuple_size_v<decltype(raw)> == 1) {
        return convert::FromNative(Kind, raw[0]);
    } else {
        return convert::FromNative(Kind, Packed::engine::RawOf(raw));
    }
}

// Answers false and leaves out untouched when the value is not this packed array, so calls can be
// chained with || over one result.
template <Packed::Element E>
bool PutPacked(const gd::Any& value, convert::Owned& out) {
    if (auto array = value.TryGet<Packed::Array<E>>()) {
        out = VariantOver(Packed::InternalPacked(*array));
        return true;
    }
    return false;
}

} // namespace

// Arrays and dictionaries always come back as values over engine storage. Packed arrays do so only
// when packed is true; otherwise they take the general conversion at the end, like every remaining
// type.
gd::Any ValueOf(const gdx::Variant& variant, bool packed) {
    const gd::Type type = convert::TypeOf(variant);
    if (type == gd::Type::Array) {
        auto owner = OwnCopy<gd::Type::Array>(variant);
        const State state = owner->state();
        return gd::Any::New(
            Through<gd::Any>(std::make_shared<ArrayProxy<gd::Any>>(std::move(owner)), state));
    }
    if (type == gd::Type::Dictionary) {
        auto owner = OwnCopy<gd::Type::Dictionary>(variant);
        const State state = owner->state();
        return gd::Any::New(gd::Dictionary::Through<gd::Any, gd::Any>(
            std::make_shared<gd::Dictionary::DictionaryProxy<gd::Any, gd::Any>>(std::move(owner)),
            state));
    }
    if (packed && IsPackedType(type)) {
        switch (type) {
        case gd::Type::PackedByteArray:
            return PackedValue<std::uint8_t>(variant);
        case gd::Type::PackedInt32Array:
            return PackedValue<std::int32_t>(variant);
        case gd::Type::PackedInt64Array:
            return PackedValue<std::int64_t>(variant);
        case gd::Type::PackedFloat32Array:
            return PackedValue<float>(variant);
        case gd::Type::PackedFloat64Array:
            return PackedValue<double>(variant);
        case gd::Type::PackedVector2Array:
            return PackedValue<gd::Vector2>(variant);
        case gd::Type::PackedVector3Array:
            return PackedValue<gd::Vector3>(variant);
        case gd::Type::PackedColorArray:
            return PackedValue<gd::Color>(variant);
        case gd::Type::PackedVector4Array:
            return PackedValue<gd::Vector4>(variant);
        // Takes whatever packed type has no case above and treats it as strings, so a packed type
        // newly accepted by IsPackedType needs its own case.
        default: {
            const auto native = convert::ToNative<gdx::PackedArray>(type, variant);
            auto owner = Packed::PackedOwner<gd::Type::PackedStringArray>::Own(
                {native.raw[0], native.raw[1]});
            const State state = owner->state();
            return gd::Any::New(Packed::Strings(Through<String::Unicode>(
                std::make_shared<Packed::PackedStringsProxy>(std::move(owner)), state)));
        }
        }
    }
    return convert::Interface(variant);
}

// Tests the boxed container and text types one at a time and hands over the first match. Values
// that are not boxed, and boxed ones that match nothing, fall through to PutAny.
convert::Owned VariantOf(const gd::Any& value) {
    if (value.Form() == AnyForm::Boxed) {
        if (auto array = value.TryGet<Contains<gd::Any>>()) {
            return VariantOver(InternalArray(*array));
        }
        if (auto map = value.TryGet<gd::Dictionary::Map<gd::Any, gd::Any>>()) {
            return VariantOver(gd::Dictionary::InternalDictionary(*map));
        }
        if (auto bytes = value.TryGet<Packed::Bytes>()) {
            return VariantOver(Packed::InternalPacked(*bytes));
        }
        if (auto strings = value.TryGet<Packed::Strings>()) {
            return VariantOver(Packed::InternalPackedStrings(*strings));
        }
        // Text values cross as the engine text type they stand for.
        if (auto text = value.TryGet<gd::String::Unicode>()) {
            return convert::Traits<gd::String::Unicode>::Put(*text);
        }
        if (auto name = value.TryGet<gd::String::Name>()) {
            return convert::Traits<gd::String::Name>::Put(*name);
        }
        if (auto path = value.TryGet<gd::Path::ToNode>()) {
            return convert::Traits<gd::Path::ToNode>::Put(*path);
        }
        convert::Owned out;
        // The chain stops at the first element type that matches, so out is filled at most once.
        // The byte case here is for a plain packed array, since Packed::Bytes was tested earlier.
        if (PutPacked<std::uint8_t>(value, out) || PutPacked<std::int32_t>(value, out) ||
            PutPacked<std::int64_t>(value, out) || PutPacked<float>(value, out) ||
            PutPacked<double>(value, out) || PutPacked<gd::Vector2>(value, out) ||
            PutPacked<gd::Vector3>(value, out) || PutPacked<gd::Color>(value, out) ||
            PutPacked<gd::Vector4>(value, out)) {
            return out;
        }
    }
    return convert::PutAny(value);
}

void DestroyVariant(gdx::Variant& variant) noexcept {
    convert::Destroy(variant);
}

gd::Any ArrayElement(gdx::Array array, std::int64_t index, bool packed) {
    // The index reaches Peek unchanged, so a negative one is not counted from the end here.
    CheckIndex(index, Size(gd::Type::Array, &array));
    const void* element = gdx::Host.Array.Peek(array, index);
    if (element == nullptr) {
        FailIndex();
    }
    return ValueOf(*static_cast<const gdx::Variant*>(element), packed);
}

void SetArrayElement(gdx::Array array, std::int64_t index, const gd::Any& value) {
    // Tested before the index, so a read-only array given a bad index reports the read-only
    // failure.
    if (IsReadOnly(gd::Type::Array, &array)) {
        FailReadOnly();
    }
    CheckIndex(index, Size(gd::Type::Array, &array));
    // Converted before the slot is fetched: a conversion that fails leaves the old element in
    // place, and no conversion runs between getting the slot pointer and writing through it.
    convert::Owned variant = VariantOf(value);
    void* element = gdx::Host.Array.Slot(array, index);
    if (element == nullptr) {
        FailIndex();
    }
    // The Array owns the new element from here on and lets go of the one it replaces.
    auto* slot = static_cast<gdx::Variant*>(element);
    // The old element has to be destroyed while the slot still holds it, because the assignment
    // below overwrites it.
    DestroyVariant(*slot);
    *slot = variant.release();
}

void ResizeArray(gdx::Array array, std::int64_t size) {
    if (IsReadOnly(gd::Type::Array, &array)) {
        FailReadOnly();
    }
    if (size < 0) {
        Fail("negative array length");
    }
    // Zero means success; any other status ends up in the message, so 3 would read "(error 3)".
    if (const std::int64_t status = Resize(gd::Type::Array, &array, size); status != 0) {
        Fail("the engine refused to resize the array (error " + std::to_string(status) + ")");
    }
}

void FailElement(std::string_view why) {
    Fail("could not convert variant to desired go type: " + std::string(why));
}

} // namespace gd::Array::engine
