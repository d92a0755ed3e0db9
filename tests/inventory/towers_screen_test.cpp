// The inventory screen over the game's own scenes, driven frame by frame as the player and the
// server would: the belt and the list after a fetch, presses after refreshes, long names, the
// tower panel opened by "created" and by a row, the screen's keys and the model choice.
#include "core/timeline.h"
#include "pkg/items/items.h"
#include "pkg/resources/resources.h"
#include "towers_fixture.h"
#include "variant/Callable/Callable.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace inventory_test {
namespace {

using pkg::inventory::GoInventory;
using pkg::inventory::towers::GoInventoryTowers;

// The engine's own mouse mode numbers, compared with the last mode the session logged.
constexpr std::int64_t kCaptured = 2;
constexpr std::int64_t kVisible = 0;

// Fixture for the screen tests: it instances the real inventory scene in the tree that TowerSide
// starts, then gives each test both the nodes and the values bound to them. Tests change state
// through the values, server replies or presses, and read the result back from the nodes and the
// log of sent requests.
class Screen : public TowerSide {
protected:
    // The order matters: the settings probe has to stand in the "settings" group before the scene
    // is instanced, because the screen asks the settings for the saved player model while it is
    // set up. With the probe added later, that question would reach nobody.
    void SetUp() override {
        TowerSide::SetUp();
        // A fatal assertion inside the base set-up only leaves that function, so it has to be
        // asked about here before the session is used.
        if (HasFatalFailure()) {
            return;
        }
        Object* settingsNode = Add("InventorySettingsProbe", U"Settings");
        Settle();
        settings = &Value<SettingsProbe>(settingsNode);
        pkg::nodes::AddToGroup(settings->Super(), "settings");
        controller = &Probe("controller");
        screen = Instance("res://scenes/inventory/inventory.tscn");
        session->frame();
        // Checked before the lines below read the value bound to the node and look up its
        // children.
        ASSERT_NE(screen, nullptr);
        ASSERT_FALSE(session->quit_requested());
        value = &Value<GoInventory>(screen);
        store = Child(screen, U"Towers");
        towers = &Value<GoInventoryTowers>(store);
    }
    // The slot is turned into one digit, so it must be 0 to 9; the belt uses 1 to 6. Slot(5,
    // U"Text") looks up "%BeltSlot5/%Text".
    Object* Slot(int slot, std::u32string_view part) {
        return Child(screen,
                     U"%BeltSlot" + std::u32string(1, U'0' + slot) + U"/%" + std::u32string(part));
    }
    // Names come in child order, which is the order shown in the list, so one comparison checks
    // both which towers are listed and how they are sorted.
    std::vector<std::string> Rows() {
        std::vector<std::string> names;
        for (Object* row : Children(Child(screen, U"%Towers"))) {
            names.push_back(fakeengine::to_utf8(engine().scene->node(row)->name));
        }
        return names;
    }
    // Rows are found by the tower's id, not its display name: Row(U"N10", U"Text") looks up "Tower
    // N10/%Text". A renamed tower therefore keeps its path.
    Object* Row(std::u32string_view id, std::u32string_view part) {
        return Child(Child(screen, U"%Towers"),
                     U"Tower " + std::u32string(id) + U"/%" + std::u32string(part));
    }
    // The player opens the screen at the lobby's locker.
    void Open() {
        // The lobby flag must come first, as Switch() outside the lobby leaves the screen hidden.
        value->SetLobby(true);
        value->Switch();
        Settle();
    }
    bool Disabled(Object* button) { return CallText(button, "is_disabled") == "true"; }
    // Presses and releases the keys one after another, then runs three more frames so that the
    // effects of the last key are in place when the caller checks.
    void Keys(std::initializer_list<std::u32string> keys) {
        fakeengine::Timeline timeline;
        timeline.after(1);
        for (const std::u32string& key : keys) {
            timeline.key(key, true).key(key, false);
        }
        session->play(std::move(timeline));
        session->frames(3);
    }
    // Gives the latest mode set, or -1 when none was set yet, a value that equals neither of the
    // two constants.
    std::int64_t MouseMode() const {
        return session->mouse_modes().empty() ? -1 : session->mouse_modes().back().second;
    }
    // Takes a size of Sent() read earlier and drops that many entries from the front. With before
    // = 2 and three requests logged, only the third is returned. The count must come from the same
    // session, since it may not exceed the present length.
    std::vector<std::string> SentSince(std::size_t before) const {
        std::vector<std::string> sent = Sent();
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
        return sent;
    }
    // The records are the whole new table, not additions: a tower left out of a later call
    // disappears from the list.
    void Load(std::initializer_list<std::string> records) { LoadTable(store, records); }

