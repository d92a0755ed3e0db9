// The binary value reader on any bytes: it reports errors as values, stays inside the data, agrees
// with the size reader, and what it reads writes back to bytes that read back the same.
#include "variant/encoding/encoding.h"

#include "fuzz/fuzz.h"

#include <string>

namespace encoding = gd::encoding;
using gd::Any;

namespace {

// A value read writes to bytes that read back to a value writing the same bytes. The writer has
// no form for containers and nil: their elements are checked instead.
void WritesBack(const Any& value) {
    if (const auto list = value.TryGet<encoding::List>()) {
        for (const Any& element : *list) {
            WritesBack(element);
        }
        return;
    }
    if (const auto map = value.TryGet<encoding::Map>()) {
        for (const auto& [key, element] : map->entries) {
            WritesBack(key);
            WritesBack(element);
        }
        return;
    }
    const gd::Result<std::vector<std::uint8_t>> written = encoding::Marshal(value);
    if (!written.ok()) {
        fuzz::Check(value.Type() == gd::Type::Nil,
                    "a value the reader made cannot be written: " + written.error().message());
        return;
    }
    const gd::Result<encoding::Decoded> again = encoding::Decode(written.value());
    fuzz::Check(again.ok(), "written bytes of a read value do not read back");
    fuzz::Check(again.value().size == written.value().size(),
                "written bytes read back to another size");
    const gd::Result<std::vector<std::uint8_t>> rewritten = encoding::Marshal(again.value().value);
    fuzz::Check(rewritten.ok() && rewritten.value() == written.value(),
                "a value does not write the same bytes after a round trip");
}

void Property(std::span<const std::uint8_t> bytes) {
    const gd::Result<encoding::Decoded> decoded = encoding::Decode(bytes);
    const gd::Result<std::uint64_t> sized = encoding::UnmarshalSize(bytes);
    const gd::Result<Any> alone = encoding::UnmarshalAny(bytes);
    const Any handedOn = encoding::DecodeValue(bytes);
    fuzz::Check(decoded.ok() == alone.ok(), "Decode and UnmarshalAny disagree on success");
    if (!decoded.ok()) {
        fuzz::Check(!decoded.error().message().empty(), "an error without a message");
        return;
    }
    const encoding::Decoded& value = decoded.value();
    // Only the padding after a final text may lie past the data.
    fuzz::Check(value.size <= bytes.size() + 3, "a value read past the end of its data");
    fuzz::Check(sized.ok(), "a readable value whose size cannot be read");
    fuzz::Check(sized.value() == value.size, "the size reader and the reader disagree");
    (void)value.value.String();
    (void)handedOn.String();

    WritesBack(value.value);
}

void Add(fuzz::Seeds& seeds, const Any& value) {
    gd::Result<std::vector<std::uint8_t>> bytes = encoding::Marshal(value);
    fuzz::Check(bytes.ok(), "a seed value cannot be written: " + value.String());
    seeds.inputs.push_back(std::move(bytes.value()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Guarded([&] { Property({data, size}); });
    return 0;
}

fuzz::Seeds fuzz::MakeSeeds(std::string_view) {
    fuzz::Seeds seeds;
    const gd::Basis basis{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const std::vector<Any> values = {
        Any::New(true),
        Any::New(std::int32_t{-320000}),
        Any::New(std::int64_t{-64000000000}),
        Any::New(std::uint64_t{~0ULL}),
        Any::New(1.25F),
        Any::New(-2.5e300),
        Any::New("text"),
        Any::New(std::string(40, 'L')),
        Any::New(gd::Vector2{1, -2}),
        Any::New(gd::Rect2{{1, 2}, {3, 4}}),
        Any::New(gd::Vector3{1, 2, 3}),
        Any::New(gd::Transform2D{{1, 2}, {3, 4}, {5, 6}}),
        Any::New(gd::Plane{{0, 1, 0}, 5}),
        Any::New(gd::Quaternion{0.1F, 0.2F, 0.3F, 0.9F}),
        Any::New(gd::AABB{{1, 2, 3}, {4, 5, 6}}),
        Any::New(basis),
        Any::New(gd::Transform3D{basis, {10, 11, 12}}),
        Any::New(gd::Color{0.1F, 0.2F, 0.3F, 0.4F}),
        Any::New(encoding::NodePath{"/root/Level:position"}),
        Any::New(encoding::NodePath{"a/b"}),
        Any::New(std::vector<std::uint8_t>{1, 2, 3, 4, 5}),
        Any::New(std::vector<std::int32_t>{-1, 0, 1}),
        Any::New(std::vector<std::int64_t>{-1LL << 40, 7}),
        Any::New(std::vector<float>{0.5F, -0.25F}),
        Any::New(std::vector<double>{1e-300, 3}),
        Any::New(std::vector<std::string>{"", "a", "four", "longer text"}),
        Any::New(std::vector<gd::Vector2>{{1, 2}, {3, 4}}),
        Any::New(std::vector<gd::Vector3>{{1, 2, 3}}),
        Any::New(std::vector<gd::Color>{{1, 0, 0, 1}, {0, 1, 0, 0.5F}}),
    };
    for (const Any& value : values) {
        Add(seeds, value);
    }
    // The writer has no form for containers, nil and node paths of names: these are written out.
    seeds.inputs.push_back({0x13, 0, 0,   0,   2,   0, 0, 0, 4, 0, 0, 0, 3, 0,
                            0,    0, 'a', 'b', 'c', 0, 2, 0, 0, 0, 1, 0, 0, 0});
    seeds.inputs.push_back({0x12, 0, 0, 0, 1,    0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0,
                            'a',  0, 0, 0, 0x13, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    seeds.inputs.push_back({0x0f, 0, 0,   0,   2,   0,   0, 0x80, 1, 0, 0,   0,   4,   0,
                            0,    0, 'r', 'o', 'o', 't', 4, 0,    0, 0, 'l', 'e', 'a', 'f'});
    seeds.inputs.push_back({0, 0, 0, 0});
    // Type codes with their flag bits, and count and length words at their edges.
    seeds.tokens = {{0x02, 0, 1, 0},          {0x03, 0, 1, 0}, {0x04, 0, 0, 0},
                    {0x0f, 0, 0, 0},          {0x12, 0, 0, 0}, {0x13, 0, 0, 0},
                    {0x14, 0, 0, 0},          {0x19, 0, 0, 0}, {0, 0, 0, 0x80},
                    {0xff, 0xff, 0xff, 0x7f}, {1, 0, 0, 0},    {0xff, 0xff, 0xff, 0xff}};
    return seeds;
}
