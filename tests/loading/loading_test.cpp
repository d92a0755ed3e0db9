// Typed resource loading against the stand-in engine: at once after linking, placeholders filled
// at the first drain before it, missing paths, resources of another class.
#include "../scene/fixture.h"
#include "classdb/CompressedTexture2D/CompressedTexture2D.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "classdb/Texture2D/Texture2D.h"
#include "internal/base/abort.h"

namespace {

using gd::classdb::Resource::Load;
using scene_additions::AbortOf;
using scene_additions::SceneSession;

class Loading : public SceneSession {};

TEST_F(Loading, AfterLinkingAResourceLoadsAtOnceAsTheWantedClass) {
    Levels();
    const gd::PackedScene scene = Load<gd::PackedScene>("res://enemy.tscn");
    ASSERT_FALSE(scene.is_null());
    EXPECT_EQ(scene.ClassName(), "PackedScene");
    // A base class of the resource is as good.
    const gd::Texture2D picture = Load<gd::Texture2D>("res://icon.png");
    EXPECT_EQ(picture.ClassName(), "CompressedTexture2D");
}

TEST_F(Loading, AMissingPathGivesTheZeroReference) {
    Levels();
    std::string aborted = "(returned)";
    gd::PackedScene scene;
    aborted = AbortOf([&] { scene = Load<gd::PackedScene>("res://missing.tscn"); });
    EXPECT_EQ(aborted, "");
    EXPECT_TRUE(scene.AsObject().IsZero());
}

TEST_F(Loading, AResourceOfAnotherClassAbortsNamingPathAndBothClasses) {
    Levels();
    EXPECT_EQ(AbortOf([] { (void)Load<gd::PackedScene>("res://icon.png"); }),
              "Resource \"res://icon.png\" is CompressedTexture2D not PackedScene.Instance");
}

TEST_F(Loading, BeforeLinkingAPlaceholderIsFilledAtTheFirstDrain) {
    // Asked while the packages initialise: nothing can load yet.
    const gd::PackedScene early = Load<gd::PackedScene>("res://enemy.tscn");
    const gd::PackedScene copy = early;
    const gd::PackedScene again = Load<gd::PackedScene>("res://enemy.tscn");
    const gd::PackedScene wrong = Load<gd::PackedScene>("res://icon.png");
    const gd::PackedScene missing = Load<gd::PackedScene>("res://missing.tscn");
    const gd::CompressedTexture2D picture = Load<gd::CompressedTexture2D>("res://icon.png");
    EXPECT_TRUE(early.AsObject().assigned.objectID == 0 &&
                early.AsObject().assigned.inEngine == nullptr);
    EXPECT_TRUE(early.is_null());
    Start();
    // Every copy sees the loaded resource; both requests of one path share the engine's copy.
    ASSERT_FALSE(early.is_null());
    EXPECT_EQ(copy.engine_pointer(), early.engine_pointer());
    EXPECT_EQ(again.engine_pointer(), early.engine_pointer());
    EXPECT_EQ(early.ClassName(), "PackedScene");
    // The wrong class is reported and leaves its placeholder empty; later preloads still ran.
    EXPECT_TRUE(wrong.is_null());
    EXPECT_EQ(Logged("error", "Resource \"res://icon.png\" is CompressedTexture2D not "
                              "PackedScene.Instance"),
              1);
    EXPECT_TRUE(missing.is_null());
    EXPECT_EQ(picture.ClassName(), "CompressedTexture2D");
    // Preloaded resources stay loaded through the sweeps until unload.
    session.frames(3);
    EXPECT_FALSE(early.is_null());
    EXPECT_FALSE(picture.is_null());
}

} // namespace
