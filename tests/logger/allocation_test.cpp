// A warm logger formats and writes its lines without touching the heap.
#include "pkg/logger/logger.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <string>

// The replaced operators below pair malloc with free; GCC sees the free inlined next to the
// test framework's new and takes it for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

} // namespace

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

TEST(LoggerAllocation, WarmLinesAllocateNothing) {
    std::string last;
    last.reserve(4096);
    pkg::logger::Options options;
    options.clock = [] { return pkg::logger::LineTime{23, 59, 59, 999999}; };
    options.output = [&last](std::string_view line) { last.assign(line); };
    pkg::logger::Logger log = pkg::logger::NewNodeLog("GoLevel", options);
    const gd::Error error("connection refused");
    const auto write_some = [&] {
        log.Err("RPC", error);
        log.Info("wave",
                 {{"wave", 3}, {"enemies", 12u}, {"boss", false}, {"name", "north <gate>"}});
        log.Warn("ratio", {{"value", 0.75}});
    };
    write_some();
    write_some();
    counting = true;
    for (int i = 0; i < 100; ++i) {
        write_some();
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_NE(last.find("23:59:59.999999 "), std::string::npos);
    EXPECT_NE(last.find("\"value\": 0.75"), std::string::npos);
}

} // namespace
