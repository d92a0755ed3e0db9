// Engine Strings and byte arrays for the file and directory wrappers, and the claim on their
// objects.
#include "classdb/FileAccess/calls.h"

#include "internal/convert/convert.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/values.h"
#include "variant/Packed/engine.h"

#include <cstring>

namespace gd::classdb::FileAccess::calls {

namespace gdx = gd::gdextension;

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

gd::Packed::Bytes EngineBytes(std::span<const std::uint8_t> bytes) {
    const convert::Owned raw =
        convert::detail::PutPackedBytes(gd::Type::PackedByteArray, bytes.data(), bytes.size(), 1);
    gdx::PackedArray native =
        convert::ToNative<gdx::PackedArray>(gd::Type::PackedByteArray, raw.raw());
    gd::Packed::Bytes made = Packed::BytesFromEngine(native);
    convert::DestroyNative(gd::Type::PackedByteArray, &native);
    return made;
}

std::vector<std::uint8_t> TakeBytes(const gd::Packed::Bytes& value) {
    if (!value.HasStorage()) {
        return {};
    }
    const auto held = Packed::InternalPacked(value);
    const gdx::PackedArray raw = Packed::engine::RawOf(held.Raw());
    const auto size =
        static_cast<std::size_t>(Packed::engine::Size(gd::Type::PackedByteArray, raw));
    const auto* first = static_cast<const std::uint8_t*>(
        Packed::engine::ConstElements(gd::Type::PackedByteArray, raw));
    return size == 0 ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(first, first + size);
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
