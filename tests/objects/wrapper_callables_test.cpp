// Engine methods that take and return callables, called through the generated wrappers against
// the stand-in engine with the library's own Function values.
#include "classdb/MultiplayerSpawner/MultiplayerSpawner.h"
#include "classdb/Node/Node.h"
#include "fixture.h"
#include "variant/Callable/Callable.h"
#include "variant/Callable/engine.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace wrapper_callables_cases {
namespace {

using gd::gdreference::LetObject;

class WrapperCallables : public NodeTest {};

TEST_F(WrapperCallables, ALibraryFunctionIsConnectedFoundAndDisconnectedByEquality) {
    int calls = 0;
    std::string seen;
    const gd::Callable::Function renamed = gd::Callable::New(
        [&](std::string text) {
            ++calls;
            seen = text;
        },
        "renamed handler");
    node.add_user_signal("spoken");
    ASSERT_TRUE(node.connect("spoken", renamed).ok());
    // A copy is the same Function, so the engine finds the connection by it; another Function
    // over an equal lambda is not.
    const gd::Callable::Function copy = renamed;
    EXPECT_TRUE(node.is_connected("spoken", copy));
    EXPECT_FALSE(node.is_connected("spoken", gd::Callable::New([](std::string) {})));

    ASSERT_TRUE(node.emit_signal("spoken", std::string("hello")).ok());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, "hello");

    node.disconnect("spoken", copy);
    EXPECT_FALSE(node.is_connected("spoken", renamed));
    ASSERT_TRUE(node.emit_signal("spoken", std::string("again")).ok());
    EXPECT_EQ(calls, 1);
}

TEST_F(WrapperCallables, AKeptCallableCrossesAsItselfWithTheEnginesArgumentChecks) {
    int calls = 0;
    // Made for the engine: it ignores what the signal passes.
    const gd::Callable::Function kept =
        gd::Callable::Keep(gd::Callable::NewCallable([&calls] { ++calls; }, "kept handler"));
    node.add_user_signal("spoken");
    ASSERT_TRUE(node.connect("spoken", kept).ok());
    EXPECT_TRUE(node.is_connected("spoken", kept));
    // Connecting the very Callable twice is the engine's refusal, by its text.
    const gd::Result<void> twice = node.connect("spoken", kept);
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().message(), "Invalid parameter");
    ASSERT_TRUE(node.emit_signal("spoken", std::string("ignored")).ok());
    EXPECT_EQ(calls, 1);
    node.disconnect("spoken", kept);
    EXPECT_FALSE(node.is_connected("spoken", kept));
}

TEST_F(WrapperCallables, AReturnedCallableIsTheFunctionGivenOrOneCallingTheEngine) {
    void* made = Make("MultiplayerSpawner");
    const gd::MultiplayerSpawner spawner(LetObject(made));
    EXPECT_TRUE(spawner.get_spawn_function().IsNil());

    // A library Function comes back as itself.
    const gd::Callable::Function local =
        gd::Callable::New([](std::int64_t value) { return value * 2; }, "doubler");
    spawner.set_spawn_function(local);
    const gd::Callable::Function back = spawner.get_spawn_function();
    EXPECT_EQ(back, local);
    EXPECT_EQ(back(std::int64_t{21}).Int(), 42);

    // A Callable made for the engine comes back as a Function that calls through the engine.
    spawner.set_spawn_function(gd::Callable::Keep(
        gd::Callable::NewCallable([](std::int64_t value) { return value + 1; }, "increment")));
    const gd::Callable::Function engine = spawner.get_spawn_function();
    ASSERT_FALSE(engine.IsNil());
    EXPECT_EQ(engine(std::int64_t{41}).Int(), 42);

    // Nil is the engine's null Callable.
    spawner.set_spawn_function(gd::Callable::Nil);
    EXPECT_TRUE(spawner.get_spawn_function().IsNil());
    Free(made);
}

} // namespace
} // namespace wrapper_callables_cases
