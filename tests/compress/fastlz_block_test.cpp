// Hand-made FastLZ blocks decode to known bytes; malformed blocks are reported.
#include "compress/sample_data.h"
#include "internal/compress/fastlz.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using compress_test::Bytes;
using compress_test::Text;
using gd::compress::FastLZDecompress;

// Appends whole copies of the text until there are at least count bytes, then cuts to exactly
// count, so the last copy may be partial: nine letters repeated to 70000 bytes end in the first
// seven. The text must not be empty unless count is zero, or the loop would not end.
std::vector<std::byte> Repeat(std::string_view text, std::size_t count) {
    std::string out;
    while (out.size() < count) {
        out += text;
    }
    out.resize(count);
    return Text(out);
}

// One row of the table below; the name is printed when a check fails, since the rows share one
// loop.
struct Block {
    const char* name;
    std::vector<std::byte> block;
    std::vector<std::byte> expected;
};

// The first byte carries the level less one in its top three bits and a literal run length less
// one in its low five, so 0x22 is level 2 with three literals. In later opcodes a value below 32
// is again a literal run, and anything larger is a match.
TEST(FastLZBlock, DecodesKnownBlocks) {
    // A match is (opcode >> 5) + 2 bytes long: 0xC0 gives 6 + 2 = 8, and the next byte 0x01 means
    // distance 2. At 0xE0 the length is 9 plus an extension byte, so 0xE0 0x05 copies 14. Level 2
    // keeps adding extension bytes while they are 255, which is why 0xFF 0xFF needs a closing
    // 0x00. Distances shorter than the length reread bytes the same match has just written.
    const Block blocks[] = {
        {"level 1 literal run", Bytes({0x02, 'a', 'b', 'c'}), Text("abc")},
        {"level 2 literal run", Bytes({0x22, 'a', 'b', 'c'}), Text("abc")},
        {"two literal runs", Bytes({0x00, 'a', 0x01, 'b', 'c'}), Text("abc")},
        {"short match, distance 1", Bytes({0x00, 'a', 0x20, 0x00}), Text("aaaa")},
        {"short match of 8", Bytes({0x01, 'x', 'y', 0xC0, 0x01}), Repeat("xy", 10)},
        {"level 1 long match", Bytes({0x01, 'a', 'b', 0xE0, 0x05, 0x01}), Repeat("ab", 16)},
        {"level 1 longest match", Bytes({0x00, 'q', 0xE0, 0xFF, 0x00}), Repeat("q", 265)},
        {"level 2 length extension", Bytes({0x20, 'x', 0xE0, 0xFF, 0x02, 0x00}), Repeat("x", 267)},
        {"level 2 two extension bytes", Bytes({0x20, 'x', 0xE0, 0xFF, 0xFF, 0x00, 0x00}),
         Repeat("x", 1 + 9 + 510)},
        {"match then literals", Bytes({0x01, 'h', 'o', 0x40, 0x01, 0x00, '!'}), Text("hohoho!")},
    };
    for (const Block& block : blocks) {
        // The limit lies far above the longest row, 520 bytes, so it plays no part in these
        // results.
        auto result = FastLZDecompress(block.block, 100000);
        // ASSERT leaves the test on failure, so value() is not asked of a result that holds an
        // error.
        ASSERT_TRUE(result.ok()) << block.name << ": " << result.error().message();
        EXPECT_EQ(result.value(), block.expected) << block.name;
    }
}

// 300 distinct-ish bytes, then a match whose distance needs the opcode's high bits.
TEST(FastLZBlock, DistanceUsesOpcodeHighBits) {
    std::vector<std::byte> block;
    std::vector<std::byte> expected;
    for (int run = 0; run < 10; ++run) {
        // As the very first byte, 29 also selects level 1, because its top three bits are zero.
        block.push_back(std::byte{29}); // 30 literals
        for (int i = 0; i < 30; ++i) {
            const auto value = static_cast<std::byte>(run * 30 + i);
            block.push_back(value);
            expected.push_back(value);
        }
    }
    // distance 300: offset 299 = 0x12B, length 4
    block.push_back(std::byte{(2 << 5) | 0x01});
    block.push_back(std::byte{0x2B});
    for (int i = 0; i < 4; ++i) {
        // The vector grows on each pass, so the fixed distance moves forward through the source:
        // index 0 first, then 1, 2 and 3.
        expected.push_back(expected[expected.size() - 300]);
    }
    // The limit equals the output size exactly; a block that just fills it must be accepted.
    auto result = FastLZDecompress(block, expected.size());
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result.value(), expected);
}

