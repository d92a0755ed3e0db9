// The HUD over the game's own scene: its wiring checked on ready, the damage flash, the counters,
// the belt fed from tower tables good and hostile, slot selection, the ping and frame-rate
// readouts, and the start-wave key reaching the level.
#include "core/pictures.h"
#include "hud_fixture.h"
#include "pkg/api/api.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace hudtest {
namespace {

using pkg::ui::hud::GoHUD;

class Hud : public HudFixture {
protected:
    void TearDown() override {
        pkg::api::SetOffline();
        HudFixture::TearDown();
    }

    Object* Start() {
        hud = Instance("res://scenes/ui/hud.tscn", U"HUD");
        EXPECT_NE(hud, nullptr);
        return hud;
    }
    GoHUD& View() { return Game<GoHUD>(hud); }
    Object* Unique(std::u32string_view name) {
        return session->target(U"%" + std::u32string(name));
    }
    Object* SlotNode(int number, std::u32string_view inner) {
        Object* box = Unique(U"TowerSelect" + fakeengine::from_utf8(std::to_string(number)));
        if (box == nullptr || inner.empty()) {
            return box;
        }
        return engine().scene->resolve(box, U"%" + std::u32string(inner));
    }
    bool Visible(Object* node) { return Read(node, "CanvasItem", "is_visible") == "true"; }
    std::size_t Played(std::string_view name) const {
        std::size_t count = 0;
        for (const auto& played : session->animations()) {
            count += played.name == name ? 1 : 0;
        }
        return count;
    }
    void PutPicture(const std::string& id, std::uint64_t digest) {
        const std::vector<unsigned char> bytes = fakeengine::encode_png(digest, 4, 4);
        WriteWhole(user / "previews" / "towers" / (id + ".png"),
                   std::string(bytes.begin(), bytes.end()));
    }

