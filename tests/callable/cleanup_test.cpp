// Clean-ups at unload, the traceback settings and the abort reports sent to the engine's log.
#include "internal/cleanup/cleanup.h"
#include "variant/Callable/Callable.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cleanup_cases {
namespace {

using namespace gd::cleanup;

std::vector<AbortReport>& Reports() {
    static std::vector<AbortReport> reports;
    return reports;
}

void Capture(const AbortReport& report) {
    Reports().push_back(report);
}

class Cleanup : public testing::Test {
protected:
    void SetUp() override {
        Reports().clear();
        SetReportSink(&Capture);
        RunCleanups();
    }
    void TearDown() override { SetReportSink(nullptr); }
};

TEST_F(Cleanup, NoneRegisteredRunsNone) {
    EXPECT_EQ(RunCleanups(), 0u);
}

TEST_F(Cleanup, RunNewestFirstAndAnAbortSkipsNothing) {
    std::string order;
    RegisterCleanup([&] { order += 'A'; });
    RegisterCleanup([&] {
        order += 'B';
        gd::Fail("clean-up B failed");
    });
    RegisterCleanup([&] { order += 'C'; });
    EXPECT_EQ(Cleanups().size(), 3u);
    EXPECT_EQ(RunCleanups(), 3u);
    EXPECT_EQ(order, "CBA");
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].message, "clean-up B failed");
    EXPECT_EQ(RunCleanups(), 0u);
}

TEST_F(Cleanup, OneRegisteredWhileRunningWaitsForTheNextRun) {
    int late = 0;
    RegisterCleanup([&] { RegisterCleanup([&] { ++late; }); });
    EXPECT_EQ(RunCleanups(), 1u);
    EXPECT_EQ(late, 0);
    EXPECT_EQ(RunCleanups(), 1u);
    EXPECT_EQ(late, 1);
}

TEST_F(Cleanup, SnapshotLeavesLaterEntriesOut) {
    RegisterCleanup([] {});
    const auto snapshot = Cleanups();
    RegisterCleanup([] {});
    EXPECT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(Cleanups().size(), 2u);
}

struct TraceCase {
    const char* traceback;
    const char* debug;
    bool all, system, crash, free, keepalive;
};

class TraceSettings : public testing::TestWithParam<TraceCase> {};
TEST_P(TraceSettings, AreReadExactly) {
    const TraceCase& trace = GetParam();
    const Settings settings = ReadSettings(trace.traceback, trace.debug);
    EXPECT_EQ(settings.traceAll, trace.all);
    EXPECT_EQ(settings.traceSystem, trace.system);
    EXPECT_EQ(settings.traceCrash, trace.crash);
    EXPECT_EQ(settings.debugFree, trace.free);
    EXPECT_EQ(settings.debugKeepAlive, trace.keepalive);
    EXPECT_NE(settings.callablesHash, 0u);
}
INSTANTIATE_TEST_SUITE_P(Table, TraceSettings,
                         testing::Values(TraceCase{nullptr, nullptr, false, false, false, false, false},
                                         TraceCase{"all", "", true, false, false, false, false},
                                         TraceCase{"1", "ownership", true, false, false, false, false},
                                         TraceCase{"system", "free", false, true, false, true, false},
                                         TraceCase{"crash", "nofreeze", false, false, true, true, false},
                                         TraceCase{"ALL", "FREE,KEEPALIVE", false, false, false, false, false},
                                         TraceCase{" all", "keepalive", false, false, false, false, true},
                                         TraceCase{"2", "free,keepalive", false, false, false, true, true}));

// Stands for game code: the report must name this function and the line of the abort.
int AbortLine = 0;
void GameTowerPlaced() {
    AbortLine = __LINE__ + 1;
    gd::Fail("tower has no slot");
}

