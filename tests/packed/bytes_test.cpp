// Packed bytes: typed reads and writes in both byte orders, conversions, hex, sort and search.
#include "array/remote_storage.h"
#include "variant/Packed/bytes.h"
#include "variant/Packed/compression.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace bytes_cases {
namespace {

using array_test::AbortMessage;
using array_test::AllKinds;
using array_test::Kind;
using array_test::KindName;
using gd::Packed::BigEndian;
using gd::Packed::Bytes;
using gd::Packed::BytesFrom;
using gd::Packed::LittleEndian;
using Bytes8 = std::vector<std::uint8_t>;

Bytes MakeBytes(Kind kind, Bytes8 bytes) {
    return Bytes(gd::Packed::Array<std::uint8_t>(array_test::Make<std::uint8_t>(kind, bytes)));
}

Bytes8 Plain(const Bytes& bytes) {
    Bytes8 out;
    for (std::int64_t i = 0; i < bytes.Len(); ++i) {
        out.push_back(bytes.Index(i));
    }
    return out;
}

TEST(PackedBytes, TypedReadsInBothOrders) {
    const Bytes8 data{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, 0xFF};
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        Bytes bytes = MakeBytes(kind, data);
        EXPECT_EQ(&bytes.ByteOrder(), &LittleEndian());
        EXPECT_EQ(bytes.DecodeUint16(0), 0x0201);
        EXPECT_EQ(bytes.DecodeInt16(6), static_cast<std::int16_t>(0x8807));
        EXPECT_EQ(bytes.DecodeUint32(1), 0x05040302u);
        EXPECT_EQ(bytes.DecodeInt32(5), static_cast<std::int32_t>(0xFF880706u));
        EXPECT_EQ(bytes.DecodeUint64(0), 0x8807060504030201ull);
        EXPECT_EQ(bytes.DecodeInt64(1), static_cast<std::int64_t>(0xFF88070605040302ull));
        EXPECT_EQ(bytes.DecodeInt8(8), -1);
        EXPECT_EQ(bytes.DecodeUint8(8), 255);
        bytes.SetByteOrder(BigEndian());
        EXPECT_EQ(bytes.DecodeUint16(0), 0x0102);
        EXPECT_EQ(bytes.DecodeInt16(7), static_cast<std::int16_t>(0x88FF));
        EXPECT_EQ(bytes.DecodeUint32(1), 0x02030405u);
        EXPECT_EQ(bytes.DecodeInt32(5), static_cast<std::int32_t>(0x060788FFu));
        EXPECT_EQ(bytes.DecodeUint64(0), 0x0102030405060788ull);
        EXPECT_EQ(bytes.DecodeInt64(1), static_cast<std::int64_t>(0x02030405060788FFull));
    }
}

TEST(PackedBytes, Uint16OfTheSameBytesFollowsTheOrder) {
    Bytes bytes = BytesFrom({0x34, 0x12});
    const Bytes before = bytes;
    EXPECT_EQ(bytes.DecodeUint16(0), 4660);
    bytes.SetByteOrder(BigEndian());
    EXPECT_EQ(bytes.DecodeUint16(0), 13330);
    EXPECT_EQ(before.DecodeUint16(0), 4660); // the copy keeps its own order
    EXPECT_EQ(&bytes.Duplicate().ByteOrder(), &BigEndian());
    EXPECT_EQ(&bytes.Slice(0, 1).ByteOrder(), &BigEndian());
}