    // These point at things living in the session's tree and are filled by SetUp; the fixture does
    // not free them. The store is the "Towers" node and towers is the value bound to that same
    // node.
    SettingsProbe* settings = nullptr;
    GroupProbe* controller = nullptr;
    Object* screen = nullptr;
    GoInventory* value = nullptr;
    Object* store = nullptr;
    GoInventoryTowers* towers = nullptr;
};

// Covers the three kinds of tower in one table: on a belt slot, on none, and on a slot number that
// does not exist.
TEST_F(Screen, AFetchFillsTheBeltAndListsBeltTowersFirstThenByCreation) {
    Open();
    value->Fetch();
    Settle();
    // The whole log is compared, so opening the screen and fetching together send exactly these
    // two requests.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"fetch()", "fetch()"}));
    // The picture is stored before the table arrives, because no further refresh happens between
    // the load and the digest checks below.
    WritePicture("S5");
    testing::internal::CaptureStdout();
    // The records are out of order on purpose. S5 is older than S1 but must follow it, so creation
    // time does not decide among belt towers. The others must come out by time: N09 at 09:00, N10
    // at 10:00, N11 at 11:00 and X9 at 12:00.
    Load({TowerJSON("S5", "Fifth", 5, "2024-05-01T08:00:00Z", true),
          TowerJSON("S1", "First", 1, "2024-05-01T08:30:00Z", true),
          TowerJSON("N10", "Ten", 0, "2024-05-01T10:00:00Z", false),
          TowerJSON("N09", "Nine", 0, "2024-05-01T09:00:00Z", true),
          TowerJSON("N11", "Eleven", 0, "2024-05-01T11:00:00Z", true),
          TowerJSON("X9", "Stray", 9, "2024-05-01T12:00:00Z", true)});
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count(output, "tower slot is wrong"), 1u) << output;

    const std::vector<std::string> texts = {Shows(Slot(1, U"Text")), Shows(Slot(2, U"Text")),
                                            Shows(Slot(5, U"Text")), Shows(Slot(6, U"Text"))};
    EXPECT_EQ(texts, (std::vector<std::string>{"First", "", "Fifth", ""}));
    // Slot 4 holds no tower, yet its number must stay visible.
    EXPECT_EQ(Shows(Slot(4, U"SlotNumber")), "4");
    // Slot 5 shows the cached picture, the others the placeholder.
    EXPECT_EQ(session->digest_of(Slot(5, U"ButtonSlot")), std::optional<std::uint64_t>(0x1234));
    EXPECT_NE(session->digest_of(Slot(1, U"ButtonSlot")),
              session->digest_of(Slot(5, U"ButtonSlot")));
    // Slot 1 has a tower without a cached picture and slot 2 has no tower at all; both fall back
    // to the same placeholder.
    EXPECT_EQ(session->digest_of(Slot(1, U"ButtonSlot")),
              session->digest_of(Slot(2, U"ButtonSlot")));
    EXPECT_EQ(value->Belt(5).ID, "S5");

    // The stray slot number is listed with the towers on no slot, where it can be moved.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Tower S1", "Tower S5", "Tower N09", "Tower N10",
                                                "Tower N11", "Tower X9"}));
    // The list's label ends the name with a line break, unlike the belt's label.
    EXPECT_EQ(Shows(Row(U"N10", U"Text")), "Ten\n");
    // A row disables the button of the slot its tower already holds and leaves the others usable.
    // S5 sits on slot 5, so Button5 is off and Button4 is on.
    EXPECT_TRUE(Disabled(Row(U"S5", U"Button5")));
    EXPECT_FALSE(Disabled(Row(U"S5", U"Button4")));
    // Slot 9 matches none of the six buttons, so none may be disabled; the first and the last
    // stand for the range.
    for (const std::u32string button : {U"Button1", U"Button6"}) {
        EXPECT_FALSE(Disabled(Row(U"X9", button)));
    }
    // A tower that is not ready shows the notice in place of the slot buttons; a ready one shows
    // the buttons.
    EXPECT_FALSE(Shown(Row(U"N10", U"SlotAssignment")));
    EXPECT_TRUE(Shown(Row(U"N10", U"LabelReady")));
    EXPECT_TRUE(Shown(Row(U"N09", U"SlotAssignment")));
    EXPECT_EQ(session->digest_of(Row(U"S5", U"ButtonSlot")), std::optional<std::uint64_t>(0x1234));

    // A slot button of the stray tower puts it on the belt.
    ASSERT_TRUE(session->press(Row(U"X9", U"Button2")));
    Settle();
    EXPECT_EQ(Sent().back(), "set_belt(\"X9\", 2)");
    // No new table was loaded after the press, so the name appears because the client changes its
    // own record along with sending the request.
    EXPECT_EQ(Shows(Slot(2, U"Text")), "Stray");
    EXPECT_FALSE(session->quit_requested());
}

