// Reading a 1 KiB packed byte array that lives in the stand-in engine: byte by byte through the
// storage interface against one block copy.
#include "ratio.h"
#include "session.h"
#include "variant/Packed/engine.h"

#include <vector>

namespace {

using bench::Engine;

gd::Packed::Bytes KilobyteInTheEngine() {
    // The engine has to be running before an array can be made in it.
    Engine();
    std::vector<std::uint8_t> bytes(1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The values wrap at 256, so byte 37 holds 259 - 256 = 3.
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    return gd::Packed::Bytes(gd::Packed::NewEnginePacked<std::uint8_t>(bytes));
}

void BM_PackedBytewise(benchmark::State& state) {
    const gd::Packed::Bytes bytes = KilobyteInTheEngine();
    std::vector<std::uint8_t> out(1024);
    for (auto _ : state) {
        // One pass costs a length call and 1024 Index calls, each going through the storage
        // interface.
        const std::int64_t length = bytes.Len();
        for (std::int64_t i = 0; i < length; ++i) {
            out[static_cast<std::size_t>(i)] = bytes.Index(i);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PackedBytewise);

void BM_PackedBulk(benchmark::State& state) {
    const gd::Packed::Bytes bytes = KilobyteInTheEngine();
    for (auto _ : state) {
        // Each iteration gets a new list, so its creation is part of the time, while
        // BM_PackedBytewise writes into one vector made before its loop.
        const gd::Array::List<std::uint8_t> out = bytes.Plain();
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PackedBulk);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv, {{"packed_bytewise_over_bulk", "BM_PackedBytewise", "BM_PackedBulk"}});
}
