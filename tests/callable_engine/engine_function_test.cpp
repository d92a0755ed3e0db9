// Functions over Callables the engine made: their name, argument count, bound arguments and
// bindings are the engine's, asked of the engine each time.
#include "core/builtins.h"
#include "core/variant_ops.h"
#include "support/signal_session.h"
#include "variant/Callable/Callable.h"
#include "variant/Callable/engine.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace gdx = gd::gdextension;

class EngineFunctionTest : public support::SignalSession {
protected:
    // The Function the library sees for the engine's Callable of `method` on the test's object.
    gd::Callable::Function MethodOfObject(std::u32string_view method) {
        void* name = nullptr;
        fakeengine::name_make(&name, method);
        fakeengine::Variant callable{};
        callable.type = fakeengine::CallableType;
        fakeengine::callable_make_method(callable.data, object->id,
                                         static_cast<fakeengine::NameEntry*>(name), "test");
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(name), "test");
        gdx::Callable raw{};
        std::memcpy(&raw, callable.data, sizeof raw);
        gd::Callable::Function function = gd::Callable::FromEngine(raw);
        fakeengine::variant_destroy(callable, "test");
        return function;
    }
};

TEST_F(EngineFunctionTest, AMethodCallableIsNamedByItsMethod) {
    const gd::Callable::Function function = MethodOfObject(U"get_class");
    EXPECT_EQ(function.Name(), "get_class");
    EXPECT_EQ(function.Call({}).String(), "Object");
}

TEST_F(EngineFunctionTest, BindingMakesANewEngineCallableThatCarriesTheArguments) {
    std::vector<std::string> seen;
    const gd::Callable::EngineCallable made = gd::Callable::NewCallable(
        [&seen](std::string first, std::int64_t second, std::int64_t third) {
            seen.push_back(first + ":" + std::to_string(second) + ":" + std::to_string(third));
        },
        "record");
    const gd::Callable::Function function = gd::Callable::FromEngine(made.raw());
    EXPECT_EQ(function.ParameterCount(), 3);
    EXPECT_TRUE(function.Bound().empty());

    const std::vector<gd::Any> last = {gd::Any::New(std::int64_t{9})};
    const gd::Callable::Function once = function.Bind(last);
    const std::vector<gd::Any> middle = {gd::Any::New(std::int64_t{7})};
    const gd::Callable::Function twice = once.Bind(middle);
    EXPECT_NE(once.state(), function.state()) << "the binding is a Callable of the engine's";
    EXPECT_NE(twice.state(), once.state());
    EXPECT_EQ(function.ParameterCount(), 3) << "the bound Callable is left as it was";
    EXPECT_EQ(once.ParameterCount(), 2);
    EXPECT_EQ(twice.ParameterCount(), 1);
    const std::vector<gd::Any> bound = twice.Bound();
    ASSERT_EQ(bound.size(), 2u);
    EXPECT_EQ(bound[0].Int(), 7);
    EXPECT_EQ(bound[1].Int(), 9);

    (void)twice("wall");
    (void)once("gate", std::int64_t{1});
    EXPECT_EQ(seen, (std::vector<std::string>{"wall:7:9", "gate:1:9"}));
}

} // namespace