// Guards against handlers piling up: if each refresh connected the slot button again, a single
// press would send several requests.
TEST_F(Screen, APressAfterManyRefreshesSendsOneFreeBelt) {
    Open();
    Load({TowerJSON("A", "Alpha", 4, "2024-05-01T08:00:00Z", true),
          TowerJSON("B", "Beta", 2, "2024-05-01T08:00:00Z", true)});
    for (int refresh = 0; refresh < 3; ++refresh) {
        value->TowersUpdated();
    }
    std::size_t before = Sent().size();
    ASSERT_TRUE(session->press(Slot(4, U"ButtonSlot")));
    Settle();
    EXPECT_EQ(SentSince(before), (std::vector<std::string>{"free_belt(4)"}));
    EXPECT_EQ(Shows(Slot(4, U"Text")), "");
    // A belt value of 0 means the tower is on no slot.
    EXPECT_EQ(towers->GetByID("A").value()->Belt, 0);

    // An emptied slot and a tower whose slot changed under the belt send nothing.
    towers->GetByID("B").value()->Belt = 0;
    before = Sent().size();
    ASSERT_TRUE(session->press(Slot(4, U"ButtonSlot")));
    // B's record was changed directly, with no refresh, so the belt still holds it on slot 2 while
    // the record says 0. The press has to notice the mismatch and send nothing.
    ASSERT_TRUE(session->press(Slot(2, U"ButtonSlot")));
    Settle();
    EXPECT_TRUE(SentSince(before).empty());
    EXPECT_FALSE(session->quit_requested());
}

// Rows are updated in place rather than rebuilt, so the test holds on to the node pointers and
// compares them after the table has changed.
TEST_F(Screen, ARowIsKeptAcrossRefreshesAndShowsTheNewTable) {
    Open();
    Load({TowerJSON("A", "Alpha", 1, "2024-05-01T08:00:00Z", true),
          TowerJSON("B", "Beta", 0, "2024-05-01T09:00:00Z", true),
          TowerJSON("C", "Gamma", 0, "2024-05-01T10:00:00Z", false)});
    ASSERT_EQ(Rows(), (std::vector<std::string>{"Tower A", "Tower B", "Tower C"}));
    Object* rowA = Child(Child(screen, U"%Towers"), U"Tower A");
    Object* rowB = Child(Child(screen, U"%Towers"), U"Tower B");
    Object* rowC = Child(Child(screen, U"%Towers"), U"Tower C");
    ASSERT_NE(rowA, nullptr);
    ASSERT_NE(rowC, nullptr);

    // A leaves the belt, B takes slot 3 and is renamed, C becomes ready, D is new.
    Load({TowerJSON("A", "Alpha", 0, "2024-05-01T08:00:00Z", true),
          TowerJSON("B", "Bravo", 3, "2024-05-01T09:00:00Z", true),
          TowerJSON("C", "Gamma", 0, "2024-05-01T10:00:00Z", true),
          TowerJSON("D", "Delta", 0, "2024-05-01T07:00:00Z", false)});
    // Repeated refreshes with an unchanged table must neither add rows nor connect handlers a
    // second time.
    for (int refresh = 0; refresh < 3; ++refresh) {
        value->TowersUpdated();
    }
    Settle();
    // B comes first because it is now on the belt. The rest follow by creation time: D at 07:00, A
    // at 08:00, C at 10:00, so the new row of D has to be placed between kept rows.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Tower B", "Tower D", "Tower A", "Tower C"}));
    EXPECT_EQ(Child(Child(screen, U"%Towers"), U"Tower A"), rowA);
    EXPECT_EQ(Child(Child(screen, U"%Towers"), U"Tower B"), rowB);
    EXPECT_EQ(Shows(Row(U"B", U"Text")), "Bravo\n");
    struct Case {
        std::u32string id;
        // True when the slot buttons are shown; the ready notice must then be hidden, and the
        // other way round.
        bool assignment;
        std::vector<bool> disabled; // slots 1..6
    };
    const Case cases[] = {
        {U"A", true, {false, false, false, false, false, false}},
        {U"B", true, {false, false, true, false, false, false}},
        {U"C", true, {false, false, false, false, false, false}},
        {U"D", false, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(fakeengine::to_utf8(row.id));
        EXPECT_EQ(Shown(Row(row.id, U"SlotAssignment")), row.assignment);
        EXPECT_EQ(Shown(Row(row.id, U"LabelReady")), !row.assignment);
        // Index 0 stands for "Button1". D has an empty list, so its buttons are not examined: it
        // is not ready and they are hidden.
        for (std::size_t slot = 0; slot < row.disabled.size(); ++slot) {
            EXPECT_EQ(Disabled(Row(row.id, U"Button" + std::u32string(1, U'1' + slot))),
                      row.disabled[slot]);
        }
    }

    // The kept row of C, now ready, sends one request per press after the refreshes.
    const std::size_t before = Sent().size();
    ASSERT_TRUE(session->press(Row(U"C", U"Button5")));
    Settle();
    EXPECT_EQ(SentSince(before), (std::vector<std::string>{"set_belt(\"C\", 5)"}));
    EXPECT_EQ(Child(Child(screen, U"%Towers"), U"Tower C"), rowC);

    // A tower gone from the table takes its row with it, freed at the frame's end.
    Load({TowerJSON("B", "Bravo", 3, "2024-05-01T09:00:00Z", true)});
    Settle();
    // Settling alone is not enough here: the removed rows are freed only when a frame ends.
    session->frame();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Tower B"}));
    // The nodes behind rowA and rowC are gone by now, so these pointers may only be asked about,
    // not used as nodes.
    EXPECT_FALSE(engine().objects.alive(rowC));
    EXPECT_FALSE(engine().objects.alive(rowA));
    EXPECT_TRUE(engine().objects.alive(rowB));
    EXPECT_FALSE(session->quit_requested());
}

// The row, the tower panel and the item slot are the scenes loaded when the game started: the
// list and the panel are built from them, whatever became of their files since.
TEST_F(Screen, RowsAndPanelsAreBuiltFromTheScenesLoadedAtStartUp) {
    for (const char* file : {"assets/ui/menu/inv_tower.tscn", "scenes/ui/inventory/tower.tscn",
                             "assets/ui/menu/inv_slot.tscn"}) {
        // The temporary stream closes at the end of the statement, so the replacement is on disk
        // before the screen opens. The new scene has none of the nodes the list looks for, so a
        // row built from it would fail the lookups below.
        std::ofstream(project / file)
            << "[gd_scene format=3]\n\n[node name=\"Changed\" type=\"Control\"]\n";
    }
    Open();
    Load({TowerJSON("A", "Alpha", 1, "2024-05-01T08:00:00Z", true)});
    ASSERT_EQ(Rows(), std::vector<std::string>{"Tower A"});
    ASSERT_TRUE(session->press(Row(U"A", U"ButtonEdit")));
    Settle();
    // A tower's panel is a child of the store node, named by the tower's id.
    Object* panel = Child(store, U"A");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(Shown(panel));
    // Each of the three part slots must hold exactly one instance of the item slot scene.
    for (const std::u32string_view slot : {U"UI/%Slot1", U"UI/%Slot2", U"UI/%Slot3"}) {
        const std::vector<Object*> held = Children(Child(panel, slot));
        ASSERT_EQ(held.size(), 1u) << fakeengine::to_utf8(slot);
        EXPECT_EQ(held[0]->cls->name, "GoItemGridSlot");
    }
    EXPECT_FALSE(session->quit_requested());
}

// The row scene with one node of another class, or without it.
std::string Retyped(std::string scene, std::string_view node, std::string_view type) {
    // Relies on the scene text giving the type right after the name in a node's header. A node
    // that is not found leaves the text as it was.
    const std::string head = "[node name=\"" + std::string(node) + "\" type=\"";
    const std::size_t at = scene.find(head);
    if (at != std::string::npos) {
        const std::size_t start = at + head.size();
        // Replaces only what stands between the quotes: with type="Label" and Button asked for,
        // the header then reads type="Button". The node's properties stay in place.
        scene.replace(start, scene.find('"', start) - start, type);
    }
    return scene;
}
std::string Without(std::string scene, std::string_view node) {
    const std::size_t at = scene.find("[node name=\"" + std::string(node) + "\"");
    if (at != std::string::npos) {
        // Removes the node's header and properties up to the next section, keeping that section's
        // opening bracket. For the last section find gives npos; adding 1 wraps to 0, and the
        // unsigned subtraction yields a huge count, which erase limits to the end of the text.
        // Sections of child nodes are not removed.
        scene.erase(at, scene.find("\n[", at) + 1 - at);
    }
    return scene;
}

// One damaged row scene, the single tower loaded against it and the outcome expected. Belt and
// ready choose which branch of the row's set-up runs.
struct RowCase {
    std::string name;
    std::function<std::string(std::string)> edit; // of the shipped row scene
    int belt;
    bool ready;
    bool picture;                    // the tower's picture is in the cache
    std::vector<std::string> logged; // in this order
    bool listed;                     // the row is added (bare: without its handlers)
    bool quits;
};
// GoogleTest finds this overload by the argument's namespace and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const RowCase& test, std::ostream* out) {
    *out << test.name;
}

