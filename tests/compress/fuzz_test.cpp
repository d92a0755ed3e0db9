// Seeded mutation of compressed data: decompressors stay in bounds and agree with a reference.
#include "compress/sample_data.h"
#include "internal/compress/fastlz.h"
#include "variant/Packed/compression.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>

namespace {

using namespace gd::Packed;

// The format decoded the slow and obvious way, with every access checked by at().
std::optional<std::vector<std::byte>> ReferenceDecode(const std::vector<std::byte>& block,
                                                      std::size_t capacity) {
    std::vector<std::byte> out;
    // An empty block is valid and decodes to nothing; it also has no first byte to take a level
    // from.
    if (block.empty()) {
        return out;
    }
    const int level = (static_cast<int>(block[0]) >> 5) + 1;
    if (level > 2) {
        return std::nullopt;
    }
    std::size_t in = 0;
    // The first opcode shares its byte with the level, so its top bits are masked off, which makes
    // it always a literal run.
    bool first = true;
    while (in < block.size()) {
        std::size_t opcode = static_cast<std::size_t>(block.at(in++));
        if (first) {
            opcode &= 31;
            first = false;
        }
        if (opcode < 32) {
            // The bound is inclusive because an opcode n stands for n + 1 literals.
            for (std::size_t i = 0; i <= opcode; ++i) {
                if (in >= block.size()) {
                    return std::nullopt;
                }
                out.push_back(block.at(in++));
            }
        } else {
            // Opcodes 32 to 255 give lengths 3 to 9, and 9 marks a length that continues in the
            // following bytes.
            std::size_t length = (opcode >> 5) + 2;
            if (length == 9) {
                std::size_t code;
                // Level 1 reads exactly one extension byte, even if it is 255. Level 2 goes on
                // after each 255, which is itself added: 0xFF 0x02 makes 9 + 255 + 2 = 266.
                do {
                    if (in >= block.size()) {
                        return std::nullopt;
                    }
                    code = static_cast<std::size_t>(block.at(in++));
                    length += code;
                } while (level == 2 && code == 255);
            }
            if (in >= block.size()) {
                return std::nullopt;
            }
            const std::size_t low = static_cast<std::size_t>(block.at(in++));
            std::size_t distance = ((opcode & 31) << 8) + low + 1;
            // Only when all 13 offset bits are set does level 2 read two more bytes, high byte
            // first. The distance then runs from 8192 to 73727 instead of stopping at 8192.
            if (level == 2 && low == 255 && (opcode & 31) == 31) {
                if (in + 2 > block.size()) {
                    return std::nullopt;
                }
                distance = (static_cast<std::size_t>(block.at(in)) << 8) +
                           static_cast<std::size_t>(block.at(in + 1)) + 8192;
                in += 2;
            }
            // The distance is at least 1 by now, so this one comparison keeps the copy inside what
            // has been written.
            if (distance > out.size()) {
                return std::nullopt;
            }
            for (std::size_t i = 0; i < length; ++i) {
                // The size is read afresh for each byte, so a match can reread its own output.
                out.push_back(out.at(out.size() - distance));
            }
        }
        // The check comes after a whole opcode, so the output may pass the capacity for a moment.
        // The verdict is unaffected, and a block that fills the capacity exactly is accepted.
        if (out.size() > capacity) {
            return std::nullopt;
        }
    }
    return out;
}

// Works on its own copy and applies one to four edits in turn, each to the result of the one
// before, so the data can become empty along the way.
std::vector<std::byte> Mutate(std::vector<std::byte> data, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int edit = 0; edit < edits; ++edit) {
        // Empty data takes position 0, because a remainder by size zero is undefined.
        const std::size_t at = data.empty() ? 0 : random() % data.size();
        switch (random() % 5) {
        case 0:
            if (!data.empty()) {
                data[at] ^= static_cast<std::byte>(1u << (random() % 8));
            }
            break;
        case 1:
            if (!data.empty()) {
                data[at] = static_cast<std::byte>(random());
            }
            break;
        case 2:
            // The position is below the size, so this drops at least one byte of non-empty data,
            // and the whole of it at position 0.
            data.resize(at);
            break;
        case 3:
            // The new byte goes in front of an existing one; it ends up last only when the data
            // was empty.
            data.insert(data.begin() + static_cast<std::ptrdiff_t>(at),
                        static_cast<std::byte>(random()));
            break;
        default:
            if (!data.empty()) {
                data.erase(data.begin() + static_cast<std::ptrdiff_t>(at));
            }
            break;
        }
    }
    return data;
}

