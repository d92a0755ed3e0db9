// Raw deflate and gzip streams of any bytes. The first byte picks the framing and the output
// limit, the rest is the stream. Inflating never goes past the limit, a limit only ever cuts
// the full output short, a stream that fails in full fails below the limit too, and any input
// deflated at any level inflates back to itself.
#include "compress/sample_data.h"
#include "fuzz/fuzz.h"
#include "internal/compress/zlib_stream.h"
#include "variant/Packed/compression.h"

#include <algorithm>
#include <string>

namespace {

namespace compress = gd::compress;

constexpr std::size_t kLargeLimit = std::size_t{1} << 20;

bool StartsWith(const std::vector<std::byte>& whole, const std::vector<std::byte>& part) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

void Inflates(std::span<const std::byte> stream, compress::Framing framing, std::size_t limit) {
    const gd::Result<std::vector<std::byte>> full = compress::Inflate(stream, framing, kLargeLimit);
    const gd::Result<std::vector<std::byte>> cut = compress::Inflate(stream, framing, limit);
    if (full.ok()) {
        fuzz::Check(full.value().size() <= kLargeLimit, "inflated past the limit");
    } else {
        fuzz::Check(!full.error().message().empty(), "an error without a message");
    }
    if (!cut.ok()) {
        fuzz::Check(!full.ok(), "a stream that inflates in full fails under a lower limit");
        return;
    }
    fuzz::Check(cut.value().size() <= limit, "inflated past the limit");
    if (full.ok()) {
        fuzz::Check(StartsWith(full.value(), cut.value()), "a limit changed the output");
        fuzz::Check(cut.value().size() == std::min(limit, full.value().size()),
                    "a limit cut the output elsewhere than at the limit");
    } else {
        // The fault lies past the limit, so the limit must have stopped it first.
        fuzz::Check(cut.value().size() == limit, "a failing stream inflated short of the limit");
    }
}

void DeflatesBack(std::span<const std::byte> input, compress::Framing framing, int level) {
    const std::vector<std::byte> stream = compress::Deflate(input, framing, level);
    const gd::Result<std::vector<std::byte>> back =
        compress::Inflate(stream, framing, input.size());
    fuzz::Check(back.ok() && std::equal(back.value().begin(), back.value().end(), input.begin(),
                                        input.end()),
                "a deflated input does not inflate back to itself");
    const gd::Packed::CompressionMode mode = framing == compress::Framing::Gzip
                                                 ? gd::Packed::CompressionGzip
                                                 : gd::Packed::CompressionDeflate;
    const gd::Result<std::vector<std::byte>> packed = gd::Packed::DecompressSize(
        gd::Packed::Compress(input, mode), static_cast<std::int64_t>(input.size()), mode);
    fuzz::Check(packed.ok() && std::equal(packed.value().begin(), packed.value().end(),
                                          input.begin(), input.end()),
                "a compressed byte array does not decompress to itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    fuzz::Guarded([&] {
        const std::uint8_t control = data[0];
        const auto framing =
            (control & 1U) != 0 ? compress::Framing::Gzip : compress::Framing::RawDeflate;
        // Limits near the small outputs most streams here have, and none at all.
        const std::size_t limit = (control >> 1U) == 0x7f ? kLargeLimit : (control >> 1U) * 23U;
        const auto stream = std::as_bytes(std::span(data + 1, size - 1));
        Inflates(stream, framing, limit);
        DeflatesBack(stream, framing, static_cast<int>(control % 11U) - 1);
    });
    return 0;
}

fuzz::Seeds fuzz::MakeSeeds(std::string_view) {
    fuzz::Seeds seeds;
    std::vector<std::vector<std::byte>> sources;
    for (std::size_t size : {0, 1, 40, 300, 3000}) {
        sources.push_back(compress_test::GameLikeData(size, static_cast<std::uint32_t>(size)));
    }
    sources.push_back(compress_test::NoiseData(200));
    sources.push_back(std::vector<std::byte>(2000, std::byte{'a'}));
    std::uint8_t control = 0;
    for (const auto& source : sources) {
        for (auto framing : {compress::Framing::RawDeflate, compress::Framing::Gzip}) {
            const std::vector<std::byte> stream = compress::Deflate(source, framing, -1);
            // Odd controls are gzip; the limit varies from seed to seed.
            control = static_cast<std::uint8_t>(((control + 26U) & 0xfeU) |
                                                (framing == compress::Framing::Gzip ? 1U : 0U));
            fuzz::Bytes input;
            input.reserve(stream.size() + 1);
            input.push_back(control);
            for (const std::byte byte : stream) {
                input.push_back(static_cast<std::uint8_t>(byte));
            }
            seeds.inputs.push_back(std::move(input));
        }
    }
    // Block headers (stored, fixed, dynamic; final or not), a gzip header, stored-block lengths.
    seeds.tokens = {{0x00},
                    {0x01},
                    {0x02},
                    {0x03},
                    {0x04},
                    {0x05},
                    {0x1f, 0x8b, 0x08, 0x00},
                    {0x1f, 0x8b, 0x08, 0x1f},
                    {0xff, 0xff, 0x00, 0x00},
                    {0x00, 0x00, 0xff, 0xff}};
    return seeds;
}