// A row scene the list cannot fully use: each failure is logged as the list's own, the row is
// added bare or not at all, and only a ready tower's missing own-slot button ends the game.
class BrokenRow : public Screen, public ::testing::WithParamInterface<RowCase> {
protected:
    // The edit has to be written before the game starts, because rows are built from the scene
    // loaded at start-up.
    void PrepareProject() override {
        const fs::path file = project / "assets/ui/menu/inv_tower.tscn";
        std::ifstream in(file);
        // The extra parentheses around the first iterator keep the line from being parsed as a
        // function declaration.
        const std::string scene((std::istreambuf_iterator<char>(in)), {});
        // Closed before the same path is opened for writing, which empties the file.
        in.close();
        std::ofstream(file) << GetParam().edit(scene);
    }
};

TEST_P(BrokenRow, IsLoggedAndAddedBareOrNotAtAll) {
    const RowCase& test = GetParam();
    Open();
    if (test.picture) {
        WritePicture("A");
    }
    testing::internal::CaptureStdout();
    Load({TowerJSON("A", "Alpha", test.belt, "2024-05-01T08:00:00Z", test.ready)});
    const std::string logged = testing::internal::GetCapturedStdout();
    // Each search starts where the last match ended, so the expected pieces must appear in this
    // order, though other output may stand between them.
    std::size_t from = 0;
    for (const std::string& line : test.logged) {
        const std::size_t at = logged.find(line, from);
        ASSERT_NE(at, std::string::npos) << line << "\n" << logged;
        from = at + line.size();
    }
    EXPECT_EQ(session->quit_requested(), test.quits);
    if (!test.listed) {
        EXPECT_TRUE(Rows().empty());
        return;
    }
    ASSERT_EQ(Rows(), std::vector<std::string>{"Tower A"});
    // No handler came with the row: its presses open no panel and move no tower.
    const std::size_t before = Sent().size();
    // The cases that list a row put the tower on slot 1, so Button3 is not the button of its own
    // slot. The presses themselves must succeed; only their effects must be absent.
    for (const std::u32string_view button : {U"ButtonEdit", U"ButtonDelete", U"Button3"}) {
        ASSERT_TRUE(session->press(Row(U"A", button))) << fakeengine::to_utf8(button);
    }
    Settle();
    EXPECT_EQ(Child(store, U"A"), nullptr);
    EXPECT_EQ(SentSince(before), std::vector<std::string>{});
}

