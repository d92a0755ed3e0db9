// Abort reports reach the stand-in engine's error log naming the game function and line.
#include "internal/cleanup/cleanup.h"
#include "internal/gdextension/exports.h"
#include "testing.h"
#include "variant/Callable/Callable.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

int FailingLine = 0;
void GameSpawnWave() {
    FailingLine = __LINE__ + 1;
    gd::Fail("wave has no spawn point");
}

TEST(EngineLog, AbortReportNamesTheGameCode) {
    fakeengine::testing::Session session;
    ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
    gd::cleanup::SetReportSink(nullptr);
    const gd::Callable::Function spawn = gd::Callable::New(&GameSpawnWave);
    gd::Callable::Defer(spawn);
    gd::Callable::Cycle();
    const auto log = session.log();
    const auto entry = std::find_if(log.begin(), log.end(), [](const auto& item) {
        return item.message == "wave has no spawn point";
    });
    ASSERT_NE(entry, log.end()) << log.size();
    EXPECT_EQ(entry->kind, "error");
    EXPECT_NE(entry->function.find("GameSpawnWave"), std::string::npos) << entry->function;
    EXPECT_NE(entry->file.find("engine_log_test.cpp"), std::string::npos) << entry->file;
    EXPECT_EQ(entry->line, FailingLine);
    EXPECT_TRUE(entry->description.empty());
}

} // namespace
