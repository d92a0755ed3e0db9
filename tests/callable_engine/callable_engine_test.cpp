// Library functions called by the stand-in engine as custom Callables: argument checks, aborts,
// identity, text form, argument count and the release of table entries.
#include "core/builtins.h"
#include "internal/cleanup/cleanup.h"
#include "internal/convert/convert.h"
#include "internal/gdextension/exports.h"
#include "internal/pointers/pointers.h"
#include "internal/threadsafe/threadcheck.h"
#include "testing.h"
#include "variant/Callable/engine.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace gdx = gd::gdextension;
using gd::Callable::EngineCallable;

std::vector<gd::cleanup::AbortReport> reports;
void Keep(const gd::cleanup::AbortReport& report) {
    reports.push_back(report);
}

class CallableEngineTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
        gd::threadsafe::RecordMainThread();
        gd::cleanup::RunCleanups();
        gd::Callable::InstallCallbacks();
        reports.clear();
        gd::cleanup::SetReportSink(&Keep);
    }
    void TearDown() override {
        gd::cleanup::SetReportSink(nullptr);
        gd::pointers::ReleaseAll();
        gd::cleanup::RunCleanups();
        gd::threadsafe::ForgetMainThread();
        EXPECT_TRUE(session.leaks().empty()) << testing::PrintToString(session.leaks());
        EXPECT_TRUE(session.failures().empty()) << testing::PrintToString(session.failures());
    }

    // Arguments owned by the test, destroyed at its end.
    struct Arguments {
        std::vector<gdx::Variant> values;
        std::vector<const fakeengine::Variant*> pointers;
        ~Arguments() {
            for (gdx::Variant& value : values) {
                gd::convert::Destroy(value);
            }
        }
        template <typename T>
        void Add(const T& value) {
            values.push_back(gd::convert::Traits<T>::Put(value).release());
        }
        const fakeengine::Variant* const* Pointers() {
            pointers.clear();
            for (const gdx::Variant& value : values) {
                pointers.push_back(reinterpret_cast<const fakeengine::Variant*>(&value));
            }
            return pointers.data();
        }
    };

    struct Outcome {
        gdx::CallError error{};
        gdx::Variant result{};
    };

    // The engine's own call path for callables; the result is the caller's to destroy.
    static Outcome Call(const EngineCallable& callable, Arguments& arguments) {
        Outcome outcome;
        fakeengine::Variant result;
        fakeengine::callable_call(&callable.raw(), arguments.Pointers(),
                                  static_cast<std::int64_t>(arguments.values.size()), result,
                                  outcome.error, "test call");
        std::memcpy(static_cast<void*>(&outcome.result), &result, sizeof result);
        return outcome;
    }

    static const fakeengine::CustomCallableRecord& Record(const EngineCallable& callable) {
        return fakeengine::callable_value(&callable.raw(), "test record")->shared->record;
    }

    fakeengine::testing::Session session;
};

int adds = 0;
std::int64_t Add(std::int64_t a, std::int64_t b) {
    ++adds;
    return a + b;
}

TEST_F(CallableEngineTest, ArgumentCountsAndTypesAreCheckedBeforeTheFunctionRuns) {
    EngineCallable add = gd::Callable::NewCallable(&Add, "Add");
    struct Row {
        std::vector<gdx::Variant (*)()> arguments;
        gdx::CallErrorType type;
        std::int32_t argument;
        std::int32_t expected;
    };
    auto integer = [] { return gd::convert::Traits<std::int64_t>::Put(2).release(); };
    auto text = [] { return gd::convert::Traits<std::string>::Put("two").release(); };
    const std::vector<Row> rows = {
        {{}, gdx::call_error::too_few_arguments, 0, 2},
        {{+integer}, gdx::call_error::too_few_arguments, 0, 2},
        {{+integer, +integer, +integer}, gdx::call_error::too_many_arguments, 0, 2},
        {{+integer, +text},
         gdx::call_error::invalid_argument,
         1,
         static_cast<std::int32_t>(gd::Type::Int)},
        {{+text, +integer},
         gdx::call_error::invalid_argument,
         0,
         static_cast<std::int32_t>(gd::Type::Int)},
        // Two wrong: the first is the one reported.
        {{+text, +text},
         gdx::call_error::invalid_argument,
         0,
         static_cast<std::int32_t>(gd::Type::Int)},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Arguments arguments;
        for (auto make : rows[i].arguments) {
            arguments.values.push_back(make());
        }
        adds = 0;
        Outcome outcome = Call(add, arguments);
        EXPECT_EQ(outcome.error.type, rows[i].type) << "row " << i;
        EXPECT_EQ(outcome.error.argument, rows[i].argument) << "row " << i;
        EXPECT_EQ(outcome.error.expected, rows[i].expected) << "row " << i;
        EXPECT_EQ(adds, 0) << "row " << i;
        EXPECT_EQ(gd::convert::TypeOf(outcome.result), gd::Type::Nil) << "row " << i;
        gd::convert::Destroy(outcome.result);
    }
}