    Object* hud = nullptr;
};

// One tower for the belt: ready unless `broken`, with a base of `energy` unless `baseless`.
std::shared_ptr<pkg::tower::Tower> MakeTower(std::string id, std::int64_t belt,
                                             std::uint32_t energy = 10, bool broken = false,
                                             bool baseless = false) {
    auto tower = std::make_shared<pkg::tower::Tower>();
    tower->ID = std::move(id);
    tower->Belt = belt;
    tower->Errors = std::make_shared<pkg::tower::TowerErrors>();
    tower->Errors->Error = broken;
    if (!baseless) {
        tower->SlotBase = std::make_shared<pkg::items::ItemBase>();
        tower->SlotBase->Energy = energy;
    }
    return tower;
}

TEST_F(Hud, ThePingShowsTheServersRoundTripOnlyWhileConnected) {
    Start();
    session->frame();
    EXPECT_EQ(TextOf(U"Ping"), "");
    // Online over a peer that is not ENet: empty.
    pkg::api::SetOnline();
    session->frame();
    EXPECT_EQ(TextOf(U"Ping"), "");
    session->install_enet_peer(fakeengine::connection::connected, 42);
    session->frame();
    EXPECT_EQ(TextOf(U"Ping"), "42 - ");
    session->frames(2);
    EXPECT_EQ(TextOf(U"Ping"), "42 - ");
    // A new connection in place of the old one from one frame to the next: its own server.
    session->install_enet_peer(fakeengine::connection::connected, 17);
    session->frame();
    EXPECT_EQ(TextOf(U"Ping"), "17 - ");
    session->install_enet_peer(fakeengine::connection::connecting, 42);
    session->frames(3);
    EXPECT_EQ(TextOf(U"Ping"), "");
    session->install_enet_peer(fakeengine::connection::disconnected, 42);
    session->frame();
    EXPECT_EQ(TextOf(U"Ping"), "");
    // The server's peer is asked for only while connected, so the engine logged nothing.
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
    pkg::api::SetOffline();
    session->install_enet_peer(fakeengine::connection::connected, 42);
    session->frame();
    EXPECT_EQ(TextOf(U"Ping"), "");
    EXPECT_FALSE(session->quit_requested());
}

// The view keeps what it found about the tree's multiplayer and its peer between frames; a
// multiplayer put in place of another, and the old one put back, are each followed on the next
// frame: no peer, then the server of their own peer.
TEST_F(Hud, ThePingFollowsTheTreesMultiplayerFromOneFrameToTheNext) {
    Start();
    pkg::api::SetOnline();
    session->install_enet_peer(fakeengine::connection::connected, 42);
    session->frame();
    ASSERT_EQ(TextOf(U"Ping"), "42 - ");
    Object* tree = engine().scene->tree();
    Variant first = CallEngine(session->root(), "Node", "get_multiplayer");
    ASSERT_NE(fakeengine::variant_object(first), nullptr);
    const auto replace = [&](const Variant& multiplayer) {
        Variant result = CallEngine(tree, "SceneTree", "set_multiplayer", {multiplayer});
        fakeengine::variant_destroy(result, "test");
    };
    Variant second{};
    fakeengine::variant_set_object(
        second, engine().construct(*engine().find_class("SceneMultiplayer"), "test"));
    replace(second);
    session->frame();
    EXPECT_EQ(TextOf(U"Ping"), "");
    session->install_enet_peer(fakeengine::connection::connected, 17);
    session->frame();
    EXPECT_EQ(TextOf(U"Ping"), "17 - ");
    replace(first);
    session->frame();
    EXPECT_EQ(TextOf(U"Ping"), "42 - ");
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
    EXPECT_FALSE(session->quit_requested());
    replace(first);
    fakeengine::variant_destroy(second, "test");
    fakeengine::variant_destroy(first, "test");
    pkg::api::SetOffline();
}

TEST_F(Hud, ReadyNumbersTheBeltJoinsItsGroupsAndLeavesTheSceneTexts) {
    Start();
    EXPECT_FALSE(session->quit_requested());
    for (int number = 1; number <= 6; ++number) {
        EXPECT_EQ(Read(SlotNode(number, U"TowerNum"), "Label", "get_text"), std::to_string(number));
        EXPECT_EQ(Read(SlotNode(number, U"TowerPrice"), "Label", "get_text"), "");
        ASSERT_NE(View().Slot(number), nullptr);
        EXPECT_EQ(View().Slot(number)->TowerID, "");
    }
    EXPECT_EQ(View().Slot(0), nullptr);
    EXPECT_EQ(View().Slot(7), nullptr);
    EXPECT_NE(session->tree_dump(hud).find("groups=go_hud,towers_updated,previews_towers"),
              std::string::npos)
        << session->tree_dump(hud);
}

// Each required node missing or of another class, in a copy of the shipped scene: the exact line
// on standard output, and a quit with the error code.
TEST_F(Hud, BrokenWiringIsLoggedAndQuitsWithTheErrorCode) {
    struct Case {
        const char* what;
        std::string (*edit)(const std::string& hud, const std::string& select);
        bool inSelect; // the edit applies to the belt slot's scene
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"EnemyCount missing",
         [](const std::string& s, const std::string&) { return WithoutNode(s, "EnemyCount"); },
         false,
         {"Player UI: enemyCount not ok"},
         {}},
        {"UpgradeCurrent a button",
         [](const std::string& s, const std::string&) {
             return Retyped(s, "UpgradeCurrent", "Button");
         },
         false,
         {"Player UI: UpgradeCurrent not ok"},
         {}},
        {"EnergyCurrent missing",
         [](const std::string& s, const std::string&) { return WithoutNode(s, "EnergyCurrent"); },
         false,
         {"Player UI: EnergyCurrent not ok"},
         {}},
        {"EnergyTotal a button",
         [](const std::string& s, const std::string&) {
             return Retyped(s, "EnergyTotal", "Button");
         },
         false,
         {"Player UI: EnergyTotal not ok"},
         {}},
        {"WaveCurrent missing",
         [](const std::string& s, const std::string&) { return WithoutNode(s, "WaveCurrent"); },
         false,
         {"Player UI: WaveCurrent not ok"},
         {}},
        {"WaveTotal missing",
         [](const std::string& s, const std::string&) { return WithoutNode(s, "WaveTotal"); },
         false,
         {"Player UI: WaveTotal not ok"},
         {}},
        {"HealthBar a label",
         [](const std::string& s, const std::string&) { return Retyped(s, "HealthBar", "Label"); },
         false,
         {"Player UI: HealthBar not ok"},
         {}},
        {"AnimationPlayerDamage missing",
         [](const std::string& s, const std::string&) {
             return WithoutNode(s, "AnimationPlayerDamage");
         },
         false,
         {"Player UI: AnimationPlayerDamage not ok"},
         {}},
        {"PressGContainer missing",
         [](const std::string& s, const std::string&) {
             return WithoutNode(WithoutNode(s, "PressGContainer"), "PressG");
         },
         false,
         {"PressGContainer is nil", "pressGContainer not MarginContainer"},
         {}},
        {"PressGContainer a box",
         [](const std::string& s, const std::string&) {
             return Retyped(s, "PressGContainer", "HBoxContainer");
         },
         false,
         {"pressGContainer not MarginContainer"},
         {"PressGContainer is nil"}},
        {"FPS missing",
         [](const std::string& s, const std::string&) { return WithoutNode(s, "FPS"); },
         false,
         {"FPS is nil", "fps not ok"},
         {}},
        {"Ping a button",
         [](const std::string& s, const std::string&) { return Retyped(s, "Ping", "Button"); },
         false,
         {"ping not ok"},
         {"Ping is nil"}},
        {"slot 3 missing",
         [](const std::string& s, const std::string&) { return WithoutNode(s, "TowerSelect3"); },
         false,
         {"initTowers not ok", "not ok #3: Node.Nil"},
         {}},
        {"slot 5 a plain control",
         [](const std::string& s, const std::string&) {
             return Retyped(s, "TowerSelect5", "Control");
         },
         false,
         {"initTowers not ok", "not ok #5: tower"},
         {}},
        {"slot number missing",
         [](const std::string&, const std::string& s) { return WithoutNode(s, "TowerNum"); },
         true,
         {"not ok #1: towerNum"},
         {}},
        {"slot price a button",
         [](const std::string&, const std::string& s) {
             return Retyped(s, "TowerPrice", "Button");
         },
         true,
         {"not ok #1: towerPrice"},
         {}},
        {"slot button a label",
         [](const std::string&, const std::string& s) {
             return Retyped(s, "TowerButton", "Label");
         },
         true,
         {"not ok #1: towerButton"},
         {}},
    };
    // Each case loads its own copy, so one engine serves them all; the quit request is read and
    // cleared after each.
    const fs::path folder = project / "scenes" / "ui";
    const std::string hudText = ReadWhole(folder / "hud.tscn");
    const std::string selectText = ReadWhole(folder / "tower_select.tscn");
    int index = 0;
    for (const Case& broken : cases) {
        SCOPED_TRACE(broken.what);
        const std::string name = "broken" + std::to_string(++index);
        std::string hudCopy = broken.inSelect ? hudText : broken.edit(hudText, selectText);
        if (broken.inSelect) {
            WriteWhole(folder / (name + "_select.tscn"), broken.edit(hudText, selectText));
            const std::string shipped = "res://scenes/ui/tower_select.tscn";
            hudCopy.replace(hudCopy.find(shipped), shipped.size(),
                            "res://scenes/ui/" + name + "_select.tscn");
        }
        WriteWhole(folder / (name + ".tscn"), hudCopy);
        engine().quit_requested = false;
        engine().exit_code = 0;
        testing::internal::CaptureStdout();
        Object* copy = Instance("res://scenes/ui/" + name + ".tscn", U"HUD");
        const std::string logged = testing::internal::GetCapturedStdout();
        for (const std::string& line : broken.lines) {
            EXPECT_NE(logged.find(line), std::string::npos) << logged;
        }
        for (const std::string& line : broken.absent) {
            EXPECT_EQ(logged.find(line), std::string::npos) << logged;
        }
        EXPECT_NE(logged.find("ERROR"), std::string::npos) << logged;
        EXPECT_TRUE(session->quit_requested());
        EXPECT_EQ(session->exit_code(), 1);
        ASSERT_NE(copy, nullptr);
        gd::Node(copy).queue_free();
        session->frames(2);
    }
}

