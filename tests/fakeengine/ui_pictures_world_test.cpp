// The stand-in's pictures in the 3D world: a SubViewport carried by a 3D node (a sprite showing
// its texture) is drawn while that node shows, as the engine draws a render target only while it
// is seen; "always" draws regardless, and a plain node between starts the chain over.
#include "ui_fixture.h"

namespace {

using namespace ui_test;

class WorldPicturesTest : public UiTest {};

TEST_F(WorldPicturesTest, AViewportUnderA3DNodeIsDrawnWhileTheNodeShows) {
    struct Case {
        const char* name;
        std::int64_t mode;
        bool sprite_hidden; // the sprite right above the viewport
        bool holder_hidden; // the Node3D above the sprite
        bool plain_between; // a plain Node between the holder and the sprite
        bool drawn;
    };
    const Case cases[] = {
        {"Shown", 2, false, false, false, true},
        {"SpriteHidden", 2, true, false, false, false},
        {"HolderHidden", 2, false, true, false, false},
        {"ParentModeSpriteHidden", 3, true, false, false, false},
        {"AlwaysSpriteHidden", 4, true, false, false, true},
        {"HolderHiddenPlainBetween", 2, false, true, true, true},
    };
    Start();
    struct Made {
        const Case* test;
        Object* sprite;
        Object* viewport;
    };
    std::vector<Made> made;
    for (const Case& test : cases) {
        Object* holder = Add("Node3D", test.name);
        if (test.holder_hidden) {
            Call(holder, "hide");
        }
        Object* above = test.plain_between ? Add("Node", "Plain", holder) : holder;
        Object* sprite = Add("Sprite3D", "Sprite3D", above);
        if (test.sprite_hidden) {
            Call(sprite, "hide");
        }
        Object* viewport = Add("SubViewport", "SubViewport", sprite);
        Owned mode(Number(test.mode));
        Call(viewport, "set_update_mode", {&mode});
        Add("ProgressBar", "ProgressBar", viewport);
        made.push_back({&test, sprite, viewport});
    }
    session->frame();
    for (const Made& entry : made) {
        EXPECT_EQ(session->digest_of(entry.viewport).has_value(), entry.test->drawn)
            << entry.test->name;
    }
    // Shown again, the sprite's viewport is drawn on the next frame, with what it holds now.
    const Made& hidden = made[1];
    ASSERT_FALSE(session->digest_of(hidden.viewport).has_value());
    Call(hidden.sprite, "show");
    session->frame();
    ASSERT_TRUE(session->digest_of(hidden.viewport).has_value());
    const std::uint64_t shown = *session->digest_of(hidden.viewport);
    // Hidden once more, its last drawing stays as it was: new content is not drawn.
    Call(hidden.sprite, "hide");
    Add("Label", "Extra", hidden.viewport);
    session->frame();
    EXPECT_EQ(*session->digest_of(hidden.viewport), shown);
    Stop();
}

} // namespace