TEST_F(CallableEngineTest, RightArgumentsRunTheFunctionAndReturnItsResult) {
    EngineCallable add = gd::Callable::NewCallable(&Add, "Add");
    Arguments arguments;
    arguments.Add<std::int64_t>(40);
    arguments.Add<double>(2.0); // the engine's numbers convert to the parameter type
    adds = 0;
    Outcome outcome = Call(add, arguments);
    EXPECT_EQ(outcome.error.type, gdx::call_error::ok);
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(gd::convert::Traits<std::int64_t>::Take(outcome.result).value(), 42);
    gd::convert::Destroy(outcome.result);
}

TEST_F(CallableEngineTest, AbortingFunctionLeavesAnErrorAndNil) {
    EngineCallable failing = gd::Callable::NewCallable(
        [](std::string wave) -> std::string { gd::Fail("no spawn point for " + wave); }, "Wave");
    Arguments arguments;
    arguments.Add<std::string>("north");
    Outcome outcome = Call(failing, arguments);
    EXPECT_NE(outcome.error.type, gdx::call_error::ok);
    EXPECT_EQ(gd::convert::TypeOf(outcome.result), gd::Type::Nil);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, "no spawn point for north");
}

TEST_F(CallableEngineTest, LibraryFunctionAbortIsAnErrorToo) {
    EngineCallable failing = gd::Callable::NewCallable(
        gd::Callable::New([](std::int64_t) -> std::int64_t { gd::Fail("tower is gone"); }));
    Arguments arguments;
    arguments.Add<std::int64_t>(1);
    Outcome outcome = Call(failing, arguments);
    EXPECT_EQ(outcome.error.type, gdx::call_error::invalid_method);
    EXPECT_EQ(gd::convert::TypeOf(outcome.result), gd::Type::Nil);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, "tower is gone");
}

TEST_F(CallableEngineTest, ZeroFunctionIgnoresItsArgumentsAndReturnsNil) {
    EngineCallable nil = gd::Callable::NewCallable(gd::Callable::Nil);
    Arguments arguments;
    arguments.Add<std::int64_t>(1);
    arguments.Add<std::string>("x");
    arguments.Add<double>(3.5);
    Outcome outcome = Call(nil, arguments);
    EXPECT_EQ(outcome.error.type, gdx::call_error::ok);
    EXPECT_EQ(gd::convert::TypeOf(outcome.result), gd::Type::Nil);
    EXPECT_TRUE(reports.empty());
    // As a variant too: the zero function crosses without aborting.
    gdx::Variant variant =
        gd::convert::Traits<gd::Callable::Function>::Put(gd::Callable::Nil).release();
    EXPECT_EQ(gd::convert::TypeOf(variant), gd::Type::Callable);
    gd::convert::Destroy(variant);
}

TEST_F(CallableEngineTest, NoParameterFunctionRunsOnceWhateverItGets) {
    int runs = 0;
    EngineCallable tick = gd::Callable::NewCallable([&runs] { ++runs; }, "Tick");
    Arguments arguments;
    for (int i = 0; i < 3; ++i) {
        arguments.Add<std::int64_t>(i);
    }
    Outcome outcome = Call(tick, arguments);
    EXPECT_EQ(outcome.error.type, gdx::call_error::ok);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(gd::convert::TypeOf(outcome.result), gd::Type::Nil);
}

