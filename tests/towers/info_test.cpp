// The info panel over a placed tower: its texts, the hint and the panel as a body comes near, the
// player aims and presses "use", broken label wiring, and statistics added from several threads.
#include "classdb/MeshInstance3D/MeshInstance3D.h"
#include "core/timeline.h"
#include "fixture.h"

#include <thread>
#include <vector>

namespace towers_test {
namespace {

using pkg::scenes::towers::info::FiguresText;
using pkg::scenes::towers::info::StatsText;

TEST(InfoTexts, FiguresAndStatisticsInTheirFormats) {
    struct Case {
        std::shared_ptr<Tower> tower;
        std::int64_t upgrades;
        std::string expected;
    };
    // Both the head and the base are gone, so damage, fire rate, range and health have no source
    // and must print as zeros, the same text as for a null tower.
    auto headless = MakeTower({.head = ""});
    headless->SlotBase = nullptr;
    // Upgrades raise the damage by 5% of the base each, not compounded: two give 12.5 x 1.10 =
    // 13.75. The other figures stay put, and the Upgrades line appears only when the count is
    // above 0. The largest uint32 must print unsigned, not as -1.
    const Case cases[] = {
        {MakeTower(), 0, "Damage: 12.50\nFireRate (shot/min): 2\nRange: 7\nHealth: 100\n"},
        // 12.5 x 1.05 is 13.125 exactly in doubles, a tie printed to even.
        {MakeTower(), 1,
         "Damage: 13.12\nFireRate (shot/min): 2\nRange: 7\nHealth: 100\n\nUpgrades: 1/2\n"},
        {MakeTower(), 2,
         "Damage: 13.75\nFireRate (shot/min): 2\nRange: 7\nHealth: 100\n\nUpgrades: 2/2\n"},
        {headless, 0, "Damage: 0.00\nFireRate (shot/min): 0\nRange: 0\nHealth: 0\n"},
        {nullptr, 0, "Damage: 0.00\nFireRate (shot/min): 0\nRange: 0\nHealth: 0\n"},
        {MakeTower({.range = 4294967295u, .fire_rate = 4294967295u}), 0,
         "Damage: 12.50\nFireRate (shot/min): 4294967295\nRange: 4294967295\nHealth: 100\n"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(FiguresText(entry.tower.get(), entry.upgrades), entry.expected);
    }
    // Damage dealt is printed without decimals, so 31.2 becomes 31.
    EXPECT_EQ(StatsText(1, 31.2F), "Killed: 1\nDamage Dealt: 31");
    EXPECT_EQ(StatsText(0, 0), "Killed: 0\nDamage Dealt: 0");
}

// Places one tower at (3, 0, 4) with a walker to approach it. Tests put the walker at (3, 0, 5),
// one unit away, to be near, and at (100, 0, 100) to be far outside the area.
class Panel : public TowerWorld {
protected:
    void SetUp() override {
        TowerWorld::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the scene would be loaded into an engine that may not have started.
        if (HasFatalFailure()) {
            return;
        }
        const gd::PackedScene scene =
            gd::classdb::Resource::Load<gd::PackedScene>("res://scenes/towers/tower.tscn");
        const gd::Node root =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        tower_node = static_cast<Object*>(root.engine_pointer());
        tower = &ValueOf<GoTower>(tower_node);
        // Init comes before the root joins the tree, so the tower record and the position are in
        // place when the scene becomes ready.
        tower->Init(MakeTower(), gd::Transform3D{gd::Basis::Identity, {3, 0, 4}}, "P1");
        gd::Node(session->root())
            .add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        // Building takes several frames; the tests start from a standing tower, and Info is read
        // only after that.
        ASSERT_GT(StepUntil([&] { return tower->Standing(); }), 0);
        walker = Instance("res://world/walker.tscn");
        info = tower->Info;
    }
    void WalkTo(gd::Vector3 at) {
        // A moved body is noticed by the area on a physics step, so two frames pass before a test
        // may ask for Entered().
        gd::Node3D(walker).set_global_position(at);
        session->frames(2);
    }
    // A key, as a player presses it: an action event never reaches the shortcut stage.
    void PressUse() {
        fakeengine::Timeline timeline;
        // Pressed on one frame and released on the next, so the press and the release are separate
        // events.
        timeline.after(1).key(U"E", true).after(1).key(U"E", false);
        session->play(std::move(timeline));
    }
    bool HintShown() { return gd::Node3D(Child(tower_node, U"Info/TowerHint")).is_visible(); }
    bool PanelShown() { return gd::Node3D(Child(tower_node, U"Info/TowerInfo")).is_visible(); }
    bool RingShown() {
        return gd::Node3D(Child(tower_node, U"TowerBuilder/TowerRadius")).is_visible();
    }
    // Aims at the tower on each of `count` frames, as the camera does.
    void Aim(int count) {
        // One SetShow per frame, because the panel stays open only while the calls keep coming.
        for (int frame = 0; frame < count; ++frame) {
            info->SetShow();
            session->frame();
        }
    }

    Object* tower_node = nullptr;
    GoTower* tower = nullptr;
    GoTowerInfo* info = nullptr;
    Object* walker = nullptr;
};

TEST_F(Panel, HintThenPanelOnUseThenClosedByTheTimer) {
    // Aiming alone must not show the hint: a body inside the area is needed as well.
    Aim(1);
    EXPECT_FALSE(HintShown()) << "nobody near";
    WalkTo({3, 0, 5});
    ASSERT_TRUE(info->Entered());
    Aim(1);
    EXPECT_TRUE(HintShown());
    EXPECT_FALSE(PanelShown());
    PressUse();
    Aim(3);
    EXPECT_TRUE(info->Opened());
    EXPECT_TRUE(PanelShown());
    EXPECT_FALSE(HintShown());
    EXPECT_TRUE(RingShown()) << "the tower wired the ring to the panel";
    // Aiming keeps it open; looking away closes everything after hide_timeout (0.5 s).
    Aim(60);
    EXPECT_TRUE(PanelShown());
    // At Godot's default of 60 physics frames a second, 0.5 s is 30 frames. After 25 the panel
    // must still show; 10 more make 35, past the limit.
    session->frames(25);
    EXPECT_TRUE(PanelShown());
    session->frames(10);
    EXPECT_FALSE(PanelShown());
    EXPECT_FALSE(RingShown());
    EXPECT_FALSE(info->Opened());
}

TEST_F(Panel, AClosedPanelTakesNoPhysicsFramesUntilAimedAtAgain) {
    const gd::Node info_node(Child(tower_node, U"Info"));
    WalkTo({3, 0, 5});
    // The walker is already inside the area, so this shows that nearness alone does not start the
    // frames; the first aim does.
    EXPECT_FALSE(info_node.is_physics_processing()) << "closed with nothing to count down";
    Aim(1);
    EXPECT_TRUE(info_node.is_physics_processing());
    EXPECT_TRUE(HintShown());
    // hide_timeout is 0.5 s: the hint goes with the timer, and the frames stop with it.
    session->frames(35);
    EXPECT_FALSE(HintShown());
    EXPECT_FALSE(info_node.is_physics_processing());
    Aim(1);
    EXPECT_TRUE(HintShown()) << "woken again by the next aim";
}

TEST_F(Panel, UseWithoutAimingOrWithNobodyNearDoesNothing) {
    WalkTo({3, 0, 5});
    // The two conditions are tested one at a time: first a body near but no aim, then an aim but
    // no body near.
    PressUse();
    session->frames(3);
    EXPECT_FALSE(info->Opened()) << "not aimed at lately";
    WalkTo({100, 0, 100});
    Aim(1);
    PressUse();
    Aim(3);
    EXPECT_FALSE(info->Opened()) << "nobody inside the area";
    EXPECT_FALSE(PanelShown());
}

TEST_F(Panel, LeavingTheAreaHidesEverythingAtOnce) {
    WalkTo({3, 0, 5});
    Aim(1);
    PressUse();
    Aim(3);
    ASSERT_TRUE(PanelShown());
    gd::Node3D(walker).set_global_position(gd::Vector3{100, 0, 100});
    // A fresh aim as the walker leaves restarts the countdown, so what hides the panel within two
    // frames can only be the exit from the area, not the timer.
    info->SetShow();
    session->frames(2);
    EXPECT_FALSE(info->Entered());
    EXPECT_FALSE(PanelShown());
    EXPECT_FALSE(HintShown());
    EXPECT_FALSE(RingShown());
    EXPECT_TRUE(info->Opened()) << "kept until the timer next runs out";
}

TEST_F(Panel, StatisticsFromFourThreadsAddUpExactly) {
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([this] {
            for (int step = 0; step < 1000; ++step) {
                // Four threads of 1000 steps give 4000 kills, and 4000 damage in steps of 1.0,
                // which a float adds without rounding. A lost update would lower a total. Every
                // hundredth step also reads the text while other threads write.
                info->AddStatKill();
                info->AddStatDamage(1.0F);
                if (step % 100 == 0) {
                    (void)info->GetStats();
                }
            }
        });
    }
    // The threads must be joined before the totals are read, or some steps might still be to come.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(info->GetStats(), "Killed: 4000\nDamage Dealt: 4000");
}

class BrokenPanel : public TowerWorld {
protected:
    // The log of a panel scene becoming ready; the quit it asks for is checked by the caller.
    std::string ReadyLog(std::string_view scene) {
        // The frame is inside the logged call, so that messages from the scene's ready step are
        // captured too.
        return LoggedBy([&] {
            Instance(scene);
            session->frame();
        });
    }
};

TEST_F(BrokenPanel, AMissingSellPriceQuitsWithNoNode) {
    const std::string logged = ReadyLog("res://world/info_no_sell.tscn");
    EXPECT_NE(logged.find("no node"), std::string::npos) << logged;
    EXPECT_TRUE(session->quit_requested());
}

TEST_F(BrokenPanel, AButtonWhereALabelBelongsQuitsWithNotALabel) {
    const std::string logged = ReadyLog("res://world/info_button_kills.tscn");
    EXPECT_NE(logged.find("not a Label"), std::string::npos) << logged;
    // The node exists here and only its type is wrong, so the two wiring errors must not be
    // reported as the same one.
    EXPECT_EQ(Count(logged, "no node"), 0u);
    EXPECT_TRUE(session->quit_requested());
}

} // namespace
} // namespace towers_test