TEST_F(Hud, AHealthDropFlashesAndFadesOutOnceTwoSecondsLater) {
    Start();
    // Not below the scene's value: no flash.
    View().UpdateHP(100, 100);
    EXPECT_EQ(Played("FadeIn"), 0u);
    View().UpdateHP(60, 100);
    EXPECT_EQ(Played("FadeIn"), 1u);
    EXPECT_FLOAT_EQ(View().DamageTimeout(), 2.0F);
    // 120 float32 steps of 1/60 leave a remainder, so the 121st frame reaches zero.
    for (int frame = 1; frame <= 120; ++frame) {
        session->frame();
        ASSERT_EQ(Played("FadeOut"), 0u) << "frame " << frame;
    }
    session->frame();
    EXPECT_EQ(Played("FadeOut"), 1u);
    EXPECT_EQ(View().DamageTimeout(), 0.0F);
    session->frames(30);
    EXPECT_EQ(Played("FadeOut"), 1u);
    // A second drop during a flash plays it again and restarts the time.
    View().UpdateHP(50, 100);
    session->frames(60);
    View().UpdateHP(40, 100);
    EXPECT_EQ(Played("FadeIn"), 3u);
    EXPECT_FLOAT_EQ(View().DamageTimeout(), 2.0F);
}

TEST_F(Hud, TheBarTakesItsMaximumBeforeItsValue) {
    Start();
    View().UpdateHP(150, 200);
    Object* bar = Unique(U"HealthBar");
    EXPECT_EQ(Read(bar, "Range", "get_max"), "200.0");
    EXPECT_EQ(Read(bar, "Range", "get_value"), "150.0");
    EXPECT_EQ(Played("FadeIn"), 0u);
    // By name with a value no unsigned 32-bit number holds: reported to the engine, and the bar
    // keeps what it shows.
    const std::size_t errors = Errors().size();
    for (const auto& [hp, total] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {-1, 5}, {5, -1}, {std::int64_t{1} << 32, 5}}) {
        gd::gdextension::CallError error{};
        Variant result = VariantCall(hud, "update_hp", {Int(hp), Int(total)}, error);
        fakeengine::variant_destroy(result, "test");
    }
    EXPECT_EQ(Errors().size(), errors + 3) << testing::PrintToString(Errors());
    EXPECT_EQ(Read(bar, "Range", "get_value"), "150.0");
    EXPECT_EQ(Read(bar, "Range", "get_max"), "200.0");
}

