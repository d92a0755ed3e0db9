// Compression and decompression of packed byte arrays: FastLZ, raw deflate and gzip.
#pragma once

#include "internal/base/result.h"
#include "variant/Array/Array.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace gd::Packed {

class Bytes; // variant/Packed/bytes.h; its overloads below are defined in bytes.cpp

using CompressionMode = std::int64_t;

inline constexpr CompressionMode CompressionFastLZ = 0;
inline constexpr CompressionMode CompressionDeflate = 1;
inline constexpr CompressionMode CompressionZstandard = 2;
inline constexpr CompressionMode CompressionGzip = 3;
inline constexpr CompressionMode CompressionBrotli = 4;

// Compresses `source` in `mode`. Zstandard, Brotli and any unknown mode abort "not implemented".
std::vector<std::byte> Compress(std::span<const std::byte> source, CompressionMode mode);

// Decompresses at most `buffer_size` bytes. A negative size aborts; corrupt data, a stream cut
// short and (FastLZ, which cannot stop midway) a block larger than `buffer_size` are errors.
// Deflate and gzip stop quietly at `buffer_size`. Modes as for Compress.
Result<std::vector<std::byte>> DecompressSize(std::span<const std::byte> source,
                                              std::int64_t buffer_size, CompressionMode mode);

// DecompressSize with `max_output_size` as the buffer size.
Result<std::vector<std::byte>> DecompressUpto(std::span<const std::byte> source,
                                              std::int64_t max_output_size, CompressionMode mode);

// The same operations on a byte array, read through its plain list (no copy while it is local);
// each result is a new local byte array.
gd::Array::Contains<std::uint8_t> Compress(const gd::Array::Contains<std::uint8_t>& source,
                                           CompressionMode mode);
Result<gd::Array::Contains<std::uint8_t>>
DecompressSize(const gd::Array::Contains<std::uint8_t>& source, std::int64_t buffer_size,
               CompressionMode mode);
Result<gd::Array::Contains<std::uint8_t>>
DecompressUpto(const gd::Array::Contains<std::uint8_t>& source, std::int64_t max_output_size,
               CompressionMode mode);

// The same on packed bytes; each result is a new local byte array in the source's byte order.
Bytes Compress(const Bytes& source, CompressionMode mode);
Result<Bytes> DecompressSize(const Bytes& source, std::int64_t buffer_size, CompressionMode mode);
Result<Bytes> DecompressUpto(const Bytes& source, std::int64_t max_output_size,
                             CompressionMode mode);

} // namespace gd::Packed
