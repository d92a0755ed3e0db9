// Signals of engine objects through the stand-in engine: connect, disconnect, flags, emission
// from other threads, names, emitters, hand-over of early connections and handle conversion.
#include "internal/base/abort.h"
#include "internal/pointers/pointers.h"
#include "support/consumers.h"
#include "support/signal_session.h"
#include "variant/Callable/Callable.h"
#include "variant/Object/values.h"
#include "variant/Signal/engine.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using gd::Signal::Any;
using gd::Signal::Consumer;

using support::Listed;

// Exercises gd::Signal::Any over the fake engine: a test takes a signal of the fixture's object
// with SignalOf, attaches wrapped functions, emits, and reads what those functions wrote into
// captured locals. An ordinary connection runs inside Emit, a deferred one waits for
// flush_deferred, and an emission from another thread waits for gd::Callable::Cycle on the main
// thread. The handle tests rely on a signal, its InternalSignal result and its walks sharing one
// engine handle, so a release is felt through each of them.
class SignalEngineTest : public support::SignalSession {};

TEST_F(SignalEngineTest, AttachedFunctionsRunOnEmissionWithTheValuesAndAreListed) {
    Any signal = SignalOf("script_changed");
    std::vector<std::int64_t> seen;
    // The record is kept because connections are matched by it: the second Attach and Has below
    // must be given the very same one. The body folds both values into one number so their order
    // shows: 4 and 2 give 42, swapped they would give 24.
    const gd::Callable::Function record =
        gd::Callable::New([&](std::int64_t a, std::int64_t b) { seen.push_back(a * 10 + b); });
    EXPECT_EQ(signal.Attach(record), gd::ErrorCode::Code::Ok);
    EXPECT_EQ(signal.Attach(record), gd::ErrorCode::Code::InvalidParameter)
        << "the engine refuses a second identical connection";
    const std::array<gd::Any, 2> values{gd::Any::New(std::int64_t{4}),
                                        gd::Any::New(std::int64_t{2})};
    signal.Emit(values);
    // A single entry also shows that the refused Attach left no second connection behind.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{42}));

    const std::vector<Consumer> listed = Listed(signal);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Callable, record) << "a callable the library made lists as its Function";
    EXPECT_EQ(listed[0].flags, 0);
    EXPECT_TRUE(signal.Has(record));
    EXPECT_TRUE(signal.HasConnections());
    EXPECT_EQ(signal.Name().String(), "script_changed");
    EXPECT_EQ(signal.Emitter().TryGet<std::uint64_t>(),
              std::optional<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object)));
}

TEST_F(SignalEngineTest, RemoveReachesOnlyTheConnectionOfTheSameFunction) {
    Any signal = SignalOf("script_changed");
    int calls = 0;
    auto body = [&] { ++calls; };
    const gd::Callable::Function attached = gd::Callable::New(body);
    const gd::Callable::Function other = gd::Callable::New(body);
    ASSERT_EQ(signal.Attach(attached), gd::ErrorCode::Code::Ok);
    // Nothing is attached under this record, so the emission after it still counts one.
    signal.Remove(other);
    signal.Emit({});
    EXPECT_EQ(calls, 1) << "a second wrapping of the same function is another consumer";
    signal.Remove(attached);
    signal.Emit({});
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(signal.HasConnections());
}

TEST_F(SignalEngineTest, OneShotRunsOnceAndDeferredWaitsForTheFrame) {
    Any signal = SignalOf("script_changed");
    std::vector<std::string> order;
    const auto once = gd::Callable::New([&] { order.push_back("once"); });
    const auto later = gd::Callable::New([&] { order.push_back("later"); });
    ASSERT_EQ(signal.Attach(once, gd::Signal::OneShot), gd::ErrorCode::Code::Ok);
    ASSERT_EQ(signal.Attach(later, gd::Signal::Deferred), gd::ErrorCode::Code::Ok);
    EXPECT_EQ(Listed(signal).size(), 2u);
    signal.Emit({});
    // By the second emission the one-shot connection is gone, while the deferred one has queued a
    // call for each emission: the flush then adds "later" twice.
    signal.Emit({});
    EXPECT_EQ(order, (std::vector<std::string>{"once"}));
    session.engine().flush_deferred();
    EXPECT_EQ(order, (std::vector<std::string>{"once", "later", "later"}));
    const std::vector<Consumer> listed = Listed(signal);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].flags, gd::Signal::Deferred);
}

