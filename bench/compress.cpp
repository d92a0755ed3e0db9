// FastLZ against zlib level 1 on the same megabyte of game-like data.
#include "internal/compress/zlib_stream.h"
#include "ratio.h"
#include "variant/Packed/compression.h"

#include <cstdio>
#include <random>
#include <vector>
#include <zlib.h>

namespace {

// Spawn-style JSON records with little-endian float positions between them.
const std::vector<std::byte>& GameLikeMegabyte() {
    // Generated once and shared by all four benchmarks, each of which fetches it before its loop,
    // so both compressors see identical input and the generation is not timed.
    static const std::vector<std::byte> data = [] {
        static const char* const kinds[] = {"tower_laser", "tower_cannon", "enemy_walker",
                                            "enemy_flyer", "player",       "core"};
        // The seed is fixed, but several draws below are arguments of a single snprintf call, and
        // C++ leaves their evaluation order open. The records repeat from run to run of one build,
        // yet may differ between compilers.
        std::mt19937 random(7);
        std::vector<std::byte> bytes;
        // snprintf returns the length it wanted to write, and the loop below trusts that as the
        // number of bytes to read. The buffer must therefore stay larger than the longest record,
        // which is about 70 characters with the present kinds and ranges.
        char record[256];
        while (bytes.size() < (1u << 20)) {
            const int length =
                std::snprintf(record, sizeof record,
                              "{\"id\":%u,\"kind\":\"%s\",\"hp\":%u,\"pos\":[%.2f,%.2f,%.2f]}",
                              static_cast<unsigned>(random() % 5000), kinds[random() % 6],
                              static_cast<unsigned>(random() % 20) * 10, (random() % 2000) / 8.0,
                              0.0, (random() % 2000) / 8.0 - 100.0);
            for (int i = 0; i < length; ++i) {
                bytes.push_back(static_cast<std::byte>(record[i]));
            }
            // One of 64 values from 0 to 31.5 in steps of a half, so the same four-byte patterns
            // keep coming back between the records.
            const float position = static_cast<float>(random() % 64) * 0.5f;
            const auto* raw = reinterpret_cast<const std::byte*>(&position);
            bytes.insert(bytes.end(), raw, raw + sizeof position);
        }
        // The loop stops only once the size has reached 1,048,576, usually partway through a
        // record, so the excess is cut. The decompression benchmarks depend on this exact size.
        bytes.resize(1u << 20);
        return bytes;
    }();
    return data;
}

void BM_FastLZCompress(benchmark::State& state) {
    const auto& data = GameLikeMegabyte();
    // Declared outside the loop so that the last packed size survives it and can feed the ratio
    // counter.
    std::size_t size = 0;
    for (auto _ : state) {
        auto packed = gd::Packed::Compress(data, gd::Packed::CompressionFastLZ);
        size = packed.size();
        benchmark::DoNotOptimize(packed.data());
    }
    // Input size over packed size, so higher means better compression: 1,048,576 bytes packed into
    // 262,144 would give 4.
    state.counters["ratio"] = static_cast<double>(data.size()) / static_cast<double>(size);
    // Throughput counts the uncompressed input, not the packed output, which keeps the two
    // compressors comparable even when their output sizes differ.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_Zlib1Compress(benchmark::State& state) {
    const auto& data = GameLikeMegabyte();
    std::size_t size = 0;
    for (auto _ : state) {
        // Goes to Deflate directly, since the call through Packed::Compress used elsewhere here
        // passes no level. RawDeflate is the framing without a zlib or gzip header.
        auto packed = gd::compress::Deflate(data, gd::compress::Framing::RawDeflate, 1);
        size = packed.size();
        benchmark::DoNotOptimize(packed.data());
    }
    state.counters["ratio"] = static_cast<double>(data.size()) / static_cast<double>(size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_FastLZDecompress(benchmark::State& state) {
    const auto& data = GameLikeMegabyte();
    // Packed once before the loop, so only the decompression is timed.
    const auto packed = gd::Packed::Compress(data, gd::Packed::CompressionFastLZ);
    for (auto _ : state) {
        // The caller supplies the unpacked size; 1 << 20 matches the length GameLikeMegabyte trims
        // its data to, and the two must change together.
        auto result = gd::Packed::DecompressSize(packed, 1 << 20, gd::Packed::CompressionFastLZ);
        benchmark::DoNotOptimize(result.value().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_Zlib1Decompress(benchmark::State& state) {
    const auto& data = GameLikeMegabyte();
    const auto packed = gd::Packed::Compress(data, gd::Packed::CompressionDeflate);
    for (auto _ : state) {
        auto result = gd::Packed::DecompressSize(packed, 1 << 20, gd::Packed::CompressionDeflate);
        benchmark::DoNotOptimize(result.value().data());
    }
    // Counts the unpacked bytes, as the compression benchmarks do, so speeds in both directions
    // use the same unit.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK(BM_FastLZCompress)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Zlib1Compress)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FastLZDecompress)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Zlib1Decompress)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"fastlz_over_zlib1", "BM_FastLZCompress", "BM_Zlib1Compress"},
         {"fastlz_inflate_over_zlib1", "BM_FastLZDecompress", "BM_Zlib1Decompress"}});
}
