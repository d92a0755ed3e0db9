// The input map is read from the project's settings: an action removed or put back at run time,
// or given another deadzone, is seen by the very next query, however often the action was asked
// about before.
#include "core/resources.h"
#include "core/variant_ops.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace ui_test;

class InputSettings : public UiTest {
protected:
    // A project with one action, "jump" on the space key, started; the Input singleton.
    Object* StartWithJump() {
        Write("project.godot",
              "[application]\n\nconfig/name=\"ui\"\n\n[input]\n\njump={\n\"deadzone\": 0.5,\n"
              "\"events\": [Object(InputEventKey,\"physical_keycode\":32,\"pressed\":false)]\n}\n");
        Start();
        return engine().singleton("Input");
    }
};

TEST_F(InputSettings, AnActionRemovedOrPutBackIsSeenByTheNextQuery) {
    Object* input = StartWithJump();
    ASSERT_NE(input, nullptr);
    fakeengine::Resources& settings = *engine().resources;
    Variant kept{};
    fakeengine::variant_copy(kept, *settings.setting("input/jump"), "ui test");
    const std::string missing = "The InputMap action \"jump\" doesn't exist.";

    struct Step {
        const char* label;
        const Variant* setting; // written to "input/jump" before the query; null: left alone
        std::size_t errors;     // engine errors logged so far
    };
    const Variant nothing{};
    const Step steps[] = {
        {"the project's action", nullptr, 0},
        {"asked again", nullptr, 0},
        {"removed", &nothing, 1},
        {"still removed", nullptr, 2},
        {"put back", &kept, 2},
        {"asked again once back", nullptr, 2},
    };
    Owned name(Name(U"jump"));
    Owned exact(Flag(false));
    for (const Step& step : steps) {
        if (step.setting != nullptr) {
            settings.set_setting("input/jump", *step.setting);
        }
        EXPECT_EQ(Call(input, "is_action_pressed", {&name, &exact}), "false") << step.label;
        const std::vector<std::string> errors = Errors();
        ASSERT_EQ(errors.size(), step.errors) << step.label;
        for (const std::string& error : errors) {
            EXPECT_NE(error.find(missing), std::string::npos) << step.label << ": " << error;
        }
    }
    fakeengine::variant_destroy(kept, "ui test");
    Stop();
}

// An action asked about before it was ever pressed has no state yet; the first press made
// later is seen by the very next query, and so is each press and release after it.
TEST_F(InputSettings, AnActionFirstPressedAfterBeingAskedAboutIsSeenPressed) {
    Object* input = StartWithJump();
    ASSERT_NE(input, nullptr);
    Owned name(Name(U"jump"));
    Owned exact(Flag(false));
    auto key = [&](bool pressed) {
        Object* event = Make("InputEventKey");
        for (auto [property, value] :
             {std::pair<const char32_t*, Variant>{U"physical_keycode", Number(32)},
              {U"pressed", Flag(pressed)}}) {
            Owned named(Name(property));
            Owned held(value);
            Call(event, "set", {&named, &held});
        }
        ASSERT_TRUE(session->send(event));
    };
    auto answers = [&] {
        return Call(input, "is_action_pressed", {&name, &exact}) + " " +
               Call(input, "is_action_just_pressed", {&name, &exact}) + " " +
               Call(input, "is_action_just_released", {&name, &exact}) + " " +
               Call(input, "get_action_strength", {&name, &exact});
    };
    EXPECT_EQ(answers(), "false false false 0.0") << "never pressed";
    EXPECT_EQ(answers(), "false false false 0.0") << "asked again";
    key(true);
    EXPECT_EQ(answers(), "true true false 1.0") << "first press";
    session->frame();
    EXPECT_EQ(answers(), "true false false 1.0") << "held";
    key(false);
    EXPECT_EQ(answers(), "false false true 0.0") << "released";
    session->frame();
    EXPECT_EQ(answers(), "false false false 0.0") << "after the release";
    EXPECT_TRUE(Errors().empty());
    Stop();
}

// Input.get_vector with no deadzone of its own takes the mean of the four actions' deadzones;
// each change of one action's deadzone moves the next answer.
TEST_F(InputSettings, AChangedDeadzoneIsUsedByTheNextVector) {
    std::string map = "[application]\n\nconfig/name=\"ui\"\n\n[input]\n\n";
    for (const char* action : {"left", "right", "up", "down"}) {
        map += std::string(action) + "={\n\"deadzone\": 0.5,\n\"events\": []\n}\n";
    }
    Write("project.godot", map);
    Start();
    Object* input = engine().singleton("Input");
    ASSERT_NE(input, nullptr);
    fakeengine::Resources& settings = *engine().resources;

    // "left" held at 0.75.
    Object* event = Make("InputEventAction");
    for (auto [property, value] : {std::pair<const char32_t*, Variant>{U"action", Name(U"left")},
                                   {U"pressed", Flag(true)},
                                   {U"strength", Real(0.75)}}) {
        Owned key(Name(property));
        Owned held(value);
        Call(event, "set", {&key, &held});
    }
    ASSERT_TRUE(session->send(event));

    // Every action's deadzone set to `deadzone`, as a new setting written over the old one.
    auto set_deadzone = [&](double deadzone) {
        for (const char* action : {"left", "right", "up", "down"}) {
            const std::string key = std::string("input/") + action;
            Variant copy{};
            fakeengine::variant_copy(copy, *settings.setting(key), "ui test");
            Owned entry(Text(U"deadzone"));
            fakeengine::DictionaryValue* dictionary =
                fakeengine::dictionary_value(copy.data, "ui test");
            Variant* slot = dictionary != nullptr ? dictionary->shared->find(entry.get()) : nullptr;
            ASSERT_NE(slot, nullptr) << key;
            *slot = Real(deadzone); // a number over a number: nothing to release
            settings.set_setting(key, copy);
            fakeengine::variant_destroy(copy, "ui test");
        }
    };
    Owned left(Name(U"left"));
    Owned right(Name(U"right"));
    Owned up(Name(U"up"));
    Owned down(Name(U"down"));
    Owned own_deadzone(Real(-1));
    struct Step {
        double deadzone; // < 0: the project's 0.5, left alone
        const char* vector;
    };
    // (0.75 - d) / (1 - d) of the full length, nothing (a zero of the axis' sign) at or under
    // the deadzone.
    const Step steps[] = {{-1, "(-0.5, 0.0)"},   {-1, "(-0.5, 0.0)"}, {0, "(-0.75, 0.0)"},
                          {0.875, "(-0.0, 0.0)"}, {0.5, "(-0.5, 0.0)"}, {0, "(-0.75, 0.0)"}};
    for (const Step& step : steps) {
        if (step.deadzone >= 0) {
            set_deadzone(step.deadzone);
        }
        EXPECT_EQ(Call(input, "get_vector", {&left, &right, &up, &down, &own_deadzone}),
                  step.vector)
            << step.deadzone;
    }
    EXPECT_TRUE(Errors().empty());
    Stop();
}

} // namespace
