// The binary value encoding: the documented byte forms, a round trip of every encodable type,
// errors on truncated and hostile input, and a seeded mutation run over the reader.
#include "variant/encoding/encoding.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using gd::Any;
using Bytes = std::vector<std::uint8_t>;
namespace encoding = gd::encoding;

Bytes Encode(const Any& value) {
    auto result = encoding::Marshal(value);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message());
    return result.ok() ? result.value() : Bytes{};
}

Any DecodeOk(const Bytes& data) {
    auto result = encoding::UnmarshalAny(data);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message());
    return result.ok() ? result.value() : Any();
}

std::string DecodeError(const Bytes& data) {
    auto result = encoding::Decode(data);
    return result.ok() ? "(no error)" : result.error().message();
}

std::string SizeError(const Bytes& data) {
    auto result = encoding::UnmarshalSize(data);
    return result.ok() ? "(no error)" : result.error().message();
}

std::uint64_t SizeOk(const Bytes& data) {
    auto result = encoding::UnmarshalSize(data);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message());
    return result.ok() ? result.value() : 0;
}

TEST(EncodingBytes, DocumentedForms) {
    struct Case {
        const char* what;
        Any value;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"true", Any::New(true), {1, 0, 0, 0, 1, 0, 0, 0}},
        {"int32 -2", Any::New(std::int32_t{-2}), {2, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff}},
        {"int64 5", Any::New(std::int64_t{5}), {2, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0}},
        {"uint32 5", Any::New(std::uint32_t{5}), {2, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0}},
        {"uint8 200", Any::New(std::uint8_t{200}), {2, 0, 0, 0, 0xc8, 0, 0, 0}},
        {"int8 -1", Any::New(std::int8_t{-1}), {2, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}},
        {"uint64 7", Any::New(std::uint64_t{7}), {0x10, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}},
        {"float64 1", Any::New(1.0), {3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
        {"float32 1", Any::New(1.0f), {3, 0, 0, 0, 0, 0, 0x80, 0x3f}},
        {"abc", Any::New("abc"), {4, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 0}},
        {"abcd", Any::New("abcd"), {4, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd'}},
        {"empty text", Any::New(""), {4, 0, 0, 0, 0, 0, 0, 0}},
        {"node path",
         Any::New(encoding::NodePath{"a/b"}),
         {0x0f, 0, 0, 0, 3, 0, 0, 0, 'a', '/', 'b'}},
        {"no strings", Any::New(std::vector<std::string>{}), {0x19, 0, 0, 0, 0, 0, 0, 0}},
        {"no int32", Any::New(std::vector<std::int32_t>{}), {0x15, 0, 0, 0, 0, 0, 0, 0}},
        {"bytes",
         Any::New(std::vector<std::uint8_t>{9, 8}),
         {0x14, 0, 0, 0, 2, 0, 0, 0, 9, 8, 0, 0}},
    };
    for (const Case& c : cases) {
        const Bytes bytes = Encode(c.value);
        EXPECT_EQ(bytes, c.bytes) << c.what;
        EXPECT_EQ(SizeOk(c.bytes), c.bytes.size()) << c.what;
        auto decoded = encoding::Decode(c.bytes);
        ASSERT_TRUE(decoded.ok()) << c.what;
        EXPECT_EQ(decoded.value().size, c.bytes.size()) << c.what;
    }
    // Narrow and unsigned integers read back as the reader's own widths.
    EXPECT_EQ(DecodeOk({2, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0}).TryGet<std::int64_t>(), 5);
    EXPECT_EQ(DecodeOk({2, 0, 0, 0, 0xc8, 0, 0, 0}).TryGet<std::int32_t>(), 200);
    EXPECT_EQ(DecodeOk({0x10, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}).TryGet<std::uint64_t>(), 7u);
    EXPECT_EQ(DecodeOk({1, 0, 0, 0, 2, 0, 0, 0}).TryGet<bool>(), true);
    EXPECT_EQ(DecodeOk({0x15, 0, 0, 0, 0, 0, 0, 0}).TryGet<std::vector<std::int32_t>>(),
              std::vector<std::int32_t>{});
}

TEST(EncodingBytes, ContainersHeadersAndNothing) {
    const Bytes array = {0x13, 0, 0,   0,   2,   0, 0, 0, 4, 0, 0, 0, 3, 0,
                         0,    0, 'a', 'b', 'c', 0, 2, 0, 0, 0, 1, 0, 0, 0};
    auto decoded = encoding::Decode(array);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_EQ(decoded.value().size, 28u);
    EXPECT_EQ(SizeOk(array), 28u);
    const auto list = decoded.value().value.TryGet<encoding::List>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].String(), "abc");
    EXPECT_EQ((*list)[1].Int32(), 1);
    EXPECT_EQ(decoded.value().value.Type(), gd::Type::Array);

    const Bytes dictionary = {0x12, 0, 0,   0, 1, 0, 0, 0, 4, 0, 0, 0, 1, 0,
                              0,    0, 'a', 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(SizeOk(dictionary), 28u);
    const auto map = DecodeOk(dictionary).TryGet<encoding::Map>();
    ASSERT_TRUE(map);
    ASSERT_EQ(map->entries.size(), 1u);
    EXPECT_EQ(map->entries[0].first, Any::New("a"));
    EXPECT_EQ(map->entries[0].second.Int32(), 1);

    // A later equal key replaces the earlier value and keeps its place.
    const Bytes repeated = {0x12, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0,
                            0,    0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const auto replaced = DecodeOk(repeated).TryGet<encoding::Map>();
    ASSERT_TRUE(replaced);
    ASSERT_EQ(replaced->entries.size(), 1u);
    EXPECT_EQ(replaced->entries[0].second.Bool(), true);

    // Other header bits are ignored; nothing and object read as Nil with no payload.
    const Bytes vector3 = {7, 0, 0, 0x80, 0, 0, 0x80, 0x3f, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40};
    EXPECT_EQ(DecodeOk(vector3).Vector3(), (gd::Vector3{1, 2, 3}));
    for (const Bytes& nothing : {Bytes{0, 0, 0, 0}, Bytes{0x11, 0, 0, 0}}) {
        EXPECT_TRUE(DecodeOk(nothing).IsNil());
        EXPECT_EQ(SizeOk(nothing), 4u);
    }
}

TEST(EncodingBytes, NodePathOfNames) {
    // Count 2 with the names flag, absolute, then "root" and "leaf" in string layout.
    const Bytes path = {0x0f, 0, 0,   0,   2,   0,   0, 0x80, 1, 0, 0,   0,   4,   0,
                        0,    0, 'r', 'o', 'o', 't', 4, 0,    0, 0, 'l', 'e', 'a', 'f'};
    auto decoded = encoding::Decode(path);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_EQ(decoded.value().value.TryGet<gd::Path::ToNode>()->String(), "/root/leaf");
    EXPECT_EQ(decoded.value().size, path.size());
    EXPECT_EQ(SizeOk(path), path.size());
}

// One value of every type the writer accepts; each must come back equal and of the same size.
std::vector<Any> EveryEncodableType() {
    const gd::Basis basis{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    return {
        Any::New(true),
        Any::New(false),
        Any::New(std::int8_t{-8}),
        Any::New(std::int16_t{-1600}),
        Any::New(std::int32_t{-320000}),
        Any::New(std::int64_t{-64000000000}),
        Any::New(std::uint8_t{250}),
        Any::New(std::uint16_t{65000}),
        Any::New(std::uint32_t{4000000000u}),
        Any::New(std::uint64_t{~0ull}),
        Any::New(1.25f),
        Any::New(-2.5e300),
        Any::New("short"),
        Any::New(std::string(1000, 'L')),
        Any::New(gd::Vector2{1, -2}),
        Any::New(gd::Rect2{{1, 2}, {3, 4}}),
        Any::New(gd::Vector3{1, 2, 3}),
        Any::New(gd::Transform2D{{1, 2}, {3, 4}, {5, 6}}),
        Any::New(gd::Plane{{0, 1, 0}, 5}),
        Any::New(gd::Quaternion{0.1f, 0.2f, 0.3f, 0.9f}),
        Any::New(gd::AABB{{1, 2, 3}, {4, 5, 6}}),
        Any::New(basis),
        Any::New(gd::Transform3D{basis, {10, 11, 12}}),
        Any::New(gd::Color{0.1f, 0.2f, 0.3f, 0.4f}),
        Any::New(gd::Path::ToNode(gd::String::New("/root/Level:position"))),
        Any::New(gd::Path::ToNode()),
        Any::New(std::vector<std::uint8_t>{1, 2, 3, 4, 5}),
        Any::New(std::vector<std::int32_t>{-1, 0, 1}),
        Any::New(std::vector<std::int64_t>{-1ll << 40, 7}),
        Any::New(std::vector<float>{0.5f, -0.25f}),
        Any::New(std::vector<double>{1e-300, 3}),
        Any::New(std::vector<std::string>{"", "a", "four", "longer text"}),
        Any::New(std::vector<gd::Vector2>{{1, 2}, {3, 4}}),
        Any::New(std::vector<gd::Vector3>{{1, 2, 3}}),
        Any::New(std::vector<gd::Color>{{1, 0, 0, 1}, {0, 1, 0, 0.5f}}),
    };
}

// What the reader gives back for a written value: narrow integers widen, packed lists compare by
// content.
bool SameValue(const Any& written, const Any& read) {
    switch (written.Kind()) {
    case gd::AnyKind::Int8:
    case gd::AnyKind::Int16:
    case gd::AnyKind::Int32:
    case gd::AnyKind::Int64:
        return read.Int() == written.Int();
    case gd::AnyKind::Uint8:
    case gd::AnyKind::Uint16:
    case gd::AnyKind::Uint32:
        return static_cast<std::uint64_t>(read.Int()) == std::stoull(written.String());
    case gd::AnyKind::PackedBytes:
    case gd::AnyKind::PackedInt32:
    case gd::AnyKind::PackedInt64:
    case gd::AnyKind::PackedFloat32:
    case gd::AnyKind::PackedFloat64:
    case gd::AnyKind::PackedStrings:
    case gd::AnyKind::PackedVector2:
    case gd::AnyKind::PackedVector3:
    case gd::AnyKind::PackedColor:
        return read.Tag() == written.Tag() && read.String() == written.String();
    default:
        return read == written;
    }
}

TEST(EncodingRoundTrip, EveryEncodableType) {
    for (const Any& value : EveryEncodableType()) {
        const Bytes bytes = Encode(value);
        auto decoded = encoding::Decode(bytes);
        ASSERT_TRUE(decoded.ok()) << value.HeldName() << ": " << decoded.error().message();
        EXPECT_EQ(decoded.value().size, bytes.size()) << value.HeldName();
        EXPECT_EQ(SizeOk(bytes), bytes.size()) << value.HeldName();
        if (value.Type() != gd::Type::NodePath) { // only node paths go unpadded
            EXPECT_EQ(bytes.size() % 4, 0u) << value.HeldName();
        }
        EXPECT_TRUE(SameValue(value, decoded.value().value))
            << value.HeldName() << ": wrote " << value.String() << ", read "
            << decoded.value().value.String();
    }
}

// A node path of any text type the library has reads back as a node path of the library's own,
// as the engine's node paths convert, with its text.
TEST(EncodingRoundTrip, NodePathsReadBackAsNodePaths) {
    const std::vector<std::pair<Any, std::string>> cases = {
        {Any::New(gd::Path::ToNode(gd::String::New("/root/Level:position"))),
         "/root/Level:position"},
        {Any::New(gd::Path::ToNode()), ""},
        {Any::New(encoding::NodePath{"a/b"}), "a/b"},
    };
    for (const auto& [value, text] : cases) {
        const Any read = DecodeOk(Encode(value));
        ASSERT_TRUE(read.Holds<gd::Path::ToNode>()) << text << " read as " << read.HeldName();
        EXPECT_EQ(read.TryGet<gd::Path::ToNode>()->String(), text);
        EXPECT_EQ(read.Type(), gd::Type::NodePath);
    }
}

TEST(EncodingRoundTrip, BasisIsWrittenInRowOrderAndReadBackTheSame) {
    const gd::Basis basis{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const Bytes bytes = Encode(Any::New(basis));
    ASSERT_EQ(bytes.size(), 40u);
    float floats[9];
    std::memcpy(floats, bytes.data() + 4, sizeof(floats));
    // X.X, Y.X, Z.X, X.Y, ...: the first component of each column, then the second...
    EXPECT_EQ((std::vector<float>(floats, floats + 9)),
              (std::vector<float>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
    EXPECT_EQ(DecodeOk(bytes).Basis(), basis);
    EXPECT_EQ(DecodeOk(Encode(Any::New(gd::Transform3D{basis, {1, 1, 1}}))).Transform3D().Basis,
              basis);
}

TEST(EncodingErrors, WriterRefusesWhatItCannotEncode) {
    struct Named {
        std::int64_t value;
        bool operator==(const Named&) const = default;
    };
    const std::vector<std::pair<Any, std::string>> cases = {
        {gd::Nil, "unsupported type Nil"},
        {Any::New(gd::Vector2i{}), "unsupported type Vector2i"},
        {Any::New(gd::Vector4{}), "unsupported type Vector4"},
        {Any::New(gd::Projection{}), "unsupported type Projection"},
        {Any::New(gd::RID::Any{1}), "unsupported type RID.Any"},
        {Any::New(std::vector<gd::Vector4>{{}}), "unsupported type []Vector4"},
        {Any::New(std::vector<bool>{true}), "unsupported type std::vector<bool>"},
        {Any::New(encoding::Map{}), "unsupported type Map"},
    };
    for (const auto& [value, message] : cases) {
        std::vector<std::uint8_t> out = {9, 9};
        const gd::Result<void> written = encoding::MarshalTo(value, out);
        ASSERT_FALSE(written.ok()) << message;
        EXPECT_EQ(written.error().message(), message);
        EXPECT_EQ(out, (Bytes{9, 9})) << "nothing written for " << message;
    }
    EXPECT_FALSE(encoding::Marshal(Named{1}).ok());
}

TEST(EncodingErrors, TruncatedAndUndefinedInput) {
    const std::vector<std::pair<Bytes, std::string>> value_cases = {
        {{}, "decode: data too short for type uint32"},
        {{1, 0, 0}, "decode: data too short for type uint32"},
        {{1, 0, 0, 0}, "decode: data too short for type uint32"},
        {{2, 0, 0, 0, 1, 0}, "decode: data too short for type int32"},
        {{2, 0, 1, 0, 1, 0, 0, 0}, "decode: data too short for type int64"},
        {{3, 0, 1, 0, 1, 0, 0, 0}, "decode: data too short for type float64"},
        {{7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "decode: data too short for type Vector3"},
        {{13, 0, 0, 0, 0, 0, 0, 0}, "decode: data too short for type Transform3D"},
        {{4, 0, 0, 0, 5, 0, 0, 0, 'a'}, "decodeString: data too short for string of length 5"},
        {{4, 0, 0, 0, 0xff, 0xff, 0xff, 0xff},
         "decodeString: data too short for string of length 4294967295"},
        {{0x15, 0, 0, 0, 1, 0}, "decodePacked: data too short for length"},
        {{0x15, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0},
         "decodePacked: data too short for packed array of type int32"},
        {{0x1c, 0, 0, 0, 0xff, 0xff, 0xff, 0xff},
         "decodePacked: data too short for packed array of type Color"},
        {{0x14, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f},
         "decodePacked: data too short for packed array of type uint8"},
        {{0x13, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}, "decode: data too short for type uint32"},
        {{0x12, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0},
         "decode: data too short for type uint32"},
        {{0x19, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}, "decode: data too short for type uint32"},
        {{29, 0, 0, 0}, "unsupported variant type 29"},
        {{0xff, 0, 0, 0}, "unsupported variant type 255"},
        // A packed list cannot be a dictionary key.
        {{0x12, 0, 0, 0, 1, 0, 0, 0, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "decode: a PackedInt32Array cannot be a dictionary key"},
        {{0x12, 0, 0, 0, 1, 0, 0, 0, 0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "decode: a Array cannot be a dictionary key"},
    };
    for (const auto& [bytes, message] : value_cases) {
        EXPECT_EQ(DecodeError(bytes), message);
    }
    EXPECT_EQ(SizeError({29, 0, 0, 0}), "unknown type 29");
    EXPECT_EQ(SizeError({1, 0}), "decode: data too short for type uint32");
    // The size reader reads headers and counts only.
    EXPECT_EQ(SizeOk({7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 16u);
    EXPECT_EQ(SizeOk({0x1c, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}), 8u + 16ull * 0xffffffffull);
}

TEST(EncodingErrors, ValueHandedOnWithAnErrorIsTheZeroOfItsKind) {
    EXPECT_EQ(encoding::DecodeValue(Bytes{7, 0, 0, 0, 1}), Any::New(gd::Vector3{}));
    EXPECT_EQ(encoding::DecodeValue(Bytes{2, 0, 1, 0}), Any::New(std::int64_t{0}));
    EXPECT_EQ(encoding::DecodeValue(Bytes{4, 0, 0, 0, 9, 0, 0, 0}), Any::New(""));
    EXPECT_EQ(encoding::DecodeValue(Bytes{0x15, 0, 0, 0, 9, 0, 0, 0}).Type(),
              gd::Type::PackedInt32Array);
    EXPECT_TRUE(encoding::DecodeValue(Bytes{1, 0, 0, 0}).IsNil());
    EXPECT_TRUE(encoding::DecodeValue(Bytes{0x13, 0, 0, 0, 1, 0, 0, 0}).IsNil());
    EXPECT_TRUE(encoding::DecodeValue(Bytes{1, 0}).IsNil());
    EXPECT_EQ(encoding::DecodeValue(Bytes{2, 0, 0, 0, 9, 0, 0, 0}).Int32(), 9);
}

TEST(EncodingErrors, NestingIsBounded) {
    // Arrays of one array, deeper than the limit, with the innermost holding nothing.
    Bytes deep;
    for (int level = 0; level < 200; ++level) {
        deep.insert(deep.end(), {0x13, 0, 0, 0, 1, 0, 0, 0});
    }
    deep.insert(deep.end(), {0, 0, 0, 0});
    EXPECT_EQ(DecodeError(deep), "decode: nesting deeper than 64 levels");
    EXPECT_EQ(SizeError(deep), "decode: nesting deeper than 64 levels");

    Bytes allowed;
    for (int level = 0; level < encoding::kMaxDepth; ++level) {
        allowed.insert(allowed.end(), {0x13, 0, 0, 0, 1, 0, 0, 0});
    }
    allowed.insert(allowed.end(), {0, 0, 0, 0});
    auto decoded = encoding::Decode(allowed);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_EQ(decoded.value().size, allowed.size());
}

// Seeded random mutations of valid encodings: the reader must return (value or error) without
// crashing, and a value it accepts must report a size within the data. Run under the sanitizers
// this catches out-of-bounds reads and oversized allocations.
TEST(EncodingFuzz, SeededMutationsNeverCrash) {
    std::vector<Bytes> seeds;
    for (const Any& value : EveryEncodableType()) {
        seeds.push_back(Encode(value));
    }
    seeds.push_back({0x13, 0, 0,   0,   2,   0, 0, 0, 4, 0, 0, 0, 3, 0,
                     0,    0, 'a', 'b', 'c', 0, 2, 0, 0, 0, 1, 0, 0, 0});
    seeds.push_back(
        {0x12, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0});
    seeds.push_back({0x0f, 0, 0,   0,   2,   0,   0, 0x80, 1, 0, 0,   0,   4,   0,
                     0,    0, 'r', 'o', 'o', 't', 4, 0,    0, 0, 'l', 'e', 'a', 'f'});

    std::mt19937 random(20261215);
    std::size_t accepted = 0;
    std::size_t refused = 0;
    constexpr int kRounds = 200000;
    for (int round = 0; round < kRounds; ++round) {
        Bytes data = seeds[random() % seeds.size()];
        const int mutations = 1 + static_cast<int>(random() % 4);
        for (int mutation = 0; mutation < mutations; ++mutation) {
            switch (random() % 6) {
            case 0: // flip a byte
                if (!data.empty()) {
                    data[random() % data.size()] = static_cast<std::uint8_t>(random());
                }
                break;
            case 1: // truncate
                data.resize(data.empty() ? 0 : random() % data.size());
                break;
            case 2: // a hostile count or length word
                if (data.size() >= 8) {
                    const std::size_t at = 4 * (random() % (data.size() / 4));
                    const std::uint32_t word = (random() % 2) ? 0xffffffffu : 0x7fffffffu;
                    std::memcpy(data.data() + at, &word, 4);
                }
                break;
            case 3: // splice another seed in
            {
                const Bytes& other = seeds[random() % seeds.size()];
                const std::size_t at = data.empty() ? 0 : random() % data.size();
                data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), other.begin(),
                            other.end());
                break;
            }
            case 4: // wrap in an array header
                data.insert(data.begin(), {0x13, 0, 0, 0, 1, 0, 0, 0});
                break;
            default: // change the type code
                if (!data.empty()) {
                    data[0] = static_cast<std::uint8_t>(random() % 32);
                }
                break;
            }
        }
        auto decoded = encoding::Decode(data);
        auto sized = encoding::UnmarshalSize(data);
        if (decoded.ok()) {
            ++accepted;
            // Padding after a final text may lie past the data; nothing else may.
            ASSERT_LE(decoded.value().size, data.size() + 3) << "round " << round;
            (void)decoded.value().value.String();
        } else {
            ++refused;
        }
        (void)sized;
    }
    std::printf("mutated inputs: %zu accepted, %zu refused\n", accepted, refused);
    EXPECT_GT(accepted, 1000u);
    EXPECT_GT(refused, 1000u);
}

} // namespace
