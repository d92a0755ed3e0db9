// The local player's scene in the stand-in: the offline start in a level, the online start with
// and without a usable id, the states driven by scripted keys, the tower keys and the part scenes
// the tower table announces.
#include "classdb/CollisionShape3D/CollisionShape3D.h"
#include "classdb/Input/Input.h"
#include "core/timeline.h"
#include "pkg/scenes/towers/engine.h"
#include "players/scene/game.h"

#include <cstdio>
#include <fstream>

namespace players_test {
namespace {

using MouseMode = gd::enums::Input::MouseMode;
using pkg::scenes::players::player::GoPlayerCamera;
using pkg::scenes::towers::tower::GoTower;

// Starts the player scene offline in a level, online with a chosen id, or from an altered copy of
// the scene, and checks the node tree, the recorded RPC calls, the signals and the log. The
// offline tests use the fixture's running player and press keys with Play; since recorded calls
// pile up, tests that check them note the count first and look only past it. The online tests go
// through Spawn, which switches to online mode, sets id and peer on the new player and keeps its
// log output in a member.
bool Current(fakeengine::testing::Session& session, Object* camera) {
    fakeengine::Variant current = session.call(camera, "is_current");
    return current.as<bool>();
}

TEST_F(OfflinePlayer, StartsAsTeapotWithTheDefaultCharacterTheMouseCapturedAndTheCameraCurrent) {
    EXPECT_EQ(NameOf(player), "teapot");
    EXPECT_EQ(game->ID, "teapot");
    // Compares the whole group, so a second player node in it would fail as well as a missing one.
    EXPECT_EQ(engine().scene->group_members("player"), std::vector<Object*>{player});
    ASSERT_NE(game->Pawn, nullptr);
    ASSERT_NE(game->Pawn->Model, nullptr);
    EXPECT_EQ(game->Pawn->Model->Character(), "tamsel/player_tamsel.tscn");
    EXPECT_NE(game->Pawn->Model->AnimTree(), nullptr) << "the character scene loaded";
    EXPECT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_CAPTURED);
    EXPECT_TRUE(Current(*session, Child(player, U"Camera/Pivot/SpringArm3D/Camera3D")));
    EXPECT_TRUE(game->States().IsActiveState("shoot"));
    EXPECT_EQ(ErrorLines(logged), std::vector<std::string>{});
    EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
    // The engine's own entries are kept apart from the captured output checked above, so both have
    // to be free of errors.
    for (const fakeengine::LogEntry& entry : session->log()) {
        EXPECT_NE(entry.kind, "error") << entry.description;
    }
    // Offline the server's peer is the only other one: nothing is configured for anyone else.
    EXPECT_EQ(engine().network->authority(Child(player, U"Pawn")), 1);
}

// The arm starts inside the pawn's own body. If its cast hit that body, it would report a length
// near zero and pull the camera into the pawn; 4 means nothing stopped it.
TEST_F(OfflinePlayer, TheSpringArmReachesFullLengthPastThePawnItStartsIn) {
    fakeengine::Variant length =
        session->call(Child(player, U"Camera/Pivot/SpringArm3D"), "get_hit_length");
    EXPECT_NEAR(length.as<double>(), 4, 1e-6);
}

TEST_F(OfflinePlayer, HoldingShootFiresOncePerCooldownFromTheFirstFrame) {
    const std::size_t before = session->rpc_calls().size();
    // The timeline's first step takes effect in the next frame, so a shot fired on key-down
    // carries the current frame number plus one.
    const std::int64_t down = engine().frame + 1;
    Play(fakeengine::Timeline().action(U"shoot", true).after(60).action(U"shoot", false), 60);
    const std::vector<fakeengine::RpcCall> shots = Calls("shoot", before);
    // The first shot comes at once, and three cooldowns fit into the 60 frames but not a fourth.
    // With even spacing that puts a cooldown at 15 frames or more and below 20.
    ASSERT_EQ(shots.size(), 4u);
    EXPECT_EQ(shots[0].frame, down) << "the first shot on key-down";
    for (const fakeengine::RpcCall& shot : shots) {
        EXPECT_EQ(shot.path, "/root/Level1/teapot");
        EXPECT_EQ(shot.arguments.size(), 1u);
        EXPECT_EQ(shot.result, 0) << "offline the default peer takes it";
    }
}

TEST_F(OfflinePlayer, ASlotKeyEnablesTheTestTowerAndTheSameKeyLeaves) {
    Play(fakeengine::Timeline()
             .action(U"tower_place_3", true)
             .after(1)
             .action(U"tower_place_3", false),
         2);
    EXPECT_TRUE(game->States().IsActiveState("build"));
    ASSERT_NE(game->Pawn->TowerPlace, nullptr);
    EXPECT_TRUE(game->Pawn->TowerPlace->Enabled());
    // The key was let go in between, so this counts as a new press. The same slot pressed again
    // while its tower is being placed must lead back to shooting.
    Play(fakeengine::Timeline()
             .action(U"tower_place_3", true)
             .after(1)
             .action(U"tower_place_3", false),
         2);
    EXPECT_TRUE(game->States().IsActiveState("shoot"));
    EXPECT_FALSE(game->Pawn->TowerPlace->Enabled());
}

TEST_F(OfflinePlayer, SellAndUpgradeInOneFrameSendSellFirstOnlyForATower) {
    // A tower straight ahead of the camera, across the aim ray.
    Object* tower = Instance<GoTower>(
        "res://scenes/towers/tower.tscn",
        [](GoTower& value) {
            value.Init(nullptr, gd::Transform3D{gd::Basis::Identity, {0, 1.6F, 2}}, "");
        },
        level);
    // The tower's own shield sphere stands across the ray in front of it: the ray passes it.
    session->frames(3);
    // Both checks are fatal because the rest rests on them: with the ray on anything but the
    // tower, the key presses would say nothing about the order of the calls.
    ASSERT_TRUE(game->Camera->GetRayIsColliding());
    ASSERT_EQ(game->Camera->GetRayCollider().engine_pointer(), tower);
    const std::size_t before = session->rpc_calls().size();
    Play(fakeengine::Timeline()
             .action(U"tower_sell", true)
             .action(U"tower_upgrade", true)
             .after(1)
             .action(U"tower_sell", false)
             .action(U"tower_upgrade", false),
         2);
    // Method and path are joined in the order the calls were recorded, so one comparison covers
    // the sequence, the target and the absence of other calls.
    std::vector<std::string> methods;
    for (std::size_t index = before; index < session->rpc_calls().size(); ++index) {
        const fakeengine::RpcCall& call = session->rpc_calls()[index];
        methods.push_back(call.method + " " + call.path);
    }
    // The name is read from the node, since the tower gets it only when it is added to the level.
    const std::string path = "/root/Level1/" + NameOf(tower);
    EXPECT_EQ(methods, (std::vector<std::string>{"sell " + path, "upgrade " + path}));

    // The ground under the ray is no tower: nothing is sent.
    gd::Node(tower).queue_free();
    // queue_free removes the node only at the end of a frame, and the ray needs a physics step to
    // find what lies behind it.
    session->frames(3);
    const std::size_t after = session->rpc_calls().size();
    Play(fakeengine::Timeline().action(U"tower_sell", true).after(1).action(U"tower_sell", false),
         2);
    EXPECT_EQ(session->rpc_calls().size(), after);
}

TEST_F(OfflinePlayer, TheTowerTableAnnouncesOnlyUsablePartModels) {
    std::vector<std::string> announced;
    game->SignalResourceToLoad.Call([&](std::string path) { announced.push_back(path); });
    auto tower = [](std::string id, std::string head, std::string holder, std::string base) {
        auto record = std::make_shared<pkg::tower::Tower>();
        record->ID = std::move(id);
        record->SlotHead = std::make_shared<pkg::items::ItemHead>();
        record->SlotHead->Model = std::move(head);
        record->SlotHolder = std::make_shared<pkg::items::ItemHolder>();
        record->SlotHolder->Model = std::move(holder);
        // An empty base leaves the whole slot null, while an empty head or holder gives a slot
        // with an empty model. The table below thus covers both ways for a part to be absent.
        if (!base.empty()) {
            record->SlotBase = std::make_shared<pkg::items::ItemBase>();
            record->SlotBase->Model = std::move(base);
        }
        return record;
    };
    pkg::tower::TowersData table;
    // A has no head model, so only its holder and base are announced. B's head would lead out of
    // the parts folder and is dropped with a warning, but its holder still goes through. C is a
    // null record and is passed over.
    table["A"] = tower("A", "", "holders/holder1", "bases/base1");
    table["B"] = tower("B", "../x", "holders/holder2", "");
    table["C"] = nullptr;
    const std::string out = LoggedBy([&] { game->TowersUpdated(table); });
    EXPECT_EQ(announced, (std::vector<std::string>{
                             "res://assets/models/towers/parts/holders/holder1.tscn",
                             "res://assets/models/towers/parts/bases/base1.tscn",
                             "res://assets/models/towers/parts/holders/holder2.tscn",
                         }));
    // Exactly one warning: the empty model in A, the absent base in B and the null record C are
    // ordinary cases and stay silent.
    EXPECT_EQ(Count(out, "WARN"), 1u) << out;
    EXPECT_NE(out.find("\"tower\": \"B\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"model\": \"../x\""), std::string::npos) << out;
}

// The tower store's table arriving from the server reaches the player through the store's signal:
// the part scenes are announced and the picture generator has the towers to render.
TEST_F(OfflinePlayer, TheStoresTableReachesThePlayer) {
    std::vector<std::string> announced;
    game->SignalResourceToLoad.Call([&](std::string path) { announced.push_back(path); });
    ASSERT_NE(game->Inventory, nullptr);
    ASSERT_NE(game->Inventory->Towers, nullptr);
    // The belt number 2 is what ties this tower to the second slot, whose key is pressed at the
    // end of the test.
    const std::string table =
        R"({"T1":{"id":"T1","belt":2,"errors":{"error":false},"slot-head":{"id":"h","model":"heads/head1"},)"
        R"("slot-holder":{"id":"o","model":"holders/holder1"},"slot-base":{"id":"b","model":"bases/base1"}}})";
    game->Inventory->Towers->FetchResp(std::vector<std::uint8_t>(table.begin(), table.end()));
    Settle();
    EXPECT_EQ(announced, (std::vector<std::string>{
                             "res://assets/models/towers/parts/heads/head1.tscn",
                             "res://assets/models/towers/parts/holders/holder1.tscn",
                             "res://assets/models/towers/parts/bases/base1.tscn",
                         }));
    ASSERT_NE(game->UI.PreviewTowers, nullptr);
    // The generator may already have taken the tower off its queue to render it, so either a
    // waiting or a current one counts.
    EXPECT_TRUE(game->UI.PreviewTowers->Queued() > 0 ||
                game->UI.PreviewTowers->Current() != nullptr);
    // The stored tower on slot 2 is the one its key builds, offline as well.
    Play(fakeengine::Timeline()
             .action(U"tower_place_2", true)
             .after(1)
             .action(U"tower_place_2", false),
         2);
    EXPECT_TRUE(game->States().IsActiveState("build"));
    EXPECT_TRUE(game->Pawn->TowerPlace->Enabled());
}

TEST_F(OfflinePlayer, WhileThePawnIsDeadThePlayerKeysDoNothing) {
    game->Pawn->Die();
    // Counted after the death, so only calls made while the pawn is dead are looked at.
    const std::size_t before = session->rpc_calls().size();
    Play(fakeengine::Timeline()
             .action(U"shoot", true)
             .action(U"tower_place_1", true)
             .after(5)
             .action(U"shoot", false)
             .action(U"tower_place_1", false),
         6);
    EXPECT_TRUE(Calls("shoot", before).empty());
    // A slot key that still worked would have switched to the build state, so staying in the
    // starting state shows that it was ignored.
    EXPECT_TRUE(game->States().IsActiveState("shoot"));
    EXPECT_FALSE(game->Pawn->TowerPlace->Enabled());
}

TEST_F(OfflinePlayer, GameOverPassesTheResultToTheGameOverScreen) {
    Object* screen = Child(player, U"UI/GameOver");
    ASSERT_NE(screen, nullptr);
    // Checked before the call, so that the screen being visible afterwards can only come from
    // GameOver.
    EXPECT_FALSE(gd::Control(screen).is_visible());
    auto prize = std::make_shared<pkg::items::Items>();
    game->GameOver(true, prize);
    Settle();
    EXPECT_TRUE(gd::Control(screen).is_visible());
}

// A scene whose cooldown timer is missing and whose camera rig is a plain, turned and moved
// Node3D: the timer is made and the rig converted, with the engine's warning and no engine error,
// keeping its place and turn, and the player still starts.
TEST_F(PlayerGame, AMissingTimerIsMadeAndAPlainCameraNodeIsConverted) {
    SceneText scene(ReadFile(project / "scenes/player/player.tscn"));
    // Renaming the timer leaves no node under the name the player looks for, and retyping the
    // camera leaves one of the wrong class. The transform differs from the default in both turn
    // and place, so losing either in the conversion would show.
    scene.Rename("FireCooldown", "Cooldown")
        .Retype("Camera", "Node3D")
        .Set("Camera", "transform = Transform3D(0, 0, -1, 0, 1, 0, 1, 0, 0, 2, 3, 4)");
    // The stream is a temporary that ends with this statement, which flushes and closes the file
    // before the next line loads the scene from it.
    std::ofstream(project / "scenes/player/variant.tscn") << scene.Text();
    Object* node = Instance<GoPlayer>("res://scenes/player/variant.tscn");
    ASSERT_NE(node, nullptr);
    std::vector<std::string> errors;
    for (const fakeengine::LogEntry& entry : session->log()) {
        if (entry.kind == "error") {
            errors.push_back(entry.function + ": " + entry.description);
        }
    }
    EXPECT_EQ(errors, std::vector<std::string>{});
    Object* camera = Child(node, U"Camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->instance_class->name, "GoPlayerCamera");
    // Read before the first physics frame, where the rig starts following the pawn.
    const gd::Transform3D carried = gd::Node3D(camera).get_transform();
    // The scene file lists the basis by rows, (0, 0, -1), (0, 1, 0), (1, 0, 0), and then the
    // origin. The axes are its columns: X reads 0, 0, 1 down the first and Z reads -1, 0, 0 down
    // the third.
    EXPECT_EQ(carried.Origin, (gd::Vector3{2, 3, 4}));
    EXPECT_EQ(carried.Basis.X, (gd::Vector3{0, 0, 1}));
    EXPECT_EQ(carried.Basis.Z, (gd::Vector3{-1, 0, 0}));
    session->frame();
    Object* timer = Child(node, U"FireCooldown");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->cls->name, "Timer");
    std::size_t warnings = 0;
    for (const fakeengine::LogEntry& entry : session->log()) {
        const std::string text = entry.description + " " + entry.message;
        // The text is matched in two pieces because the path between them depends on where the
        // node sits in the tree.
        if (entry.kind == "push_warning" &&
            text.find("tarnwick DeclarativeChildren[GoPlayer]: converting") != std::string::npos &&
            text.find("/Camera into GoPlayerCamera (previously Node3D)") != std::string::npos) {
            ++warnings;
        }
    }
    // The streamed message is evaluated only when the comparison fails, so the whole log is put
    // together just for a failing run.
    EXPECT_EQ(warnings, 1u) << [&] {
        std::string all;
        for (const fakeengine::LogEntry& entry : session->log()) {
            all += entry.kind + ": " + entry.description + " | " + entry.message + " in " +
                   entry.function + "\n";
        }
        return all;
    }();
    GoPlayer& value = ValueOf<GoPlayer>(node);
    // The player's field must point at the value behind the converted node, not at one left over
    // from the plain node it replaced.
    EXPECT_EQ(value.Camera, &ValueOf<GoPlayerCamera>(camera));
    EXPECT_TRUE(value.States().IsActiveState("shoot"));
    EXPECT_TRUE(value.Camera->SignalRotate.HasConnections());
}

// The player on its own, as the controller's spawner adds it online.
class OnlinePlayer : public PlayerGame {
protected:
    Object* Spawn(std::string id, std::int64_t peer) {
        // Comes before the scene is made, so that the player's start already runs in online mode.
        pkg::api::SetOnline();
        Object* node = nullptr;
        out = LoggedBy([&] {
            node = Instance<GoPlayer>(kPlayerScene, [&](GoPlayer& value) {
                value.ID = id;
                value.PeerID = peer;
            });
            // The frame runs inside the capture, so messages from the player's first step land in
            // the same output as those from its start.
            session->frame();
        });
        return node;
    }
    std::string out;
};

TEST_F(OnlinePlayer, AnIdTheServerCannotAddressQuitsBeforeAnythingIsWired) {
    // One empty id and one for each of the characters dot, slash and at sign, each inside an
    // otherwise plain id.
    for (const char* id : {"", "a.b", "x/y", "p@q"}) {
        SCOPED_TRACE(id);
        Object* node = Spawn(id, 100);
        ASSERT_NE(node, nullptr);
        GoPlayer& value = ValueOf<GoPlayer>(node);
        EXPECT_TRUE(session->quit_requested());
        EXPECT_EQ(session->exit_code(), 1);
        EXPECT_EQ(Count(out, "GoPlayer >"), 1u) << out;
        // A first character of zero means the empty string, which has a message of its own; the
        // other ids share the second one.
        EXPECT_NE(out.find(*id == 0 ? "no player id" : "player id not usable"), std::string::npos);
        EXPECT_FALSE(value.Pawn->SignalHealth.HasConnections());
        EXPECT_FALSE(value.Camera->SignalRotate.HasConnections());
        EXPECT_FALSE(engine().network->rpc_config(node, "shoot").has_value());
        EXPECT_TRUE(engine().scene->group_members("player").empty());
        // Ready ended before the states were made: a step does nothing, and fires nothing.
        EXPECT_EQ(value.States().Current(), nullptr);
        const std::size_t calls = session->rpc_calls().size();
        // The start ended too early to capture the mouse. Setting it by hand and pressing the key
        // gives the step the input of a real shot, so the missing call is not down to missing
        // input.
        gd::Input::singleton().set_mouse_mode(MouseMode::MOUSE_MODE_CAPTURED);
        session->play(fakeengine::Timeline().action(U"shoot", true));
        session->frame();
        // Called directly as well as through the frame above, so that the step itself is shown to
        // cope with the states not being there.
        value.PhysicsProcess(1.0 / 60);
        Settle();
        EXPECT_EQ(session->rpc_calls().size(), calls);
        // Clears up for the next id: the key goes up, the node is freed at the end of a frame, and
        // the quit flag is reset, since a flag left set would let the next round's quit check pass
        // without a quit.
        session->play(fakeengine::Timeline().action(U"shoot", false));
        session->frame();
        gd::Node(node).queue_free();
        session->frame();
        engine().quit_requested = false;
    }
}

TEST_F(OnlinePlayer, AValidIdConfiguresTheRPCsAuthoritiesAndVisibility) {
    Object* node = Spawn("PLAYERALICE", 100);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(session->quit_requested());
    EXPECT_EQ(ErrorLines(out), std::vector<std::string>{}) << out;
    EXPECT_EQ(NameOf(node), "PLAYERALICE");
    const std::optional<fakeengine::RpcConfig> shoot = engine().network->rpc_config(node, "shoot");
    // Fatal, because the lines below read the optional's contents, which must not be done when it
    // is empty.
    ASSERT_TRUE(shoot.has_value());
    EXPECT_EQ(shoot->mode, fakeengine::rpc_mode::any_peer);
    EXPECT_EQ(shoot->channel, 2);
    Object* pawn = Child(node, U"Pawn");
    // The full list is compared, so an RPC added to the pawn or taken from it has to be reflected
    // here.
    EXPECT_EQ(engine().network->rpc_names(pawn),
              (std::vector<std::string>{"die", "health", "respawn"}));
    // In authority mode a call is accepted only from the peer that owns the node. The pawn stays
    // with peer 1, the server, so other peers cannot set its health, while die and respawn may
    // come from any peer.
    EXPECT_EQ(engine().network->rpc_config(pawn, "health")->mode, fakeengine::rpc_mode::authority);
    EXPECT_EQ(engine().network->rpc_config(pawn, "die")->mode, fakeengine::rpc_mode::any_peer);
    EXPECT_EQ(engine().network->rpc_config(pawn, "respawn")->mode, fakeengine::rpc_mode::any_peer);
    Object* sync = Child(node, U"MPSyncPlayer");
    // Only the synchronizer goes to the player's own peer, the 100 passed to Spawn; the pawn and
    // the player node stay with peer 1.
    EXPECT_EQ(engine().network->authority(sync), 100);
    EXPECT_EQ(engine().network->authority(pawn), 1) << "the server's health still reaches it";
    EXPECT_EQ(engine().network->authority(node), 1);
    fakeengine::Variant server{};
    fakeengine::variant_set_integer(server, 1);
    // Asks for peer 1 in particular: the owner has to show its synchronizer to the server, or its
    // state would not be sent there.
    fakeengine::Variant visible = session->call(sync, "get_visibility_for", {&server});
    EXPECT_TRUE(visible.as<bool>());
    GoPlayer& value = ValueOf<GoPlayer>(node);
    EXPECT_TRUE(value.Pawn->SignalHealth.HasConnections());
    EXPECT_TRUE(value.Pawn->SignalPlace.HasConnections());
}

} // namespace
} // namespace players_test
