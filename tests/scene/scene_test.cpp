// Scene additions against the stand-in engine: typed instantiation of a fixture scene, adding it
// under the root window, and what happens without a scene tree.
#include "classdb/AnimationPlayer/AnimationPlayer.h"
#include "classdb/AnimationPlayer/extra.h"
#include "classdb/Node/extra.h"
#include "classdb/Node3D/Node3D.h"
#include "classdb/PackedScene/extra.h"
#include "classdb/SceneTree/extra.h"
#include "fixture.h"
#include "internal/base/abort.h"

namespace {

using scene_additions::AbortOf;
using scene_additions::SceneSession;
template <typename T>
using Is = gd::classdb::PackedScene::Is<T>;
using gd::classdb::Resource::Load;

class Scenes : public SceneSession {};

TEST_F(Scenes, AnInstantiatedSceneIsAddedUnderTheRootWindowAndStaysThere) {
    Start();
    const Is<gd::Node3D> scene = Load<Is<gd::Node3D>>("res://enemy.tscn");
    ASSERT_FALSE(scene.is_null());
    EXPECT_TRUE(scene.CanInstantiate());
    const gd::Node3D enemy = scene.Instantiate();
    ASSERT_FALSE(enemy.is_null());
    EXPECT_EQ(enemy.ClassName(), "Node3D");
    gd::classdb::SceneTree::Add(enemy);
    // Given to the engine: the sweeps of later frames leave it in the tree.
    session.frames(3);
    EXPECT_NE(session.node_at(U"/root/Enemy/Body"), nullptr) << session.tree_dump();
    EXPECT_FALSE(gd::classdb::Node::IsQueuedForDeletion(enemy));
    EXPECT_EQ(Logged("warning", "SceneTree.Add"), 0);
}

TEST_F(Scenes, TheRootMustBeOfTheTypedClass) {
    Start();
    const Is<gd::Node3D> scene = Load<Is<gd::Node3D>>("res://menu.tscn");
    ASSERT_FALSE(scene.is_null());
    EXPECT_EQ(AbortOf([&] { (void)scene.Instantiate(); }), gd::kNotExpectedType);
    // The base class accepts the same root.
    const gd::Node menu = Load<Is<gd::Node>>("res://menu.tscn").Instantiate();
    EXPECT_EQ(menu.ClassName(), "Node");
    // The zero scene gives the zero root without asking the engine.
    EXPECT_TRUE(Is<gd::Node>{}.Instantiate().AsObject().IsZero());
    // Roots never given to the engine are the library's: the sweep frees them.
    session.frames(3);
    EXPECT_TRUE(menu.is_null());
}

TEST_F(Scenes, PlayNamedPassesTheEngineDefaults) {
    Start();
    const gd::Node3D enemy = Load<Is<gd::Node3D>>("res://enemy.tscn").Instantiate();
    gd::classdb::SceneTree::Add(enemy);
    session.frame();
    fakeengine::Object* effects = session.node_at(U"/root/Enemy/Body/Effects");
    ASSERT_NE(effects, nullptr);
    const gd::AnimationPlayer player(gd::gdreference::LetObject(effects));
    gd::classdb::AnimationPlayer::PlayNamed(player, "hit");
    const auto& played = session.engine().scene->animations;
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].name, "hit");
    EXPECT_EQ(played[0].custom_blend, -1.0);
    EXPECT_EQ(played[0].custom_speed, 1.0);
    EXPECT_FALSE(played[0].from_end);
}

TEST_F(Scenes, QueuedNodesAreSeenAsQueuedAndStaleOnesAbort) {
    Start();
    const gd::Node3D enemy = Load<Is<gd::Node3D>>("res://enemy.tscn").Instantiate();
    gd::classdb::SceneTree::Add(enemy);
    session.frame();
    enemy.queue_free();
    EXPECT_TRUE(gd::classdb::Node::IsQueuedForDeletion(enemy));
    session.frames(2);
    EXPECT_EQ(session.node_at(U"/root/Enemy"), nullptr);
    EXPECT_EQ(AbortOf([&] { (void)gd::classdb::Node::IsQueuedForDeletion(enemy); }),
              gd::kInvalidReference);
}

TEST_F(Scenes, AddWarnsForWhatIsNoNode) {
    Start();
    gd::classdb::SceneTree::Add(gd::Node{});
    EXPECT_EQ(Logged("push_warning", "SceneTree.Add: no node to add"), 1);
    const gd::PackedScene scene = Load<gd::PackedScene>("res://menu.tscn");
    gd::classdb::SceneTree::Add(gd::Object(scene.AsObject()));
    EXPECT_EQ(Logged("push_warning", "SceneTree.Add: the object is a PackedScene, not a node"), 1);
    session.frame();
    EXPECT_EQ(session.node_at(U"/root/Menu"), nullptr);
}

class WithoutSceneTree : public SceneSession {
protected:
    WithoutSceneTree() : SceneSession(scene_additions::ProjectOptions("MainLoop")) {}
};

TEST_F(WithoutSceneTree, AddWarnsInsteadOfDroppingTheNodeSilently) {
    Start();
    const gd::Node3D enemy = Load<Is<gd::Node3D>>("res://enemy.tscn").Instantiate();
    gd::classdb::SceneTree::Add(enemy);
    EXPECT_EQ(Logged("push_warning", "SceneTree.Add: the main loop is not a scene tree"), 1);
    // Still the library's, so the sweep frees it and nothing leaks.
    session.frames(3);
    EXPECT_TRUE(enemy.is_null());
}

} // namespace
