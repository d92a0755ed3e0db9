// FastLZ blocks of any bytes: the size a block declares and what it decodes to agree at every
// capacity, a block never decodes past its capacity, and any input, compressed at either level,
// decodes back to itself, through the packed-array entry the game calls as well.
#include "internal/compress/fastlz.h"

#include "compress/sample_data.h"
#include "fuzz/fuzz.h"
#include "variant/Packed/compression.h"

#include <algorithm>
#include <string>

namespace {

namespace compress = gd::compress;
using gd::Packed::CompressionFastLZ;

// Large enough for what a short hostile block can claim, small enough to stay quick.
constexpr std::size_t kLargeCapacity = std::size_t{1} << 20;

// Ties the size reader to the decoder at one capacity. For a block that declares 10 bytes, a
// capacity of 9 must be refused, while 10 or more must give exactly 10. A block whose size cannot
// be read must fail at every capacity.
void AgreesWithSize(std::span<const std::byte> block, const gd::Result<std::size_t>& size,
                    std::size_t capacity) {
    const gd::Result<std::vector<std::byte>> decoded =
        gd::Packed::DecompressSize(block, static_cast<std::int64_t>(capacity), CompressionFastLZ);
    if (!size.ok() || size.value() > capacity) {
        fuzz::Check(!decoded.ok(), "a block decoded that is corrupt or larger than its capacity");
        fuzz::Check(!decoded.error().message().empty(), "an error without a message");
        return;
    }
    fuzz::Check(decoded.ok(), "a block of a valid size within its capacity did not decode");
    fuzz::Check(decoded.value().size() == size.value(), "a block decoded to another size");
}

void CompressesBack(std::span<const std::byte> input) {
    // Both levels share this buffer, sized for the worst case, so after each pass only the first
    // `written` bytes belong to the current block.
    std::vector<std::byte> block(compress::FastLZBound(input.size()));
    for (int level : {1, 2}) {
        const std::size_t written = compress::FastLZCompressLevel(level, input, block);
        // Checked before the span below is built, since a larger count would make it reach past
        // the buffer.
        fuzz::Check(written <= block.size(), "the encoder wrote past its bound");
        const std::span<const std::byte> encoded(block.data(), written);
        const gd::Result<std::size_t> size = compress::FastLZDecompressedSize(encoded);
        fuzz::Check(size.ok() && size.value() == input.size(),
                    "an encoded block declares another size");
        // The capacity is exactly the input's size, so a decoder that needs spare room fails here.
        const gd::Result<std::vector<std::byte>> decoded =
            compress::FastLZDecompress(encoded, input.size());
        // With both ends given, std::equal compares the lengths as well, so a shortened output
        // does not pass.
        fuzz::Check(decoded.ok() && std::equal(decoded.value().begin(), decoded.value().end(),
                                               input.begin(), input.end()),
                    "an encoded block does not decode to its input");
    }
    // The packed entry takes no level, so it is tested once, outside the loop.
    const std::vector<std::byte> packed = gd::Packed::Compress(input, CompressionFastLZ);
    const gd::Result<std::vector<std::byte>> unpacked = gd::Packed::DecompressSize(
        packed, static_cast<std::int64_t>(input.size()), CompressionFastLZ);
    fuzz::Check(unpacked.ok() && std::equal(unpacked.value().begin(), unpacked.value().end(),
                                            input.begin(), input.end()),
                "a compressed byte array does not decompress to itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Guarded([&] {
        // The same bytes serve twice: first as a block that is most likely corrupt, then as plain
        // input to compress.
        const auto block = std::as_bytes(std::span(data, size));
        const gd::Result<std::size_t> declared = compress::FastLZDecompressedSize(block);
        AgreesWithSize(block, declared, kLargeCapacity);
        // A larger claim was already checked to be refused at the large capacity. Trying it at its
        // own size could ask for a huge buffer.
        if (declared.ok() && declared.value() <= kLargeCapacity) {
            AgreesWithSize(block, declared, declared.value());
            // The size is unsigned, so subtracting one from 0 would wrap to the largest value
            // instead of testing one byte too few.
            if (declared.value() > 0) {
                AgreesWithSize(block, declared, declared.value() - 1);
            }
        }
        CompressesBack(block);
    });
    return 0;
}

fuzz::Seeds fuzz::MakeSeeds(std::string_view) {
    fuzz::Seeds seeds;
    std::vector<std::vector<std::byte>> sources;
    for (std::size_t size : {1, 5, 40, 300, 3000}) {
        sources.push_back(compress_test::GameLikeData(size, static_cast<std::uint32_t>(size)));
    }
    sources.push_back(compress_test::NoiseData(200));
    // One repeated byte gives the encoder long matches, the opposite of the noise above.
    sources.push_back(std::vector<std::byte>(600, std::byte{'a'}));
    for (const auto& source : sources) {
        std::vector<std::byte> block(compress::FastLZBound(source.size()));
        // Each source is stored once per level, so seven sources make 14 seeds and mutations start
        // from both block formats.
        for (int level : {1, 2}) {
            const std::size_t written = compress::FastLZCompressLevel(level, source, block);
            const auto* first = reinterpret_cast<const std::uint8_t*>(block.data());
            // Only the written part is copied; the rest of the buffer is unused room or left over
            // from the level before.
            seeds.inputs.emplace_back(first, first + written);
        }
    }
    // Run and match opcodes: the first byte's level bits, long matches, far distances.
    seeds.tokens = {{0x00},
                    {0x1f},
                    {0x20},
                    {0x3f},
                    {0xe0},
                    {0xff},
                    {0xe0, 0xff},
                    {0xff, 0xff},
                    {0x1f, 0xff, 0xff, 0xff},
                    {0xff, 0xff, 0xff, 0xff}};
    return seeds;
}
