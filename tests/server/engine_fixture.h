// The stand-in engine for the server tests, started as at load each time (the library's own
// start-up state reset), with or without the game's classes registered.
#pragma once

#include "internal/gdextension/engine.h"
#include "internal/linking/linking.h"
#include "internal/threadsafe/threadcheck.h"
#include "nodes/tree_fixture.h"
#include "pkg/pkg.h"
#include "startup/startup.h"

namespace server_test {

class EngineFixture : public TreeFixture {
protected:
    void Begin(fakeengine::Options options, bool game_classes) {
        gd::startup::ResetForTesting();
        gd::gdextension::ResetForTesting();
        gd::threadsafe::ForgetMainThread();
        gd::startup::InstallHandlers();
        gd::linking::Install();
        if (game_classes) {
            pkg::Install();
        }
        Start(std::move(options));
    }
};

} // namespace server_test
