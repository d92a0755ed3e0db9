// Typed signals over the library consumer list: attach, remove, emit, flags, hand-over, threads.
#include "internal/cleanup/cleanup.h"
#include "support/consumers.h"
#include "variant/Signal/Signal.h"
#include "variant/as.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using gd::Callable::Function;
using namespace gd::Signal;
using gd::ErrorCode::Code;

// Cycle runs the calls that deferred consumers have queued, so draining on both sides keeps one
// test's calls out of the next. TearDown runs after the locals of the test body are gone, so a
// test that queues a call capturing its locals by reference must call Cycle itself before it ends.
class Signals : public testing::Test {
protected:
    void SetUp() override { gd::Callable::Cycle(); }
    void TearDown() override { gd::Callable::Cycle(); }
};

using support::Listed;

TEST_F(Signals, NullSignalDoesNothing) {
    Void signal;
    signal.Emit();
    EXPECT_TRUE(signal.IsNull());
    EXPECT_FALSE(signal.HasConnections());
    EXPECT_TRUE(Listed(signal).empty());
    EXPECT_EQ(signal.Name().String(), "");
    EXPECT_TRUE(signal.Emitter().IsNil());
    // Removing from a null signal must not create the local state that Attach creates, hence the
    // second null check.
    signal.Remove(gd::Callable::New([] {}));
    EXPECT_TRUE(signal.IsNull());
}

TEST_F(Signals, AttachMakesItLocal) {
    Void signal;
    int calls = 0;
    EXPECT_EQ(signal.Attach(gd::Callable::New([&] { ++calls; })), Code::Ok);
    EXPECT_FALSE(signal.IsNull());
    // The first Attach gives the signal its state, and with it the name "anonymous" in place of
    // the empty name of a null signal.
    EXPECT_EQ(signal.Name().String(), "anonymous");
    EXPECT_TRUE(signal.HasConnections());
    signal.Emit();
    signal.Emit();
    EXPECT_EQ(calls, 2);
}

TEST_F(Signals, ACopyTakenWhileNullStaysNull) {
    Void signal;
    // There is no state to share yet, so this copy stays null when Attach later gives the original
    // one. The copy taken after Attach shares the state and sees the consumer.
    const Void early = signal;
    (void)signal.Attach(gd::Callable::New([] {}));
    EXPECT_TRUE(early.IsNull());
    const Void late = signal;
    EXPECT_TRUE(late.HasConnections());
}

TEST_F(Signals, DuplicateAttachIsRefusedOnlyWithEqualFlags) {
    Void signal;
    int calls = 0;
    const Function count = gd::Callable::New([&] { ++calls; });
    EXPECT_EQ(signal.Attach(count), Code::Ok);
    EXPECT_EQ(signal.Attach(count), Code::InvalidParameter);
    // The cast pins the numeric value of the code as well as its name, and shows that a repeated
    // refusal gives the same answer.
    EXPECT_EQ(static_cast<int>(signal.Attach(count)), 31);
    // The same function under other flags is a separate entry, so one emission calls it twice.
    EXPECT_EQ(signal.Attach(count, Flags{8}), Code::Ok);
    EXPECT_EQ(Listed(signal).size(), 2u);
    signal.Emit();
    EXPECT_EQ(calls, 2);
    // Remove takes no flags: it drops both entries of the function, and a second Remove finds
    // nothing and does nothing.
    signal.Remove(count);
    EXPECT_FALSE(signal.HasConnections());
    signal.Remove(count);
    EXPECT_TRUE(Listed(signal).empty());
}

TEST_F(Signals, RemoveKeepsTheOrderOfTheOthers) {
    Void signal;
    std::string order;
    const Function a = gd::Callable::New([&] { order += 'a'; });
    const Function b = gd::Callable::New([&] { order += 'b'; });
    const Function c = gd::Callable::New([&] { order += 'c'; });
    (void)signal.Attach(a);
    (void)signal.Attach(b);
    (void)signal.Attach(c);
    // A new function equals none of the attached ones, even if it does nothing just like another,
    // so this call must leave all three in place.
    signal.Remove(gd::Callable::New([] {}));
    signal.Remove(b);
    signal.Emit();
    EXPECT_EQ(order, "ac");
    EXPECT_TRUE(signal.Has(c));
    EXPECT_FALSE(signal.Has(b));
}

TEST_F(Signals, DeferredOneShotIsQueuedOnceAndRemoved) {
    Solo<int> signal;
    std::vector<int> seen;
    const Function record = gd::Callable::New([&](int value) { seen.push_back(value); });
    (void)signal.Attach(record, Deferred, OneShot);
    ASSERT_EQ(Listed(signal).size(), 1u);
    // The two flags are joined into one value, 5, on a single entry.
    EXPECT_EQ(Listed(signal)[0].flags, 5);
    // The emission queues the call together with its value and drops the one-shot entry at once,
    // not when the call later runs. So Emit(8) finds no consumer, and Cycle delivers 7 alone.
    signal.Emit(7);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(signal.HasConnections());
    signal.Emit(8);
    gd::Callable::Cycle();
    EXPECT_EQ(seen, std::vector<int>{7});
}

