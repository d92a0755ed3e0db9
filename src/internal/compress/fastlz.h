// The FastLZ block format, levels 1 and 2: a fast encoder and a decoder safe on hostile data.
#pragma once

#include "internal/base/result.h"

#include <cstddef>
#include <span>
#include <vector>

namespace gd::compress {

// Inputs shorter than this are encoded at level 1 (8 KiB window); longer ones at level 2.
inline constexpr std::size_t FastLZLevel2Threshold = 65536;

// The smallest output buffer FastLZCompress needs for `input_size` bytes: every input byte as a
// literal plus one run header per 32 literals, and never below 66 bytes.
constexpr std::size_t FastLZBound(std::size_t input_size) noexcept {
    const std::size_t bound = input_size + input_size / 32 + 2;
    return bound < 66 ? 66 : bound;
}

// Compresses `input` as one block at the given level (1 or 2) into `output`, which holds at least
// FastLZBound(input.size()) bytes; returns the number of bytes written (0 for empty input).
std::size_t FastLZCompressLevel(int level, std::span<const std::byte> input,
                                std::span<std::byte> output);

// As FastLZCompressLevel, choosing level 1 below FastLZLevel2Threshold bytes and level 2 otherwise.
std::size_t FastLZCompress(std::span<const std::byte> input, std::span<std::byte> output);

// The exact decompressed size of a block, after checking every instruction: an error names the
// first fault (unknown level, cut-short instruction, a match reaching before the start).
Result<std::size_t> FastLZDecompressedSize(std::span<const std::byte> block);

// Decodes a block of at most `capacity` decompressed bytes. A block that is corrupt or would not
// fit is an error; nothing larger than the block can decode to is ever allocated.
Result<std::vector<std::byte>> FastLZDecompress(std::span<const std::byte> block,
                                                std::size_t capacity);

} // namespace gd::compress
