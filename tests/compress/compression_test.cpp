// Round trips, mode handling and failure reporting of packed byte compression.
#include "compress/sample_data.h"
#include "internal/base/abort.h"
#include "internal/compress/fastlz.h"
#include "variant/Packed/compression.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace gd::Packed;
using compress_test::GameLikeData;
using compress_test::NoiseData;

enum class Kind { Local, ReadOnly, Viewed };

constexpr CompressionMode WorkingModes[] = {CompressionFastLZ, CompressionDeflate, CompressionGzip};

std::string AbortMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const gd::Abort& abort) {
        return abort.what();
    }
    return "(no abort)";
}

TEST(Compression, RoundTripsEverySizeInEveryMode) {
    const std::size_t sizes[] = {0, 1, 2, 3, 4, 31, 32, 33, 1000, 65535, 65536, 1 << 20};
    for (CompressionMode mode : WorkingModes) {
        for (std::size_t size : sizes) {
            for (const auto& source : {GameLikeData(size), NoiseData(size)}) {
                SCOPED_TRACE("mode " + std::to_string(mode) + " size " + std::to_string(size));
                const std::vector<std::byte> packed = Compress(source, mode);
                auto unpacked = DecompressSize(packed, static_cast<std::int64_t>(size), mode);
                ASSERT_TRUE(unpacked.ok()) << unpacked.error().message();
                EXPECT_EQ(unpacked.value(), source);
            }
        }
    }
}

TEST(Compression, GameLikeDataShrinks) {
    const auto source = GameLikeData(1 << 20);
    for (CompressionMode mode : WorkingModes) {
        EXPECT_LT(Compress(source, mode).size(), source.size() / 2) << "mode " << mode;
    }
}

TEST(Compression, FastLZLevelFollowsInputLength) {
    struct Case {
        std::size_t size;
        int level_bits;
    };
    for (const Case& c : {Case{1, 0}, Case{65535, 0}, Case{65536, 1}, Case{200000, 1}}) {
        const auto packed = Compress(GameLikeData(c.size), CompressionFastLZ);
        ASSERT_FALSE(packed.empty());
        EXPECT_EQ(static_cast<int>(packed[0]) >> 5, c.level_bits) << "size " << c.size;
    }
}

TEST(Compression, FastLZNeverOutgrowsItsBound) {
    for (std::size_t size = 1; size < 3000; size += 37) {
        for (const auto& source : {NoiseData(size, static_cast<std::uint32_t>(size)),
                                   GameLikeData(size, static_cast<std::uint32_t>(size))}) {
            const auto packed = Compress(source, CompressionFastLZ);
            EXPECT_LE(packed.size(), gd::compress::FastLZBound(size)) << "size " << size;
        }
    }
}

TEST(Compression, ShortBufferGivesPrefixForStreamsAndErrorForFastLZ) {
    const auto source = GameLikeData(5000);
    const auto size = static_cast<std::int64_t>(source.size());
    for (CompressionMode mode : {CompressionDeflate, CompressionGzip}) {
        auto prefix = DecompressSize(Compress(source, mode), size - 1, mode);
        ASSERT_TRUE(prefix.ok()) << prefix.error().message();
        EXPECT_EQ(prefix.value(), std::vector<std::byte>(source.begin(), source.end() - 1));
    }
    auto block = DecompressSize(Compress(source, CompressionFastLZ), size - 1, CompressionFastLZ);
    ASSERT_FALSE(block.ok());
    EXPECT_NE(block.error().message().find("exceeds 4999 bytes"), std::string::npos);
}

TEST(Compression, ZeroBufferSize) {
    const auto source = GameLikeData(100);
    for (CompressionMode mode : {CompressionDeflate, CompressionGzip}) {
        auto result = DecompressSize(Compress(source, mode), 0, mode);
        ASSERT_TRUE(result.ok());
        EXPECT_TRUE(result.value().empty());
    }
    auto empty = DecompressSize(std::span<const std::byte>{}, 0, CompressionFastLZ);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().empty());
    EXPECT_FALSE(DecompressSize(Compress(source, CompressionFastLZ), 0, CompressionFastLZ).ok());
}

TEST(Compression, HugeBufferSizeIsNotAllocatedUpFront) {
    const auto source = GameLikeData(10000);
    for (CompressionMode mode : WorkingModes) {
        auto result =
            DecompressUpto(Compress(source, mode), std::numeric_limits<std::int64_t>::max(), mode);
        ASSERT_TRUE(result.ok()) << result.error().message();
        EXPECT_EQ(result.value(), source);
        EXPECT_LT(result.value().capacity(), std::size_t{1} << 24);
    }
}

