// FastLZ block encoder (greedy hash-chain-free LZ77) and a two-pass, bounds-checked decoder.
#include "internal/compress/fastlz.h"

#include "internal/base/abort.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace gd::compress {
namespace {

// Instruction layout: the top three bits of an opcode are 0 for a literal run of (low five bits +
// 1) bytes, else the match length minus 2 (7 = longer, with extension bytes); the low five bits
// are the high bits of the match distance minus 1.
constexpr std::size_t MaxLiteralRun = 32;
// The offset, distance minus 1, has 13 bits: five in the opcode and eight in the byte after it, so
// it tops out at 8191.
constexpr std::size_t Level1MaxDistance = 8192;
// One extension byte adds at most 255 to the base length of 9.
constexpr std::size_t Level1MaxMatch = 264;
constexpr std::size_t Level2NearDistance = 8191; // distance - 1 below this fits 13 bits
// A far distance stores what exceeds the near range in 16 bits, hence the 65535.
constexpr std::size_t Level2MaxDistance = Level2NearDistance + 1 + 65535;
constexpr int HashBits = 14;

// memcpy allows a load from any alignment. Callers mask the result with 0xFFFFFF, which on a
// little-endian host keeps the first three bytes, the shortest match the format can express.
std::uint32_t Load32(const std::byte* at) noexcept {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::uint64_t Load64(const std::byte* at) noexcept {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The product wraps modulo 2^32 and its top 14 bits are kept, so the result always lies inside the
// 16384-entry table.
std::uint32_t Hash(std::uint32_t three_bytes) noexcept {
    return (three_bytes * 2654435761u) >> (32 - HashBits);
}

// Appends instructions without any bounds check. FastLZCompressLevel compares the buffer with
// FastLZBound before it creates one, and that check is what keeps these writes inside the buffer.
class Writer {
public:
    explicit Writer(std::byte* start) : start_(start), at_(start) {}

    void Put(std::size_t value) noexcept { *at_++ = static_cast<std::byte>(value); }

    // Splits the bytes into runs of at most 32, since run - 1 must leave the top three opcode bits
    // zero. 70 bytes become headers 31, 31 and 5. A count of 0, as between two adjacent matches,
    // writes nothing.
    void Literals(const std::byte* from, std::size_t count) noexcept {
        while (count > 0) {
            const std::size_t run = count < MaxLiteralRun ? count : MaxLiteralRun;
            Put(run - 1);
            std::memcpy(at_, from, run);
            at_ += run;
            from += run;
            count -= run;
        }
    }

    void Level1Match(std::size_t length, std::size_t distance) noexcept {
        const std::size_t offset = distance - 1;
        // A match longer than the format allows continues at the same distance.
        while (length > Level1MaxMatch) {
            // The last piece must keep at least 3 bytes, because a shorter one would leave the
            // length bits at 0 and read as a literal run. A length of 265 is therefore split into
            // 262 and 3, not 264 and 1.
            const std::size_t chunk = length - Level1MaxMatch >= 3 ? Level1MaxMatch : length - 3;
            Level1Piece(chunk, offset);
            length -= chunk;
        }
        Level1Piece(length, offset);
    }

    void Level2Match(std::size_t length, std::size_t distance) noexcept {
        std::size_t offset = distance - 1;
        // Offset 8191 would be written as high bits 31 and low byte 255, the pair that marks a far
        // match, so near offsets must stay below it.
        const bool far = offset >= Level2NearDistance;
        if (far) {
            offset -= Level2NearDistance;
        }
        const std::size_t high = far ? 31 : offset >> 8;
        if (length - 2 < 7) {
            Put(((length - 2) << 5) + high);
        } else {
            Put((7 << 5) + high);
            // Extension bytes are summed until one is below 255, so a closing byte is needed even
            // when it is 0. Length 300 gives a rest of 291, written as 255 and 36; length 264
            // gives 255 and 0.
            std::size_t rest = length - 9;
            for (; rest >= 255; rest -= 255) {
                Put(255);
            }
            Put(rest);
        }
        if (far) {
            // The marker byte comes first, then the reduced offset with its high byte first.
            // Distance 10000 has offset 9999, reduced to 1808, and is written as 255, 7, 16.
            Put(255);
            Put(offset >> 8);
            Put(offset & 255);
        } else {
            Put(offset & 255);
        }
    }

    std::size_t Written() const noexcept { return static_cast<std::size_t>(at_ - start_); }
    std::byte* Start() const noexcept { return start_; }

private:
    // Needs a length from 3 to 264. Length 20 at offset 299 is written as 225, 11, 43: length bits
    // 7 with high offset bits 1, then 20 - 9, then 299 - 256.
    void Level1Piece(std::size_t length, std::size_t offset) noexcept {
        if (length - 2 < 7) {
            Put(((length - 2) << 5) + (offset >> 8));
        } else {
            Put((7 << 5) + (offset >> 8));
            Put(length - 9);
        }
        Put(offset & 255);
    }

    std::byte* start_;
    std::byte* at_;
};

// Counts equal bytes from two positions, starting at 3 because the caller has already compared
// those. The reference lies before the position, so bounding the position bounds both reads. The
// two ranges may overlap, which the decoder handles by copying byte by byte.
std::size_t MatchLength(const std::byte* data, std::size_t size, std::size_t reference,
                        std::size_t position) noexcept {
    std::size_t length = 3;
    while (position + length + 8 <= size) {
        const std::uint64_t difference =
            Load64(data + reference + length) ^ Load64(data + position + length);
        if (difference != 0) {
            // The lowest set bit of the XOR lies in the first differing byte on a little-endian
            // host: bit 19 means two more bytes were equal.
            return length + static_cast<std::size_t>(std::countr_zero(difference) / 8);
        }
        length += 8;
    }
    // Fewer than eight bytes remain here, so the tail is compared singly.
    while (position + length < size && data[reference + length] == data[position + length]) {
        ++length;
    }
    return length;
}

} // namespace

std::size_t FastLZCompressLevel(int level, std::span<const std::byte> input,
                                std::span<std::byte> output) {
    if (level != 1 && level != 2) {
        Fail("fastlz: level must be 1 or 2");
    }
    const std::size_t size = input.size();
    if (output.size() < FastLZBound(size)) {
        Fail("fastlz: output buffer too small");
    }
    // Must return before the level is stored in the first output byte, since an empty input writes
    // none.
    if (size == 0) {
        return 0;
    }
    const std::byte* data = input.data();
    Writer writer(output.data());
    const std::size_t max_distance = level == 1 ? Level1MaxDistance : Level2MaxDistance;

    // Maps a hash to the latest position entered for it. Zero stands both for position 0 and for a
    // slot not yet filled; no separate mark is needed because candidates are compared byte for
    // byte before use.
    std::array<std::uint32_t, std::size_t{1} << HashBits> table{};
    std::size_t anchor = 0;
    std::size_t position = 1; // position 0 cannot match, so the block opens with a literal run
    // Failed lookups since the last match: the first 32 advance by one byte, the next 32 by two,
    // and so on.
    std::size_t misses = 0;
    // Load32 at a position needs four readable bytes.
    const std::size_t limit = size >= 4 ? size - 3 : 0;
    if (size >= 4) {
        table[Hash(Load32(data) & 0xFFFFFF)] = 0;
    }
    while (position < limit) {
        const std::uint32_t sequence = Load32(data + position) & 0xFFFFFF;
        const std::uint32_t hash = Hash(sequence);
        const std::size_t reference = table[hash];
        table[hash] = static_cast<std::uint32_t>(position);
        const std::size_t distance = position - reference;
        // Different sequences can share a hash, so the three bytes themselves are compared.
        bool found = distance > 0 && distance <= max_distance &&
                     (Load32(data + reference) & 0xFFFFFF) == sequence;
        std::size_t length = 0;
        if (found) {
            length = MatchLength(data, size, reference, position);
            // A far level-2 match costs four bytes, so it must cover at least five.
            if (level == 2 && distance - 1 >= Level2NearDistance && length < 5) {
                found = false;
            }
        }
        if (!found) {
            // Incompressible stretches are skipped faster the longer they last.
            position += 1 + (misses++ >> 5);
            continue;
        }
        misses = 0;
        // Bytes from the anchor up to here have not been written yet and must precede the match.
        writer.Literals(data + anchor, position - anchor);
        if (level == 1) {
            writer.Level1Match(length, distance);
        } else {
            writer.Level2Match(length, distance);
        }
        position += length;
        anchor = position;
        // Seeding the two positions just behind the match finds repeats that start inside it.
        for (std::size_t back = position - 2; back < position && back < limit; ++back) {
            // Other positions inside the match stay out of the table. The limit check in the loop
            // keeps this four-byte load within the input.
            table[Hash(Load32(data + back) & 0xFFFFFF)] = static_cast<std::uint32_t>(back);
        }
    }
    // Flushes what follows the last match, including the final bytes too close to the end to be
    // looked up.
    writer.Literals(data + anchor, size - anchor);
    // The block opens with a literal run, whose top three bits are zero, so the level fits there:
    // level 2 turns an opening header of 31 into 63.
    writer.Start()[0] |= static_cast<std::byte>((level - 1) << 5);
    return writer.Written();
}

std::size_t FastLZCompress(std::span<const std::byte> input, std::span<std::byte> output) {
    return FastLZCompressLevel(input.size() < FastLZLevel2Threshold ? 1 : 2, input, output);
}

namespace {

// Walks every instruction of a block; with an output it also copies. Each read of the block and
// each reach back into the output is checked before it happens.
Result<std::size_t> Walk(std::span<const std::byte> block, std::byte* output,
                         std::size_t capacity) {
    const std::size_t size = block.size();
    if (size == 0) {
        return std::size_t{0};
    }
    const auto byte_at = [&](std::size_t at) { return static_cast<std::size_t>(block[at]); };
    const std::size_t level = (byte_at(0) >> 5) + 1;
    if (level != 1 && level != 2) {
        return Error("fastlz: unknown block level " + std::to_string(level));
    }
    std::size_t in = 1;
    std::size_t out = 0;
    // Masking off the level bits makes the first instruction a literal run, so there is output
    // before a match can refer back.
    std::size_t opcode = byte_at(0) & 31;
    for (;;) {
        if (opcode < 32) {
            const std::size_t run = opcode + 1;
            // Comparing with the remainder cannot wrap, because `in` never passes `size`; `out`
            // and `capacity` are kept in the same relation below.
            if (run > size - in) {
                return Error("fastlz: literal run cut short at byte " + std::to_string(in));
            }
            if (run > capacity - out) {
                return Error("fastlz: decompressed data exceeds " + std::to_string(capacity) +
                             " bytes");
            }
            if (output != nullptr) {
                std::memcpy(output + out, block.data() + in, run);
            }
            in += run;
            out += run;
        } else {
            const std::size_t opcode_at = in - 1;
            std::size_t length = (opcode >> 5) + 2;
            std::size_t offset = (opcode & 31) << 8;
            if (length == 9) {
                std::size_t code = 0;
                // Level 1 reads exactly one extension byte, even if it is 255; level 2 goes on
                // until a byte below 255.
                do {
                    if (in >= size) {
                        return Error("fastlz: match cut short at byte " +
                                     std::to_string(opcode_at));
                    }
                    code = byte_at(in++);
                    length += code;
                } while (level == 2 && code == 255);
            }
            if (in >= size) {
                return Error("fastlz: match cut short at byte " + std::to_string(opcode_at));
            }
            const std::size_t low = byte_at(in++);
            std::size_t distance = offset + low + 1;
            if (level == 2 && low == 255 && offset == (31 << 8)) {
                if (size - in < 2) {
                    return Error("fastlz: match cut short at byte " + std::to_string(opcode_at));
                }
                distance = (byte_at(in) << 8) + byte_at(in + 1) + Level2NearDistance + 1;
                in += 2;
            }
            // Checked in the sizing pass too, and before the source pointer is formed, which would
            // otherwise point ahead of the buffer.
            if (distance > out) {
                return Error("fastlz: match at byte " + std::to_string(opcode_at) +
                             " reaches before the start");
            }
            if (length > capacity - out) {
                return Error("fastlz: decompressed data exceeds " + std::to_string(capacity) +
                             " bytes");
            }
            if (output != nullptr) {
                std::byte* to = output + out;
                const std::byte* from = to - distance;
                // memcpy requires ranges that do not overlap. With distance 1 and length 5 the
                // byte loop instead repeats the last byte five times, reading bytes it has just
                // written.
                if (distance >= length) {
                    std::memcpy(to, from, length);
                } else {
                    // Overlapping matches repeat the last `distance` bytes.
                    for (std::size_t i = 0; i < length; ++i) {
                        to[i] = from[i];
                    }
                }
            }
            out += length;
        }
        // There is no end marker: a block ends where an instruction finishes exactly at its last
        // byte.
        if (in >= size) {
            return out;
        }
        opcode = byte_at(in++);
    }
}

} // namespace

Result<std::size_t> FastLZDecompressedSize(std::span<const std::byte> block) {
    // Without an output nothing is copied, and the largest capacity leaves the size unrestricted.
    return Walk(block, nullptr, SIZE_MAX);
}

Result<std::vector<std::byte>> FastLZDecompress(std::span<const std::byte> block,
                                                std::size_t capacity) {
    // The first pass validates and sizes, so a hostile block never causes a large allocation.
    std::vector<std::byte> output(GD_TRY(Walk(block, nullptr, capacity)));
    // The second pass repeats the checks with the exact size as capacity. A non-empty block
    // decodes to at least one byte, so an empty vector goes only with an empty block, where Walk
    // returns before using the pointer.
    GD_TRY(Walk(block, output.data(), output.size()));
    return output;
}

} // namespace gd::compress
