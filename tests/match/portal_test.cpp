// The portal and its lane: a hidden portal leaves, the lane guide follows the waypoints at 10
// units a second while no enemy lives, and the spawn function builds enemies from the server's
// data and refuses what it cannot use.
#include "classdb/Curve3D/Curve3D.h"
#include "classdb/Node3D/Node3D.h"
#include "classdb/Path3D/Path3D.h"
#include "classdb/PathFollow3D/PathFollow3D.h"
#include "core/builtins.h"
#include "fixture.h"
#include "pkg/enemy/enemy.h"
#include "pkg/scenes/projectile/engine.h"
#include "pkg/spawn/portal/portal.h"

#include <cmath>
#include <limits>

namespace match_test {
namespace {

using pkg::enemy::GoEnemy;
using pkg::spawn::portal::LaneGuide;

class Portal : public Match {
protected:
    void SetUp() override {
        Match::SetUp();
        level = Instance("res://test/portal_level.tscn");
        portal = Child(level, U"Portal");
    }
    float Progress() {
        return gd::PathFollow3D(Child(portal, U"LaneGuide/LaneGuide/PathFollow")).get_progress();
    }
    bool LaneShown() { return gd::Node3D(Child(portal, U"LaneGuide/LaneGuide")).is_visible(); }

    static fakeengine::Variant Bytes(std::string_view text) {
        fakeengine::Variant bytes{};
        bytes.type = fakeengine::PackedByteArray;
        fakeengine::packed_make(fakeengine::PackedByteArray, bytes.data, "match test");
        fakeengine::packed_data(fakeengine::PackedByteArray, bytes.data, "match test")
            ->bytes.assign(text.begin(), text.end());
        return bytes;
    }
    // The spawner's spawn function called as the engine calls it for a server spawn; the node it
    // returned, which the test frees, or null.
    Object* Spawn(fakeengine::Variant data, gd::gdextension::CallError& error) {
        Object* spawner = Child(portal, U"MPSpawn");
        auto function = spawner->properties.find("spawn_function");
        EXPECT_NE(function, spawner->properties.end());
        const fakeengine::Variant* arguments[] = {&data};
        fakeengine::Variant result{};
        fakeengine::callable_call(function->second.data, arguments, 1, result, error, "match test");
        fakeengine::variant_destroy(data, "match test");
        Object* node =
            result.type == fakeengine::ObjectType ? fakeengine::variant_object(result) : nullptr;
        fakeengine::variant_destroy(result, "match test");
        return node;
    }
    Object* level = nullptr;
    Object* portal = nullptr;
};

TEST_F(Portal, AHiddenPortalFreesItselfAndAVisibleOneShowsItsLane) {
    session->frame();
    EXPECT_EQ(Child(level, U"Hidden"), nullptr);
    LaneGuide& guide = ValueOf<LaneGuide>(Child(portal, U"LaneGuide"));
    EXPECT_TRUE(guide.IsSet());
    EXPECT_TRUE(guide.Active);
    EXPECT_TRUE(LaneShown());
}

TEST_F(Portal, TheMarkerMovesTenUnitsASecondAndRewindsWhileEnemiesLive) {
    session->frames(60);
    EXPECT_NEAR(Progress(), 10.0F, 1e-3F);
    Object* enemy = Add("Node3D", U"E1", Child(portal, U"Enemies"));
    session->frame();
    EXPECT_EQ(Progress(), 0.0F);
    EXPECT_FALSE(LaneShown());
    EXPECT_FALSE(ValueOf<LaneGuide>(Child(portal, U"LaneGuide")).Active);
    // Freed at the end of the next frame, which still sees it; the frame after moves again.
    gd::Node(enemy).queue_free();
    session->frame();
    EXPECT_EQ(Progress(), 0.0F);
    session->frame();
    EXPECT_TRUE(LaneShown());
    EXPECT_NEAR(Progress(), 1.0F / 6.0F, 1e-3F);
}

TEST_F(Portal, ALaneOfUnusableNumbersLeavesTheLaneAsItWasWithOneLine) {
    session->frame();
    LaneGuide& guide = ValueOf<LaneGuide>(Child(portal, U"LaneGuide"));
    ASSERT_TRUE(guide.IsSet());
    const gd::Node3D path(Child(portal, U"LaneGuide/LaneGuide"));
    const gd::Vector3 before = path.get_global_position();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const gd::Basis identity{gd::Vector3{1, 0, 0}, gd::Vector3{0, 1, 0}, gd::Vector3{0, 0, 1}};
    const gd::Transform3D cases[] = {
        gd::Transform3D{identity, gd::Vector3{nan, 0, 0}},
        gd::Transform3D{identity, gd::Vector3{0, 0, -inf}},
        gd::Transform3D{
            gd::Basis{gd::Vector3{1, 0, 0}, gd::Vector3{0, nan, 0}, gd::Vector3{0, 0, 1}},
            gd::Vector3{5, 0, 5}},
    };
    for (const gd::Transform3D& transform : cases) {
        const std::string log = LoggedOver([&] {
            guide.Init(transform, {gd::Vector3{50, 0, 0}, gd::Vector3{60, 0, 0}});
        });
        EXPECT_TRUE(Contains(log, "lane transform is not finite")) << log;
        EXPECT_EQ(path.get_global_position(), before);
    }
    EXPECT_TRUE(LaneShown());
    EXPECT_FALSE(session->quit_requested());
}

// Each lane gets a curve of its own: a lane path the scene gave no curve gets one, and lanes whose
// paths share one curve in the scene keep their own lengths.
TEST_F(Portal, EachLaneIsBuiltOnACurveOfItsOwn) {
    Object* shared = nullptr;
    const std::string log =
        LoggedOver([&] { shared = Instance("res://test/shared_lane_level.tscn"); });
    ASSERT_NE(shared, nullptr);
    EXPECT_FALSE(Contains(log, "ERROR")) << log;
    struct Lane {
        std::u32string portal;
        float length;
    };
    const Lane lanes[] = {{U"Short", 10}, {U"Long", 30}, {U"Bare", 20}};
    std::vector<const void*> curves;
    for (const Lane& lane : lanes) {
        Object* portalNode = Child(shared, lane.portal);
        ASSERT_NE(portalNode, nullptr);
        EXPECT_TRUE(ValueOf<LaneGuide>(Child(portalNode, U"LaneGuide")).IsSet());
        const gd::Curve3D curve = gd::Path3D(Child(portalNode, U"LaneGuide/LaneGuide")).get_curve();
        ASSERT_FALSE(curve.is_null());
        EXPECT_NEAR(curve.get_baked_length(), lane.length, 1e-3F);
        curves.push_back(curve.engine_pointer());
    }
    EXPECT_NE(curves[0], curves[1]);
    // Four seconds: every marker runs to the end of its own lane and stops there.
    session->frames(240);
    for (const Lane& lane : lanes) {
        const float progress =
            gd::PathFollow3D(Child(shared, lane.portal + U"/LaneGuide/LaneGuide/PathFollow"))
                .get_progress();
        EXPECT_NEAR(progress, lane.length, 1e-3F) << fakeengine::to_utf8(lane.portal);
    }
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(Portal, TheSpawnFunctionBuildsTheEnemyTheElementIdNames) {
    gd::gdextension::CallError error{};
    Object* first =
        Spawn(Bytes(R"({"id":"E7","element-id":1,"coords":{"x":1,"y":2,"z":3}})"), error);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(error.type, gd::gdextension::call_error::ok);
    // Set by name before the enemy enters the tree.
    GoEnemy& enemy = ValueOf<GoEnemy>(first);
    EXPECT_EQ(enemy.ID, "E7");
    EXPECT_EQ(enemy.InitPos, (gd::Vector3{1, 2, 3}));
    Free(first);
    // Keys in any case; unknown keys ignored.
    Object* second =
        Spawn(Bytes(R"({"ID":"E8","Element-ID":0,"coords":{"x":0,"y":0,"z":0},"extra":1})"), error);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(NameOf(second), "Enemya");
    Free(second);
}

// A wave mixes elements and repeats them: every spawn builds the scene its own element names,
// whatever was spawned before, and an element whose scene is missing fails, logged, every time.
TEST_F(Portal, EachSpawnBuildsItsElementsSceneWhateverCameBefore) {
    struct Step {
        int element;
        const char* root; // the new node's name, or null when nothing spawns
        const char* logged;
    };
    const Step steps[] = {
        {1, "Enemy", nullptr},
        {0, "Enemya", nullptr},
        {1, "Enemy", nullptr},
        {2, nullptr, "enemy scene not loaded"},
        {0, "Enemya", nullptr},
        {2, nullptr, "enemy scene not loaded"},
        {3, nullptr, "ElementID out of range"},
        {1, "Enemy", nullptr},
    };
    int number = 0;
    for (const Step& step : steps) {
        const std::string id = "E" + std::to_string(++number);
        const std::string data = R"({"id":")" + id + R"(","element-id":)" +
                                 std::to_string(step.element) + R"(,"coords":{"x":1,"y":0,"z":2}})";
        gd::gdextension::CallError error{};
        Object* node = nullptr;
        const std::string log = LoggedOver([&] { node = Spawn(Bytes(data), error); });
        EXPECT_EQ(error.type, gd::gdextension::call_error::ok) << data;
        if (step.root == nullptr) {
            EXPECT_EQ(node, nullptr) << data;
            EXPECT_TRUE(Contains(log, step.logged)) << data << log;
            if (step.element == 2) {
                EXPECT_TRUE(Contains(log, "res://test/missing.tscn")) << log;
            }
            continue;
        }
        ASSERT_NE(node, nullptr) << data << log;
        EXPECT_EQ(NameOf(node), step.root) << data;
        if (step.element == 1) {
            EXPECT_EQ(ValueOf<GoEnemy>(node).ID, id);
        }
        Free(node);
    }
    EXPECT_TRUE(Children(Child(portal, U"Enemies")).empty());
}

TEST_F(Portal, SpawnDataItCannotUseSpawnsNothing) {
    struct Case {
        std::string data;
        std::string logged;
    };
    const Case cases[] = {
        {R"({"id":"E1","element-id":)", "json.Unmarshal"},
        {R"({"id":"../E1","element-id":0})", "json.Unmarshal"},
        {R"({"id":"E1","element-id":-1})", "ElementID out of range"},
        {R"({"id":"E1","element-id":3})", "ElementID out of range"},
        {R"({"id":"E1","element-id":2})", "enemy scene not loaded"},
        {R"({"id":"E1","element-id":0,"coords":{"x":1e40,"y":0,"z":0}})", "json.Unmarshal"},
    };
    for (const Case& test : cases) {
        gd::gdextension::CallError error{};
        Object* node = nullptr;
        const std::string log = LoggedOver([&] { node = Spawn(Bytes(test.data), error); });
        EXPECT_EQ(node, nullptr) << test.data;
        EXPECT_TRUE(Contains(log, test.logged)) << test.data << log;
    }
    EXPECT_TRUE(Children(Child(portal, U"Enemies")).empty());
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(Portal, SpawnDataThatIsNoByteArrayAbortsTheCall) {
    fakeengine::Variant text{};
    fakeengine::variant_set_text(text, U"{}", "match test");
    gd::gdextension::CallError error{};
    EXPECT_EQ(Spawn(text, error), nullptr);
    EXPECT_NE(error.type, gd::gdextension::call_error::ok);
}

} // namespace
} // namespace match_test