TEST(PackedBytes, FloatReadsAndWrites) {
    const struct {
        bool big;
        float f32;
        Bytes8 f32_bytes;
        double f64;
        Bytes8 f64_bytes;
    } cases[] = {
        {false, 1.0f, {0x00, 0x00, 0x80, 0x3F}, 1.0, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {true, 1.0f, {0x3F, 0x80, 0x00, 0x00}, 1.0, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {false, -2.5f, {0x00, 0x00, 0x20, 0xC0}, -2.5, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}},
        {true, -2.5f, {0xC0, 0x20, 0x00, 0x00}, -2.5, {0xC0, 0x04, 0, 0, 0, 0, 0, 0}},
    };
    for (Kind kind : AllKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(KindName(kind)) + (c.big ? " big " : " little ") +
                         std::to_string(c.f32));
            Bytes four = MakeBytes(kind, Bytes8(4, 0));
            Bytes eight = MakeBytes(kind, Bytes8(8, 0));
            if (c.big) {
                four.SetByteOrder(BigEndian());
                eight.SetByteOrder(BigEndian());
            }
            four.EncodeFloat32(0, c.f32);
            EXPECT_EQ(Plain(four), c.f32_bytes);
            EXPECT_EQ(four.DecodeFloat32(0), c.f32);
            eight.EncodeFloat64(0, c.f64);
            EXPECT_EQ(Plain(eight), c.f64_bytes);
            EXPECT_EQ(eight.DecodeFloat64(0), c.f64);
        }
    }
}

TEST(PackedBytes, IntegerWritesRoundTripInBothOrders) {
    for (const gd::Packed::ByteOrder* order : {&LittleEndian(), &BigEndian()}) {
        const bool big = order == &BigEndian();
        SCOPED_TRACE(big ? "big" : "little");
        Bytes bytes = BytesFrom(Bytes8(16, 0));
        bytes.SetByteOrder(*order);
        bytes.EncodeInt16(1, -3);
        EXPECT_EQ(bytes.DecodeInt16(1), -3);
        EXPECT_EQ(bytes.Index(1), big ? 0xFF : 0xFD);
        bytes.EncodeUint32(3, 0xA1B2C3D4u);
        EXPECT_EQ(bytes.DecodeUint32(3), 0xA1B2C3D4u);
        EXPECT_EQ(bytes.Index(3), big ? 0xA1 : 0xD4);
        bytes.EncodeInt64(8, std::numeric_limits<std::int64_t>::min() + 5);
        EXPECT_EQ(bytes.DecodeInt64(8), std::numeric_limits<std::int64_t>::min() + 5);
        EXPECT_EQ(bytes.Index(8), big ? 0x80 : 0x05);
        bytes.EncodeInt8(0, -128);
        EXPECT_EQ(bytes.Index(0), 0x80);
        EXPECT_EQ(bytes.DecodeInt8(0), -128);
    }
}

TEST(PackedBytes, ReadsAndWritesPastTheEndAreRefused) {
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max() - 1;
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        Bytes bytes = MakeBytes(kind, {1, 2, 3, 4});
        EXPECT_EQ(bytes.DecodeInt32(1), 0);
        EXPECT_EQ(bytes.DecodeInt32(0), 0x04030201);
        EXPECT_EQ(bytes.DecodeUint16(3), 0);
        EXPECT_EQ(bytes.DecodeInt64(0), 0);
        EXPECT_EQ(bytes.DecodeFloat64(0), 0.0);
        EXPECT_EQ(bytes.DecodeUint8(4), 0);
        EXPECT_EQ(bytes.DecodeUint32(huge), 0u); // offset + width would wrap around
        EXPECT_EQ(bytes.DecodeUint8(huge + 1), 0u);
        bytes.EncodeInt32(1, -1);
        bytes.EncodeUint16(3, 0xFFFF);
        bytes.EncodeFloat64(0, 1.0);
        bytes.EncodeUint8(4, 9);
        bytes.EncodeUint32(huge, 0xFFFFFFFFu);
        EXPECT_EQ(Plain(bytes), (Bytes8{1, 2, 3, 4}));
    }
    Bytes zero;
    EXPECT_EQ(zero.DecodeUint8(0), 0);
    zero.EncodeUint8(0, 1);
    EXPECT_FALSE(zero.HasStorage());
}

