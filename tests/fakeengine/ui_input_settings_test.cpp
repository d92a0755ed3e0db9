// The input map is read from the project's settings: an action removed or put back at run time
// is seen by the very next query, however often the action was asked about before.
#include "core/resources.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace ui_test;

class InputSettings : public UiTest {};

TEST_F(InputSettings, AnActionRemovedOrPutBackIsSeenByTheNextQuery) {
    Write("project.godot",
          "[application]\n\nconfig/name=\"ui\"\n\n[input]\n\njump={\n\"deadzone\": 0.5,\n"
          "\"events\": [Object(InputEventKey,\"physical_keycode\":32,\"pressed\":false)]\n}\n");
    Start();
    Object* input = engine().singleton("Input");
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

} // namespace
