// Value-handle tables under threads: allocation, reads, writes, ends and the sweep at once.
#include "internal/base/abort.h"
#include "internal/pointers/pointers.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace gd::pointers;

struct StressTag {};
using Value = Handle<StressTag, 3>;

constexpr std::uint64_t kValues = 1 << 18;
std::unique_ptr<std::atomic<int>[]> state; // 0 alive, 1 destroyed by the tables, 2 by its owner
std::atomic<int> doubleRelease{0};
std::atomic<int> tornReads{0};

void DestroyValue(const std::uint64_t* payload) noexcept {
    int expected = 0;
    if (payload[0] >= kValues || !state[payload[0]].compare_exchange_strong(expected, 1)) {
        doubleRelease.fetch_add(1);
    }
}

TEST(HandleStress, ConcurrentAllocateReadEndAndSweep) {
    ResetForTesting();
    state = std::make_unique<std::atomic<int>[]>(kValues);
    std::atomic<std::uint64_t> nextId{1};
    std::atomic<bool> stop{false};
    // A pinned value rewritten by one thread and read by others: all three words must agree.
    const Value shared = Pin(Let<Value>({0, 0, 0}));

    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker) {
        workers.emplace_back([&, worker] {
            std::vector<Value> kept;
            std::uint64_t round = 0;
            while (!stop.load()) {
                const std::uint64_t id = nextId.fetch_add(1);
                if (id >= kValues) {
                    break;
                }
                const Value value = New<Value>({id, id, id}, DestroyValue);
                try {
                    const auto raw = Get(value);
                    if (raw[0] != raw[1] || raw[1] != raw[2]) {
                        tornReads.fetch_add(1);
                    }
                } catch (const gd::Abort&) {
                    // Two sweeps may pass before the first read: refused, never torn.
                }
                if (round % 3 == 0) {
                    auto [raw, ok] = End(value);
                    if (ok) {
                        int expected = 0;
                        if (!state[raw[0]].compare_exchange_strong(expected, 2)) {
                            doubleRelease.fetch_add(1);
                        }
                    }
                } else if (round % 3 == 1) {
                    kept.push_back(value); // left to the sweep, read now and then
                }
                for (std::size_t i = 0; i < kept.size(); i += 7) {
                    Bad(kept[i]);
                }
                if (kept.size() > 64) {
                    kept.erase(kept.begin(), kept.begin() + 32);
                }
                if (worker == 0) {
                    const std::uint64_t word = round;
                    Set(shared, {word, word, word});
                } else {
                    const auto raw = Get(shared);
                    if (raw[0] != raw[1] || raw[1] != raw[2]) {
                        tornReads.fetch_add(1);
                    }
                }
                ++round;
            }
        });
    }
    // The main thread sweeps as the frame loop would.
    while (nextId.load() < kValues) {
        Cycle();
        std::this_thread::yield();
    }
    stop.store(true);
    for (std::thread& thread : workers) {
        thread.join();
    }
    ReleaseAll();

    EXPECT_EQ(doubleRelease.load(), 0);
    EXPECT_EQ(tornReads.load(), 0);
    std::uint64_t leaked = 0;
    for (std::uint64_t id = 1; id < kValues; ++id) {
        leaked += state[id].load() == 0 ? 1 : 0;
    }
    EXPECT_EQ(leaked, 0u) << "every value is destroyed exactly once, by the tables or its owner";
    EXPECT_EQ(Live(), 0u);
}

} // namespace
