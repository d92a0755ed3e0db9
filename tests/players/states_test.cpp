// The input states without an engine: a scripted player records what the states ask of it, and
// tables of frames give the keys, the aim and the expected state and requests.
#include "pkg/scenes/players/player/states.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using pkg::scenes::players::player::Action;
using pkg::scenes::players::player::CheckInputBuild;
using pkg::scenes::players::player::SlotAction;
using pkg::scenes::players::player::State;
using pkg::scenes::players::player::StateBuild;
using pkg::scenes::players::player::StateMachine;
using pkg::scenes::players::player::StateParent;

// One frame's input and world as the states see it.
struct Frame {
    std::set<Action> pressed;   // just pressed this frame
    std::set<Action> held;      // held (shoot)
    bool colliding = true;      // the aim ray hits something
    gd::Vector3 point{1, 0, 2}; // where
    bool accepted = true;       // the preview takes the positions
};

class ScriptedPlayer : public StateParent {
public:
    Frame frame;
    bool captured = true;
    bool online = false;
    double cooldown = 0;
    double wait = 0.25;
    bool sendFails = false;
    // Towers the store has, by slot; others are "tower not found".
    std::set<std::int64_t> stored;
    std::vector<std::string> calls;

    bool MouseCaptured() override { return captured; }
    bool ActionHeld(Action action, bool exact) override {
        EXPECT_FALSE(exact) << "shoot is held with exact match off";
        return frame.held.contains(action);
    }
    bool ActionJustPressed(Action action, bool exact) override {
        EXPECT_TRUE(exact) << "the build state's keys are exact";
        return frame.pressed.contains(action);
    }
    bool Online() override { return online; }
    double CooldownLeft() override { return cooldown; }
    void StartCooldown() override { cooldown = wait; }
    bool RayIsColliding() override { return frame.colliding; }
    gd::Vector3 RayCollisionPoint() override { return frame.point; }
    gd::Vector3 RayColliderNormal() override { return {0, 1, 0}; }
    gd::Vector3 AimGlobalPosition() override { return {0, 0, -30}; }
    float PawnYaw() override { return 0.5F; }
    void ModelShoot(gd::Vector3 target) override { calls.push_back("model " + Text(target)); }
    gd::Result<void> SendShoot(gd::Vector3 target) override {
        calls.push_back("rpc " + Text(target));
        if (sendFails) {
            return gd::Error("engine error 27");
        }
        return {};
    }
    gd::Result<std::shared_ptr<pkg::tower::Tower>> BeltTower(std::int64_t slot) override {
        if (!stored.contains(slot)) {
            return gd::Error("tower not found");
        }
        auto tower = std::make_shared<pkg::tower::Tower>();
        tower->ID = "stored" + std::to_string(slot);
        tower->Belt = slot;
        return tower;
    }
    void SelectTower(std::int64_t slot) override {
        calls.push_back("select " + std::to_string(slot));
    }
    void PreviewEnable(std::shared_ptr<pkg::tower::Tower> tower) override {
        calls.push_back("enable " + tower->ID + " " + std::to_string(tower->Belt));
        enabled = tower;
    }
    void PreviewDisable() override { calls.push_back("disable"); }
    bool PreviewSetPositions(float yaw, gd::Vector3 aim, gd::Vector3 normal) override {
        calls.push_back("positions " + std::to_string(yaw) + " " + Text(aim) + " " + Text(normal));
        return frame.accepted;
    }
    void PreviewTryPlace() override { calls.push_back("place"); }
    void LogErr(std::string_view operation, const gd::Error& error) override {
        calls.push_back("err " + std::string(operation) + ": " + error.message());
    }
    void LogError(std::string_view message, std::string_view name) override {
        calls.push_back("error " + std::string(message) + ": " + std::string(name));
    }

    static std::string Text(gd::Vector3 value) {
        char text[64];
        std::snprintf(text, sizeof text, "(%g,%g,%g)", value.X, value.Y, value.Z);
        return text;
    }

    std::shared_ptr<pkg::tower::Tower> enabled;
};

// The player's order within one physics frame: its slot check, then the machine.
void Step(StateMachine& machine, ScriptedPlayer& player, Frame frame) {
    player.frame = std::move(frame);
    CheckInputBuild(machine, player);
    machine.PhysicsProcess(1.0F / 60);
}

std::string Current(const StateMachine& machine) {
    return machine.Current() == nullptr ? "none" : std::string(machine.Current()->Name());
}