TEST_F(Hud, TheLevelsCountersArriveByGroupCall) {
    Start();
    CallGroup(U"go_hud", U"info_level", {Bool(false), Int(5), Int(10)});
    EXPECT_EQ(TextOf(U"EnergyTotal"), "5");
    EXPECT_EQ(TextOf(U"WaveTotal"), "10");
    EXPECT_EQ(TextOf(U"WaveCurrent"), "1");
    CallGroup(U"go_hud", U"info_build", {Int(3), Int(-2)});
    EXPECT_EQ(TextOf(U"EnergyCurrent"), "3");
    EXPECT_EQ(TextOf(U"UpgradeCurrent"), "-2");
    CallGroup(U"go_hud", U"info_wave",
              {Int(std::numeric_limits<std::int64_t>::max()), Int(4),
               Int(std::numeric_limits<std::int64_t>::min())});
    EXPECT_EQ(TextOf(U"WaveTotal"), "9223372036854775807");
    EXPECT_EQ(TextOf(U"WaveCurrent"), "4");
    EXPECT_EQ(TextOf(U"EnemyCount"), "-9223372036854775808");
    // The operation's own name is no engine method: the call reaches nothing.
    CallGroup(U"go_hud", U"InfoWave", {Int(1), Int(1), Int(1)});
    EXPECT_EQ(TextOf(U"WaveTotal"), "9223372036854775807");

    // The lobby hides the holders and the hint and leaves every counter as it was.
    CallGroup(U"go_hud", U"info_level", {Bool(true), Int(99), Int(99)});
    EXPECT_FALSE(Visible(Unique(U"CounterHolder")));
    EXPECT_FALSE(Visible(Unique(U"HealthBarHolder")));
    EXPECT_FALSE(Visible(Unique(U"PressGContainer")));
    EXPECT_EQ(TextOf(U"EnergyTotal"), "5");
    CallGroup(U"go_hud", U"info_level", {Bool(false), Int(7), Int(8)});
    EXPECT_TRUE(Visible(Unique(U"CounterHolder")));
    EXPECT_TRUE(Visible(Unique(U"PressGContainer")));
    CallGroup(U"go_hud", U"hide");
    EXPECT_FALSE(Visible(hud));
    CallGroup(U"go_hud", U"show");
    EXPECT_TRUE(Visible(hud));
}

