// Raw deflate (RFC 1951) and gzip (RFC 1952) streams to and from memory, through zlib.
#pragma once

#include "internal/base/result.h"

#include <cstddef>
#include <span>
#include <vector>

namespace gd::compress {

enum class Framing { RawDeflate, Gzip };

// Deflates `input` completely at `level` (zlib's -1 for its default, 0 to 9).
std::vector<std::byte> Deflate(std::span<const std::byte> input, Framing framing, int level);

// Inflates up to `limit` bytes. Stopping at the limit is not an error; a stream that is corrupt,
// cut short before its end, or (gzip) does not open with a gzip header is. Output grows with the
// data, so a large limit on a small stream allocates little.
Result<std::vector<std::byte>> Inflate(std::span<const std::byte> input, Framing framing,
                                       std::size_t limit);

} // namespace gd::compress