TEST(Compression, CutShortStreamIsReportedNotReturnedAsPrefix) {
    const auto source = GameLikeData(20000);
    for (CompressionMode mode : WorkingModes) {
        auto packed = Compress(source, mode);
        packed.resize(packed.size() / 2);
        auto result = DecompressSize(packed, static_cast<std::int64_t>(source.size()), mode);
        EXPECT_FALSE(result.ok()) << "mode " << mode << " gave " << result.value().size();
    }
}

TEST(Compression, GzipWithoutHeaderIsReported) {
    const auto source = compress_test::Text("plain text, not gzip at all");
    for (const auto& input :
         {source, Compress(source, CompressionDeflate), std::vector<std::byte>{}}) {
        auto result = DecompressSize(input, 100, CompressionGzip);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message(), "gzip: data does not start with a gzip header");
    }
}

TEST(Compression, GzipStreamHasHeaderAndConcatenatedMembersDecode) {
    const auto first = compress_test::Text("first member;");
    const auto second = compress_test::Text("second member");
    auto packed = Compress(first, CompressionGzip);
    EXPECT_EQ(packed[0], std::byte{0x1f});
    EXPECT_EQ(packed[1], std::byte{0x8b});
    EXPECT_EQ(packed[3], std::byte{0}); // no name, comment or extra field
    const auto tail = Compress(second, CompressionGzip);
    packed.insert(packed.end(), tail.begin(), tail.end());
    auto result = DecompressSize(packed, 1000, CompressionGzip);
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result.value(), compress_test::Text("first member;second member"));
}

TEST(Compression, CorruptGzipChecksumIsReported) {
    const auto source = GameLikeData(3000);
    auto packed = Compress(source, CompressionGzip);
    packed[packed.size() - 6] ^= std::byte{0x40}; // inside the CRC-32 trailer
    EXPECT_FALSE(DecompressSize(packed, 3000 + 1, CompressionGzip).ok());
}

TEST(Compression, RefusedModesAndNegativeSizes) {
    const auto source = compress_test::Text("abc");
    for (CompressionMode mode :
         {CompressionZstandard, CompressionBrotli, CompressionMode{7}, CompressionMode{-1}}) {
        EXPECT_EQ(AbortMessage([&] { (void)Compress(source, mode); }), "not implemented");
        EXPECT_EQ(AbortMessage([&] { (void)DecompressSize(source, 10, mode); }), "not implemented");
        EXPECT_EQ(AbortMessage([&] { (void)DecompressUpto(source, 10, mode); }), "not implemented");
    }
    for (CompressionMode mode : WorkingModes) {
        EXPECT_EQ(AbortMessage([&] { (void)DecompressSize(source, -1, mode); }),
                  "buffer size must not be negative");
    }
}

} // namespace

namespace {

TEST(Compression, ByteArraysRoundTripInEveryMode) {
    const auto bytes = compress_test::GameLikeData(3000);
    std::vector<std::uint8_t> elements(3000);
    std::memcpy(elements.data(), bytes.data(), bytes.size());
    for (Kind kind : {Kind::Local, Kind::ReadOnly, Kind::Viewed}) {
        gd::Array::Contains<std::uint8_t> source = gd::Array::New<std::uint8_t>(elements);
        if (kind == Kind::ReadOnly) {
            source.MakeReadOnly();
        } else if (kind == Kind::Viewed) {
            gd::Array::Contains<std::uint8_t> viewed;
            viewed.SetAny(source.Any());
            source = viewed;
        }
        for (CompressionMode mode : WorkingModes) {
            const gd::Array::Contains<std::uint8_t> packed = Compress(source, mode);
            EXPECT_LT(packed.Len(), source.Len());
            auto unpacked = DecompressSize(packed, source.Len(), mode);
            ASSERT_TRUE(unpacked.ok()) << unpacked.error().message();
            EXPECT_FALSE(unpacked.value().IsReadOnly());
            const auto list = unpacked.value().Slice();
            EXPECT_EQ(std::vector<std::uint8_t>(list.begin(), list.end()), elements)
                << "mode " << mode;
        }
    }
    EXPECT_GT(Compress(gd::Array::Contains<std::uint8_t>{}, CompressionDeflate).Len(), 0);
    EXPECT_EQ(Compress(gd::Array::Contains<std::uint8_t>{}, CompressionFastLZ).Len(), 0);
}

} // namespace