TEST_F(Hud, TheStartWaveKeyHidesTheHintAndReachesTheLevel) {
    Start();
    Probe& level = AddProbe("levels", U"Level");
    fakeengine::Timeline timeline;
    timeline.at(2).key(U"Enter", true).after(1).key(U"Enter", false);
    session->play(std::move(timeline));
    session->frames(4);
    EXPECT_EQ(level.calls, std::vector<std::string>{"wave_start"});
    EXPECT_FALSE(Visible(Unique(U"PressGContainer")));
    CallGroup(U"go_hud", U"wave_end");
    EXPECT_TRUE(Visible(Unique(U"PressGContainer")));
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(Hud, TheBeltShowsReadyTowersWithABaseOnTheirSlots) {
    Start();
    PutPicture("T1", 11);
    PutPicture("T4", 44);
    pkg::tower::TowersData towers;
    towers["T1"] = MakeTower("T1", 1, 4294967295u);
    towers["T2"] = nullptr;
    towers["T3"] = MakeTower("T3", 3, 5, true);
    towers["T4"] = MakeTower("T4", 4, 7);
    towers["T5"] = MakeTower("T5", 5, 9, false, true);
    towers["T6"] = MakeTower("T6", 6, 1);
    towers["T6"]->Errors = nullptr;
    towers["T7"] = MakeTower("T7", 7);
    towers["T8"] = MakeTower("T8", -1);
    towers["T9"] = MakeTower("T9", 0);
    View().TowersUpdated(towers);
    EXPECT_FALSE(session->quit_requested());
    const std::vector<bool> shown = {true, false, false, true, false, false};
    for (int number = 1; number <= 6; ++number) {
        EXPECT_EQ(Visible(SlotNode(number, U"")), shown[number - 1]) << number;
    }
    EXPECT_EQ(Read(SlotNode(1, U"TowerPrice"), "Label", "get_text"), "4294967295");
    EXPECT_EQ(Read(SlotNode(4, U"TowerPrice"), "Label", "get_text"), "7");
    EXPECT_EQ(session->digest_of(SlotNode(1, U"TowerButton")), std::optional<std::uint64_t>(11));
    EXPECT_EQ(session->digest_of(SlotNode(4, U"TowerButton")), std::optional<std::uint64_t>(44));
    EXPECT_EQ(View().Slot(1)->TowerID, "T1");
    EXPECT_EQ(View().Slot(3)->TowerID, "");

    // T4 moves to slot 2 without a picture of its own yet: slot 4 hides but keeps its id, and
    // slot 2's button keeps whatever icon it had (none).
    fs::remove(user / "previews" / "towers" / "T4.png");
    session->frame(); // the belt asks after picture files once a frame
    pkg::tower::TowersData moved;
    moved["T4"] = MakeTower("T4", 2, 7);
    View().TowersUpdated(moved);
    EXPECT_FALSE(Visible(SlotNode(4, U"")));
    EXPECT_TRUE(Visible(SlotNode(2, U"")));
    EXPECT_EQ(View().Slot(4)->TowerID, "T4");
    EXPECT_EQ(View().Slot(2)->TowerID, "T4");
    EXPECT_EQ(session->digest_of(SlotNode(2, U"TowerButton")), std::nullopt);
    // The picture arrives late: the first slot holding the id, from 1 up, takes it; an id no
    // slot holds changes nothing.
    PutPicture("T4", 77);
    CallGroup(U"previews_towers", U"check_preview", {Text(U"T4")});
    EXPECT_EQ(session->digest_of(SlotNode(2, U"TowerButton")), std::optional<std::uint64_t>(77));
    EXPECT_EQ(session->digest_of(SlotNode(4, U"TowerButton")), std::optional<std::uint64_t>(44));
    CallGroup(U"previews_towers", U"check_preview", {Text(U"T9")});
    CallGroup(U"previews_towers", U"check_preview", {Text(U"")});
    EXPECT_FALSE(session->quit_requested());
}

// The belt keeps the texture it made while the picture's file keeps its time: the same file is
// not decoded again, a newer one is, a picture rewritten within the same second arrives with the
// renderer's check_preview, and a file that went away is read again when it returns. Tables
// within one frame share one look at the files: a newer file shows from the next frame on.
TEST_F(Hud, BeltPicturesAreReadAgainOnlyWhenTheirFileChanges) {
    Start();
    const fs::path file = user / "previews" / "towers" / "T1.png";
    PutPicture("T1", 11);
    const fs::file_time_type written = fs::last_write_time(file);
    pkg::tower::TowersData towers;
    towers["T1"] = MakeTower("T1", 1);
    Object* button = SlotNode(1, U"TowerButton");
    const auto icon = [&] {
        Settle();
        const auto found = button->properties.find("icon");
        const Object* texture =
            found == button->properties.end() ? nullptr : fakeengine::variant_object(found->second);
        return texture == nullptr ? std::uint64_t{0} : texture->id;
    };
    const auto shown = [&] {
        Settle();
        return session->digest_of(button);
    };
    View().TowersUpdated(towers);
    const std::uint64_t first = icon();
    ASSERT_NE(first, 0u);
    session->frames(2);
    towers["T1"]->SlotBase->Energy = 25;
    View().TowersUpdated(towers);
    EXPECT_EQ(icon(), first);
    EXPECT_EQ(Read(SlotNode(1, U"TowerPrice"), "Label", "get_text"), "25");

    PutPicture("T1", 12);
    fs::last_write_time(file, written);
    CallGroup(U"previews_towers", U"check_preview", {Text(U"T1")});
    EXPECT_EQ(shown(), std::optional<std::uint64_t>(12));

    PutPicture("T1", 13);
    fs::last_write_time(file, written + std::chrono::seconds(5));
    View().TowersUpdated(towers);
    EXPECT_EQ(shown(), std::optional<std::uint64_t>(13));

    PutPicture("T1", 15);
    fs::last_write_time(file, written + std::chrono::seconds(9));
    View().TowersUpdated(towers);
    EXPECT_EQ(shown(), std::optional<std::uint64_t>(13)) << "the files were seen this frame";
    session->frame();
    View().TowersUpdated(towers);
    EXPECT_EQ(shown(), std::optional<std::uint64_t>(15));

    fs::remove(file);
    session->frame();
    View().TowersUpdated(towers);
    EXPECT_EQ(shown(), std::optional<std::uint64_t>(15));
    PutPicture("T1", 14);
    fs::last_write_time(file, written + std::chrono::seconds(9));
    session->frame();
    View().TowersUpdated(towers);
    EXPECT_EQ(shown(), std::optional<std::uint64_t>(14));
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

TEST_F(Hud, HostileTowerTablesNeverLeaveTheBelt) {
    Start();
    // Ids that would leave the picture folder are refused before they reach a path; a picture
    // that is no PNG gives no icon.
    WriteWhole(user / "previews" / "towers" / "bad.png", "not a picture");
    pkg::tower::TowersData towers;
    towers["../x"] = MakeTower("../x", 1);
    towers["a/b"] = MakeTower("a/b", 2);
    towers["%c"] = MakeTower("%c", 3);
    towers["bad"] = MakeTower("bad", 4);
    testing::internal::CaptureStdout();
    View().TowersUpdated(towers);
    const std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("GetTowerPreview"), std::string::npos) << logged;
    for (int number = 1; number <= 4; ++number) {
        EXPECT_TRUE(Visible(SlotNode(number, U""))) << number;
        EXPECT_EQ(session->digest_of(SlotNode(number, U"TowerButton")), std::nullopt) << number;
    }
    // A thousand towers, most past the belt.
    pkg::tower::TowersData many;
    for (int index = 0; index < 1000; ++index) {
        const std::string id = "T" + std::to_string(index);
        many[id] = MakeTower(id, index % 9 - 1, static_cast<std::uint32_t>(index));
    }
    View().TowersUpdated(many);
    EXPECT_FALSE(session->quit_requested());
    for (int number = 1; number <= 6; ++number) {
        EXPECT_TRUE(Visible(SlotNode(number, U""))) << number;
    }
}

// A belt node freed since the last table is reported by the next one, even when that table
// changes nothing the node shows; the update stops there and the game quits.
TEST_F(Hud, ABeltNodeFreedSinceTheLastTableIsReportedByTheNext) {
    struct Case {
        int slot;
        std::u32string inner; // the freed node inside the slot's box; empty: the box
        std::string logged;
    };
    const Case cases[] = {
        {3, U"", "tower not ok"}, // a box that stays hidden
        {1, U"", "tower not ok"}, // a box that stays shown
        {1, U"TowerPrice", "towerPrice not ok"},
        {1, U"TowerButton", "towerPrev not ok"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.logged + " " + std::to_string(test.slot));
        Reboot();
        Start();
        PutPicture("T1", 11);
        pkg::tower::TowersData towers;
        towers["T1"] = MakeTower("T1", 1);
        View().TowersUpdated(towers);
        ASSERT_TRUE(Visible(SlotNode(1, U"")));
        gd::Node(SlotNode(test.slot, test.inner)).queue_free();
        session->frame();
        testing::internal::CaptureStdout();
        View().TowersUpdated(towers);
        const std::string logged = testing::internal::GetCapturedStdout();
        EXPECT_NE(logged.find("setBelt"), std::string::npos) << logged;
        EXPECT_NE(logged.find(test.logged), std::string::npos) << logged;
        Settle();
        EXPECT_TRUE(session->quit_requested());
    }
}

// The ping label is looked up on every physics frame: freed, it is reported on the next one,
// although its text would not change.
TEST_F(Hud, AFreedPingLabelIsReportedOnTheNextFrame) {
    Start();
    session->frame();
    ASSERT_FALSE(session->quit_requested());
    gd::Node(Unique(U"Ping")).queue_free();
    session->frame(); // freed at this frame's end
    testing::internal::CaptureStdout();
    session->frame();
    const std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("ping PhysicsProcess not ok"), std::string::npos) << logged;
    EXPECT_TRUE(session->quit_requested());
}

