// The stand-in's controls: visibility through the tree, buttons pressed as a player presses them,
// option lists, ranges, text fields, focus and hover, theme overrides, and the unique names and
// scene file paths the loader keeps.
#include "ui_fixture.h"

namespace {

using namespace ui_test;

using ControlsTest = UiTest;

// Two chains hang from one panel: Label directly, and Below through a plain Node. Hiding the panel
// therefore shows both cases at once: Label drops out of the tree's visible set while its own flag
// stays true, and Below is unaffected.
TEST_F(ControlsTest, CanvasItemsAreVisibleUntilHiddenAndTheChainEndsAtOtherParents) {
    Start();
    Object* panel = Add("Control", "Panel");
    Object* label = Add("Label", "Label", panel);
    Object* holder = Add("Node", "Holder", panel);
    Object* below = Add("Label", "Below", holder);
    Listen(panel, U"visibility_changed");
    EXPECT_EQ(Call(label, "is_visible"), "true");
    EXPECT_EQ(Call(label, "is_visible_in_tree"), "true");
    EXPECT_EQ(Get(label, U"visible"), "true");

    Call(panel, "hide");
    Call(panel, "hide"); // no change, no signal
    EXPECT_EQ(Call(label, "is_visible"), "true");
    EXPECT_EQ(Call(label, "is_visible_in_tree"), "false");
    // A plain Node ends the chain of canvas items: what is under it is drawn on its own.
    EXPECT_EQ(Call(below, "is_visible_in_tree"), "true");
    // Call takes pointers to Variants, and Owned's operator& supplies them. The named Owned keeps
    // the value alive through the call and destroys it at the end of the scope.
    Owned shown(Flag(true));
    Call(panel, "set_visible", {&shown});
    EXPECT_EQ(Call(label, "is_visible_in_tree"), "true");
    // Three calls have been made on the panel, but only the first hide and the set_visible(true)
    // changed its flag, so two emissions are recorded.
    EXPECT_EQ(events, (std::vector<std::string>{"visibility_changed()", "visibility_changed()"}));

    // A hidden window hides its content; a node outside the tree is never visible in it.
    Call(session->root(), "hide");
    // The panel's own flag is true again by now, so this false can only come from the hidden root
    // window.
    EXPECT_EQ(Call(panel, "is_visible_in_tree"), "false");
    Call(session->root(), "show");
    // Make keeps the node in `made`, and Stop destroys it if it is still alive. Being outside the
    // tree, it has no parent to free it.
    Object* loose = Make("Label");
    EXPECT_EQ(Call(loose, "is_visible"), "true");
    EXPECT_EQ(Call(loose, "is_visible_in_tree"), "false");
    Stop();
}

// Pressing as a player: down, the toggle when in toggle mode, pressed, up.
TEST_F(ControlsTest, PressFollowsTheEngineOrderInAndOutOfToggleMode) {
    // `set_toggle` says whether the test switches toggle mode on itself, and `toggles` is the mode
    // expected afterwards. CheckBox and CheckButton have the first false and the second true
    // because they start out in toggle mode.
    struct Case {
        const char* cls;
        bool set_toggle;
        bool toggles;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases = {
        {"Button", false, false, {"button_down()", "pressed()", "button_up()"}},
        {"Button", true, true, {"button_down()", "toggled(true)", "pressed()", "button_up()"}},
        {"CheckBox", false, true, {"button_down()", "toggled(true)", "pressed()", "button_up()"}},
        {"CheckButton",
         false,
         true,
         {"button_down()", "toggled(true)", "pressed()", "button_up()"}},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(std::string(one.cls) + (one.set_toggle ? " set to toggle" : ""));
        // Each row runs in a fresh session, since Start drops the previous one before building the
        // next.
        Start();
        {
            // The inner block ends the row's Owned values before Stop and CheckLeaks run, so
            // values held by the test are not still around when leaks are counted.
            Object* button = Add(one.cls, "Button");
            if (one.set_toggle) {
                Owned on(Flag(true));
                Call(button, "set_toggle_mode", {&on});
            }
            // All four signals are recorded for each class, so a stray toggled from a plain Button
            // would break the exact comparison below.
            for (const char* signal : {"button_down", "toggled", "pressed", "button_up"}) {
                Listen(button, fakeengine::from_utf8(signal));
            }
            EXPECT_EQ(Call(button, "is_toggle_mode"), one.toggles ? "true" : "false");
            EXPECT_TRUE(session->press(button));
            EXPECT_EQ(events, one.order);
            EXPECT_EQ(Get(button, U"button_pressed"), one.toggles ? "true" : "false");
            EXPECT_EQ(Call(button, "has_focus"), "true");
            events.clear();
            // set_pressed moves the state only in toggle mode, with toggled on a change alone.
            Owned off(Flag(false));
            // After the press a toggling button is down, so the first call changes true to false
            // and emits toggled(false), and the second finds nothing to change. A plain button
            // emits nothing for either call.
            Call(button, "set_pressed", {&off});
            Call(button, "set_pressed", {&off});
            EXPECT_EQ(events, one.toggles ? std::vector<std::string>{"toggled(false)"}
                                          : std::vector<std::string>{});
            EXPECT_EQ(session->toggle(button), one.toggles);
        }
        // On a plain button the toggle above is refused, so that row must let recorded failures
        // pass; the toggling rows still demand none.
        Stop(!one.toggles);
        // TearDown checks only the last session, and the next Start would discard this one
        // unchecked.
        CheckLeaks();
        events.clear();
        // The connected callables hold raw pointers into `taps`, so the taps may go only once the
        // engine has been stopped.
        taps.clear();
    }
}

TEST_F(ControlsTest, PressIsRefusedOnHiddenDisabledOrWrongNodes) {
    Start();
    Object* panel = Add("Control", "Panel");
    Object* hidden = Add("Button", "Hidden", panel);
    Object* disabled = Add("Button", "Disabled", panel);
    Object* label = Add("Label", "Label", panel);
    Owned on(Flag(true));
    Call(disabled, "set_disabled", {&on});
    Listen(hidden, U"pressed");
    Listen(disabled, U"pressed");
    // Only the parent is hidden; the button's own flag is untouched. The refusal thus rests on
    // visibility through the tree.
    Call(panel, "hide");
    EXPECT_FALSE(session->press(hidden));
    // Disabled sits under the same panel, so it must be visible again for its refusal to be about
    // being disabled.
    Call(panel, "show");
    EXPECT_FALSE(session->press(disabled));
    EXPECT_FALSE(session->press(label));
    EXPECT_FALSE(session->press(nullptr));
    EXPECT_TRUE(events.empty());
    const std::vector<std::string> failures = Failures();
    // Each of the four refusals, the null one included, records one failure in call order. The
    // size is asserted because the lines below index into the list.
    ASSERT_EQ(failures.size(), 4u);
    EXPECT_NE(failures[0].find("/root/Panel/Hidden is not visible in the tree"), std::string::npos);
    EXPECT_NE(failures[1].find("/root/Panel/Disabled is disabled"), std::string::npos);
    EXPECT_NE(failures[2].find("is a Label, not a BaseButton"), std::string::npos);
    Stop(true);
}

TEST_F(ControlsTest, OptionButtonSelectsQuietlyAndThePlayersChoiceSignals) {
    Write("main.tscn", "[gd_scene format=3]\n\n"
                       "[node name=\"Main\" type=\"Control\"]\n\n"
                       "[node name=\"Quality\" type=\"OptionButton\" parent=\".\"]\n"
                       "unique_name_in_owner = true\n"
                       "item_count = 2\n"
                       "popup/item_0/text = \"Low\"\n"
                       "popup/item_0/id = 0\n"
                       "popup/item_1/text = \"High\"\n"
                       "popup/item_1/id = 7\n");
    Start("res://main.tscn");
    Object* option = session->target(U"%Quality");
    ASSERT_NE(option, nullptr);
    Listen(option, U"item_selected");
    EXPECT_EQ(Call(option, "get_item_count"), "2");
    EXPECT_EQ(Call(option, "get_selected"), "-1");
    // The item is added with a text and no id. It lands at index 2, and the id read back further
    // down is 2 as well.
    Owned text(Text(U"Ultra"));
    Call(option, "add_item", {&text});
    EXPECT_EQ(Call(option, "get_item_count"), "3");

    struct Case {
        std::int64_t index;
        const char* selected;
        bool error;
    };
    // The rows run in order on the same button, which now has items 0 to 2. Selecting -1 clears
    // the choice, and the out-of-range 3 and -2 then leave it at -1 and log one error each.
    for (Case one : {Case{1, "1", false}, Case{2, "2", false}, Case{-1, "-1", false},
                     Case{3, "-1", true}, Case{-2, "-1", true}}) {
        SCOPED_TRACE(one.index);
        // Errors accumulate from the start of the session, so each row compares against the count
        // taken just before its call.
        const std::size_t errors = Errors().size();
        Owned index(Number(one.index));
        Call(option, "select", {&index});
        EXPECT_EQ(Call(option, "get_selected"), one.selected);
        EXPECT_EQ(Errors().size(), errors + (one.error ? 1 : 0));
    }
    EXPECT_NE(Errors().back().find("Index p_which = -2 is out of bounds"), std::string::npos);
    EXPECT_TRUE(events.empty());
    Owned index(Number(2));
    EXPECT_EQ(Call(option, "get_item_id", {&index}), "2");
    // Unlike the scripted select calls above, this acts as the player and emits item_selected.
    // Index 1 carries id 7 from the scene file, which shows that index and id are separate.
    EXPECT_TRUE(session->select(option, 1));
    EXPECT_EQ(events, std::vector<std::string>{"item_selected(1)"});
    EXPECT_EQ(Call(option, "get_selected_id"), "7");
    // Index 3 is one past the last item. The refusal is recorded as a failure, which is why Stop
    // is told to expect some.
    EXPECT_FALSE(session->select(option, 3));
    EXPECT_EQ(Failures().size(), 1u);
    Stop(true);
}

TEST_F(ControlsTest, RangesClampSnapAndSignalOnlyOnChange) {
    Start();
    Object* slider = Add("HSlider", "Slider");
    Object* bar = Add("ProgressBar", "Bar");
    Listen(slider, U"value_changed");
    EXPECT_EQ(Get(slider, U"min_value"), "0.0");
    EXPECT_EQ(Get(slider, U"max_value"), "100.0");
    EXPECT_EQ(Get(slider, U"step"), "1.0");
    struct Case {
        double given;
        const char* stored;
    };
    // With minimum 0, maximum 100 and step 1, 42.4 snaps to 42 and 42.6 to 43. Then 43.2 snaps to
    // the 43 already stored, so five sets give only four signals. 250 and -5 are clamped to the
    // ends.
    for (Case one : {Case{42.4, "42.0"}, Case{42.6, "43.0"}, Case{43.2, "43.0"}, Case{250, "100.0"},
                     Case{-5, "0.0"}}) {
        Owned value(Real(one.given));
        Call(slider, "set_value", {&value});
        EXPECT_EQ(Call(slider, "get_value"), one.stored) << one.given;
    }
    EXPECT_EQ(events, (std::vector<std::string>{"value_changed(42.0)", "value_changed(43.0)",
                                                "value_changed(100.0)", "value_changed(0.0)"}));
    // The step counts from min_value.
    Owned minimum(Real(0.5));
    Owned step(Real(2));
    Call(bar, "set_min", {&minimum});
    Call(bar, "set_step", {&step});
    // Counted from 0.5 in steps of 2, 3.4 lies 1.45 steps up, which rounds to 1 and gives 0.5 + 2
    // = 2.5. Counting from zero would have given 4.
    Owned value(Real(3.4));
    Call(bar, "set_value", {&value});
    EXPECT_EQ(Call(bar, "get_value"), "2.5");
    events.clear();
    EXPECT_TRUE(session->slide(slider, 7.0));
    EXPECT_EQ(events, std::vector<std::string>{"value_changed(7.0)"});
    Stop();
}

TEST_F(ControlsTest, LineEditTextIsQuietUntilTyped) {
    Start();
    Object* field = Add("LineEdit", "Name");
    Object* other = Add("Button", "Other");
    Listen(field, U"text_changed");
    Listen(field, U"focus_entered");
    Listen(other, U"focus_exited");
    Owned text(Text(U"first"));
    Call(field, "set_text", {&text});
    EXPECT_EQ(Get(field, U"text"), "first");
    EXPECT_TRUE(events.empty());
    // Focus is parked on the other control first, so that typing has to move it and both focus
    // signals appear ahead of text_changed.
    EXPECT_TRUE(session->focus(other));
    EXPECT_TRUE(session->type_text(field, U"Rook"));
    // Typing replaces "first" rather than appending to it, and the whole text arrives in one
    // text_changed, not one per letter.
    EXPECT_EQ(events, (std::vector<std::string>{"focus_exited()", "focus_entered()",
                                                "text_changed(Rook)"}));
    EXPECT_EQ(Call(field, "get_text"), "Rook");
    EXPECT_EQ(Call(field, "has_focus"), "true");
    EXPECT_EQ(Call(other, "has_focus"), "false");
    Owned off(Flag(false));
    Call(field, "set_editable", {&off});
    // A field that is not editable refuses typed text, keeps "Rook" and records a failure, hence
    // Stop(true).
    EXPECT_FALSE(session->type_text(field, U"x"));
    EXPECT_EQ(Call(field, "get_text"), "Rook");
    Stop(true);
}

TEST_F(ControlsTest, HoverMovesBetweenControlsAndOverridesReadBack) {
    Start();
    Object* first = Add("Button", "First");
    Object* second = Add("Label", "Second");
    // Both controls emit mouse_entered, so explicit labels are needed to tell whose emission was
    // recorded.
    Listen(first, U"mouse_entered", "first entered");
    Listen(first, U"mouse_exited", "first exited");
    Listen(second, U"mouse_entered", "second entered");
    EXPECT_TRUE(session->hover(first));
    EXPECT_TRUE(session->hover(second));
    EXPECT_EQ(events,
              (std::vector<std::string>{"first entered()", "first exited()", "second entered()"}));
    Owned name(Name(U"font_color"));
    float red[4] = {1, 0, 0, 1};
    Variant color{};
    fakeengine::variant_from_native(color, fakeengine::Color, red, "ui test");
    Owned held(color);
    Call(second, "add_theme_color_override", {&name, &held});
    // An override set through the method reads back as a property whose path is
    // theme_override_colors/ followed by the override's name.
    EXPECT_EQ(Get(second, U"theme_override_colors/font_color"), "(1.0, 0.0, 0.0, 1.0)");
    EXPECT_EQ(Call(Add("ColorRect", "Rect"), "get_color"), "(1.0, 1.0, 1.0, 1.0)");
    Owned tip(Text(U"Sells the tower"));
    Call(first, "set_tooltip_text", {&tip});
    EXPECT_EQ(Get(first, U"tooltip_text"), "Sells the tower");
    Stop();
}

TEST_F(ControlsTest, LoaderRefusesASecondUniqueClaimAndKeepsSceneFilePaths) {
    Write("part.tscn", "[gd_scene format=3]\n\n[node name=\"Part\" type=\"Control\"]\n\n"
                       "[node name=\"Icon\" type=\"TextureRect\" parent=\".\"]\n"
                       "unique_name_in_owner = true\n");
    // Main/Title comes before Main/Box/Title in the file, so it takes the unique name first and
    // the later node's claim is the one refused.
    Write("main.tscn", "[gd_scene load_steps=2 format=3]\n\n"
                       "[ext_resource type=\"PackedScene\" path=\"res://part.tscn\" id=\"1\"]\n\n"
                       "[node name=\"Main\" type=\"Control\"]\n\n"
                       "[node name=\"Box\" type=\"Control\" parent=\".\"]\n\n"
                       "[node name=\"Title\" type=\"Label\" parent=\".\"]\n"
                       "unique_name_in_owner = true\n\n"
                       "[node name=\"Title\" type=\"Label\" parent=\"Box\"]\n"
                       "unique_name_in_owner = true\n\n"
                       "[node name=\"Part\" parent=\".\" instance=ExtResource(\"1\")]\n");
    Start("res://main.tscn");
    Object* main = session->current_scene();
    ASSERT_NE(main, nullptr);
    const std::vector<std::string> errors = Errors();
    // The refused claim goes to the engine's log and not to the session's failures, so the plain
    // Stop at the end still passes.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "Setting node name 'Title' to be unique within scene for 'Main/Box/Title', "
              "but it's already claimed by 'Main/Title'.");
    Object* second = session->node_at(U"/root/Main/Box/Title");
    ASSERT_NE(second, nullptr);
    // The second Title is still created under Box; it merely loses its unique flag.
    EXPECT_EQ(Call(second, "is_unique_name_in_owner"), "false");
    EXPECT_EQ(Call(main, "get_scene_file_path"), "res://main.tscn");
    // The path is kept on the root of each scene, here Main and the instanced Part. Box, an
    // ordinary node within Main, reports an empty one.
    EXPECT_EQ(Get(session->node_at(U"/root/Main/Part"), U"scene_file_path"), "res://part.tscn");
    EXPECT_EQ(Call(session->node_at(U"/root/Main/Box"), "get_scene_file_path"), "");
    // A unique name inside the instanced part belongs to the part, not to Main.
    EXPECT_NE(session->target(U"%Icon"), nullptr);
    EXPECT_EQ(session->target(U"%Title"), session->node_at(U"/root/Main/Title"));
    Stop();
}

} // namespace
