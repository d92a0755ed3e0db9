// Clean-ups at unload, the traceback settings and the abort reports sent to the engine's log.
#include "internal/cleanup/cleanup.h"
#include "variant/Callable/Callable.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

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
    bool all, system, crash, free;
};

class TraceSettings : public testing::TestWithParam<TraceCase> {};
TEST_P(TraceSettings, AreReadExactly) {
    const TraceCase& trace = GetParam();
    const Settings settings = ReadSettings(trace.traceback, trace.debug);
    EXPECT_EQ(settings.traceAll, trace.all);
    EXPECT_EQ(settings.traceSystem, trace.system);
    EXPECT_EQ(settings.traceCrash, trace.crash);
    EXPECT_EQ(settings.debugFree, trace.free);
    EXPECT_NE(settings.callablesHash, 0u);
}
INSTANTIATE_TEST_SUITE_P(Table, TraceSettings,
                         testing::Values(TraceCase{nullptr, nullptr, false, false, false, false},
                                         TraceCase{"all", "", true, false, false, false},
                                         TraceCase{"1", "ownership", true, false, false, false},
                                         TraceCase{"system", "free", false, true, false, true},
                                         TraceCase{"crash", "nofreeze", false, false, true, true},
                                         TraceCase{"ALL", "FREE", false, false, false, false},
                                         TraceCase{" all", "keepalive", false, false, false, false},
                                         TraceCase{"2", nullptr, false, false, false, false}));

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

} // namespace
