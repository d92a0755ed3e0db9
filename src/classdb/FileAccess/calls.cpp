// Engine Strings and byte arrays for the file and directory wrappers, and the claim on their
// objects.
#include "classdb/FileAccess/calls.h"

#include "internal/convert/convert.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/values.h"

#include <cstring>

namespace gd::classdb::FileAccess::calls {

namespace gdx = gd::gdextension;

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

std::string TakeText(const gd::String::Unicode& value) {
    return strings::TakeText(value);
}

std::int64_t ErrorNumber(const gd::Result<void>& result) {
    if (result.ok()) {
        return 0;
    }
    for (int number = 1; number <= 255; ++number) {
        if (ErrorCode::Text(static_cast<ErrorCode::Code>(number)) == result.error().message()) {
            return number;
        }
    }
    return static_cast<std::int64_t>(ErrorCode::Code::Failed);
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
