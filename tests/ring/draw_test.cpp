// Flush points the stand-in engine makes visible: a draw handler's drawing reaches the engine
// before the draw ends, even deep inside other callbacks, and the flush at the library's exit
// drops the calls whose object the engine has deleted.
#include "classdb/Control/Control.h"
#include "classdb/Node3D/Node3D.h"
#include "core/controls.h"
#include "core/node3d.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdreference/callback_scope.h"
#include "internal/threadsafe/threadcheck.h"
#include "nodes/tree_fixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

gd::Vector2 Point(float x, float y) {
    return gd::Vector2{x, y};
}

// A control that draws one line each time the engine draws it.
class Sketch : public gd::gdclass::Extension<Sketch, gd::Control> {
public:
    void Draw() { Super().draw_line(Point(1, 2), Point(3, 4), gd::Color{}); }

    static gd::gdclass::ClassDescription describe() {
        return gd::gdclass::Describe<Sketch>("TestSketch", "Control")
            .Virtual("Draw", &Sketch::Draw, gd::Control::Virtuals::Draw)
            .Done();
    }
};

class Flushes : public TreeFixture {
protected:
    fakeengine::Controls& controls() { return *engine().controls; }
};

TEST_F(Flushes, ADrawHandlersLinesReachTheEngineBeforeTheDrawEnds) {
    ASSERT_TRUE(gd::gdclass::Register<Sketch>());
    session->frame();
    ASSERT_TRUE(gd::threadsafe::IsMainThread()) << "void calls are buffered on the main thread";
    fakeengine::Object* sketch = Add("TestSketch", U"Sketch");
    const std::string line = "/root/Sketch draw_line (1, 2) (3, 4)";

    // Drawn by the frame, from the top of the engine's own loop.
    controls().queue_redraw(*sketch);
    session->frame();
    EXPECT_EQ(controls().drawn(), (std::vector<std::string>{line}));

    // Drawn while the library is inside a callback of its own: the callback's end is too late
    // for the lines, the draw is over by then.
    controls().queue_redraw(*sketch);
    {
        const gd::gdreference::CallbackScope outer;
        controls().draw_pending();
        EXPECT_EQ(controls().drawn(), (std::vector<std::string>{line, line}));
    }
    EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
}

TEST_F(Flushes, TheExitFlushDropsCallsOnObjectsTheEngineDeleted) {
    session->frame();
    ASSERT_TRUE(gd::threadsafe::IsMainThread());
    fakeengine::Object* gone = Loose("Node3D");
    fakeengine::Object* kept = Loose("Node3D");
    session->finish();
    {
        const gd::Node3D first(gd::gdreference::LetObject(gone));
        const gd::Node3D second(gd::gdreference::LetObject(kept));
        first.set_visible(false);
        second.set_visible(false);
    }
    ASSERT_EQ(gd::ring::Main().Pending(), 2u);
    // The engine's teardown deletes one of them before the library's exit.
    Free(gone);
    session->deinitialize();
    EXPECT_TRUE(gd::ring::Main().Empty());
    EXPECT_FALSE(engine().world->node3d(kept).visible) << "the call on the living object ran";
    Free(kept);
    EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
}

} // namespace
