// Library callables: making, calling, binding, comparing, and the deferred-call queue.
#include "internal/cleanup/cleanup.h"
#include "support/crash_setting.h"
#include "variant/Callable/Callable.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace callable_cases {
namespace {

using gd::Any;
using namespace gd::Callable;

std::vector<gd::cleanup::AbortReport>& Reports() {
    static std::vector<gd::cleanup::AbortReport> reports;
    return reports;
}

void Capture(const gd::cleanup::AbortReport& report) {
    Reports().push_back(report);
}

class Callables : public testing::Test {
protected:
    void SetUp() override {
        Reports().clear();
        gd::cleanup::SetReportSink(&Capture);
        Cycle();
    }
    void TearDown() override { gd::cleanup::SetReportSink(nullptr); }
};

std::string Message(const std::function<void()>& body) {
    try {
        body();
    } catch (const gd::Abort& abort) {
        return abort.what();
    }
    return "no abort";
}

int Subtract(int a, int b) {
    return a - b;
}

TEST_F(Callables, NilValuesGiveNil) {
    int (*none)(int, int) = nullptr;
    EXPECT_TRUE(New(nullptr).IsNil());
    EXPECT_TRUE(New(none).IsNil());
    EXPECT_TRUE(New(std::function<void()>{}).IsNil());
    EXPECT_TRUE(New(Any{}).IsNil());
    EXPECT_TRUE(Nil.Call({}).IsNil());
    const Function function = New(&Subtract);
    EXPECT_EQ(New(function), function);
}

TEST_F(Callables, AValueThatIsNoFunctionAnswersItself) {
    const Function answer = New(42);
    EXPECT_EQ(gd::As<int>(answer.Call({})), 42);
    EXPECT_EQ(answer.Name(), "<unknown callable>");
    EXPECT_EQ(Message([&] { answer(1); }),
              "<unknown callable>: invalid number of arguments, expected 0, found 1");
}

TEST_F(Callables, ArgumentCountIsChecked) {
    const Function subtract = New(&Subtract, "Subtract");
    EXPECT_EQ(subtract.ParameterCount(), 2);
    EXPECT_EQ(Message([&] { subtract(1); }),
              "Subtract: invalid number of arguments, expected 2, found 1");
    EXPECT_EQ(Message([&] { subtract(1, 2, 3); }),
              "Subtract: invalid number of arguments, expected 2, found 3");
    EXPECT_EQ(gd::As<int>(subtract(10, 3)), 7);
}

TEST_F(Callables, BoundArgumentsFollowTheCallArguments) {
    const Function subtract = New(&Subtract);
    const std::array<Any, 1> three{Any::New(3)};
    const Function bound = subtract.Bind(three);
    EXPECT_EQ(gd::As<int>(bound(10)), 7);
    EXPECT_TRUE(subtract.Bound().empty());

    const Function twice = New([](std::string a, std::string b, std::string c) {
                               return a + b + c;
                           }).Bind(std::array<Any, 1>{Any::New(std::string("x"))});
    const Function again = twice.Bind(std::array<Any, 1>{Any::New(std::string("y"))});
    ASSERT_EQ(again.Bound().size(), 2u);
    EXPECT_EQ(gd::As<std::string>(again.Bound()[0]), "x");
    EXPECT_EQ(gd::As<std::string>(again.Bound()[1]), "y");
    EXPECT_EQ(twice.Bound().size(), 1u);
    EXPECT_EQ(gd::As<std::string>(again(std::string("w"))), "wxy");
}

TEST_F(Callables, ArgumentsConvertToParameterTypes) {
    const Function widen = New([](double value, std::int64_t count) { return value * count; });
    EXPECT_DOUBLE_EQ(gd::As<double>(widen(1.5f, 2)), 3.0);
    const Function takesAny = New([](Any value) { return value; });
    EXPECT_EQ(gd::As<std::string>(takesAny(std::string("kept"))), "kept");
    struct Record {
        int field = 0;
    };
    const Function record = New([](Record value) { return value.field; }, "record");
    const std::string message = Message([&] { record(5); });
    EXPECT_NE(message.find("record: argument 1: cannot use"), std::string::npos) << message;
}

TEST_F(Callables, VoidFunctionsAnswerNil) {
    int calls = 0;
    const Function count = New([&calls] { ++calls; });
    EXPECT_TRUE(count().IsNil());
    EXPECT_EQ(calls, 1);
}

TEST_F(Callables, EqualityHashAndOrderFollowTheHandle) {
    const auto body = [] { return 1; };
    const Function first = New(body);
    const Function second = New(body);
    const Function copy = first;
    EXPECT_EQ(first, copy);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.Hash(), copy.Hash());
    EXPECT_NE(first <=> second, std::strong_ordering::equal);
    std::vector<Function> functions;
    std::unordered_set<std::size_t> hashes;
    for (int index = 0; index < 200; ++index) {
        functions.push_back(New(body));
        hashes.insert(functions.back().Hash());
    }
    EXPECT_EQ(hashes.size(), functions.size());
}

