// The placed tower over the game's tower scene: its set-up and collision box, the RPCs it
// registers, attacks, health, upgrades and requests, driven through the engine's RPC delivery.
#include "classdb/BoxShape3D/BoxShape3D.h"
#include "classdb/Label/Label.h"
#include "classdb/ShaderMaterial/ShaderMaterial.h"
#include "fixture.h"
#include "variant/owned.h"

#include <limits>
#include <vector>

namespace towers_test {
namespace {

// An engine value the library made, kept for one call and destroyed after it.
class Engine {
public:
    // The Engine owns the variant, and get() lends a pointer into it. Keep it in a named local
    // until the delivery is over.
    explicit Engine(gd::OwnedVariant raw) : value_(std::move(raw)) {}
    const fakeengine::Variant* get() const {
        return reinterpret_cast<const fakeengine::Variant*>(&value_.raw());
    }

private:
    gd::OwnedVariant value_;
};

// The bytes are those of the text alone, with no closing zero, as a JSON decoder would trip over
// one.
Engine BytesOf(std::string_view text) {
    return Engine(gd::convert::Traits<std::vector<std::uint8_t>>::Put(
        std::vector<std::uint8_t>(text.begin(), text.end())));
}

class PlacedTower : public TowerWorld {
protected:
    // The game's tower scene, given its record before it enters the tree, as the spawner does.
    GoTower& Place(const Parts& parts = {}, gd::Vector3 at = {3, 0, 4}) {
        const gd::PackedScene scene =
            gd::classdb::Resource::Load<gd::PackedScene>("res://scenes/towers/tower.tscn");
        const gd::Node root =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        // tower_node follows the latest tower placed, and Text, Deliver and Attack all work on it.
        tower_node = static_cast<Object*>(root.engine_pointer());
        GoTower& tower = ValueOf<GoTower>(tower_node);
        tower.Init(MakeTower(parts), gd::Transform3D{gd::Basis::Identity, at}, "P1");
        gd::Node(session->root())
            .add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        return tower;
    }
    // Place returns before the model is built; this one steps frames until it stands. Tests of the
    // time before that call Place directly.
    GoTower& Standing(const Parts& parts = {}) {
        GoTower& tower = Place(parts);
        EXPECT_GT(StepUntil([&] { return tower.Standing(); }), 0);
        return tower;
    }
    std::string Text(std::u32string_view unique) {
        Object* ui = Child(tower_node, U"Info/TowerInfo/SubViewport/UI");
        return gd::String::Take(gd::Label(Child(ui, unique)).get_text());
    }
    // Peer 1 is the server in Godot's multiplayer, so deliveries come from the authority unless a
    // test says otherwise.
    void Deliver(std::string_view method, std::initializer_list<const fakeengine::Variant*> args,
                 std::int32_t from = 1) {
        session->deliver_rpc(tower_node, method, args, from);
        Settle();
    }
    void Attack(std::string_view json) {
        const Engine bytes = BytesOf(json);
        Deliver("attack", {bytes.get()});
    }
    // Projectiles the tower's pool has made: each shot in one frame needs one of its own.
    std::size_t Shots(GoTower& tower) { return tower.ProjectilePool->Size(); }