// Level 2's far form: low byte 255 under offset bits 31 carries a 16-bit distance past 8191.
TEST(FastLZBlock, Level2FarDistance) {
    std::vector<std::byte> block;
    std::vector<std::byte> expected;
    // Writes one literal run to the block and the same bytes to the expected output. The run must
    // hold 1 to 32 values, and only the block's first run may pass true, since that sets the level
    // 2 bits: eight values give 7 | 0x20 = 0x27.
    const auto literal_run = [&](std::initializer_list<int> values, bool first) {
        block.push_back(static_cast<std::byte>((values.size() - 1) | (first ? 0x20 : 0)));
        for (int value : values) {
            block.push_back(static_cast<std::byte>(value));
            expected.push_back(static_cast<std::byte>(value));
        }
    };
    // Copies byte by byte, so a length above the distance repeats the newest bytes, as a match
    // does.
    const auto copy = [&](std::size_t length, std::size_t distance) {
        for (std::size_t i = 0; i < length; ++i) {
            expected.push_back(expected[expected.size() - distance]);
        }
    };
    literal_run({1, 2, 3, 4, 5, 6, 7, 8}, true);
    // near long match: distance 8, length 9 + 9000 - 9 = 9000 (extension 255*35 + 66)
    block.push_back(std::byte{0xE0 | 0});
    // These 35 bytes add 8925 to the base length of 9, and each 255 tells a level 2 decoder to
    // read another extension byte.
    for (int i = 0; i < 35; ++i) {
        block.push_back(std::byte{0xFF});
    }
    // The remainder, 66, is below 255 and therefore ends the extension; the byte after it is the
    // distance less one.
    block.push_back(std::byte{9000 - 9 - 35 * 255});
    block.push_back(std::byte{7});
    copy(9000, 8);
    // The output is now 9011 bytes long, enough for a distance of 8453 to land inside it, at index
    // 558.
    literal_run({'Z', 'Y', 'X'}, false);
    // far match: distance 8192 + 0x0105 = 8453, length 5
    block.push_back(std::byte{(3 << 5) | 31});
    block.push_back(std::byte{0xFF});
    // The 16-bit part of the distance is stored high byte first and added to 8192.
    block.push_back(std::byte{0x01});
    block.push_back(std::byte{0x05});
    copy(5, 8453);
    auto result = FastLZDecompress(block, expected.size());
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result.value(), expected);
}

// In level 1 the same bytes are an ordinary match of distance 8192.
TEST(FastLZBlock, Level1HasNoFarForm) {
    // The 256 runs of 32 literals make exactly 8192 bytes, so the match that follows reaches back
    // to the very first one.
    std::vector<std::byte> block;
    std::vector<std::byte> expected;
    for (int run = 0; run < 256; ++run) {
        block.push_back(std::byte{31});
        for (int i = 0; i < 32; ++i) {
            const auto value = static_cast<std::byte>((run * 7 + i * 13) & 0xFF);
            block.push_back(value);
            expected.push_back(value);
        }
    }
    // Length 1 + 2 = 3 and distance 31 * 256 + 255 + 1 = 8192. Read as level 2, the same pair
    // would call for two more distance bytes, which the block does not have.
    block.push_back(std::byte{(1 << 5) | 31});
    block.push_back(std::byte{0xFF});
    for (int i = 0; i < 3; ++i) {
        expected.push_back(expected[expected.size() - 8192]);
    }
    auto result = FastLZDecompress(block, expected.size());
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result.value(), expected);
}

// Messages are compared whole, position included. A short literal run is reported at its first
// literal, byte 1 here, while the match errors name the match's opcode, byte 2, and not the byte
// where input ran out.
TEST(FastLZBlock, MalformedBlocksAreReported) {
    const struct {
        const char* name;
        std::vector<std::byte> block;
        const char* message;
    } cases[] = {
        {"level 3", Bytes({0x40, 'a'}), "fastlz: unknown block level 3"},
        {"level 8", Bytes({0xE0, 'a'}), "fastlz: unknown block level 8"},
        {"literal run past the end", Bytes({0x05, 'a', 'b'}),
         "fastlz: literal run cut short at byte 1"},
        {"match before the start", Bytes({0x00, 'a', 0x20, 0x05}),
         "fastlz: match at byte 2 reaches before the start"},
        {"match without distance", Bytes({0x00, 'a', 0x20}), "fastlz: match cut short at byte 2"},
        {"long match without length", Bytes({0x00, 'a', 0xE0}),
         "fastlz: match cut short at byte 2"},
        {"level 2 endless extension", Bytes({0x20, 'a', 0xE0, 0xFF, 0xFF}),
         "fastlz: match cut short at byte 2"},
        {"level 2 far without distance", Bytes({0x20, 'a', 0x3F, 0xFF, 0x01}),
         "fastlz: match cut short at byte 2"},
    };
    for (const auto& c : cases) {
        // Even the endless extension row adds up to only 520 bytes, so the limit of 1000 cannot be
        // what refuses a block.
        auto result = FastLZDecompress(c.block, 1000);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().message(), c.message) << c.name;
    }
}

TEST(FastLZBlock, CompressorLevelsRoundTripAtBothLevels) {
    for (int level : {1, 2}) {
        for (const auto& source :
             {compress_test::GameLikeData(100000), Repeat("abcabcabd", 70000), Repeat("z", 5000)}) {
            std::vector<std::byte> buffer(gd::compress::FastLZBound(source.size()));
            // The buffer goes in at its full bound and is then shrunk to the size the compressor
            // returns, so the decoder does not see the unused tail.
            buffer.resize(gd::compress::FastLZCompressLevel(level, source, buffer));
            // Confirms that the requested level was really written: the top three bits are 0 for
            // level 1 and 1 for level 2.
            EXPECT_EQ(static_cast<int>(buffer[0]) >> 5, level - 1);
            // The size is worked out from the block alone, without being told the source's length.
            auto size = gd::compress::FastLZDecompressedSize(buffer);
            ASSERT_TRUE(size.ok());
            EXPECT_EQ(size.value(), source.size());
            auto result = FastLZDecompress(buffer, source.size());
            ASSERT_TRUE(result.ok()) << result.error().message();
            EXPECT_EQ(result.value(), source) << "level " << level;
        }
    }
}

} // namespace