std::int64_t Selected(const StateMachine& machine) {
    return static_cast<const StateBuild*>(machine.Find("build"))->CurrentTower();
}

const std::set<Action> kNone;

TEST(InputStates, TheMachineStartsInShootAndAStepWithoutAStateDoesNothing) {
    StateMachine idle;
    idle.PhysicsProcess(1.0F / 60); // never initialised: no state, nothing to run
    EXPECT_EQ(idle.Current(), nullptr);
    ScriptedPlayer player;
    idle.ChangeState("build");
    EXPECT_EQ(idle.Current(), nullptr) << "nothing filed before Init";

    StateMachine machine;
    machine.Init(player);
    EXPECT_EQ(Current(machine), "shoot");
    EXPECT_TRUE(machine.IsActiveState("shoot"));
    EXPECT_FALSE(machine.IsActiveState("build"));
    EXPECT_TRUE(player.calls.empty());
}

// Each row starts from a state reached by its set-up keys, plays one frame and checks where the
// machine ends and what it asked of the player in that frame.
TEST(InputStates, TransitionsByScriptedKeys) {
    struct Row {
        const char* name;
        bool online;
        std::set<std::int64_t> stored;
        std::vector<Frame> setup;
        Frame frame;
        std::string state;
        std::int64_t slot;
        std::vector<std::string> calls;
    };
    const Frame slot2{{SlotAction(2)}, {}, false};
    const Row rows[] = {
        {"nothing pressed", false, {}, {}, Frame{}, "shoot", 0, {}},
        {"a slot key in shoot selects it in the same frame",
         false,
         {},
         {},
         Frame{{SlotAction(3)}, {}, false},
         "build",
         3,
         {"select 3", "enable teapot 3"}},
        {"aim and a slot key together end in shoot",
         false,
         {},
         {},
         Frame{{Action::Aim, SlotAction(2)}, {}, false},
         "shoot",
         0,
         {"disable"}},
        {"the selected slot's key again leaves, online clearing the belt",
         true,
         {2},
         {slot2},
         slot2,
         "shoot",
         0,
         {"disable", "select 0"}},
        {"the selected slot's key again leaves, offline keeping the belt",
         false,
         {},
         {slot2},
         slot2,
         "shoot",
         0,
         {"disable"}},
        {"another slot's key selects it",
         true,
         {2, 5},
         {slot2},
         Frame{{SlotAction(5)}, {}, false},
         "build",
         5,
         {"select 5", "enable stored5 5"}},
        {"aim leaves build",
         false,
         {},
         {slot2},
         Frame{{Action::Aim}, {}, true},
         "shoot",
         0,
         {"disable"}},
        {"no ray hit keeps the preview where it was",
         false,
         {},
         {slot2},
         Frame{{}, {}, false},
         "build",
         2,
         {}},
        {"the preview refusing the positions leaves build",
         false,
         {},
         {slot2},
         Frame{{}, {}, true, {1, 0, 2}, false},
         "shoot",
         0,
         {"positions 0.500000 (0,0,-30) (0,1,0)", "disable"}},
        {"shoot just pressed on an accepted spot places",
         false,
         {},
         {slot2},
         Frame{{Action::Shoot}, {}, true},
         "build",
         2,
         {"positions 0.500000 (0,0,-30) (0,1,0)", "place"}},
        {"online, a slot without a ready tower is reported and nothing is selected",
         true,
         {},
         {},
         Frame{{SlotAction(4)}, {}, false},
         "build",
         0,
         {"err TowerGetBeltSlot: tower not found"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedPlayer player;
        player.online = row.online;
        player.stored = row.stored;
        StateMachine machine;
        machine.Init(player);
        for (const Frame& setup : row.setup) {
            Step(machine, player, setup);
        }
        player.calls.clear();
        Step(machine, player, row.frame);
        EXPECT_EQ(Current(machine), row.state);
        EXPECT_EQ(Selected(machine), row.slot);
        EXPECT_EQ(player.calls, row.calls);
    }
}

TEST(InputStates, TheOfflineTestTowerForEverySlot) {
    for (int slot = 1; slot <= 6; ++slot) {
        ScriptedPlayer player;
        StateMachine machine;
        machine.Init(player);
        Step(machine, player, Frame{{SlotAction(slot)}, {}, false});
        ASSERT_NE(player.enabled, nullptr);
        const pkg::tower::Tower& tower = *player.enabled;
        EXPECT_EQ(tower.ID, "teapot");
        EXPECT_EQ(tower.Belt, slot);
        ASSERT_TRUE(tower.SlotHead && tower.SlotHolder && tower.SlotBase);
        EXPECT_EQ(tower.SlotHead->ID, "teapot1");
        EXPECT_EQ(tower.SlotHead->Model, "heads/head1");
        EXPECT_EQ(tower.SlotHolder->ID, "teapot2");
        EXPECT_EQ(tower.SlotHolder->Model, "holders/holder1");
        EXPECT_EQ(tower.SlotBase->ID, "teapot3");
        EXPECT_EQ(tower.SlotBase->Model, "bases/base1");
        EXPECT_EQ(tower.Name, "");
    }
}

TEST(InputStates, ShootFiresOnlyWhenCapturedHeldAndCooledDown) {
    struct Row {
        const char* name;
        bool captured;
        bool held;
        double cooldown;
        bool colliding;
        gd::Vector3 point;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"mouse not captured", false, true, 0, true, {1, 2, 3}, {}},
        {"key not held", true, false, 0, true, {1, 2, 3}, {}},
        {"cooldown running", true, true, 0.01, true, {1, 2, 3}, {}},
        {"ray hit", true, true, 0, true, {1, 2, 3}, {"model (1,2,3)", "rpc (1,2,3)"}},
        {"sky: the aim marker",
         true,
         true,
         0,
         false,
         {1, 2, 3},
         {"model (0,0,-30)", "rpc (0,0,-30)"}},
        {"a hit at the origin counts as none",
         true,
         true,
         0,
         true,
         {0, 0, 0},
         {"model (0,0,-30)", "rpc (0,0,-30)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedPlayer player;
        player.captured = row.captured;
        player.cooldown = row.cooldown;
        StateMachine machine;
        machine.Init(player);
        Frame frame;
        frame.colliding = row.colliding;
        frame.point = row.point;
        if (row.held) {
            frame.held = {Action::Shoot};
        }
        Step(machine, player, frame);
        EXPECT_EQ(player.calls, row.calls);
        EXPECT_EQ(player.cooldown, row.calls.empty() ? row.cooldown : player.wait)
            << "a shot restarts the cooldown";
        EXPECT_EQ(Current(machine), "shoot");
    }
}

TEST(InputStates, AFailedShootSendIsWrittenToStandardErrorAndTheShotStillShows) {
    ScriptedPlayer player;
    player.sendFails = true;
    StateMachine machine;
    machine.Init(player);
    testing::internal::CaptureStderr();
    Step(machine, player, Frame{{}, {Action::Shoot}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "RPC Shoot engine error 27\n");
    EXPECT_EQ(player.calls, (std::vector<std::string>{"model (1,0,2)", "rpc (1,0,2)"}));
    EXPECT_EQ(player.cooldown, player.wait);
}

// A state asking for a name nobody filed is reported; the machine keeps its state, which does not
// exit.
class Wanderer final : public State {
public:
    void Init(StateParent&) override {}
    void Enter() override { ++entered; }
    void Exit() override { ++exited; }
    void Update(float) override {}
    std::optional<std::string> PhysicsUpdate(float) override { return std::string("fly"); }
    std::string_view Name() const override { return "shoot"; }
    int entered = 0;
    int exited = 0;
};

TEST(InputStates, ARequestForAnUnfiledStateIsLoggedAndIgnored) {
    ScriptedPlayer player;
    StateMachine machine;
    machine.Init(player);
    auto owned = std::make_unique<Wanderer>();
    Wanderer* wanderer = owned.get();
    machine.AddState(std::move(owned)); // replaces the shoot state, and stays current
    ASSERT_EQ(machine.Current(), wanderer);
    machine.PhysicsProcess(1.0F / 60);
    machine.SetActiveState("run");
    EXPECT_EQ(machine.Current(), wanderer);
    EXPECT_EQ(wanderer->exited, 0);
    EXPECT_EQ(wanderer->entered, 0);
    EXPECT_EQ(player.calls, (std::vector<std::string>{"error state not filed: fly",
                                                      "error state not filed: run"}));
}

TEST(InputStates, SetActiveStateEntersWithoutExitingTheOldState) {
    ScriptedPlayer player;
    StateMachine machine;
    machine.Init(player);
    Step(machine, player, Frame{{SlotAction(1)}, {}, false});
    player.calls.clear();
    machine.SetActiveState("shoot");
    EXPECT_TRUE(player.calls.empty()) << "the build state's Exit did not run";
    EXPECT_EQ(Selected(machine), 1);
}

} // namespace