TEST_F(Callables, DeferRunsInOrderAtTheNextDrain) {
    std::vector<int> order;
    Defer(Nil);
    EXPECT_EQ(Pending(), 0u);
    for (int index = 0; index < 3; ++index) {
        Defer(New([&order, index] { order.push_back(index); }));
    }
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(Cycle(), 3u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Cycle(), 0u);
}

TEST_F(Callables, ACallThatDefersItselfRunsOncePerDrain) {
    int runs = 0;
    bool stop = false;
    std::function<void()> again;
    Function self = New([&] {
        ++runs;
        if (!stop) {
            Defer(New(again));
        }
    });
    again = [&] {
        ++runs;
        if (!stop) {
            Defer(self);
        }
    };
    Defer(self);
    EXPECT_EQ(Cycle(), 1u);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Pending(), 1u);
    EXPECT_EQ(Cycle(), 1u);
    EXPECT_EQ(runs, 2);
    Cycle();
    Cycle();
    EXPECT_EQ(runs, 4);
    stop = true;
    Cycle();
    EXPECT_EQ(Pending(), 0u);
}

TEST_F(Callables, AnAbortingCallIsReportedAndTheRestRunOnce) {
    std::vector<std::string> ran;
    Defer(New([&] { ran.push_back("first"); }));
    Defer(New([] { gd::Fail("deferred call failed"); }));
    Defer(New([&] { ran.push_back("third"); }));
    EXPECT_EQ(Cycle(), 3u);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "third"}));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].message, "deferred call failed");
    EXPECT_EQ(Pending(), 0u);
    Cycle();
    EXPECT_EQ(ran.size(), 2u);
}

// Under GDTRACEBACK=crash the deferred calls catch nothing either: the process ends where the
// abort was raised, with its stack.
TEST_F(Callables, UnderTheCrashSettingAnAbortingCallEndsTheProcess) {
    support::ExpectDeathUnderCrashSetting(
        "deferred call",
        [&] {
            Defer(New([] { gd::Fail("deferred call failed"); }));
            // The frame's entry from the engine lets nothing through either.
            [&]() noexcept { Cycle(); }();
        },
        "deferred call failed");
}

TEST_F(Callables, DeferredArgumentsAreCopied) {
    std::string seen;
    std::vector<Any> arguments{Any::New(std::string("before"))};
    Defer(New([&](std::string text) { seen = text; }), arguments);
    arguments[0] = Any::New(std::string("after"));
    arguments.clear();
    Cycle();
    EXPECT_EQ(seen, "before");
}

TEST_F(Callables, DeferFromManyThreads) {
    std::atomic<int> runs{0};
    const Function count = New([&] { runs.fetch_add(1); });
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&] {
            for (int index = 0; index < 250; ++index) {
                Defer(count);
            }
        });
    }
    std::size_t drained = 0;
    while (drained < 1000) {
        drained += Cycle();
        std::this_thread::yield();
        if (drained >= 1000) {
            break;
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    drained += Cycle();
    EXPECT_EQ(drained, 1000u);
    EXPECT_EQ(runs.load(), 1000);
}

} // namespace
} // namespace callable_cases