TEST_F(Signals, ZeroFunctionIsSkippedButCounts) {
    Void signal;
    (void)signal.Attach(gd::Callable::Nil);
    // A nil function is stored as an entry like another, so the signal reports a connection
    // although emission has nothing to call.
    EXPECT_TRUE(signal.HasConnections());
    signal.Emit();
}

TEST_F(Signals, TypedEmissionsCarryTheirValues) {
    Solo<std::string> text;
    std::string got;
    // Call attaches a plain lambda without wrapping it in a Function first.
    text.Call([&](std::string value) { got = value; });
    text.Emit("tower-7");
    EXPECT_EQ(got, "tower-7");

    Pair<float, float> rotate;
    float sum = 0;
    rotate.Call([&](float x, float y) { sum = x + y; });
    rotate.Emit(1.5f, 2.0f);
    EXPECT_FLOAT_EQ(sum, 3.5f);

    Trio<std::string, std::int64_t, bool> place;
    std::string placed;
    place.Call([&](std::string id, std::int64_t slot, bool ok) {
        placed = id + ":" + std::to_string(slot) + (ok ? "+" : "-");
    });
    // The three values arrive in order and with their types: "t1", then 4, then true as "+", which
    // gives "t1:4+".
    place.Emit("t1", 4, true);
    EXPECT_EQ(placed, "t1:4+");
}

TEST_F(Signals, EmitAsAFunctionPassesAnEmissionOn) {
    Solo<std::int64_t> first;
    Solo<std::int64_t> second;
    std::int64_t got = 0;
    // The consumer sits on the second signal alone, so 42 can reach it only through the function
    // that EmitFunction returns, attached to the first.
    second.Call([&](std::int64_t value) { got = value; });
    (void)first.Attach(second.EmitFunction());
    first.Emit(42);
    EXPECT_EQ(got, 42);
}

TEST_F(Signals, ConsumersMayChangeTheirOwnSignal) {
    Void signal;
    int late = 0;
    const Function lateConsumer = gd::Callable::New([&] { ++late; });
    // Declared before it is assigned, so that the lambda can capture it by reference and remove
    // itself by the same identity.
    Function self;
    self = gd::Callable::New([&] {
        (void)signal.Attach(lateConsumer);
        signal.Remove(self);
    });
    (void)signal.Attach(self);
    signal.Emit();
    // The running emission keeps to the consumers it started with, so one attached during it waits
    // for the next. By then self is gone, and late is called exactly once.
    EXPECT_EQ(late, 0);
    EXPECT_FALSE(signal.Has(self));
    signal.Emit();
    EXPECT_EQ(late, 1);
}

// An engine-like target that records what reaches it.
class Recording final : public API {
public:
    // Takes whatever it is given, with no check for duplicates, so the list shows exactly what was
    // handed over or forwarded.
    Code Attach(const State&, const Function& function, Flags flags) override {
        consumers.push_back({function, flags});
        return Code::Ok;
    }
    Walk Consumers(const State&) override {
        // The walk holds a bare pointer to this object, so the target must outlive it. It reads
        // the list when it is run, not when it is made, and stops as soon as a visitor returns
        // false.
        return [this](const Visitor& visit) {
            for (const Consumer& consumer : consumers) {
                if (!visit(consumer)) {
                    return;
                }
            }
        };
    }
    void Emit(const State&, std::span<const gd::Any> values) override {
        // The extra 1 makes an emission without values count too; an emission with one value adds
        // 2.
        emitted += static_cast<int>(values.size()) + 1;
    }
    // The 99 here and the name "engine" below are markers that a local signal would not give, so a
    // test can tell who answered.
    gd::Any Emitter(const State&) override { return gd::Any::New(std::int64_t{99}); }
    gd::String::Unicode Name(const State&) override {
        return gd::String::From(gd::String::Literal("engine"));
    }
    void Remove(const State&, const Function& function) override {
        // Compares the function and ignores the flags, so all entries of that function go, as they
        // do in a local signal.
        std::erase_if(consumers,
                      [&](const Consumer& consumer) { return consumer.Callable == function; });
    }
    std::vector<Consumer> consumers;
    int emitted = 0;
};