TEST_F(Cleanup, ReportNamesTheGameFunctionFileAndLine) {
    const gd::Callable::Function place = gd::Callable::New(&GameTowerPlaced);
    EXPECT_FALSE(Recover([&] { place(); }));
    ASSERT_EQ(Reports().size(), 1u);
    const AbortReport& report = Reports()[0];
    EXPECT_EQ(report.message, "tower has no slot");
    EXPECT_NE(report.function.find("GameTowerPlaced"), std::string::npos) << report.function;
    EXPECT_NE(report.file.find("cleanup_test.cpp"), std::string::npos) << report.file;
    EXPECT_EQ(report.line, AbortLine);
    EXPECT_TRUE(report.details.empty());
    EXPECT_TRUE(report.notifyEditor);
}

TEST_F(Cleanup, WholeStackReportUsesTheFixedPlace) {
    std::exception_ptr abort;
    try {
        GameTowerPlaced();
    } catch (...) {
        abort = std::current_exception();
    }
    for (const char* level : {"all", "1", "system"}) {
        const AbortReport report = Describe(abort, ReadSettings(level, nullptr));
        EXPECT_EQ(report.message.rfind("tower has no slot\n", 0), 0u) << level;
        EXPECT_GT(report.message.size(), std::string("tower has no slot\n").size());
        EXPECT_EQ(report.function, "gdextension.recovery");
        EXPECT_EQ(report.file, "err");
        EXPECT_EQ(report.line, 18);
    }
}

TEST_F(Cleanup, OtherExceptionsReportTheirText) {
    EXPECT_FALSE(Recover([] { throw std::runtime_error("plain failure"); }));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].message, "plain failure");
    EXPECT_EQ(Reports()[0].line, 0);
}

TEST_F(Cleanup, NormalReturnSendsNoReport) {
    int calls = 0;
    EXPECT_TRUE(Recover([&] { ++calls; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Reports().empty());
}

// Game code misusing the binding: the abort is raised inside the binding, the report names
// the game's own call.
int MisuseLine = 0;
void GameAsksForTheWaveCount(const gd::Callable::Function& count) {
    const std::array<gd::Any, 0> none{};
    MisuseLine = __LINE__ + 1;
    (void)count.Call(none);
}

TEST_F(Cleanup, AbortInsideTheBindingIsReportedAtTheGameCall) {
    const gd::Callable::Function count = gd::Callable::New([](std::int64_t wave) { return wave; });
    EXPECT_FALSE(Recover([&] { GameAsksForTheWaveCount(count); }));
    ASSERT_EQ(Reports().size(), 1u);
    const AbortReport& report = Reports()[0];
    EXPECT_NE(report.message.find("invalid number of arguments"), std::string::npos)
        << report.message;
    EXPECT_NE(report.function.find("GameAsksForTheWaveCount"), std::string::npos)
        << report.function;
    EXPECT_NE(report.file.find("cleanup_test.cpp"), std::string::npos) << report.file;
    EXPECT_EQ(report.line, MisuseLine);

    // An abort that game code caught leaves nothing behind for the next report.
    try {
        GameAsksForTheWaveCount(count);
    } catch (const gd::Abort&) {
    }
    EXPECT_FALSE(Recover([] { gd::Fail("raised by the test itself"); }));
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[1].function.find("GameAsksForTheWaveCount"), std::string::npos)
        << Reports()[1].function;
}

TEST_F(Cleanup, BindingFunctionsAreToldFromGameFunctionsByTheirQualifiedName) {
    const struct {
        const char* spelled;
        bool binding;
    } cases[] = {
        {"gd::Any gd::Callable::Function::Call(std::span<const gd::Any>) const", true},
        {"void gd::pointers::detail::Invalid()", true},
        {"gd::Callable::Function::Function()", true},
        {"std::vector<gd::Any, std::allocator<gd::Any> > gd::Callable::Bound() const", true},
        {"void {anonymous}::GameAsksForTheWaveCount(const gd::Callable::Function&)", false},
        {"pkg::level::Wave pkg::level::Spawn(gd::Any)", false},
        {"Cleanup_Report_Test::TestBody()::<lambda()>", false},
        {"int main()", false},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(InBinding(each.spelled), each.binding) << each.spelled;
    }
}

} // namespace
} // namespace cleanup_cases
