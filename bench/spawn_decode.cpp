// Decoding enemy spawn data with the described-record reader, against a bare nlohmann parse.
#include "internal/json/json.h"
#include "pkg/data/data.h"
#include "ratio.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// 1,000 spawn messages as the server sends them, each its own byte buffer.
const std::vector<std::string>& Messages() {
    // Built on the first call and kept, so both benchmarks read the same bytes. Each one calls
    // this ahead of its timing loop, which keeps the formatting out of the measured time.
    static const std::vector<std::string> messages = [] {
        std::vector<std::string> all;
        all.reserve(1000);
        for (int i = 0; i < 1000; ++i) {
            char text[256];
            // For i = 8 this gives id 01HZX3ENEMY00008Q7R2M4, element-id 1, x 10.000, y 2.50 and z
            // -0.6000. The minus sign is part of the format, so the value behind it must stay
            // positive; the 0.1 keeps the first message from reading -0.0000.
            std::snprintf(text, sizeof text,
                          R"({"id":"01HZX3ENEMY%05dQ7R2M4","element-id":%d,)"
                          R"("coords":{"x":%.3f,"y":%.2f,"z":-%.4f}})",
                          i, i % 7, i * 1.25, 0.5 + i % 3, i * 0.0625 + 0.1);
            all.emplace_back(text);
        }
        return all;
    }();
    return messages;
}

void BM_SpawnDecode(benchmark::State& state) {
    const std::vector<std::string>& messages = Messages();
    for (auto _ : state) {
        for (const std::string& message : messages) {
            // A new struct per message, so no field carries over from the one before and its
            // construction is timed, as the document's is in BM_SpawnParse.
            pkg::data::EnemySpawnData spawn;
            gd::Result<void> status = gd::json::Read(message, spawn);
            if (!status.ok()) {
                state.SkipWithError(status.error().message().c_str());
                return;
            }
            benchmark::DoNotOptimize(spawn);
        }
    }
    // One iteration decodes the whole batch, so multiplying by its size makes the reported rate
    // one per message.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(messages.size()));
}
BENCHMARK(BM_SpawnDecode);

void BM_SpawnParse(benchmark::State& state) {
    const std::vector<std::string>& messages = Messages();
    for (auto _ : state) {
        for (const std::string& message : messages) {
            nlohmann::json document = nlohmann::json::parse(message);
            benchmark::DoNotOptimize(document);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(messages.size()));
}
BENCHMARK(BM_SpawnParse);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"spawn_decode_over_parse", "BM_SpawnDecode", "BM_SpawnParse"}});
}