TEST_F(Hud, TowersUpdatedByNameReadsTheTableAsTheServerSendsIt) {
    Start();
    gd::gdextension::CallError error{};
    Variant result = VariantCall(
        hud, "towers_updated",
        {EngineValue("{\"T1\": {\"id\": \"T1\", \"belt\": 2, \"errors\": {\"error\": false}, "
                     "\"slot-base\": {\"e\": 12}}, \"T2\": null, \"T3\": {\"id\": \"T3\", "
                     "\"belt\": 3, \"slot-base\": {\"e\": 1}}, \"T4\": {\"id\": \"T4\", \"BELT\": "
                     "4, \"errors\": {}, \"slot-base\": {\"e\": 3}}}")},
        error);
    fakeengine::variant_destroy(result, "test");
    EXPECT_EQ(error.type, gd::gdextension::call_error::ok);
    EXPECT_TRUE(Visible(SlotNode(2, U"")));
    EXPECT_EQ(Read(SlotNode(2, U"TowerPrice"), "Label", "get_text"), "12");
    EXPECT_FALSE(Visible(SlotNode(3, U""))); // no flags: not known to be ready
    EXPECT_TRUE(Visible(SlotNode(4, U"")));  // keys match without regard to case
    EXPECT_FALSE(session->quit_requested());

    // A table that is no tower table is logged and changes nothing.
    testing::internal::CaptureStdout();
    result =
        VariantCall(hud, "towers_updated", {EngineValue("{\"T1\": {\"belt\": \"two\"}}")}, error);
    fakeengine::variant_destroy(result, "test");
    const std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("towers_updated"), std::string::npos) << logged;
    EXPECT_TRUE(Visible(SlotNode(2, U"")));
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(Hud, BeltBeforeReadyIsAnErrorThatQuits) {
    // Made by hand without its scene, the view has no belt: its Ready found no counters.
    GoHUD& view = Game<GoHUD>(Add("GoHUD", U"Loose"));
    EXPECT_TRUE(session->quit_requested());
    testing::internal::CaptureStdout();
    pkg::tower::TowersData towers;
    towers["T1"] = MakeTower("T1", 1);
    view.TowersUpdated(towers);
    const std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("setBelt"), std::string::npos) << logged;
    EXPECT_NE(logged.find("tower not ok"), std::string::npos) << logged;
    testing::internal::CaptureStderr();
    view.SelectTower(1);
    const std::string complaint = testing::internal::GetCapturedStderr();
    EXPECT_EQ(complaint, "hud: DeselectAllTowers: not ok\nhud: SelectTower: not ok\n");
}

