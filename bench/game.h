// The stand-in engine over a game project with the library loaded and game classes registered,
// one session a benchmark program, and the shutdown its main ends with.
#pragma once

#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/exports.h"
#include "internal/threadsafe/threadcheck.h"
#include "testing.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// The session, started on the first call over `project` (the game's own project unless given),
// with `Classes` registered in that order and one frame stepped; later calls return it.
template <typename... Classes>
fakeengine::testing::Session& GameSession(const std::string& project = std::string(GD_SOURCE_DIR) +
                                                                       "/game") {
    static fakeengine::testing::Session session([&project] {
        fakeengine::Options options;
        options.project_dir = project;
        return options;
    }());
    static const bool started = [] {
        if (!session.load(&gd::gdextension::gd_extension_init)) {
            std::fprintf(stderr, "the stand-in refused the library\n");
            std::exit(1);
        }
        gd::threadsafe::RecordMainThread();
        session.initialize();
        session.start();
        if (!(static_cast<bool>(gd::gdclass::Register<Classes>()) && ...)) {
            std::fprintf(stderr, "the game classes did not register\n");
            std::exit(1);
        }
        session.frame();
        return true;
    }();
    (void)started;
    return session;
}

// Shuts the session down while the library's own statics still live (the engine's exit resumes
// the library's main function), and passes `status` on.
inline int Finish(fakeengine::testing::Session& session, int status) {
    session.finish();
    session.deinitialize();
    session.unload();
    return status;
}

} // namespace bench
