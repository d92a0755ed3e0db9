// The stand-in engine loaded in-process for each container test, with leaks and engine-side
// failures (out-of-bounds element access, wrong-type reads, double destroys) checked at the end.
#pragma once

#include "internal/pointers/pointers.h"
#include "support/engine_session.h"

namespace containers_test {

class EngineTest : public support::EngineSession {
protected:
    // Engine values alive in the stand-in right now.
    std::size_t EngineValues() { return session.engine().values.live_count(); }

    // Runs the per-frame sweep of the value-handle tables `count` times, with an allocation
    // before each so every sweep really runs.
    void Sweep(int count) {
        struct SweepTag;
        using Marker = gd::pointers::Handle<SweepTag, 1>;
        for (int i = 0; i < count; ++i) {
            gd::pointers::Let<Marker>({1});
            gd::pointers::Cycle();
        }
    }
};

using support::AbortOf;

} // namespace containers_test