// The first three cases lose the text or the picture and still get a bare row; the other five get
// no row. Compare Button4 and Button1 for a ready tower on slot 1: losing another slot's button is
// only logged, while losing its own also ends the game. The name function's results must be unique
// and made of letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenRow,
    ::testing::Values(
        RowCase{"TextNoLabel",
                [](std::string scene) { return Retyped(scene, "Text", "Button"); },
                1,
                true,
                false,
                {"AS is not ok"},
                true,
                false},
        RowCase{"PictureWithoutItsButton",
                [](std::string scene) { return Without(scene, "ButtonSlot"); },
                1,
                true,
                true,
                {"Preview nodeSlot is nil"},
                true,
                false},
        RowCase{"PictureOnALabel",
                [](std::string scene) { return Retyped(scene, "ButtonSlot", "Label"); },
                1,
                true,
                true,
                {"Preview nodeSlot is not button"},
                true,
                false},
        RowCase{"AnotherSlotsButtonMissing",
                [](std::string scene) { return Without(scene, "Button4"); },
                1,
                true,
                false,
                {"setupSlotButtons", "GetNodeOrNull buttonNode is nil", "setupTowerRow"},
                false,
                false},
        RowCase{
            "TheOwnSlotsButtonMissing",
            [](std::string scene) { return Without(scene, "Button1"); },
            1,
            true,
            false,
            {"GetButton", "GetNodeOrNull buttonNode is nil", "setupSlotButtons", "setupTowerRow"},
            false,
            true},
        RowCase{"NoReadyNotice",
                [](std::string scene) { return Without(scene, "LabelReady"); },
                0,
                false,
                false,
                {"setupSlotButtons", "GetNodeOrNull LabelReady is nil", "setupTowerRow"},
                false,
                false},
        RowCase{"ButtonsHolderNoCanvasItem",
                [](std::string scene) { return Retyped(scene, "SlotAssignment", "Node"); },
                0,
                false,
                false,
                {"setupSlotButtons", "SlotAssignment is not CanvasItem", "setupTowerRow"},
                false,
                false},
        RowCase{"NoDeleteButton",
                [](std::string scene) { return Without(scene, "ButtonDelete"); },
                1,
                true,
                false,
                {"ButtonOnPressed", "setupTowerRow"},
                false,
                false}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return info.param.name; });

// Belt display and belt lookup settle a shared slot differently, and both rules are fixed here. C
// is the oldest of the three but is still listed last, so creation time does not order towers that
// share a slot.
TEST_F(Screen, TwoTowersOnOneSlotShowTheLastOnTheBeltAndBuildTheFirstReady) {
    // Table order is id order: A (not ready), B and C (ready), all three on slot 3.
    Load({TowerJSON("A", "Alpha", 3, "2024-05-01T08:00:00Z", false),
          TowerJSON("B", "Beta", 3, "2024-05-01T09:00:00Z", true),
          TowerJSON("C", "Gamma", 3, "2024-05-01T07:00:00Z", true)});
    // The last tower in table order wins the display, whether or not an earlier one is ready.
    EXPECT_EQ(Shows(Slot(3, U"Text")), "Gamma");
    EXPECT_EQ(value->Belt(3).ID, "C");
    ASSERT_TRUE(towers->GetBeltSlot(3));
    // The lookup skips A, which is not ready, and stops at B, the first ready tower, before it
    // reaches C.
    EXPECT_EQ(towers->GetBeltSlot(3).value()->ID, "B");
    gd::gdextension::CallError error{};
    Variant slot = VariantCall(store, "get_belt_slot", {Integer(3)}, error);
    const std::string text = fakeengine::to_utf8(fakeengine::variant_stringify(slot, "test"));
    // The returned value belongs to the caller and is released once its text has been taken.
    fakeengine::variant_destroy(slot, "test");
    EXPECT_NE(text.find("\"ID\": \"B\""), std::string::npos) << text;
    // None of them is hidden from the list, where each can be moved to a slot of its own.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Tower A", "Tower B", "Tower C"}));
    // A is left out because a tower that is not ready shows the notice instead of its slot
    // buttons.
    for (const std::u32string_view id : {U"B", U"C"}) {
        EXPECT_TRUE(Disabled(Row(id, U"Button3")));
        EXPECT_FALSE(Disabled(Row(id, U"Button4")));
    }
    EXPECT_TRUE(Shown(Row(U"A", U"LabelReady")));
    for (const int empty : {1, 2, 4, 5, 6}) {
        EXPECT_EQ(Shows(Slot(empty, U"Text")), "") << empty;
    }
}