    Object* tower_node = nullptr;
};

// The box is 2 high and centred at 1, so it rests on the ground. The info panel sits at its top,
// 2, and the shield at its middle, 1.
TEST_F(PlacedTower, TheCollisionBoxFitsTheModel) {
    GoTower& tower = Standing();
    auto [box, matched] = gd::Object::As<gd::BoxShape3D>(tower.Collision.get_shape());
    ASSERT_TRUE(matched);
    ExpectNear(box.get_size(), {1.1F, 2.0F, 1.1F});
    EXPECT_NEAR(tower.Collision.get_position().Y, 1.0F, 1e-5);
    ExpectNear(tower.Info->Super().get_position(), {0, 2, 0});
    ExpectNear(tower.VFX.Shield->Super().get_position(), {0, 1, 0});
    ExpectNear(gd::Node3D(tower_node).get_global_position(), {3, 0, 4});
    EXPECT_FALSE(tower.VFX.Shield->Super().is_visible()) << "not a shield head: left alone";
    // Once the tower stands it has nothing left to wait for, and its physics processing is off.
    EXPECT_FALSE(gd::Node(tower_node).is_physics_processing());
    EXPECT_EQ(Text(U"%LabelName"), "Spike");
    EXPECT_EQ(Text(U"%SellPrice"), "40");
    EXPECT_EQ(Text(U"%UpgradePrice"), "100");
}

TEST_F(PlacedTower, AShieldHeadSizesTheShield) {
    GoTower& tower = Standing({.range = 5, .shield = true});
    EXPECT_TRUE(tower.VFX.Shield->Super().is_visible());
    ExpectNear(tower.VFX.Shield->Collision.get_scale(), {5, 5, 5});
}

// The offline tower's head has no range; the largest numbers a record can carry come from the
// server as they are. Both stand, size the shield, show their figures in full, take hits and
// shoot, with finite transforms and no engine error.
TEST_F(PlacedTower, ZeroAndTheLargestFiguresStandAndShowAsTheyAre) {
    struct Case {
        const char* name;
        Parts parts;
        // The range as float32. 4294967295 has no exact form there and rounds up to 4294967296.
        // Taking one off changes nothing, as the floats just below are 256 apart, so the extend
        // distance is that same number. A range of 0 gives scale 0 and distance -1.
        float scale;
        double extend; // the shader's extend distance, size - 1 in float32
        std::string sell;
        // The whole panel text is compared, so a figure cut short, rounded or wrapped round would
        // show. The long damage is the largest float written out in full.
        std::string figures;
    };
    const Case cases[] = {
        {"no range",
         {.range = 0, .shield = true},
         0,
         -1,
         "40",
         "Damage: 12.50\nFireRate (shot/min): 2\nRange: 0\nHealth: 100\n"},
        {"largest",
         {.range = kLargest,
          .fire_rate = kLargest,
          .damage = std::numeric_limits<float>::max(),
          .shield = true,
          .energy = kLargest,
          .health = kLargest},
         4294967296.0F,
         4294967296.0,
         "4294967295",
         "Damage: 340282346638528859811704183484516925440.00\nFireRate (shot/min): 4294967295\n"
         "Range: 4294967295\nHealth: 4294967295\n"},
    };
    // Earlier towers stay in the tree, so the next one is put 20 further along X, at 3 and then at
    // 23.
    float along = 3;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The log's length is taken before the tower is placed, so that the check at the end
        // covers its set-up as well as its fight.
        const std::size_t logged = session->log().size();
        GoTower& tower = Place(entry.parts, {along, 0, 4});
        ASSERT_GT(StepUntil([&] { return tower.Standing(); }), 0);
        GoShield& shield = *tower.VFX.Shield;
        EXPECT_TRUE(shield.Super().is_visible());
        // The comparison is exact on purpose: 0 and 4294967296 are both exact in float32, so any
        // difference is a real one.
        EXPECT_EQ(shield.Collision.get_scale(),
                  (gd::Vector3{entry.scale, entry.scale, entry.scale}));
        auto [material, matched] = gd::Object::As<gd::ShaderMaterial>(shield.OwnMaterial());
        ASSERT_TRUE(matched);
        // The owner is kept in a local because the decoding below reads through a borrowed Raw.
        const gd::OwnedVariant extend =
            gd::convert::PutAny(material.get_shader_parameter("extend_distance"));
        const auto distance = gd::convert::Traits<double>::Take(extend.raw());
        ASSERT_TRUE(distance);
        EXPECT_EQ(distance.value(), entry.extend);
        EXPECT_EQ(Text(U"%SellPrice"), entry.sell);
        EXPECT_EQ(Text(U"%LabelStats"), entry.figures);

        const gd::Vector3 centre = shield.Super().get_global_position();
        // The hit lies one unit along X from the shield's centre, so its stored X must be 1
        // wherever the tower stands. The size scales the collision and not the shield's own space,
        // so a scale of 0 does not spoil it.
        shield.Hit({centre.X + 1, centre.Y, centre.Z});
        Attack(
            R"({"targets":[{"died":false,"coordinates":{"x":1,"y":1,"z":9},"damage-dealt":3}]})");
        EXPECT_EQ(Shots(tower), 1u);
        // Five frames are far fewer than the sixty of a full fade, so the mark is still in its
        // entry when it is read.
        session->frames(5);
        EXPECT_EQ(shield.Points().Entries()[0].X, 1.0F) << "the hit, in the shield's space";
        EXPECT_TRUE(Finite(gd::Node3D(tower_node).get_global_transform()));
        EXPECT_TRUE(Finite(shield.Super().get_global_transform()));
        EXPECT_EQ(session->log().size(), logged) << "no engine error";
        along += 20;
    }
}

TEST_F(PlacedTower, SixRPCsWithTheirPresets) {
    Standing();
    struct Case {
        std::string_view name;
        // Godot's own numbers: mode 1 lets any peer call, mode 2 the authority alone. Sell and
        // upgrade are requests from players, while the other four carry the server's decisions.
        // Transfer mode 2, checked below, is reliable delivery.
        std::int64_t mode;
    };
    for (const Case entry : {Case{"sell", 1}, Case{"upgrade", 1}, Case{"upgraded", 2},
                             Case{"attack", 2}, Case{"health", 2}, Case{"remove", 2}}) {
        SCOPED_TRACE(std::string(entry.name));
        const auto config = engine().network->rpc_config(tower_node, entry.name);
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(config->mode, entry.mode);
        EXPECT_EQ(config->transfer_mode, 2);
        // The caller does not run the method itself: a sent request has no effect on the sending
        // side until the server answers.
        EXPECT_FALSE(config->call_local);
        EXPECT_EQ(config->channel, 2);
    }
}

TEST_F(PlacedTower, AttacksShootCountAndRefuseWhatDoesNotDecode) {
    GoTower& tower = Standing();
    // An attack without targets shoots nothing and counts nothing, even when it says it fired.
    Attack(R"({"fired":true,"targets":[]})");
    EXPECT_EQ(tower.Info->GetStats(), "Killed: 0\nDamage Dealt: 0");
    EXPECT_EQ(Shots(tower), 0u);

    // Two hits of 10.4 make 20.8, shown as 21. Rounding each hit first would give 20, so the sum
    // is kept unrounded. One target died, hence one kill.
    Attack(R"({"targets":[{"died":false,"coordinates":{"x":10,"y":1,"z":4},"damage-dealt":10.4},)"
           R"({"died":true,"coordinates":{"x":3,"y":1,"z":-6},"damage-dealt":10.4}]})");
    EXPECT_EQ(Shots(tower), 2u);
    EXPECT_EQ(tower.Info->GetStats(), "Killed: 1\nDamage Dealt: 21");
    EXPECT_EQ(Text(U"%LabelKills"), "Killed: 1\nDamage Dealt: 21");

    // Four ways to fail: no JSON at all, a number where the list belongs, text where a bool
    // belongs, and an empty message. Each must be logged and leave the totals alone.
    for (const std::string_view bad :
         {std::string_view("not json"), std::string_view(R"({"targets":5})"),
          std::string_view(R"({"targets":[{"died":"yes"}]})"), std::string_view("")}) {
        const std::string logged = LoggedBy([&] { Attack(bad); });
        EXPECT_NE(logged.find("json.Unmarshal"), std::string::npos) << bad << logged;
    }
    // A null list does decode, as no targets, so it changes nothing either. The totals are checked
    // after it to cover the refused messages too.
    Attack(R"({"targets":null})");
    EXPECT_EQ(tower.Info->GetStats(), "Killed: 1\nDamage Dealt: 21") << "nothing applied";
    // The running sum goes from 20.8 to 31.2, shown as 31.
    Attack(R"({"targets":[{"died":false,"coordinates":{"x":1,"y":1,"z":1},"damage-dealt":10.4}]})");
    EXPECT_EQ(tower.Info->GetStats(), "Killed: 1\nDamage Dealt: 31");
}

TEST_F(PlacedTower, AnAttackBeforeTheModelStandsFiresNothingButCounts) {
    // Place does not wait for the model, so the attack arrives while there is nothing to shoot
    // from. The counts come from the message alone and go up all the same.
    GoTower& tower = Place();
    Attack(R"({"targets":[{"died":true,"coordinates":{"x":1,"y":1,"z":1},"damage-dealt":2}]})");
    EXPECT_EQ(Shots(tower), 0u);
    EXPECT_EQ(tower.Info->GetStats(), "Killed: 1\nDamage Dealt: 2");
    // A tower without a head has no muzzle either.
    GoTower& headless = Standing({.head = ""});
    Attack(R"({"targets":[{"coordinates":{"x":1,"y":1,"z":1},"damage-dealt":2}]})");
    EXPECT_EQ(Shots(headless), 0u);
}

TEST_F(PlacedTower, HealthZeroRemovesAndAHalfOnlyUpdatesTheBar) {
    GoTower& tower = Standing();
    const Engine half = Engine(gd::convert::Traits<double>::Put(0.5));
    const Engine total = Engine(gd::convert::Traits<double>::Put(100));
    // Half a point is still above zero. If it were cut to a whole number the tower would be
    // removed here.
    Deliver("health", {half.get(), total.get()});
    EXPECT_TRUE(tower.TowerBuilder->Super().is_visible());
    EXPECT_FALSE(tower.Collision.is_disabled());
    // NaN and a negative health, each over a total of zero, would give a bar share that is not
    // finite. Neither equals zero, so the tower must stay.
    for (const double bad : {std::nan(""), -5.0}) {
        const Engine odd = Engine(gd::convert::Traits<double>::Put(bad));
        const Engine zero_total = Engine(gd::convert::Traits<double>::Put(0));
        Deliver("health", {odd.get(), zero_total.get()});
    }
    EXPECT_TRUE(tower.TowerBuilder->Super().is_visible());
    const Engine zero = Engine(gd::convert::Traits<double>::Put(0));
    Deliver("health", {zero.get(), total.get()});
    // Removal hides the parts and takes the tower out of collision but does not free the node,
    // which is why its members can still be read here.
    EXPECT_FALSE(tower.TowerBuilder->Super().is_visible());
    EXPECT_FALSE(tower.VFX.is_visible());
    EXPECT_FALSE(tower.Info->Super().is_visible());
    EXPECT_TRUE(tower.Collision.is_disabled());
    // With no collision layer left, physics queries by layer no longer find the body, on top of
    // its shape being disabled.
    EXPECT_EQ(gd::StaticBody3D(tower_node).get_collision_layer(), 0u);
}

TEST_F(PlacedTower, TwoUpgradesRaiseTheDamageAndPlayTheEffect) {
    GoTower& tower = Standing();
    EXPECT_EQ(Text(U"%LabelStats"),
              "Damage: 12.50\nFireRate (shot/min): 2\nRange: 7\nHealth: 100\n");
    Deliver("upgraded", {});
    Deliver("upgraded", {});
    EXPECT_EQ(tower.Upgrades(), 2);
    // Two upgrades add 1.25 to 12.50, which is five percent of the first damage each time.
    // Compounding would give 13.78. The line with the upgrade count appears only now; it was
    // missing from the text before.
    EXPECT_EQ(Text(U"%LabelStats"),
              "Damage: 13.75\nFireRate (shot/min): 2\nRange: 7\nHealth: 100\n\nUpgrades: 2/2\n");
    // One animation per upgrade: the second must play again rather than be swallowed by the first.
    // The player's id shows that it is the upgrade effect's own.
    ASSERT_EQ(session->animations().size(), 2u);
    EXPECT_EQ(session->animations()[1].name, "play");
    EXPECT_EQ(session->animations()[1].player,
              Child(tower_node, U"VFX/Upgrade/AnimationPlayer")->id);
}

TEST_F(PlacedTower, RequestsAreSentAndAFailedSendIsLogged) {
    GoTower& tower = Standing();
    tower.Sell();
    tower.Upgrade();
    Settle();
    std::vector<std::string> sent;
    for (const fakeengine::RpcCall& call : session->rpc_calls()) {
        sent.push_back(call.method);
    }
    // The order is checked along with the names, and nothing else may have been sent while the
    // tower was being set up.
    EXPECT_EQ(sent, (std::vector<std::string>{"sell", "upgrade"}));
    // A peer that is still connecting cannot send, so both requests fail. Each must leave its line
    // in the log and must not end the game.
    session->install_enet_peer(fakeengine::connection::connecting);
    const std::string logged = LoggedBy([&] {
        tower.Sell();
        tower.Upgrade();
        Settle();
    });
    EXPECT_NE(logged.find("RPC Sell"), std::string::npos) << logged;
    EXPECT_NE(logged.find("RPC upgrade"), std::string::npos) << logged;
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(PlacedTower, AnAttackFromAnotherPeerIsRefusedByTheEngine) {
    GoTower& tower = Standing();
    const Engine bytes = BytesOf(
        R"({"targets":[{"died":true,"coordinates":{"x":1,"y":1,"z":1},"damage-dealt":2}]})");
    // Peer 7 is not the authority, and "attack" is registered for the authority alone, so the call
    // does not reach the tower and the counts stay at zero.
    session->deliver_rpc(tower_node, "attack", {bytes.get()}, 7);
    Settle();
    EXPECT_EQ(tower.Info->GetStats(), "Killed: 0\nDamage Dealt: 0");
    // The refusal was expected, so it is cleared before it can count against the test.
    session->clear_failures(); // the engine's refusal line
}

TEST_F(PlacedTower, AZeroPlacementIsLoggedAndABoxlessCollisionOnce) {
    const std::string logged = LoggedBy([&] {
        GoTower& tower = Place({}, {0, 0, 0});
        session->frame();
        // The shape is taken away after one frame, before the tower stands. The ten frames after
        // it show that the complaint comes once rather than every frame, and that the tower does
        // not go on to stand.
        tower.Collision.set_shape(gd::Shape3D{});
        session->frames(10);
        EXPECT_FALSE(tower.Standing());
    });
    EXPECT_EQ(Count(logged, "initTrans is zero"), 1u) << logged;
    EXPECT_EQ(Count(logged, "Collision is not BoxShape3D.Instance"), 1u) << logged;
}

} // namespace
} // namespace towers_test