TEST_F(Signals, HandOverMovesConsumersAndForwards) {
    Solo<int> signal;
    const Function a = gd::Callable::New([](int) {});
    const Function b = gd::Callable::New([](int) {});
    (void)signal.Attach(a);
    (void)signal.Attach(b, Deferred);
    const Solo<int> copy = signal;
    // Taken before the hand-over, this walk belongs to the local state, and must find nothing once
    // the consumers have moved.
    const Walk early = signal.Consumers();
    auto target = std::make_shared<Recording>();
    // The first lambda says whether a target already held will do, the second makes a new one.
    // This signal is still local, so the second supplies the target and state that come back.
    const auto [proxy, state] = Proxy<Recording>(
        signal, [](Recording&, const State&) { return true; },
        [&] {
            return std::pair{target, State{3, 4}};
        });
    EXPECT_EQ(proxy, target);
    EXPECT_EQ(state, (State{3, 4}));
    ASSERT_EQ(target->consumers.size(), 2u);
    // The consumers arrive in their order of attachment and keep their flags: 0 for the first,
    // Deferred for the second.
    EXPECT_EQ(target->consumers[0], (Consumer{a, 0}));
    EXPECT_EQ(target->consumers[1], (Consumer{b, Deferred}));
    int walked = 0;
    early([&](const Consumer&) { return ++walked, true; });
    EXPECT_EQ(walked, 0);
    // Every copy now reaches the target, for reads and for changes.
    EXPECT_EQ(Listed(copy).size(), 2u);
    EXPECT_EQ(copy.Name().String(), "engine");
    EXPECT_EQ(gd::As<std::int64_t>(copy.Emitter()), 99);
    copy.Emit(1);
    // One value plus one makes 2, so the emission reached the target exactly once.
    EXPECT_EQ(target->emitted, 2);
    // The first copy is const, so a further copy is used to attach; it reaches the same target,
    // whose list grows to three.
    Solo<int> attacher = copy;
    (void)attacher.Attach(gd::Callable::New([](int) {}));
    EXPECT_EQ(target->consumers.size(), 3u);
    // A signal already held by the target kind is kept.
    Any engine(target, State{3, 4});
    int allocations = 0;
    const auto kept = Proxy<Recording>(
        engine, [](Recording&, const State&) { return true; },
        [&] {
            // Counts its own runs, so the zero below proves that no new target was made for a
            // signal that already had a fitting one.
            return ++allocations, std::pair{std::make_shared<Recording>(), State{}};
        });
    EXPECT_EQ(kept.first, target);
    EXPECT_EQ(allocations, 0);
}

TEST_F(Signals, OneShotRunsOnceUnderConcurrentEmission) {
    // A race may not show in a single try, so the whole setup is repeated with a new signal for
    // each round.
    for (int round = 0; round < 20; ++round) {
        Void signal;
        std::atomic<int> calls{0};
        (void)signal.Attach(gd::Callable::New([&] { calls.fetch_add(1); }), OneShot);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int thread = 0; thread < 8; ++thread) {
            threads.emplace_back([&] {
                // The threads spin here until all eight have been started, so that their emissions
                // overlap as closely as possible.
                while (!go.load()) {
                }
                signal.Emit();
            });
        }
        go.store(true);
        for (std::thread& thread : threads) {
            // The threads capture the signal and counters by reference, so they must end before
            // the round does, and before the count is read.
            thread.join();
        }
        EXPECT_EQ(calls.load(), 1);
    }
}

TEST_F(Signals, EmitWalkAttachAndRemoveFromManyThreads) {
    Solo<int> signal;
    std::atomic<int> calls{0};
    // Attached before the threads start and not removed, so each of the 2000 emissions must call
    // it, and each walk must find at least this one.
    const Function steady = gd::Callable::New([&](int) { calls.fetch_add(1); });
    (void)signal.Attach(steady);
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        while (!stop.load()) {
            // A new function on each pass keeps Attach and Remove away from the steady one and
            // from duplicates.
            const Function passing = gd::Callable::New([](int) {});
            (void)signal.Attach(passing);
            signal.Remove(passing);
        }
    });
    std::thread walker([&] {
        while (!stop.load()) {
            int seen = 0;
            signal.Consumers()([&](const Consumer&) { return ++seen, true; });
            // The passing consumer may or may not be attached at this moment, so only the lower
            // bound is fixed.
            EXPECT_GE(seen, 1);
        }
    });
    for (int index = 0; index < 2000; ++index) {
        signal.Emit(index);
    }
    stop.store(true);
    changer.join();
    walker.join();
    // The steady consumer is not deferred, so its calls are finished when Emit returns, and the
    // total is exact despite the changes made meanwhile.
    EXPECT_EQ(calls.load(), 2000);
}

TEST_F(Signals, ConsumerAbortsEscapeTheEmission) {
    // Emission reports nothing itself: an aborting consumer's abort reaches the caller, whose
    // entry point reports it.
    Void signal;
    (void)signal.Attach(gd::Callable::New([] { gd::Fail("consumer failed"); }));
    EXPECT_THROW(signal.Emit(), gd::Abort);
    // An abort does not detach the consumer that raised it.
    EXPECT_TRUE(signal.HasConnections());
}

} // namespace