TEST_F(Hud, SelectTowerPressesOnlyItsSlot) {
    Start();
    for (int chosen = -1; chosen <= 7; ++chosen) {
        SCOPED_TRACE(chosen);
        View().SelectTower(chosen);
        for (int number = 1; number <= 6; ++number) {
            EXPECT_EQ(Read(SlotNode(number, U"TowerButton"), "BaseButton", "is_pressed"),
                      number == chosen ? "true" : "false")
                << number;
        }
    }
}

TEST_F(Hud, TheFrameRateAppearsAfterAFullSecond) {
    Start();
    // The frame that readied the HUD was its first physics step; sixty float32 additions of 1/60
    // stay below 1.0, so its 62nd step is the first to write.
    for (int frame = 2; frame <= 61; ++frame) {
        session->frame();
        ASSERT_EQ(TextOf(U"FPS"), "--") << "frame " << frame;
    }
    session->frame();
    EXPECT_EQ(TextOf(U"FPS"), "60");
}

// Inside the editor the HUD is no tool class: no virtual reaches it and its Ready never runs.
class EditorHud : public Hud {
protected:
    void SetUp() override {
        editor = true;
        Hud::SetUp();
    }
};

TEST_F(EditorHud, AnswersNoVirtualAndRunsNoReady) {
    Start();
    session->frames(70);
    EXPECT_EQ(TextOf(U"FPS"), "--");
    EXPECT_EQ(Read(SlotNode(1, U"TowerNum"), "Label", "get_text"), "0");
    EXPECT_TRUE(View().Slot(1) == nullptr);
    for (const auto& [name, data] : session->registered_class("GoHUD")->virtual_data) {
        EXPECT_EQ(data, nullptr) << name;
    }
    EXPECT_FALSE(session->quit_requested());
}

} // namespace
} // namespace hudtest
