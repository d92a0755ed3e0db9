// Deferred-call ring: order, capacity, wrap, argument copies, crash index, and calls buffered by
// callbacks while a flush runs.
#include "internal/base/abort.h"
#include "internal/gdextension/shape.h"
#include "internal/ring/call.h"
#include "internal/ring/ring.h"
#include "internal/threadsafe/threadcheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

namespace {

using gd::gdextension::MakeShape;
using gd::ring::Ring;

// A call is identified by its object pointer value; the runner records the calls it made and
// may act like an engine method that calls back into the library.
struct Recorder {
    std::vector<std::uintptr_t> calls;
    std::vector<std::int32_t> crashIndexDuring;
    std::vector<std::uint64_t> firstArgument;
    std::function<void(std::uintptr_t)> callback;
};
Recorder* recorder = nullptr;

const auto kNoArguments = MakeShape(0, {});
const auto kOneInt = MakeShape(0, {4}); // one 8-byte argument

// Stands in for the engine's pointer-call entry; the method bind names the call's shape.
void Ptrcall(const void* method, void* object, const void* const* args, void*) {
    const auto id = reinterpret_cast<std::uintptr_t>(object);
    recorder->calls.push_back(id);
    recorder->crashIndexDuring.push_back(gd::ring::CrashIndex);
    std::uint64_t argument = 0;
    if (method == &kOneInt) {
        std::memcpy(&argument, args[0], sizeof argument);
    }
    recorder->firstArgument.push_back(argument);
    if (recorder->callback) {
        recorder->callback(id);
    }
}

void* Call(std::uintptr_t id) {
    return reinterpret_cast<void*>(id);
}

class RingTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorder = &record;
        gd::ring::SetPtrcall(Ptrcall);
    }
    void TearDown() override {
        gd::ring::SetPtrcall(nullptr);
        gd::threadsafe::ForgetMainThread();
    }
    void BufferCall(std::uintptr_t id, std::uint64_t argument = 0) {
        ring->Buffer(Call(id), &kOneInt, kOneInt, &argument, {});
    }
    std::vector<std::uintptr_t> Range(std::uintptr_t from, std::uintptr_t to) {
        std::vector<std::uintptr_t> ids;
        for (std::uintptr_t id = from; id < to; ++id) {
            ids.push_back(id);
        }
        return ids;
    }
    Recorder record;
    std::unique_ptr<Ring> ring = std::make_unique<Ring>();
};

TEST_F(RingTest, FullRingFlushesInOrderThenReusesSlotZero) {
    for (std::uintptr_t id = 1; id <= 256; ++id) {
        BufferCall(id, id * 10);
    }
    EXPECT_EQ(ring->Pending(), 256u);
    EXPECT_TRUE(record.calls.empty()) << "buffered calls wait for a flush";
    BufferCall(257, 2570);
    EXPECT_EQ(record.calls, Range(1, 257));
    EXPECT_EQ(ring->Pending(), 1u);
    EXPECT_EQ(ring->Entries[0].Object, Call(257));
    ring->Flush();
    EXPECT_EQ(record.calls.back(), 257u);
    EXPECT_EQ(record.firstArgument.back(), 2570u) << "arguments are copied at buffering";
}

TEST_F(RingTest, CountersWrapAcrossTwoToTheThirtyTwo) {
    ring->head = 0xFFFFFFFFu;
    ring->tail = 0xFFFFFFFAu; // five pending, in slots 250..254
    for (std::uint32_t slot = 250; slot <= 254; ++slot) {
        ring->Entries[slot].Object = Call(slot);
        ring->Entries[slot].Shape = kNoArguments;
    }
    BufferCall(255);
    EXPECT_EQ(ring->head, 0u);
    EXPECT_EQ(ring->Entries[255].Object, Call(255));
    ring->Flush();
    EXPECT_EQ(record.calls, Range(250, 256));
    EXPECT_TRUE(ring->Empty());
}

TEST_F(RingTest, ArgumentsCopiedOnlyAsTheShapeSays) {
    std::memset(ring->Entries[0].Args, 0xAB, sizeof ring->Entries[0].Args);
    std::uint64_t argument = 7;
    ring->Buffer(Call(1), nullptr, kNoArguments, &argument, {});
    ring->Buffer(Call(2), &kOneInt, kOneInt, nullptr, {});
    EXPECT_EQ(ring->Entries[0].Args[0], 0xAB);
    EXPECT_EQ(ring->Entries[1].Args[0], 0);
    const std::source_location here = std::source_location::current();
    ring->Buffer(Call(3), &kOneInt, kOneInt, &argument, here);
    EXPECT_EQ(ring->Entries[2].Args[0], 7);
    EXPECT_EQ(ring->Entries[2].PC.line(), here.line());
    EXPECT_STREQ(ring->Entries[2].PC.file_name(), here.file_name());
}

