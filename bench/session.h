// The stand-in engine with the library loaded, shared by the benchmarks of engine-held values.
#pragma once

#include "internal/gdextension/exports.h"
#include "internal/threadsafe/threadcheck.h"
#include "testing.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

// Loaded on first use and unloaded at exit; a library the stand-in refuses ends the program,
// since no timing would mean anything.
inline fakeengine::testing::Session& Engine() {
    static fakeengine::testing::Session session;
    static const bool loaded = [] {
        if (!session.load(&gd::gdextension::gd_extension_init)) {
            std::fprintf(stderr, "the stand-in refused the library\n");
            std::exit(1);
        }
        gd::threadsafe::RecordMainThread();
        return true;
    }();
    (void)loaded;
    return session;
}

} // namespace bench
