// Packed byte compression: picks the codec for a mode and sizes FastLZ's output buffer.
#include "variant/Packed/compression.h"

#include "internal/base/abort.h"
#include "internal/compress/fastlz.h"
#include "internal/compress/zlib_stream.h"

#include <algorithm>

namespace gd::Packed {

// Both other `Compress` overloads end up here, so a new mode has to be added in this switch and in
// the two mode checks of `DecompressSize`.
std::vector<std::byte> Compress(std::span<const std::byte> source, CompressionMode mode) {
    switch (mode) {
    case CompressionFastLZ: {
        if (source.empty()) {
            return {};
        }
        // Five percent headroom, never below what the encoder needs.
        std::size_t size = static_cast<std::size_t>(static_cast<double>(source.size()) * 1.05);
        // The percentage alone is too little for small inputs: 10 bytes give 10.5, cut to 10, no
        // headroom at all. The encoder's own bound then decides.
        size = std::max(size, compress::FastLZBound(source.size()));
        std::vector<std::byte> buffer(size);
        // The argument is evaluated first, so the encoder fills the full-size buffer and `resize`
        // then trims it to the returned length.
        buffer.resize(compress::FastLZCompress(source, buffer));
        return buffer;
    }
    case CompressionDeflate:
        return compress::Deflate(source, compress::Framing::RawDeflate, 1);
    case CompressionGzip:
        return compress::Deflate(source, compress::Framing::Gzip, -1);
    default:
        Fail("not implemented");
    }
}

Result<std::vector<std::byte>> DecompressSize(std::span<const std::byte> source,
                                              std::int64_t buffer_size, CompressionMode mode) {
    // Tested before the size, so an unsupported mode is reported even when the size is negative
    // too. It also lets the default case below stand for gzip alone.
    if (mode != CompressionFastLZ && mode != CompressionDeflate && mode != CompressionGzip) {
        Fail("not implemented");
    }
    if (buffer_size < 0) {
        Fail("buffer size must not be negative");
    }
    // The cast relies on the check above; -1 would otherwise become an enormous limit.
    const std::size_t limit = static_cast<std::size_t>(buffer_size);
    switch (mode) {
    case CompressionFastLZ:
        return compress::FastLZDecompress(source, limit);
    case CompressionDeflate:
        return compress::Inflate(source, compress::Framing::RawDeflate, limit);
    default:
        return compress::Inflate(source, compress::Framing::Gzip, limit);
    }
}

Result<std::vector<std::byte>> DecompressUpto(std::span<const std::byte> source,
                                              std::int64_t max_output_size, CompressionMode mode) {
    return DecompressSize(source, max_output_size, mode);
}

namespace {

// A view without a copy, so the list must outlive the span.
std::span<const std::byte> AsBytes(const gd::Array::List<std::uint8_t>& list) noexcept {
    return std::as_bytes(std::span<const std::uint8_t>(list.data(), list.size()));
}

gd::Array::Contains<std::uint8_t> ToArray(const std::vector<std::byte>& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return gd::Array::New<std::uint8_t>(std::vector<std::uint8_t>(data, data + bytes.size()));
}

} // namespace

gd::Array::Contains<std::uint8_t> Compress(const gd::Array::Contains<std::uint8_t>& source,
                                           CompressionMode mode) {
    // The temporary list from `Slice` lives until the end of this full expression, which keeps the
    // span valid throughout the inner call.
    return ToArray(Compress(AsBytes(source.Slice()), mode));
}

Result<gd::Array::Contains<std::uint8_t>>
DecompressSize(const gd::Array::Contains<std::uint8_t>& source, std::int64_t buffer_size,
               CompressionMode mode) {
    const std::vector<std::byte> bytes =
        GD_TRY(DecompressSize(AsBytes(source.Slice()), buffer_size, mode));
    // Reached only on success; `ToArray` copies the output into a vector of the array's element
    // type.
    return ToArray(bytes);
}

Result<gd::Array::Contains<std::uint8_t>>
DecompressUpto(const gd::Array::Contains<std::uint8_t>& source, std::int64_t max_output_size,
               CompressionMode mode) {
    return DecompressSize(source, max_output_size, mode);
}

} // namespace gd::Packed
