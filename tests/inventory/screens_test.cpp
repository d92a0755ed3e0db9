// The slots, the level table, the game-over menu and the history panel driven as a player would:
// hovering, keys by input script, presses; a probe in "controller" records what reaches it.
#include "core/timeline.h"
#include "fixture.h"
#include "pkg/ui/common/common.h"
#include "variant/Callable/Callable.h"

namespace inventory_test {
namespace {

using pkg::inventory::grid::GoItemGrid;
using pkg::inventory::history::GoInventoryHistory;
using pkg::ui::menu::gameover::GoMenuGameOver;
using pkg::ui::table::GoTableUI;

// The engine's own numbers for its mouse modes, compared with what MouseMode() returns.
constexpr std::int64_t kCaptured = 2;
constexpr std::int64_t kVisible = 0;

// `quality` picks the slot's tint, and a non-empty `used` marks the part as taken, which disables
// its slot.
std::shared_ptr<pkg::items::ItemHead> Head(std::string id, std::uint32_t quality,
                                           std::string used = {}) {
    auto head = std::make_shared<pkg::items::ItemHead>();
    head->ID = std::move(id);
    head->Model = "heads/head1";
    head->Quality = quality;
    head->Used = std::move(used);
    return head;
}

class Screens : public Inventory {
protected:
    // Records every emission of one of the grid's id signals as "signal(id)".
    void Record(gd::Signal::Solo<std::string>& signal, std::string name) {
        // `name` is copied because it ends with this call, while `emitted` is reached through the
        // fixture and so outlives the test body.
        signal.Attach(gd::Callable::New(std::function<void(std::string)>(
            [this, name](std::string id) { emitted.push_back(name + "(" + id + ")"); })));
    }
    // Results come back as text, and a nil result becomes "", so a call that returns nothing reads
    // as false here and in the two helpers below.
    bool Disabled(Object* button) { return CallText(button, "is_disabled") == "true"; }
    bool Pressed(Object* button) { return CallText(button, "is_pressed") == "true"; }
    bool Shown(Object* node) { return CallText(node, "is_visible") == "true"; }
    // Each key goes down and up again with no wait between keys, so the whole list lands in one
    // frame. The double sell below depends on that.
    void Keys(std::initializer_list<std::u32string> keys) {
        fakeengine::Timeline timeline;
        timeline.after(1);
        for (const std::u32string& key : keys) {
            timeline.key(key, true).key(key, false);
        }
        session->play(std::move(timeline));
        session->frames(3);
    }
    // The latest mode set, or -1 when none was set yet, which equals neither constant.
    std::int64_t MouseMode() const {
        return session->mouse_modes().empty() ? -1 : session->mouse_modes().back().second;
    }