TEST_F(CallableEngineTest, VariadicFunctionGetsEveryArgumentPastSixteen) {
    std::vector<std::int64_t> seen;
    std::string first;
    EngineCallable collect = gd::Callable::NewCallable(
        [&](std::string head, std::vector<gd::Any> rest) {
            first = head;
            for (const gd::Any& value : rest) {
                seen.push_back(value.TryGet<std::int64_t>().value_or(-1));
            }
        },
        "Collect");
    {
        Arguments only_head;
        only_head.Add<std::string>("head");
        Outcome outcome = Call(collect, only_head);
        EXPECT_EQ(outcome.error.type, gdx::call_error::ok);
        EXPECT_EQ(first, "head");
        EXPECT_TRUE(seen.empty());
    }
    {
        Arguments none;
        Outcome outcome = Call(collect, none);
        EXPECT_EQ(outcome.error.type, gdx::call_error::too_few_arguments);
        EXPECT_EQ(outcome.error.expected, 2);
    }
    Arguments many;
    many.Add<std::string>("wave");
    std::vector<std::int64_t> wanted;
    for (std::int64_t i = 0; i < 40; ++i) {
        many.Add<std::int64_t>(i * 3);
        wanted.push_back(i * 3);
    }
    Outcome outcome = Call(collect, many);
    EXPECT_EQ(outcome.error.type, gdx::call_error::ok);
    EXPECT_EQ(first, "wave");
    EXPECT_EQ(seen, wanted);
}

TEST_F(CallableEngineTest, FreeReleasesTheHandleForReuse) {
    gdx::FunctionID handle = 0;
    {
        EngineCallable first = gd::Callable::NewCallable(&Add, "Add");
        handle = first.handle();
        EXPECT_TRUE(gd::Callable::Holds(handle));
        // A second engine copy keeps the entry alive after the library's copy is gone.
        gdx::Variant copy = first.ToVariant().release();
        first.Reset();
        EXPECT_TRUE(gd::Callable::Holds(handle));
        gd::convert::Destroy(copy);
    }
    EXPECT_FALSE(gd::Callable::Holds(handle));
    EXPECT_FALSE(gd::gdextension::gd_on_callable_validation(handle));
    EngineCallable next = gd::Callable::NewCallable(&Add, "Add");
    EXPECT_EQ(next.handle(), handle);
}

TEST_F(CallableEngineTest, ComparableCallablesMatchByFunctionOthersByHandle) {
    const gd::Callable::Function wave = gd::Callable::New(&Add, "Add");
    EngineCallable a = gd::Callable::NewComparableCallable(wave);
    EngineCallable b = gd::Callable::NewComparableCallable(wave);
    const auto& record = Record(a);
    void* ua = Record(a).userdata;
    void* ub = Record(b).userdata;
    EXPECT_TRUE(record.equal(ua, ub));
    EXPECT_EQ(record.hash(ua), record.hash(ub));
    EXPECT_FALSE(record.less_than(ua, ub));
    EXPECT_FALSE(record.less_than(ub, ua));

    EngineCallable c = gd::Callable::NewCallable(wave);
    EngineCallable d = gd::Callable::NewCallable(wave);
    void* uc = Record(c).userdata;
    void* ud = Record(d).userdata;
    EXPECT_FALSE(record.equal(uc, ud));
    EXPECT_NE(record.hash(uc), record.hash(ud));
    // Distinct callables are ordered one way only.
    EXPECT_NE(record.less_than(uc, ud), record.less_than(ud, uc));
    EXPECT_FALSE(record.equal(ua, uc));
}

TEST_F(CallableEngineTest, TextFormAndArgumentCount) {
    EngineCallable add = gd::Callable::NewCallable(&Add, "Add");
    const auto& record = Record(add);
    std::uint8_t valid = 0;
    EXPECT_EQ(record.argument_count(record.userdata, &valid), 2);
    EXPECT_EQ(valid, 1);
    gdx::String text{};
    valid = 0;
    record.to_string(record.userdata, &valid, &text);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(gd::convert::StringText(text), "<Add Value>");
    gd::convert::DestroyNative(gd::Type::String, &text);

    const gdx::FunctionID handle = add.handle();
    void* user = record.userdata;
    auto to_string = record.to_string;
    auto is_valid = record.is_valid;
    add.Reset();
    text = {};
    to_string(user, &valid, &text);
    EXPECT_EQ(gd::convert::StringText(text), "<invalid Value>");
    gd::convert::DestroyNative(gd::Type::String, &text);
    EXPECT_FALSE(is_valid(reinterpret_cast<void*>(handle)));
}

