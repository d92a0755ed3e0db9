// Engine Strings and byte arrays for the file and directory wrappers, and the claim on their
// objects.
#include "classdb/FileAccess/calls.h"

#include "internal/convert/convert.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/values.h"

#include <cstring>

namespace gd::classdb::FileAccess::calls {

namespace gdx = gd::gdextension;

EngineString::EngineString(std::string_view text) {
    convert::Raw variant = convert::FromText(gd::Type::String, text);
    const gdx::String string = convert::ToNative<gdx::String>(gd::Type::String, variant);
    convert::Destroy(variant);
    std::memcpy(static_cast<void*>(&value_), static_cast<const void*>(&string), sizeof value_);
}

EngineString::~EngineString() {
    convert::DestroyNative(gd::Type::String, &value_);
}

EngineBytes::EngineBytes(std::span<const std::uint8_t> bytes) {
    convert::Raw raw =
        convert::detail::PutPackedBytes(gd::Type::PackedByteArray, bytes.data(), bytes.size(), 1);
    const gdx::PackedArray native =
        convert::ToNative<gdx::PackedArray>(gd::Type::PackedByteArray, raw);
    convert::Destroy(raw);
    std::memcpy(static_cast<void*>(&value_), static_cast<const void*>(&native), sizeof value_);
}

EngineBytes::~EngineBytes() {
    convert::DestroyNative(gd::Type::PackedByteArray, &value_);
}

std::string TakeText(api::String&& value) {
    gdx::String raw{};
    std::memcpy(static_cast<void*>(&raw), static_cast<const void*>(&value), sizeof raw);
    std::string text = convert::StringText(raw);
    convert::DestroyNative(gd::Type::String, &raw);
    value = api::String{};
    return text;
}

std::vector<std::uint8_t> TakeBytes(api::PackedByteArray&& value) {
    gdx::PackedArray native{};
    std::memcpy(static_cast<void*>(&native), static_cast<const void*>(&value), sizeof native);
    value = api::PackedByteArray{};
    convert::Raw raw = convert::FromNative(gd::Type::PackedByteArray, native);
    convert::DestroyNative(gd::Type::PackedByteArray, &native);
    std::vector<std::uint8_t> bytes;
    const Result<void> taken =
        convert::detail::TakePackedBytes(raw, gd::Type::PackedByteArray, 1, [&](std::size_t count) {
            bytes.resize(count);
            return static_cast<void*>(bytes.data());
        });
    convert::Destroy(raw);
    if (!taken) {
        return {};
    }
    return bytes;
}

void* Keep(const internal::EngineObject& object) {
    auto [pointer, owned] = gdreference::EndObject(internal::ReferenceOf(object));
    (void)owned; // a file or directory the engine opened for the caller is always the caller's
    return pointer;
}

void Release(void* object) {
    internal::Free(object);
}

} // namespace gd::classdb::FileAccess::calls