TEST_F(Screen, ResourcesReachTheScreenItsPartsPanelAndEveryOpenTowerPanel) {
    // The tower panel has to exist before the resources arrive, so that there is an open one to
    // receive them.
    ReplyCreated(store, "N1", "New");
    Object* items = Child(screen, U"Items");
    // 4294967295 is the largest unsigned 32-bit number; passing through a signed 32-bit value on
    // the way would show it as -1.
    Reply(items, "resources", R"({"credits":4294967295,"green":12})");
    const auto counters = [this](Object* from) {
        return std::vector<std::string>{Shows(Child(from, U"%LabelResCredits")),
                                        Shows(Child(from, U"%LabelResGreen"))};
    };
    const std::vector<std::string> sent = {"4294967295", "12"};
    EXPECT_EQ(counters(screen), sent);
    EXPECT_EQ(counters(Child(screen, U"%Parts")), sent);
    EXPECT_EQ(counters(Child(Child(store, U"N1"), U"UI/%Parts")), sent);

    // By name with the record's Dictionary, as the engine calls it: the screen and its parts
    // panel; the tower panels are the resource refresh's.
    const Engine record = Engine(gd::convert::Traits<pkg::resources::Resources>::Put({5, 6}));
    Variant copy{};
    fakeengine::variant_copy(copy, *record.get(), "test");
    gd::gdextension::CallError error{};
    Variant result = VariantCall(screen, "set_resources", {copy}, error);
    fakeengine::variant_destroy(result, "test");
    EXPECT_EQ(error.type, gd::gdextension::call_error::ok);
    Settle();
    EXPECT_EQ(counters(screen), (std::vector<std::string>{"5", "6"}));
    EXPECT_EQ(counters(Child(screen, U"%Parts")), (std::vector<std::string>{"5", "6"}));
    // The open tower panel still shows the first reply, as calling the screen by name does not
    // reach it.
    EXPECT_EQ(counters(Child(Child(store, U"N1"), U"UI/%Parts")), sent);

    // A counter the screen lacks ends its own update with an Error line; the game goes on.
    engine().scene->set_name(Child(screen, U"%LabelResGreen"), U"Renamed");
    testing::internal::CaptureStdout();
    Reply(items, "resources", R"({"credits":7,"green":8})");
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count(output, "LabelResGreen not found"), 1u) << output;
    // The credits are written before the green label is looked up, so the failed update is left
    // half done: credits show 7 while the renamed label keeps 6 from the call before.
    EXPECT_EQ(Shows(Child(screen, U"%LabelResCredits")), "7");
    EXPECT_EQ(Shows(Child(screen, U"UI/Left/Resources/Renamed")), "6");
    // The failure stays with the screen: its parts panel and the tower panel get both new numbers.
    EXPECT_EQ(counters(Child(screen, U"%Parts")), (std::vector<std::string>{"7", "8"}));
    EXPECT_EQ(counters(Child(Child(store, U"N1"), U"UI/%Parts")),
              (std::vector<std::string>{"7", "8"}));
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(Screen, BeltNamesAreCutAtACharacterBoundary) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // Lengths are in bytes. Up to 21 are shown whole; a longer name is cut to at most 18 plus
    // three dots. Eleven two-byte letters make 22 bytes, so nine remain. After 17 letters a
    // three-byte sign would straddle byte 18, so the cut moves back to 17; after 16 letters a
    // four-byte sign moves it back to 16.
    const Case cases[] = {
        {std::string(21, 'a'), std::string(21, 'a')},
        {std::string(22, 'b'), std::string(18, 'b') + "..."},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9..."},
        {std::string(17, 'c') + "\xe2\x82\xac" + "cccc", std::string(17, 'c') + "..."},
        {std::string(16, 'd') + "\xf0\x9f\x97\xbc" + "dd", std::string(16, 'd') + "..."},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(pkg::inventory::BeltLabel(each.name), each.shown) << each.name;
    }
    // The 24-byte name with the three-byte sign is also sent through a table load, to show that
    // the belt really uses the shortened text.
    const std::string name = cases[3].name;
    Load({TowerJSON("A", name, 1, "2024-05-01T08:00:00Z", true)});
    EXPECT_EQ(Shows(Slot(1, U"Text")), cases[3].shown);
    EXPECT_EQ(Shows(Row(U"A", U"Text")), name + "\n"); // the list shows names whole
}