TEST(CompressionFuzz, MutatedInputsAreHandled) {
    // Each run draws a new seed. The trace prints it with a failure, and putting that number here
    // replays the run.
    const std::uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<std::vector<std::byte>> sources;
    for (std::size_t size : {1, 5, 40, 300, 5000, 70000}) {
        // The size doubles as the seed, so the sources are not just prefixes of one another.
        sources.push_back(compress_test::GameLikeData(size, static_cast<std::uint32_t>(size)));
    }
    sources.push_back(compress_test::NoiseData(2000));
    const CompressionMode modes[] = {CompressionFastLZ, CompressionDeflate, CompressionGzip};
    int fastlz_rejected = 0;
    int stream_rejected = 0;
    for (int round = 0; round < 3000; ++round) {
        const auto& source = sources[random() % sources.size()];
        const CompressionMode mode = modes[random() % 3];
        const auto mutated = Mutate(Compress(source, mode), random);
        // Half the rounds allow twice the source size and the rest 1 MiB, so the limit is never
        // below the original length, though a mutated block may still ask for more.
        const std::size_t limit = random() % 2 == 0 ? source.size() * 2 : 1 << 20;
        auto result = DecompressSize(mutated, static_cast<std::int64_t>(limit), mode);
        if (result.ok()) {
            ASSERT_LE(result.value().size(), limit);
        }
        if (mode == CompressionFastLZ) {
            const auto reference = ReferenceDecode(mutated, limit);
            // Some edits leave a valid block, for instance a changed literal, so success is not an
            // error in itself. What counts is that both decoders give the same verdict, and then
            // the same bytes.
            ASSERT_EQ(result.ok(), reference.has_value()) << "round " << round;
            if (reference) {
                ASSERT_EQ(result.value(), *reference) << "round " << round;
            } else {
                ++fastlz_rejected;
            }
        } else if (!result.ok()) {
            ++stream_rejected;
        }
    }
    // The mutations must actually reach the error paths.
    EXPECT_GT(fastlz_rejected, 50);
    // About two thirds of the 3000 rounds use these modes, so a count of 50 or less would mean
    // that the edits hardly disturb the streams.
    EXPECT_GT(stream_rejected, 50);
}

TEST(CompressionFuzz, RandomBytesAreHandled) {
    const std::uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 199, so empty input is covered too.
        auto data = compress_test::NoiseData(random() % 200, static_cast<std::uint32_t>(random()));
        // The same bytes go to the other modes as well. To FastLZ, 0x1f is level 1 with a run of
        // 32 literals, so such input gets past the level check.
        if (random() % 2 == 0 && data.size() >= 2) {
            data[0] = std::byte{0x1f}; // a plausible gzip opening reaches deeper
            data[1] = std::byte{0x8b};
        }
        for (CompressionMode mode : {CompressionFastLZ, CompressionDeflate, CompressionGzip}) {
            auto result = DecompressSize(data, 1 << 16, mode);
            if (result.ok()) {
                ASSERT_LE(result.value().size(), std::size_t{1} << 16);
            }
            if (mode == CompressionFastLZ) {
                // Only the verdicts are compared here, not the decoded bytes.
                ASSERT_EQ(result.ok(), ReferenceDecode(data, 1 << 16).has_value());
            }
        }
    }
}

} // namespace
