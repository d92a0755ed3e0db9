// An engine session over the small fixture project: the library loaded, taken through the levels
// on demand and started with the engine's scene tree; no misuse or leak allowed at the end.
#pragma once

#include "core/scene.h"
#include "internal/base/abort.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/linking/linking.h"
#include "internal/threadsafe/threadcheck.h"
#include "startup/startup.h"
#include "support/engine_session.h"
#include "testing.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>

namespace scene_additions {

inline fakeengine::Options ProjectOptions(std::string main_loop_type = {}) {
    fakeengine::Options options;
    options.project_dir = std::string(GD_SOURCE_DIR) + "/tests/scene/project";
    options.main_loop_type = std::move(main_loop_type);
    return options;
}

class SceneSession : public ::testing::Test {
protected:
    explicit SceneSession(fakeengine::Options options = ProjectOptions())
        : session(std::move(options)) {}

    void SetUp() override {
        gd::startup::ResetForTesting();
        gd::gdextension::ResetForTesting();
        gd::threadsafe::ForgetMainThread();
        gd::startup::InstallHandlers();
        // Start-up's reset forgets the linking hooks that the library puts in place at load.
        gd::linking::Install();
        ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
    }

    // The engine's levels, which link the wrappers at the scene level.
    void Levels() {
        ::testing::internal::CaptureStderr();
        session.initialize();
        ::testing::internal::GetCapturedStderr();
    }
    // Levels, then the main loop and its first frame.
    void Start() {
        Levels();
        ::testing::internal::CaptureStderr();
        session.start();
        session.frame();
        ::testing::internal::GetCapturedStderr();
    }

    void TearDown() override {
        session.finish();
        session.deinitialize();
        session.unload();
        EXPECT_TRUE(session.failures().empty()) << ::testing::PrintToString(session.failures());
        EXPECT_TRUE(session.leaks().empty()) << ::testing::PrintToString(session.leaks());
        gd::startup::ResetForTesting();
    }

    // Log entries of `kind` whose message contains `text`.
    int Logged(std::string_view kind, std::string_view text) const {
        int count = 0;
        for (const fakeengine::LogEntry& entry : session.log()) {
            if (entry.kind == kind && (entry.message.find(text) != std::string::npos ||
                                       entry.description.find(text) != std::string::npos)) {
                ++count;
            }
        }
        return count;
    }

    fakeengine::testing::Session session;
};

using support::AbortOf;

} // namespace scene_additions