TEST_F(Screen, CreatedOpensThePanelAndASecondOpeningReusesIt) {
    Open();
    Load({TowerJSON("A", "Alpha", 1, "2024-05-01T08:00:00Z", true)});
    ReplyCreated(store, "N1", "New");
    Object* panel = Child(store, U"N1");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->cls->name, "GoInventoryTower");
    EXPECT_TRUE(Shown(panel));
    // Only the "UI" child is hidden. The panel lives below the same screen, so hiding the screen
    // itself would hide the panel too.
    EXPECT_FALSE(Shown(Child(screen, U"UI")));
    EXPECT_TRUE(Shown(screen)); // the screen's own visibility is not touched
    EXPECT_EQ(Shows(Child(panel, U"UI/%LabelID")), "N1");
    EXPECT_EQ(Shows(Child(panel, U"UI/%ReadyText")), "NOT READY\nhead\nholder\nbase\n");

    ASSERT_TRUE(session->press(Child(panel, U"UI/%ButtonReturn")));
    Settle();
    EXPECT_TRUE(Shown(Child(screen, U"UI")));
    EXPECT_FALSE(Shown(panel));

    ASSERT_TRUE(session->press(Row(U"N1", U"ButtonEdit")));
    Settle();
    // The same node as before: the panel was hidden on return, not freed, and the row's button
    // brings it back.
    EXPECT_EQ(Child(store, U"N1"), panel);
    EXPECT_TRUE(Shown(panel));
    EXPECT_FALSE(Shown(Child(screen, U"UI")));
    // Opening another tower hides the first panel.
    ASSERT_TRUE(session->press(Child(panel, U"UI/%ButtonReturn")));
    // The picture button of a row opens the panel just as the edit button does.
    ASSERT_TRUE(session->press(Row(U"A", U"ButtonSlot")));
    Settle();
    EXPECT_FALSE(Shown(panel));
    EXPECT_TRUE(Shown(Child(store, U"A")));
    // One panel for each tower opened, N1 and A; opening N1 twice added no second one.
    EXPECT_EQ(Children(store).size(), 2u);
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(Screen, PanelRequestsChangeTheRecordAndSendOnce) {
    // The items are loaded first so that the id "H7" can be resolved to an item when the panel
    // asks for it.
    Reply(
        Child(screen, U"Items"), "fetch_resp",
        R"({"heads":[{"id":"H7","model":"heads/head1"}],"holders":[{"id":"O7","model":"holders/holder1"}]})");
    Load({TowerJSON("A", "Alpha", 0, "2024-05-01T08:00:00Z", true)});
    ReplyCreated(store, "N1", "New");
    auto& panel = Value<pkg::inventory::tower::GoInventoryTower>(Child(store, U"N1"));
    std::size_t before = Sent().size();
    // The panel's signals are emitted directly, so this covers what the store does with a request,
    // not the panel's own controls.
    panel.SignalItemToSlot.Emit("H7");
    Settle();
    EXPECT_EQ(SentSince(before), (std::vector<std::string>{"set_slot(\"N1\", \"H7\")"}));
    const auto record = towers->GetByID("N1").value();
    ASSERT_NE(record->SlotHead, nullptr);
    EXPECT_EQ(record->SlotHead->ID, "H7");
    // The link is kept on both sides: the tower's slot points to the item and the item names the
    // tower using it.
    EXPECT_EQ(record->SlotHead->Used, "N1");
    EXPECT_EQ(Shows(Child(Child(store, U"N1"), U"UI/%ReadyText")), "NOT READY\nholder\nbase\n");

    // Clearing an empty holder slot changes nothing here, yet the request goes out.
    before = Sent().size();
    // Slot 2 is the holder, still empty, and slot 1 is the head filled above. Both requests must
    // be sent, in the order emitted.
    panel.SignalFreeSlot.Emit(2);
    panel.SignalFreeSlot.Emit(1);
    Settle();
    EXPECT_EQ(SentSince(before),
              (std::vector<std::string>{"free_slot(\"N1\", 2)", "free_slot(\"N1\", 1)"}));
    EXPECT_EQ(record->SlotHead, nullptr);
    // Freeing the slot must clear the item's side of the link as well, or the head would still
    // count as used by N1.
    EXPECT_EQ(Value<pkg::inventory::items::GoInventoryItems>(Child(screen, U"Items"))
                  .GetItems()
                  ->Heads[0]
                  ->Used,
              "");

    before = Sent().size();
    panel.SignalRename.Emit("Renamed");
    Settle();
    EXPECT_EQ(SentSince(before), (std::vector<std::string>{"rename(\"N1\", \"Renamed\")"}));
    EXPECT_EQ(record->Name, "Renamed");
}