TEST_F(RingTest, OversizedArgumentsAbortWithoutBuffering) {
    // Fifteen 64-byte arguments: 960 bytes.
    const auto shape = MakeShape(0, {13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13});
    std::vector<std::uint8_t> record(960);
    EXPECT_THROW(ring->Buffer(Call(1), nullptr, shape, record.data(), {}), gd::Abort);
    EXPECT_TRUE(ring->Empty());
    ring->Flush();
    EXPECT_TRUE(this->record.calls.empty());
}

TEST_F(RingTest, CrashIndexNamesTheRunningSlotThenResets) {
    EXPECT_EQ(gd::ring::CrashIndex, -1);
    ring->head = ring->tail = 10;
    BufferCall(1);
    BufferCall(2);
    ring->Flush();
    EXPECT_EQ(record.crashIndexDuring, (std::vector<std::int32_t>{10, 11}));
    EXPECT_EQ(gd::ring::CrashIndex, -1);
}

TEST_F(RingTest, CallsBufferedDuringAFlushRunAfterTheBatchOnce) {
    for (std::uintptr_t id = 1; id <= 5; ++id) {
        BufferCall(id);
    }
    record.callback = [&](std::uintptr_t id) {
        if (id == 2) {
            BufferCall(100); // an engine method of call 2 calls back, and the library buffers
            BufferCall(101);
        }
    };
    ring->Flush();
    EXPECT_EQ(record.calls, (std::vector<std::uintptr_t>{1, 2, 3, 4, 5, 100, 101}));
    EXPECT_TRUE(ring->Empty());
    ring->Flush();
    EXPECT_EQ(record.calls.size(), 7u) << "nothing runs twice";
}

TEST_F(RingTest, NestedFlushKeepsProgramOrder) {
    for (std::uintptr_t id = 1; id <= 5; ++id) {
        BufferCall(id);
    }
    record.callback = [&](std::uintptr_t id) {
        if (id == 2) {
            BufferCall(100);
            ring->Flush(); // a call with a result made from the callback
        }
    };
    ring->Flush();
    EXPECT_EQ(record.calls, (std::vector<std::uintptr_t>{1, 2, 3, 4, 5, 100}));
}