TEST(PackedBytes, ConversionsToPackedArrays) {
    const Bytes8 pair{0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF};
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        Bytes bytes = MakeBytes(kind, pair);
        auto ints = bytes.ToInt32s();
        ASSERT_EQ(ints.Len(), 2);
        EXPECT_EQ(ints.Index(0), 1);
        EXPECT_EQ(ints.Index(1), -2);
        ints.SetIndex(0, 5);
        EXPECT_EQ(bytes.Index(0), 1); // shares nothing
        EXPECT_EQ(bytes.ToInt64s().Index(0), static_cast<std::int64_t>(0xFFFFFFFE00000001ull));
        EXPECT_FALSE(MakeBytes(kind, Bytes8(7, 0)).ToInt32s().HasStorage());
        EXPECT_FALSE(MakeBytes(kind, Bytes8(12, 0)).ToInt64s().HasStorage());
        EXPECT_FALSE(MakeBytes(kind, Bytes8(8, 0)).ToVector3s().HasStorage());
    }
    EXPECT_FALSE(Bytes().ToInt32s().HasStorage());
    EXPECT_FALSE(BytesFrom({}).ToFloat32s().HasStorage());

    const auto v2 = BytesFrom({0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40}).ToVector2s();
    ASSERT_EQ(v2.Len(), 1);
    EXPECT_EQ(v2.Index(0).X, 1.0f);
    EXPECT_EQ(v2.Index(0).Y, 2.0f);

    // Every element type reads back what its own raw bytes wrote, in either order.
    Bytes big = gd::Packed::New<gd::Color>({{1, 2, 3, 4}, {-1, 0.5f, 0, 8}}).Bytes();
    EXPECT_EQ(big.ToColors().Index(1).G, 0.5f);
    EXPECT_EQ(big.ToVector4s().Index(0).W, 4.0f);
    EXPECT_EQ(big.ToVector3s().Len(), 0); // 32 bytes are not a multiple of 12
    EXPECT_EQ(big.ToFloat32s().Index(4), -1.0f);
    EXPECT_EQ(gd::Packed::New<double>({3.25}).Bytes().ToFloat64s().Index(0), 3.25);
    big.SetByteOrder(BigEndian());
    EXPECT_EQ(big.ToFloat32s().Index(0), std::bit_cast<float>(0x0000803Fu));
    Bytes be = BytesFrom({0x3F, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00});
    be.SetByteOrder(BigEndian());
    EXPECT_EQ(be.ToVector2s().Index(0).Y, 2.0f);
    EXPECT_EQ(be.ToFloat64s().Len(), 1);
}

TEST(PackedBytes, HexSortSearchErase) {
    EXPECT_EQ(BytesFrom({0x00, 0xAB, 0x10}).ToHex().String(), "00ab10");
    EXPECT_EQ(Bytes().ToHex().String(), "");
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        Bytes bytes = MakeBytes(kind, {3, 1, 2, 200});
        bytes.Sort();
        EXPECT_EQ(Plain(bytes), (Bytes8{1, 2, 3, 200}));
        EXPECT_EQ(bytes.BinarySearch(2, true), 1);
        EXPECT_EQ(bytes.BinarySearch(2, false), 2);
        EXPECT_EQ(bytes.BinarySearch(255, true), 4);
        Bytes sevens = MakeBytes(kind, {7, 1, 7});
        EXPECT_TRUE(sevens.Erase(7));
        EXPECT_EQ(Plain(sevens), (Bytes8{1, 7}));
        EXPECT_FALSE(sevens.Erase(9));
        EXPECT_EQ(sevens.ToHex().String(), "0107");
    }
    Bytes zero;
    zero.Clear();
    EXPECT_FALSE(zero.HasStorage());
    EXPECT_EQ(AbortMessage([&] { (void)zero.Index(0); }), "index out of range");
}