TEST_F(SignalEngineTest, EmissionFromAnotherThreadRunsAtTheNextDrainOnTheMainThread) {
    Any signal = SignalOf("script_changed");
    std::vector<std::int64_t> seen;
    std::thread::id ranOn;
    ASSERT_EQ(signal.Attach(gd::Callable::New([&](std::int64_t value) {
        seen.push_back(value);
        ranOn = std::this_thread::get_id();
    })),
              gd::ErrorCode::Code::Ok);
    std::thread emitter([&] {
        std::vector<gd::Any> values{gd::Any::New(std::int64_t{7})};
        signal.Emit(values);
        values[0] = gd::Any::New(std::int64_t{8}); // the queued emission keeps its own copy
    });
    // The lambda uses this test's locals by reference, so the thread must end before they are read
    // or go out of scope.
    emitter.join();
    EXPECT_TRUE(seen.empty());
    // Draining here runs the one queued emission, which Cycle counts as 1; the value seen is 7
    // although the sender's vector held 8 by then.
    EXPECT_EQ(gd::Callable::Cycle(), 1u);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{7}));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(SignalEngineTest, ConnectionsMadeLocallyBeforeHandOverReachTheEngine) {
    Any field;
    Any copy;
    int calls = 0;
    const auto early = gd::Callable::New([&] { ++calls; });
    // A default Any has no engine signal yet, so this connection goes into a list held by the
    // library.
    ASSERT_EQ(field.Attach(early), gd::ErrorCode::Code::Ok);
    copy = field; // shares the library list
    field.SetAny(SignalOf("property_list_changed"));
    EXPECT_EQ(Listed(field).size(), 1u);
    field.Emit({});
    // One call per emission shows that the function moved over once and is not also run from the
    // old list.
    EXPECT_EQ(calls, 1);
    copy.Emit({}); // the earlier copy forwards to the engine signal
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(copy.Name().String(), "property_list_changed");
}

TEST_F(SignalEngineTest, InternalSignalGivesTheOwnHandleAndRefusesLibrarySignals) {
    const Any engine = SignalOf("script_changed");
    const gd::Signal::Handle handle = gd::Signal::InternalSignal(engine);
    EXPECT_EQ(handle.sentinal, engine.state().first);
    EXPECT_EQ(handle.revision, engine.state().second);

    Any local;
    ASSERT_EQ(local.Attach(gd::Callable::New([] {})), gd::ErrorCode::Code::Ok);
    // EXPECT_THROW does not compare the message, so the test catches the abort itself; ADD_FAILURE
    // covers the path where nothing is thrown.
    try {
        (void)gd::Signal::InternalSignal(local);
        ADD_FAILURE() << "a library signal has no engine handle";
    } catch (const gd::Abort& abort) {
        EXPECT_STREQ(abort.what(), "NewSignalProxy: not implemented");
    }
    EXPECT_EQ(Listed(local).size(), 1u) << "the local consumers stay";
    EXPECT_THROW((void)gd::Signal::InternalSignal(gd::Signal::Nil), gd::Abort);
}

TEST_F(SignalEngineTest, FreedHandlesAreDestroyedOnceAndAbortLaterUse) {
    const Any signal = SignalOf("script_changed");
    const gd::Signal::Handle handle = gd::Signal::InternalSignal(signal);
    // Counted after the handle exists, so the difference below comes from Free alone: two calls on
    // one handle lower it by one.
    const std::size_t live = gd::pointers::Live();
    gd::Signal::Free(handle);
    gd::Signal::Free(handle);
    EXPECT_EQ(gd::pointers::Live(), live - 1);
    EXPECT_THROW(signal.Emit({}), gd::Abort);
    EXPECT_THROW((void)signal.Name(), gd::Abort);
}

TEST_F(SignalEngineTest, AWalkRunAfterTheSweepReleasedItsHandleAbortsAsAStaleReference) {
    Any signal = SignalOf("script_changed");
    ASSERT_EQ(signal.Attach(gd::Callable::New([] {})), gd::ErrorCode::Code::Ok);
    // Consumers returns a function that does its listing when called, so the walk can outlive the
    // handle it was made from.
    const gd::Signal::Walk walk = signal.Consumers();
    // A temporary handle lives through the first cycle and is released by the next one that
    // runs, which takes a value made since.
    gd::pointers::Cycle();
    (void)SignalOf("script_changed");
    gd::pointers::Cycle();
    try {
        walk([](const Consumer&) { return true; });
        ADD_FAILURE() << "a walk over a released handle must not reach the engine";
    } catch (const gd::Abort& abort) {
        EXPECT_EQ(std::string(abort.what()), std::string(gd::pointers::kInvalidReference));
    }
}

TEST_F(SignalEngineTest, EmissionBeyondFourteenValuesAborts) {
    Any signal = SignalOf("script_changed");
    int calls = 0;
    ASSERT_EQ(signal.Attach(gd::Callable::New([&] { ++calls; })), gd::ErrorCode::Code::Ok);
    // One value over the limit of fourteen; the zero count shows that the abort comes before the
    // function is called.
    std::vector<gd::Any> values(15, gd::Any::New(std::int64_t{1}));
    EXPECT_THROW(signal.Emit(values), gd::Abort);
    EXPECT_EQ(calls, 0);
}

TEST_F(SignalEngineTest, AnObjectGivesItsSignalByNameOverTheEngine) {
    const gd::Object reference(gd::gdreference::LetObject(object));
    Any signal = gd::object::Signal(reference, "script_changed");
    int calls = 0;
    const gd::Callable::Function counted = gd::Callable::New([&calls] { ++calls; });
    EXPECT_EQ(signal.Attach(counted), gd::ErrorCode::Code::Ok);
    // Asked through the object rather than the signal, so a connection kept just in the library's
    // own list would fail here.
    EXPECT_TRUE(gd::object::IsConnected(reference, "script_changed", counted))
        << "the connection is the engine's own";
    signal.Emit(std::span<const gd::Any>{});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(signal.Name().String(), "script_changed");
    signal.Remove(counted);
    EXPECT_FALSE(gd::object::IsConnected(reference, "script_changed", counted));
}

} // namespace
