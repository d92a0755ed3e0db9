// The boundary tests' fixture: the library loaded against a fresh stub engine for each test, with
// every block of engine memory released by its end; and the message of an abort.
#pragma once

#include "internal/base/abort.h"
#include "stub_engine.h"

#include <gtest/gtest.h>
#include <string>

namespace stub {

class Loaded : public testing::Test {
protected:
    void SetUp() override {
        Reset();
        Initialization initialization{};
        ASSERT_EQ(Load(&initialization), 1);
    }
    void TearDown() override {
        EXPECT_TRUE(state().live_blocks.empty()) << "engine memory left behind";
        Reset();
    }
};

// The message of the abort `call` raises, or "no abort" when it returns.
std::string AbortText(auto&& call) {
    try {
        call();
    } catch (const gd::Abort& abort) {
        return abort.what();
    }
    return "no abort";
}

} // namespace stub
