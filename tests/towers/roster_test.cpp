// The tower classes as the engine reaches them: methods by name with Dictionary records, the
// declared children made or converted, and nothing of the game's Ready inside the editor.
#include "fixture.h"
#include "pkg/tower/tower.h"

#include <bit>

namespace towers_test {
namespace {

// A library-made engine value handed to the stand-in as an argument it then destroys.
fakeengine::Variant Argument(gd::convert::Raw raw) {
    // The bits are reused as they are, with nothing copied or counted, so exactly one side may
    // destroy the value. Callers therefore pass a released Raw, whose former owner has let go of
    // it.
    return std::bit_cast<fakeengine::Variant>(raw);
}

class Roster : public TowerWorld {};

// One builder takes three calls by name: a getter, an init that must be refused and an init that
// must work. Using the same builder shows that the refusal leaves it fit for use.
TEST_F(Roster, TheBuilderByNameTakesADictionaryAndGivesOneVector) {
    GoTowerBuilder& builder = MakeBuilder();
    gd::gdextension::CallError error{};
    fakeengine::Variant size = VariantCall(builder_node, "get_collision_size", {}, error);
    EXPECT_EQ(error.type, gd::gdextension::call_error::ok);
    EXPECT_EQ(static_cast<int>(size.type), 9) << "one Vector3: the base's";
    // A returned Variant belongs to the test and has to be destroyed here.
    fakeengine::variant_destroy(size, "roster test");

    // A valid record is turned into a Dictionary, then one entry is overwritten with text, so the
    // refusal can come from that entry alone.
    auto refused = gd::convert::Traits<Tower>::Put(*MakeTower());
    gd::convert::Raw key = gd::convert::FromText(gd::Type::String, "Belt").release();
    gd::convert::SetEntry(refused.raw(), key, gd::convert::FromText(gd::Type::String, "three"));
    // The key was released from its owner above, so it is destroyed by hand once the entry is set.
    gd::convert::Destroy(key);
    fakeengine::Variant result = VariantCall(
        builder_node, "init",
        {Argument(refused.release()), Argument(gd::convert::Traits<bool>::Put(false).release()),
         Argument(gd::convert::Traits<bool>::Put(false).release())},
        error);
    // The failed call's result is destroyed too, before the variable is assigned again below.
    fakeengine::variant_destroy(result, "roster test");
    EXPECT_NE(error.type, gd::gdextension::call_error::ok) << "a Dictionary that does not fit";
    EXPECT_FALSE(builder.IsProcess());

    result = VariantCall(
        builder_node, "init",
        {Argument(gd::convert::Traits<std::shared_ptr<Tower>>::Put(MakeTower()).release()),
         Argument(gd::convert::Traits<bool>::Put(true).release()),
         Argument(gd::convert::Traits<bool>::Put(true).release())},
        error);
    fakeengine::variant_destroy(result, "roster test");
    EXPECT_EQ(error.type, gd::gdextension::call_error::ok);
    EXPECT_GT(StepUntil([&] { return builder.IsInitDone(); }), 0);
    ExpectNear(builder.GetCollisionSizeBase(), {1, 0.5F, 1});
}

TEST_F(Roster, AMissingInfoIsMadeAndAPlainOneConverted) {
    // The two scenes differ in what stands at Info, nothing or a plain node, and must end in the
    // same state.
    for (const std::string_view path : {std::string_view("res://world/tower_no_info.tscn"),
                                        std::string_view("res://world/tower_plain_info.tscn")}) {
        SCOPED_TRACE(std::string(path));
        const gd::PackedScene scene = gd::classdb::Resource::Load<gd::PackedScene>(path);
        const gd::Node root =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        Object* node = static_cast<Object*>(root.engine_pointer());
        GoTower& tower = ValueOf<GoTower>(node);
        // Init comes before add_child, so the record and placement are in place when the node
        // enters the tree.
        tower.Init(MakeTower(), gd::Transform3D{gd::Basis::Identity, {1, 0, 1}}, "P1");
        gd::Node(session->root())
            .add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        Settle();
        ASSERT_NE(tower.Info, nullptr);
        Object* info = Child(node, U"Info");
        // The child is dereferenced on the next line, so a missing one must stop the test here.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->instance_class->name, "GoTowerInfo");
        // The tower's pointer and the engine's child must lead to the same object, not to two
        // panels.
        EXPECT_EQ(tower.Info, &ValueOf<GoTowerInfo>(info));
        EXPECT_GT(StepUntil([&] { return tower.Standing(); }), 0);
    }
    // An Info made or converted here has none of the panel's labels: its ready step reports
    // the first one missing and quits, as for any broken panel.
    EXPECT_TRUE(session->quit_requested());
}

class EditorRoster : public TowerWorld {
protected:
    void SetUp() override {
        // The flag is set first, so that it already holds while the base builds its world.
        editor = true;
        TowerWorld::SetUp();
    }
};

// Absence is shown by traces: a tower without Init has a zero placement, which its ready step
// would log, and registering RPCs would leave a config for "sell".
TEST_F(EditorRoster, NoReadyRunsInTheEditor) {
    const std::string logged = LoggedBy([&] {
        Object* node = Instance("res://scenes/towers/tower.tscn");
        session->frames(3);
        EXPECT_FALSE(engine().network->rpc_config(node, "sell").has_value());
    });
    EXPECT_EQ(Count(logged, "initTrans is zero"), 0u) << logged;
    EXPECT_EQ(Count(logged, "as Material not ok"), 0u) << logged;
}

} // namespace
} // namespace towers_test