TEST(PackedBytes, VariantEncodingAtAnOffset) {
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        Bytes bytes = MakeBytes(kind, Bytes8(14, 0xEE));
        bytes.Encode(2, gd::Any::New(std::int64_t{5}));
        EXPECT_EQ(Plain(bytes), (Bytes8{0xEE, 0xEE, 2, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(bytes.Decode(2).TryGet<std::int64_t>(), 5);
        EXPECT_EQ(bytes.DecodeSize(2), 12u);
        EXPECT_TRUE(bytes.HasVariantAt(2));
        // Past the end, before the start, or not an encoding: nothing, quietly.
        EXPECT_TRUE(bytes.Decode(15).IsNil());
        EXPECT_EQ(bytes.DecodeSize(15), 0u);
        EXPECT_FALSE(bytes.HasVariantAt(15));
        EXPECT_FALSE(bytes.HasVariantAt(-1));
        EXPECT_FALSE(bytes.HasVariantAt(0)); // 0xEEEE is no type
        EXPECT_TRUE(bytes.Decode(0).IsNil());
        EXPECT_TRUE(bytes.Decode(std::numeric_limits<std::uint64_t>::max()).IsNil());
        // An encoding that does not fit writes nothing, and the array never grows.
        bytes.Encode(8, gd::Any::New(true));
        EXPECT_EQ(bytes.Len(), 14);
        EXPECT_EQ(bytes.Index(8), 0);
        Bytes four = MakeBytes(kind, Bytes8(4, 0));
        four.Encode(0, gd::Any::New(true));
        EXPECT_EQ(Plain(four), Bytes8(4, 0));
    }
}

TEST(PackedBytes, PlainListIsSharedWhileLocal) {
    Bytes bytes = BytesFrom({1, 2, 3});
    auto list = bytes.Plain();
    list[0] = 9;
    EXPECT_EQ(bytes.Index(0), 9);
    bytes.SetIndex(1, 8);
    EXPECT_EQ(list[1], 8);
    // A read-only array hands out a copy, never a writable alias.
    bytes.MakeReadOnly();
    auto copy = bytes.Plain();
    copy[2] = 0;
    EXPECT_EQ(bytes.Index(2), 3);
    EXPECT_EQ(AbortMessage([&] { bytes.Resize(1); }), "array is read-only");
    EXPECT_EQ(bytes.Len(), 3);
    EXPECT_TRUE(Bytes().Plain().empty());
}

TEST(PackedBytes, CompressionRoundTripsKeepTheOrder) {
    Bytes8 data;
    for (int i = 0; i < 5000; ++i) {
        data.push_back(static_cast<std::uint8_t>((i * 7) % 13 + (i / 100)));
    }
    for (const gd::Packed::CompressionMode mode :
         {gd::Packed::CompressionFastLZ, gd::Packed::CompressionDeflate,
          gd::Packed::CompressionGzip}) {
        SCOPED_TRACE(mode);
        Bytes source = BytesFrom(data);
        source.SetByteOrder(BigEndian());
        const Bytes packed = gd::Packed::Compress(source, mode);
        EXPECT_LT(packed.Len(), source.Len());
        EXPECT_EQ(&packed.ByteOrder(), &BigEndian());
        auto back = gd::Packed::DecompressSize(packed, source.Len(), mode);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(Plain(back.value()), data);
        EXPECT_EQ(&back.value().ByteOrder(), &BigEndian());
        auto upto = gd::Packed::DecompressUpto(packed, 1 << 20, mode);
        ASSERT_TRUE(upto) << upto.error().message();
        EXPECT_EQ(upto.value().Len(), source.Len());
        // A stream cut short is reported, not returned as a prefix. (A FastLZ block has no end
        // mark, so a cut between two of its instructions cannot be told from a shorter block.)
        if (mode != gd::Packed::CompressionFastLZ) {
            Bytes cut = packed.Slice(0, packed.Len() / 2);
            EXPECT_FALSE(gd::Packed::DecompressSize(cut, source.Len(), mode));
        }
    }
    EXPECT_EQ(AbortMessage([] { (void)gd::Packed::Compress(BytesFrom({1}), 2); }),
              "not implemented");
}

} // namespace
} // namespace bytes_cases
