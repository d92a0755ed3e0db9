// Engine signals through variants: a signal value crosses as the engine's Signal and reads back
// as a signal value over the same engine signal, connections and all.
#include "internal/base/abort.h"
#include "internal/convert/callable.h"
#include "internal/convert/convert.h"
#include "support/signal_session.h"
#include "variant/Callable/Callable.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using gd::convert::NewVariant;
using gd::convert::VariantAs;

using SignalVariants = support::SignalSession;

TEST_F(SignalVariants, ASignalComesBackAsTheSameEngineSignal) {
    const gd::Signal::Any signal = SignalOf("script_changed");
    // Declared before the function that captures it by reference, so it outlives that function at
    // the end of the test.
    std::vector<std::int64_t> seen;
    const gd::Callable::Function record =
        gd::Callable::New([&](std::int64_t value) { seen.push_back(value); });
    // The connection is made through a temporary copy of the signal. Finding it later through
    // other values shows that it belongs to the engine's signal and not to one handle.
    ASSERT_EQ(gd::Signal::Any(signal).Attach(record), gd::ErrorCode::Code::Ok);

    const gd::Any held = gd::Any::New(signal);
    EXPECT_EQ(held.Type(), gd::Type::Signal);
    // The signal crosses wrapped in a dynamic value here. The last test of the file passes the
    // typed signal directly.
    const auto variant = NewVariant(held);
    ASSERT_EQ(variant.Type(), gd::Type::Signal);

    const gd::Any plain = variant.Interface();
    // The dereference of TryGet below needs this to hold, so it ends the test on failure.
    ASSERT_TRUE(plain.Holds<gd::Signal::Any>());
    EXPECT_EQ(plain.Type(), gd::Type::Signal);
    const gd::Signal::Any back = *plain.TryGet<gd::Signal::Any>();
    EXPECT_EQ(back.Name().String(), "script_changed");
    // The emitter reads as the number of the fixture object's address. Comparing optionals makes
    // an emitter that gives no number fail instead of being dereferenced.
    EXPECT_EQ(back.Emitter().TryGet<std::uint64_t>(),
              std::optional<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object)));
    EXPECT_TRUE(back.Has(record)) << "the connection made before the crossing is there";
    const std::array<gd::Any, 1> values{gd::Any::New(std::int64_t{7})};
    back.Emit(values);
    // Exactly one entry: a connection doubled by the crossing would have recorded 7 twice.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{7}));

    // Written back, the read signal is the engine's signal again.
    const auto again = NewVariant(plain);
    ASSERT_EQ(again.Type(), gd::Type::Signal);
    const gd::Signal::Any typed = VariantAs<gd::Signal::Any>(again);
    EXPECT_EQ(typed.Name().String(), "script_changed");
    EXPECT_TRUE(typed.Has(record));
}

TEST_F(SignalVariants, OnlySignalsReadAsSignals) {
    // Nil reads as the null signal and is no error, unlike the integer that follows.
    EXPECT_TRUE(VariantAs<gd::Signal::Any>(gd::internal::Variant{}).IsNull());
    EXPECT_EQ(
        gd::convert::ConvertTo<gd::Signal::Any>(NewVariant(std::int64_t{3})).error().message(),
        "cannot convert Int to Signal.Any");
    // A library signal has no engine Signal to cross as.
    std::string message;
    // If nothing is thrown, the message stays empty and the comparison below fails, so a missing
    // abort is caught too.
    try {
        (void)NewVariant(gd::Any::New(gd::Signal::Any{}));
    } catch (const gd::Abort& abort) {
        message = abort.what();
    }
    EXPECT_EQ(message, "NewSignalProxy: not implemented");
}

TEST_F(SignalVariants, AFunctionMadeFromASignalEmitsIt) {
    const gd::Signal::Any signal = SignalOf("script_changed");
    std::vector<std::int64_t> seen;
    const gd::Callable::Function record =
        gd::Callable::New([&](std::int64_t value) { seen.push_back(value); });
    ASSERT_EQ(gd::Signal::Any(signal).Attach(record), gd::ErrorCode::Code::Ok);
    const auto variant = NewVariant(signal);

    // Calling the function emits the signal with the call's argument, so 5 and 6 reach the
    // connected function in that order, one emission each.
    const auto emit = VariantAs<std::function<void(std::int64_t)>>(variant);
    ASSERT_TRUE(emit);
    emit(5);
    emit(6);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{5, 6}));

    // A signal answers nothing, so it cannot stand for a function with a result.
    const auto with_result = gd::convert::ConvertTo<std::function<std::int64_t()>>(variant);
    // Must end the test on failure, because the next line reads the error, which only a failed
    // result has.
    ASSERT_FALSE(with_result);
    EXPECT_EQ(with_result.error().message(), "cannot convert Signal to func");
}

} // namespace
