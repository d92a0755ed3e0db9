// The stand-in engine over a game project with the library loaded and game classes registered,
// one session a benchmark program, and the shutdown its main ends with.
#pragma once

#include "../tests/support/project_file.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/exports.h"
#include "internal/threadsafe/threadcheck.h"
#include "pkg/pkg.h"
#include "testing.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace bench {

namespace detail {

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

inline std::filesystem::path GameCopyPath() {
    return std::filesystem::temp_directory_path() / ("bench_game_" + std::to_string(::getpid()));
}

} // namespace detail

// The game's project copied into a folder of this program's own, its project file naming no main
// scene: a benchmark puts what it measures in the tree itself, so the main menu stays out. Made
// on first use, removed by Finish.
inline const std::string& GameProject() {
    static const std::string project = [] {
        namespace fs = std::filesystem;
        const fs::path game = fs::path(GD_SOURCE_DIR) / "game";
        const fs::path copy = detail::GameCopyPath();
        fs::remove_all(copy);
        // Copies, not links: the stand-in refuses a link that leads out of the project.
        fs::copy(game, copy, fs::copy_options::recursive);
        support::CopyProjectFile(game / "project.godot", copy / "project.godot");
        return copy.string();
    }();
    return project;
}

namespace detail {

inline fakeengine::Options Options(const std::string& project, const std::string& user) {
    fakeengine::Options options;
    options.project_dir = project.empty() ? GameProject() : project;
    options.user_dir = user;
    return options;
}

// Loads the library and starts the engine; a registration hook installed before runs at load.
inline void Start(fakeengine::testing::Session& session) {
    if (!session.load(&gd::gdextension::gd_extension_init)) {
        Fail("the stand-in refused the library");
    }
    gd::threadsafe::RecordMainThread();
    session.initialize();
    session.start();
}

} // namespace detail

// The session, started on the first call over `project` (the game's own, copied, unless given)
// with user:// in `user` (a temporary folder unless given), `Classes` registered in that order
// and one frame stepped; later calls return it.
template <typename... Classes>
fakeengine::testing::Session& GameSession(const std::string& project = {},
                                          const std::string& user = {}) {
    static fakeengine::testing::Session session(detail::Options(project, user));
    static const bool started = [] {
        detail::Start(session);
        if (!(static_cast<bool>(gd::gdclass::Register<Classes>()) && ...)) {
            detail::Fail("the game classes did not register");
        }
        session.frame();
        return true;
    }();
    (void)started;
    return session;
}

// The session over the game's project with every game class registered through the game's own
// start-up hook, as the shipped library registers them at load; one frame stepped.
inline fakeengine::testing::Session& WholeGameSession(const std::string& user = {}) {
    static fakeengine::testing::Session session(detail::Options({}, user));
    static const bool started = [] {
        pkg::Install();
        detail::Start(session);
        // The registration stops at its first refusal: the last class shows it went through.
        if (session.registered_class("GoSettings") == nullptr) {
            detail::Fail("the game classes did not register");
        }
        session.frame();
        return true;
    }();
    (void)started;
    return session;
}

// Shuts the session down while the library's own statics still live (the engine's exit resumes
// the library's main function), removes the program's copy of the game, and passes `status` on.
inline int Finish(fakeengine::testing::Session& session, int status) {
    session.finish();
    session.deinitialize();
    session.unload();
    std::error_code ignored;
    std::filesystem::remove_all(detail::GameCopyPath(), ignored);
    return status;
}

} // namespace bench