    std::vector<std::string> emitted;
};

TEST_F(Screens, SlotsShowTheirPartAndActOnTheKeysOnlyWhileHovered) {
    Object* gridNode = Add("GoItemGrid", U"Grid");
    Settle();
    GoItemGrid& grid = Value<GoItemGrid>(gridNode);
    Record(grid.SignalItemToSlot, "to_slot");
    Record(grid.SignalDestroy, "destroy");
    Record(grid.SignalUpgrade, "upgrade");
    grid.AddItemsHeads({Head("free1", 1), nullptr, Head("free2", 2), Head("used0", 0, "T1")});
    session->frame();
    const std::vector<Object*> slots = Children(Child(gridNode, U"Items"));
    ASSERT_EQ(slots.size(), 3u); // the null entry makes none

    struct Look {
        bool disabled;
        std::string color;
    };
    // Read from the used slot itself, which keeps the scene's colour. The check after the loop
    // pins it to a fixed value, since otherwise that slot would merely be compared with itself.
    const std::string sceneTint = CallText(Child(slots[2], U"ColorRect"), "get_color");
    // In slot order: quality 1 is white, quality 2 is green, and the used part is disabled and
    // untinted. The long alpha is 0.2 held as a 32-bit float and printed with more digits.
    const Look looks[] = {{false, "(1.0, 1.0, 1.0, 0.20000000298023224)"},
                          {false, "(0.0, 1.0, 0.0, 0.20000000298023224)"},
                          {true, sceneTint}};
    for (std::size_t index = 0; index < slots.size(); ++index) {
        Object* button = Child(slots[index], U"ColorRect/Button");
        EXPECT_EQ(Disabled(button), looks[index].disabled) << index;
        EXPECT_EQ(CallText(Child(slots[index], U"ColorRect"), "get_color"), looks[index].color)
            << index;
        EXPECT_NE(CallText(button, "get_tooltip_text").find("ID: "), std::string::npos);
    }
    EXPECT_EQ(sceneTint, "(0.0, 0.0, 0.0, 0.20000000298023224)"); // the slot scene's own

    // Keys over no slot do nothing; a press reaches the grid's signal with the part's id.
    Keys({U"X", U"U"});
    EXPECT_TRUE(emitted.empty());
    // Pressing the second slot leaves it in the grid, which the count of two after the sale below
    // relies on.
    ASSERT_TRUE(session->press(Child(slots[1], U"ColorRect/Button")));
    Settle();
    EXPECT_EQ(emitted, (std::vector<std::string>{"to_slot(free2)"}));

    // Over the first slot: upgrade, then two sells in one frame sell it once.
    emitted.clear();
    ASSERT_TRUE(session->hover(Child(slots[0], U"ColorRect/Button")));
    // The upgrade goes first because the sale takes the slot away. The second X arrives in the
    // same frame and must find the part already sold.
    Keys({U"U", U"X", U"X"});
    EXPECT_EQ(emitted, (std::vector<std::string>{"upgrade(free1)", "destroy(free1)"}));
    // Three slots less the one sold; neither the press nor the upgrade removed any.
    EXPECT_EQ(Children(Child(gridNode, U"Items")).size(), 2u);

    // A used part has no press handler even when its button is pressed by name.
    emitted.clear();
    // Emits the signal directly because a disabled button takes no click. The result is checked
    // first, so that an empty list means nobody listened and not that the emission failed.
    const gd::Result<void> pressed =
        gd::BaseButton(Child(slots[2], U"ColorRect/Button")).emit_signal("pressed");
    ASSERT_TRUE(pressed) << pressed.error().message();
    Settle();
    EXPECT_TRUE(emitted.empty());
}

TEST_F(Screens, TheLevelTableSelectsOneLevelAndOneDifficultyAndStartsOnce) {
    // The probe joins the group before the table opens, so it is there to receive the call Start
    // makes.
    GroupProbe& controller = Probe("controller");
    Object* table = Instance("res://scenes/ui/table/table.tscn");
    session->frame();
    ASSERT_FALSE(session->quit_requested());
    gd::Control(table).show(); // as the lobby's table object opens it
    Settle();
    Object* levels = session->target(U"%Levels");
    const std::vector<Object*> entries = Children(levels);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(CallText(Child(entries[0], U"UI/LevelName"), "get_text"), "Start\nlevel1");
    // Each entry is named after its level, so a press can be aimed at one level by path.
    std::vector<std::string> names;
    for (Object* entry : entries) {
        names.push_back(fakeengine::to_utf8(engine().scene->node(entry)->name));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"level1", "level5", "level7", "level8", "level9"}));
    // Reads which entry is chosen. A chosen button is both pressed and disabled, and each read
    // also checks that the two states agree.
    const auto selected = [&] {
        std::vector<bool> states;
        for (Object* entry : entries) {
            Object* button = Child(entry, U"UI");
            EXPECT_EQ(Disabled(button), Pressed(button));
            states.push_back(Disabled(button));
        }
        return states;
    };
    const auto difficulty = [&] {
        std::vector<bool> states;
        // This order gives the positions in the lists below: the first is easy and the last is
        // drones.
        for (const char32_t* name : {U"%ButtonEasy", U"%ButtonNormal", U"%ButtonHard",
                                     U"%ButtonDebug", U"%ButtonDrones"}) {
            Object* button = session->target(name);
            EXPECT_EQ(Disabled(button), Pressed(button));
            states.push_back(Disabled(button));
        }
        return states;
    };
    // Without any press the table starts on its first level and on easy.
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, false, false, false}));
    EXPECT_EQ(difficulty(), (std::vector<bool>{true, false, false, false, false}));

    // Two levels are pressed in turn, so the second choice has to release the first: level8 sits
    // at index 3 and must be false again, while level7 at index 2 is true.
    ASSERT_TRUE(session->press(Child(levels, U"level8/UI"))); // Canal
    ASSERT_TRUE(session->press(Child(levels, U"level7/UI"))); // Storage
    ASSERT_TRUE(session->press(session->target(U"%ButtonDrones")));
    Settle();
    EXPECT_EQ(selected(), (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(difficulty(), (std::vector<bool>{false, false, false, false, true}));
    EXPECT_EQ(Value<GoTableUI>(table).SelectedLevel, "level7");

    ASSERT_TRUE(session->press(session->target(U"%ButtonStart")));
    // The second press must add nothing: the list below holds a single call, with the level and
    // the difficulty chosen last.
    ASSERT_TRUE(session->press(session->target(U"%ButtonStart")));
    Settle();
    EXPECT_EQ(controller.calls, (std::vector<std::string>{"levels_change_send(level7,drones)"}));

    // "menu_pause" while hidden leaves everything and passes on; while shown it closes the
    // table and goes no further.
    gd::Control(table).hide();
    Settle();
    controller.calls.clear();
    // Compares the number of mode changes and not the mode, so setting the same mode once more
    // would be noticed too.
    const std::size_t modes = session->mouse_modes().size();
    Keys({U"Escape"});
    EXPECT_EQ(session->mouse_modes().size(), modes);
    EXPECT_EQ(controller.calls, (std::vector<std::string>{"unhandled(menu_pause)"}));
    gd::Control(table).show();
    Settle();
    controller.calls.clear();
    Keys({U"Escape"});
    EXPECT_FALSE(Shown(table));
    EXPECT_EQ(MouseMode(), kCaptured);
    // The probe records a "menu_pause" that reaches the last input stage, so an empty list means
    // that the table marked the key handled.
    EXPECT_TRUE(controller.calls.empty());
}

// The table's entry scene is the one loaded when the game started: each table opened later builds
// its entries from it, whatever became of the file since.
TEST_F(Screens, EveryLevelTableBuildsItsEntriesFromTheSceneLoadedAtStartUp) {
    // SetUp has loaded the entry scene by now. The new root has no children, so entries built from
    // the changed file would have no "UI/LevelName" to read.
    std::ofstream(project / "scenes/ui/table/tableLevel.tscn")
        << "[gd_scene format=3]\n\n[node name=\"Changed\" type=\"Control\"]\n";
    // The second round shows that the loaded scene outlives the first table, which is freed in
    // between.
    for (int opened = 0; opened < 2; ++opened) {
        SCOPED_TRACE(opened);
        Object* table = Instance("res://scenes/ui/table/table.tscn");
        session->frame();
        ASSERT_FALSE(session->quit_requested());
        const std::vector<Object*> entries = Children(session->target(U"%Levels"));
        ASSERT_EQ(entries.size(), 5u);
        EXPECT_EQ(CallText(Child(entries[4], U"UI/LevelName"), "get_text"), "Reactor\nlevel9");
        gd::Node(table).queue_free();
        // Lets the queued free happen, so that the next lookup of "%Levels" finds the new table's
        // list and not the old one.
        session->frame();
    }
}

TEST_F(Screens, TheGameOverMenuShowsTheResultAndTheRewardsAndReturnsToTheLobby) {
    GroupProbe& controller = Probe("controller");
    Object* menu = Instance("res://scenes/ui/gameOver.tscn");
    session->frame();
    GoMenuGameOver& value = Value<GoMenuGameOver>(menu);
    Object* rewards = session->target(U"%Rewards");
    // Captured beforehand so that the visible mode checked below has to come from SetState.
    pkg::ui::common::CaptureMouse(); // in play

    // A loss carries no rewards at all: the null pointer must still open the menu, with an empty
    // grid.
    value.SetState(false, nullptr);
    session->frame();
    EXPECT_TRUE(Shown(menu));
    EXPECT_EQ(MouseMode(), kVisible);
    EXPECT_EQ(CallText(session->target(U"%LabelWin"), "get_text"), "YOU LOSE");
    EXPECT_TRUE(Children(Child(rewards, U"Items")).empty());

    auto prize = std::make_shared<pkg::items::Items>();
    for (const char* id : {"B1", "B2"}) {
        auto base = std::make_shared<pkg::items::ItemBase>();
        base->ID = id;
        base->Model = "bases/base1";
        prize->Bases.push_back(base);
    }
    value.SetState(true, prize);
    session->frame();
    // Changes the shared object the menu was already given: B2 goes and H1 comes. There are two
    // rewards before and after, so it is the ids below that prove the replacement; adding to the
    // old ones would give four slots.
    prize->Bases.pop_back();
    prize->Heads.push_back(Head("H1", 0));
    value.SetState(true, prize);
    session->frame();
    EXPECT_EQ(CallText(session->target(U"%LabelWin"), "get_text"), "YOU WIN");
    const std::vector<Object*> slots = Children(Child(rewards, U"Items"));
    ASSERT_EQ(slots.size(), 2u); // the first rewards replaced: the head first, then the base
    EXPECT_EQ(Value<pkg::inventory::grid::GoItemGridSlot>(slots[0]).ID, "H1");
    EXPECT_EQ(Value<pkg::inventory::grid::GoItemGridSlot>(slots[1]).ID, "B1");

    // Continue asks for the lobby through the same group call the level table uses, then hides the
    // menu and captures the mouse again.
    ASSERT_TRUE(session->press(session->target(U"%ButtonContinue")));
    Settle();
    EXPECT_EQ(controller.calls, (std::vector<std::string>{"levels_change_send(lobby,easy)"}));
    EXPECT_FALSE(Shown(menu));
    EXPECT_EQ(MouseMode(), kCaptured);
}

TEST_F(Screens, TheHistoryAsksEachTimeItIsShownAndKeepsTheNewestLines) {
    GroupProbe& controller = Probe("controller");
    Object* panel = Instance("res://scenes/inventory/history.tscn");
    Settle();
    EXPECT_FALSE(Shown(panel)); // the scene opens it only on Show
    GoInventoryHistory& value = Value<GoInventoryHistory>(panel);
    Object* lines = Child(panel, U"History");
    // An empty answer must add no line, not even a blank one.
    value.Data({});
    EXPECT_TRUE(Children(lines).empty());
    // Show only asks; the probe records the question and the test answers through Data. Each
    // answer is added after the lines already there, so "c" follows "a" and "b".
    value.Show();
    value.Data({"a", "b"});
    value.Show();
    value.Data({"c"});
    Settle();
    EXPECT_TRUE(Shown(panel));
    EXPECT_EQ(controller.calls, (std::vector<std::string>{"get_history()", "get_history()"}));
    std::vector<std::string> texts;
    for (Object* label : Children(lines)) {
        texts.push_back(CallText(label, "get_text"));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c"}));

    std::vector<std::string> many;
    for (std::size_t index = 0; index < pkg::inventory::history::kMaxLines + 5; ++index) {
        many.push_back("line " + std::to_string(index));
    }
    value.Data(many);
    session->frame();
    const std::vector<Object*> kept = Children(lines);
    ASSERT_EQ(kept.size(), pkg::inventory::history::kMaxLines);
    EXPECT_EQ(CallText(kept.front(), "get_text"), "line 5");
    EXPECT_EQ(CallText(kept.back(), "get_text"), many.back());

    ASSERT_TRUE(session->press(Child(panel, U"ExitButton")));
    Settle();
    EXPECT_FALSE(Shown(panel));
    // Closing hides the panel and keeps its lines.
    EXPECT_EQ(Children(lines).size(), pkg::inventory::history::kMaxLines);

    // "menu_pause" closes the open panel and goes no further; a hidden panel lets it pass.
    controller.calls.clear();
    Keys({U"Escape"});
    EXPECT_EQ(controller.calls, (std::vector<std::string>{"unhandled(menu_pause)"}));
    value.Show();
    Settle();
    // Drops the "get_history()" that Show has just recorded, so that the empty list below speaks
    // for the key alone.
    controller.calls.clear();
    Keys({U"Escape"});
    EXPECT_FALSE(Shown(panel));
    EXPECT_TRUE(controller.calls.empty());
}

TEST_F(Screens, ALevelEntryWithoutItsPathOrNameStaysBlankAndInert) {
    struct Case {
        std::string path;
        std::string name;
        std::string label; // the entry's label text after ready
        bool selects;      // a press emits SignalSelect
    };
    // An entry needs both its path and its name; with either one empty it shows no label and a
    // press chooses nothing.
    const Case cases[] = {
        {"level5", "Carrier", "Carrier\nlevel5", true},
        {"", "Carrier", "", false},
        {"level5", "", "", false},
    };
    for (const Case& test : cases) {
        Object* entry =
            Instance("res://scenes/ui/table/tableLevel.tscn", nullptr, [&](Object* root) {
                // Set before the root enters the tree, because the label is filled in at ready.
                auto& value = Value<pkg::ui::table::GoTableLevelUI>(root);
                value.Path = test.path;
                value.Name = test.name;
            });
        ASSERT_NE(entry, nullptr);
        auto& value = Value<pkg::ui::table::GoTableLevelUI>(entry);
        std::vector<bool> selected;
        value.SignalSelect.Attach(gd::Callable::New(
            std::function<void(bool)>([&selected](bool chosen) { selected.push_back(chosen); })));
        Settle();
        EXPECT_EQ(CallText(Child(entry, U"UI/LevelName"), "get_text"), test.label)
            << test.path << "/" << test.name;
        // The press itself must succeed even on a blank entry, whose button stays enabled; what
        // differs is whether anything is emitted.
        ASSERT_TRUE(session->press(Child(entry, U"UI")));
        Settle();
        EXPECT_EQ(selected, test.selects ? std::vector<bool>{true} : std::vector<bool>{})
            << test.path << "/" << test.name;
        EXPECT_EQ(Disabled(Child(entry, U"UI")),
                  test.selects); // chosen, it cannot be pressed again
        // A blank entry is tolerated, unlike a panel without its grids, which quits.
        EXPECT_FALSE(session->quit_requested());
        gd::Node(entry).queue_free();
        session->frame();
    }
}

} // namespace
} // namespace inventory_test