TEST_F(RingTest, OverfillingDuringAFlushNeverOverwritesARunningCall) {
    for (std::uintptr_t id = 1; id <= 256; ++id) {
        BufferCall(id, id);
    }
    bool nested = false;
    record.callback = [&](std::uintptr_t id) {
        if (id == 1 && !nested) {
            nested = true;
            // Call 1 is still running: its slot and its arguments must survive 300 more calls.
            for (std::uintptr_t more = 1000; more < 1300; ++more) {
                BufferCall(more, more);
            }
            EXPECT_EQ(ring->Entries[0].Object, Call(1)) << "the running entry was overwritten";
        }
    };
    ring->Flush();
    std::vector<std::uintptr_t> expected = Range(1, 257);
    const auto extra = Range(1000, 1300);
    // Calls 2..256 run (in order) when the ring fills up, before the later calls.
    EXPECT_EQ(record.calls.size(), 256u + 300u);
    std::vector<std::uintptr_t> sorted = record.calls;
    std::sort(sorted.begin(), sorted.end());
    expected.insert(expected.end(), extra.begin(), extra.end());
    EXPECT_EQ(sorted, expected) << "every call runs exactly once";
    for (std::size_t i = 0; i < record.calls.size(); ++i) {
        EXPECT_EQ(record.firstArgument[i], record.calls[i])
            << "arguments of call " << record.calls[i];
    }
    // Program order holds among the calls issued after call 1 began.
    std::vector<std::uintptr_t> order;
    for (std::uintptr_t id : record.calls) {
        if (id >= 2) {
            order.push_back(id);
        }
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST_F(RingTest, FlushBeforeCallOnlyOnTheMainThread) {
    Ring& main = gd::ring::Main();
    main.Buffer(Call(1), nullptr, kNoArguments, nullptr, {});
    gd::ring::FlushBeforeCall();
    EXPECT_TRUE(record.calls.empty()) << "before the first frame no thread is the main thread";
    std::thread([] { gd::ring::FlushBeforeCall(); }).join();
    gd::threadsafe::RecordMainThread();
    std::thread([] { gd::ring::FlushBeforeCall(); }).join();
    EXPECT_TRUE(record.calls.empty());
    gd::ring::FlushBeforeCall();
    EXPECT_EQ(record.calls, (std::vector<std::uintptr_t>{1}));
    EXPECT_TRUE(main.Empty());
}

} // namespace

namespace {

TEST_F(RingTest, CallPathsBufferFlushOrGoAtOnce) {
    gd::threadsafe::RecordMainThread();
    std::uint64_t argument = 5;
    const std::uint_least32_t line = std::source_location::current().line() + 1;
    gd::ring::Call(Call(1), &kOneInt, kOneInt, &argument);
    argument = 6; // the record was copied
    gd::ring::Call(Call(2), &kOneInt, kOneInt, &argument);
    gd::ring::Call(Call(3), nullptr, kNoArguments, nullptr);
    EXPECT_TRUE(record.calls.empty()) << "calls without a result wait on the main thread";
    // Each buffered call keeps the place that made it.
    const std::source_location& made = gd::ring::Main().Entries[gd::ring::Main().tail % 256].PC;
    EXPECT_EQ(made.line(), line);
    EXPECT_NE(std::string(made.file_name()).find("ring_test.cpp"), std::string::npos);
    EXPECT_NE(std::string(made.function_name()).find("CallPathsBufferFlushOrGoAtOnce"),
              std::string::npos)
        << made.function_name();

    // Off the main thread: at once, leaving the ring alone.
    std::thread([] {
        gd::ring::Call(Call(10), nullptr, kNoArguments, nullptr);
        gd::ring::CallWithResult<std::int64_t>(Call(11), nullptr, kNoArguments, nullptr);
    }).join();
    EXPECT_EQ(record.calls, (std::vector<std::uintptr_t>{10, 11}));
    EXPECT_EQ(gd::ring::Main().Pending(), 3u);

    gd::ring::CallWithResult<std::int64_t>(Call(4), nullptr, kNoArguments, nullptr);
    EXPECT_EQ(record.calls, (std::vector<std::uintptr_t>{10, 11, 1, 2, 3, 4}));
    EXPECT_EQ(record.firstArgument[2], 5u);
    EXPECT_EQ(record.firstArgument[3], 6u);

    gd::ring::Call(Call(5), nullptr, kNoArguments, nullptr);
    gd::ring::BeforeVariantCall();
    EXPECT_EQ(record.calls.back(), 5u) << "a call through variants does not overtake buffered ones";
}

} // namespace

namespace {

TEST_F(RingTest, JumpOnlyCallsRunAtOnceOnlyWhenNothingWaits) {
    gd::threadsafe::RecordMainThread();
    gd::ring::CallJumpOnly(Call(1), nullptr, kNoArguments, nullptr);
    EXPECT_EQ(record.calls, std::vector<std::uintptr_t>{1}) << "empty ring: at once";
    gd::ring::Call(Call(2), nullptr, kNoArguments, nullptr);
    gd::ring::CallJumpOnly(Call(3), nullptr, kNoArguments, nullptr);
    EXPECT_EQ(record.calls, std::vector<std::uintptr_t>{1}) << "behind a buffered call: waits";
    gd::ring::FlushBeforeCall();
    EXPECT_EQ(record.calls, (std::vector<std::uintptr_t>{1, 2, 3}));
}

} // namespace

namespace {

TEST_F(RingTest, CrashReportNamesTheRunningEntrysCaller) {
    gd::ring::Ring& main = gd::ring::Main();
    const std::uint32_t slot = main.head % 256;
    const std::source_location made = std::source_location::current();
    main.Entries[slot].PC = made;
    gd::ring::CrashIndex = static_cast<std::int32_t>(slot);
    testing::internal::CaptureStderr();
    gd::ring::WriteCrashReport();
    const std::string withEntry = testing::internal::GetCapturedStderr();
    gd::ring::CrashIndex = -1;
    main.Entries[slot].PC = {};
    EXPECT_NE(withEntry.find("crash in ring buffer flush at entry " + std::to_string(slot) + ": " +
                             made.function_name() + " (" + made.file_name() + ":" +
                             std::to_string(made.line()) + ")\n"),
              std::string::npos)
        << withEntry;

    testing::internal::CaptureStderr();
    gd::ring::WriteCrashReport();
    const std::string without = testing::internal::GetCapturedStderr();
    EXPECT_EQ(without.find("crash in ring buffer flush"), std::string::npos);
    EXPECT_FALSE(without.empty()) << "the stack is written in every case";
}

// The main ring's flush finds each shape's argument offsets in a table of 64 slots: many shapes,
// more than the slots, each call still gets its own arguments where its shape puts them.
std::vector<std::int64_t> lastArguments;
void LastArgumentPtrcall(const void* method, void*, const void* const* args, void*) {
    const int count = *static_cast<const int*>(method);
    std::int64_t value = 0;
    std::memcpy(&value, args[count - 1], sizeof value);
    lastArguments.push_back(value);
}

TEST(MainRingLayouts, EveryShapeGetsItsOwnOffsetsThroughTheTable) {
    gd::threadsafe::RecordMainThread();
    gd::ring::SetPtrcall(LastArgumentPtrcall);
    lastArguments.clear();
    const unsigned codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    static int argumentCounts[2][13 * 13];
    std::vector<std::int64_t> expected;
    for (int round = 0; round < 2; ++round) {
        int index = 0;
        for (unsigned first : codes) {
            for (unsigned second : codes) {
                // Offsets worked out here the plain way: each argument at its alignment.
                std::size_t offset = 0;
                for (unsigned code : {first, second}) {
                    offset = gd::gdextension::AlignUp(offset,
                                                      gd::gdextension::size_codes[code].alignment);
                    offset += gd::gdextension::size_codes[code].size;
                }
                offset = gd::gdextension::AlignUp(offset, 8);
                alignas(16) std::uint8_t record[256] = {};
                const std::int64_t value = round * 1000 + index;
                std::memcpy(record + offset, &value, sizeof value);
                argumentCounts[round][index] = 3;
                gd::ring::Main().Buffer(nullptr, &argumentCounts[round][index],
                                        MakeShape(0, {first, second, 4}), record, {});
                expected.push_back(value);
                ++index;
            }
            gd::ring::Main().Flush();
        }
    }
    gd::ring::SetPtrcall(nullptr);
    gd::threadsafe::ForgetMainThread();
    EXPECT_EQ(lastArguments, expected);
}

// Every argument of every call, by the call's own count (the method bind points at it).
std::vector<std::vector<std::int64_t>> everyArgument;
void EveryArgumentPtrcall(const void* method, void*, const void* const* args, void*) {
    const int count = *static_cast<const int*>(method);
    std::vector<std::int64_t> values(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        std::memcpy(&values[static_cast<std::size_t>(index)], args[index], sizeof(std::int64_t));
    }
    everyArgument.push_back(std::move(values));
}

// Runs of one shape and changes between shapes, for each count of arguments a call can take:
// every call gets each of its own arguments, whatever the call before it took.
TEST(MainRingLayouts, EveryArgumentOfRunsAndChangesOfShape) {
    gd::threadsafe::RecordMainThread();
    gd::ring::SetPtrcall(EveryArgumentPtrcall);
    everyArgument.clear();
    static int counts[16];
    for (int count = 0; count < 16; ++count) {
        counts[count] = count;
    }
    // Argument counts in the order buffered: runs (2, 2, 2), single calls, and the long shapes.
    const int order[] = {2, 2, 2, 0, 1, 1, 3, 4, 4, 5, 0, 7, 15, 15, 4, 1, 6, 2};
    std::vector<std::vector<std::int64_t>> expected;
    std::int64_t next = 1;
    for (const int count : order) {
        // Every argument an 8-byte integer (size code 4), one code per position after the first.
        gd::gdextension::Shape shape = 0;
        for (int position = 1; position <= count; ++position) {
            shape |= gd::gdextension::Shape{4} << (4 * position);
        }
        std::vector<std::int64_t> values;
        for (int index = 0; index < count; ++index) {
            values.push_back(next++);
        }
        gd::ring::Main().Buffer(nullptr, &counts[count], shape, values.data(), {});
        expected.push_back(values);
    }
    gd::ring::Main().Flush();
    gd::ring::SetPtrcall(nullptr);
    gd::threadsafe::ForgetMainThread();
    EXPECT_EQ(everyArgument, expected);
}

// An entry whose shape names no known size aborts its flush once and is dropped: the calls
// after it run at the next flush, and the bad one is not tried again.
TEST_F(RingTest, AnEntryOfAnInvalidShapeIsDroppedAndTheRestRunNextTime) {
    BufferCall(1);
    ring->Entries[ring->head % gd::ring::kEntries].Object = Call(2);
    ring->Entries[ring->head % gd::ring::kEntries].Shape = MakeShape(0, {4}) | (0xFull << 8);
    ++ring->head;
    BufferCall(3);
    EXPECT_THROW(ring->Flush(), gd::Abort);
    EXPECT_EQ(gd::ring::CrashIndex, -1) << "an aborted flush is not running any more";
    EXPECT_EQ(record.calls, std::vector<std::uintptr_t>{1});
    EXPECT_EQ(ring->Pending(), 1u);
    ring->Flush();
    EXPECT_EQ(record.calls, (std::vector<std::uintptr_t>{1, 3}));
    EXPECT_EQ(gd::ring::CrashIndex, -1);
}

} // namespace