// While hidden, the screen has to let the menu key pass to the controller; while shown, it closes
// and keeps the key to itself.
TEST_F(Screen, TheScreenOpensInTheLobbyAndClosesOnMenuPauseOnlyWhileShown) {
    value->Switch(); // not the lobby yet: stays hidden
    Settle();
    EXPECT_FALSE(Shown(screen));
    Keys({U"Escape"});
    EXPECT_EQ(controller->calls, (std::vector<std::string>{"unhandled(menu_pause)"}));
    // Emptied so that the later check sees only calls made after the screen was opened.
    controller->calls.clear();

    Open();
    EXPECT_TRUE(Shown(screen));
    Keys({U"Escape"});
    EXPECT_FALSE(Shown(screen));
    EXPECT_EQ(MouseMode(), kCaptured);
    // The key that closed the screen must not also reach the controller as unhandled.
    EXPECT_TRUE(controller->calls.empty());
    // The lobby flag is not set again here: closing the screen leaves it in place, so Switch()
    // alone opens it.
    value->Switch();
    Settle();
    EXPECT_TRUE(Shown(screen));
    EXPECT_EQ(MouseMode(), kVisible);

    // "hide" by name, as the group call makes it, is the screen's own.
    pkg::nodes::CallGroup(settings->Super(), "inventory", "hide");
    Settle();
    EXPECT_FALSE(Shown(screen));
    EXPECT_EQ(MouseMode(), kCaptured);
}

TEST_F(Screen, ThePlaceholderPictureOutlivesTheSweeps) {
    Open();
    // Frames run both before the first table and after it, so the placeholder must survive while
    // idle as well as between two refreshes.
    session->frames(4);
    Load({TowerJSON("A", "Alpha", 1, "2024-05-01T08:00:00Z", true)});
    session->frames(4);
    value->TowersUpdated();
    Settle();
    // The icon's class is checked too, since two slots that had both lost their picture would
    // still match each other in the comparison below.
    const std::string icon = CallText(Slot(3, U"ButtonSlot"), "get_button_icon");
    EXPECT_NE(icon.find("CompressedTexture2D"), std::string::npos) << icon;
    EXPECT_EQ(session->digest_of(Slot(3, U"ButtonSlot")),
              session->digest_of(Slot(2, U"ButtonSlot")));
}

// A choice travels from the selector to the settings and back to the screen, which then replaces
// the model under the preview node.
TEST_F(Screen, TheModelChoiceGoesThroughTheSettingsAndRebuildsThePreviewOnce) {
    Open();
    Object* preview = Child(screen, U"%PlayerPreview");
    Object* select = Child(screen, U"%PlayerModel");
    // The set-up asked the settings, which answered with the saved model.
    EXPECT_EQ(settings->calls, (std::vector<std::string>{"apply_player_model()"}));
    EXPECT_EQ(value->PlayerModelName(), "tamsel/player_tamsel.tscn");
    Object* first = Child(preview, U"Model");
    ASSERT_NE(first, nullptr);
    // The character is drawn in a world of its own, by its own camera, inside the screen.
    Object* viewport = session->engine().scene->find(preview)->parent;
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport->cls->name, "SubViewport");
    const auto own_world = viewport->properties.find("own_world_3d");
    ASSERT_NE(own_world, viewport->properties.end());
    EXPECT_TRUE(own_world->second.type == fakeengine::Bool && own_world->second.as<bool>());
    EXPECT_EQ(CallText(Child(viewport, U"Camera3D"), "is_current"), "true");
    EXPECT_EQ(session->engine().scene->find(viewport)->parent->cls->name, "SubViewportContainer");

    settings->calls.clear();
    ASSERT_TRUE(session->select(select, 3));
    // Gives the old model a frame to leave, so that the child count below sees only the new one.
    session->frame();
    EXPECT_EQ(settings->calls,
              (std::vector<std::string>{"set_player_model(rogue/player_rogue.tscn)"}));
    Object* rogue = Child(preview, U"Model");
    ASSERT_NE(rogue, nullptr);
    EXPECT_NE(rogue, first);
    // Replaced, not stacked: the old model must be gone from the preview.
    EXPECT_EQ(Children(preview).size(), 1u);
    EXPECT_EQ(CallText(select, "get_selected"), "3");

    // The same text again rebuilds nothing; a text outside the table shows index 2.
    value->SetPlayerModel("rogue/player_rogue.tscn");
    // The same node proves that setting the current text again returns without rebuilding.
    EXPECT_EQ(Child(preview, U"Model"), rogue);
    testing::internal::CaptureStdout();
    // The two texts fail in different ways: the first names a scene that does not load, the second
    // climbs out of the folder and is refused. Each must log its own line exactly once.
    value->SetPlayerModel("unknown/player_unknown.tscn");
    value->SetPlayerModel("../../../main.tscn");
    session->frame();
    const std::string output = testing::internal::GetCapturedStdout();
    // The selector falls back to index 2 although the preview still shows the model chosen before,
    // so the two may differ after a bad text.
    EXPECT_EQ(CallText(select, "get_selected"), "2");
    EXPECT_EQ(Child(preview, U"Model"), rogue); // neither loaded: the preview stays
    EXPECT_EQ(Count(output, "player model scene does not load"), 1u) << output;
    EXPECT_EQ(Count(output, "player model refused"), 1u) << output;
    EXPECT_FALSE(session->quit_requested());
}

} // namespace
} // namespace inventory_test