TEST_F(CallableEngineTest, FirstOfSeveralResultsReachesTheEngine) {
    EngineCallable split = gd::Callable::NewCallable(
        [](std::int64_t value) { return std::tuple<std::string, std::int64_t>("wave", value); },
        "Split");
    Arguments arguments;
    arguments.Add<std::int64_t>(7);
    Outcome outcome = Call(split, arguments);
    EXPECT_EQ(outcome.error.type, gdx::call_error::ok);
    EXPECT_EQ(gd::convert::Traits<std::string>::Take(outcome.result).value(), "wave");
    gd::convert::Destroy(outcome.result);
}

TEST_F(CallableEngineTest, CallsFromOtherThreadsRunOnTheirOwnThread) {
    std::atomic<std::int64_t> total{0};
    EngineCallable add =
        gd::Callable::NewCallable([&total](std::int64_t value) { total += value; }, "Accumulate");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                gdx::Variant value = gd::convert::Traits<std::int64_t>::Put(t + 1).release();
                const gdx::Variant* pointer = &value;
                gdx::CallError error{};
                gdx::Variant result{};
                gd::gdextension::gd_on_callable_call(add.handle(), &result, 1, &pointer, &error);
                if (error.type != gdx::call_error::ok) {
                    ++failures;
                }
                gd::convert::Destroy(value);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(total.load(), 100 * (1 + 2 + 3 + 4));
}

TEST_F(CallableEngineTest, LibraryFunctionGetsDynamicArgumentsAndCountChecks) {
    EngineCallable times = gd::Callable::NewCallable(
        gd::Callable::New([](std::int64_t a, std::int64_t b) { return a * b; }, "Times"));
    struct Row {
        int count;
        gdx::CallErrorType type;
        std::int32_t expected;
    };
    for (const Row& row :
         {Row{1, gdx::call_error::too_few_arguments, 2},
          Row{3, gdx::call_error::too_many_arguments, 2}, Row{2, gdx::call_error::ok, 0}}) {
        Arguments arguments;
        for (int i = 0; i < row.count; ++i) {
            arguments.Add<std::int64_t>(6 + i);
        }
        Outcome outcome = Call(times, arguments);
        EXPECT_EQ(outcome.error.type, row.type) << row.count;
        EXPECT_EQ(outcome.error.expected, row.expected) << row.count;
        if (row.type == gdx::call_error::ok) {
            EXPECT_EQ(gd::convert::Traits<std::int64_t>::Take(outcome.result).value(), 42);
        } else {
            EXPECT_EQ(gd::convert::TypeOf(outcome.result), gd::Type::Nil);
        }
        gd::convert::Destroy(outcome.result);
    }
}

TEST_F(CallableEngineTest, LibraryFunctionGivenTheWrongTypeAnswersInvalidArgument) {
    int runs = 0;
    EngineCallable scale = gd::Callable::NewCallable(gd::Callable::New(
        [&](std::string name, std::int64_t wave) {
            ++runs;
            return wave + static_cast<std::int64_t>(name.size());
        },
        "Scale"));
    Arguments arguments;
    arguments.Add<std::string>("north");
    arguments.Add<gd::Vector3>(gd::Vector3{1, 2, 3});
    Outcome outcome = Call(scale, arguments);
    EXPECT_EQ(outcome.error.type, gdx::call_error::invalid_argument);
    EXPECT_EQ(outcome.error.argument, 1);
    EXPECT_EQ(outcome.error.expected, static_cast<std::int32_t>(gd::Type::Int));
    EXPECT_EQ(gd::convert::TypeOf(outcome.result), gd::Type::Nil);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(reports.empty()) << "the engine reports its own call errors";
}

} // namespace
