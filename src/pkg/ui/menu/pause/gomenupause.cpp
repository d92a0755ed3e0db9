// GoMenuPause's registration, its buttons and the open and closed states.
#include "pkg/ui/menu/pause/gomenupause.h"

#include "classdb/Button/Button.h"
#include "classdb/Input/Input.h"
#include "internal/base/abort.h"
#include "pkg/api/api.h"
#include "pkg/nodes/callable.h"
#include "pkg/ui/menu/offline.h"

#include <cstdio>
#include <functional>
#include <string>

namespace pkg::ui::menu::pause {

// Registers the pause overlay, wires its buttons and switches it between open and closed. Ready
// looks up each button under Menu and connects its press to a member function through the menu's
// object id; a missing or mistyped button ends in Exit. The exit and main menu actions leave the
// server first, while lobby and respawn send a group call and then close the overlay. Closing and
// opening both go through switchVisible, which keeps visibility, mouse mode and HUD in step, and
// UnhandledInput uses it for the key as well.
gd::gdclass::ClassDescription GoMenuPause::describe() {
    gd::gdclass::Describe<GoMenuPause> describe = DescribeNode("GoMenuPause");
    describe.Child("Menu", &GoMenuPause::Menu);
    describe.Method("Ready", &GoMenuPause::Ready);
    describe.Virtual("Ready", &GoMenuPause::Ready);
    return nodes::VirtualMethod(describe, "UnhandledInput", &GoMenuPause::UnhandledInput).Done();
}

namespace {

// The live menu behind an engine object id, or null once it is gone: a button's connection may
// outlive the menu.
GoMenuPause* Find(std::uint64_t id) {
    return gd::Object::Find<GoMenuPause>(gd::ObjectID{id});
}

void SetMouseMode(gd::enums::Input::MouseMode mode) {
    gd::Input::singleton().set_mouse_mode(mode);
}

} // namespace

void GoMenuPause::Ready() {
    try {
        log = logger::NewNodeLog("GoMenuPause");
        const std::uint64_t id = Super().get_instance_id();
        struct Row {
            const char* path;
            const char* missing;
            const char* wrong;
            void (GoMenuPause::*action)();
        };
        // Rows are worked in order, each with its own two log texts. If "%ButtonLobby" is not
        // found, "node is nil" is logged and the loop ends there: exit and menu are already
        // connected, respawn and settings are not.
        const Row rows[] = {
            {"%ButtonExit", "exit is nil", "exit not ok", &GoMenuPause::OnExit},
            {"%ButtonMenu", "menu is nil", "menu not ok", &GoMenuPause::OnMenu},
            {"%ButtonLobby", "node is nil", "button not ok", &GoMenuPause::OnLobby},
            {"%ButtonRespawn", "Respawn is nil", "Respawn not ok", &GoMenuPause::OnRespawn},
            {"%ButtonSettings", "ButtonSettings is nil", "ButtonSettings not ok",
             &GoMenuPause::OnSettings},
        };
        for (const Row& row : rows) {
            const gd::Node node = nodes::ChildAt(Menu, std::string_view(row.path));
            if (node.is_null()) {
                log->Error(row.missing);
                Exit();
                return;
            }
            const gd::Button button = gd::Object::Cast<gd::Button>(node);
            if (button.is_null()) {
                log->Error(row.wrong);
                Exit();
                return;
            }
            // Copied out of the row because the table is local to Ready, while the closure runs
            // long after Ready has returned.
            const auto action = row.action;
            gd::Callable::Function callable = nodes::MakeCallable(
                [id, action] {
                    if (GoMenuPause* self = Find(id)) {
                        (self->*action)();
                    }
                },
                std::string("GoMenuPause ") + row.path);
            (void)button.connect("pressed", callable, 0);
        }
    } catch (const gd::Abort& abort) {
        // Buttons left unconnected would look like a menu that ignores the player.
        if (log) {
            log->Error("GoMenuPause: Ready aborted", {{"err", std::string_view(abort.what())}});
        }
        Exit();
    }
}

void GoMenuPause::OnExit() {
    LeaveServer(Super());
    Quit();
}

void GoMenuPause::OnMenu() {
    LeaveServer(Super());
    // The peer is already offline here, so a refused scene change cannot fall back to the match;
    // the error is printed and Exit is called.
    const gd::Result<void> changed = Tree().change_scene_to_file("res://main.tscn");
    if (!changed) {
        std::fprintf(stderr, "GoMenuPause: buttonMenu press: %s\n",
                     changed.error().message().c_str());
        Exit();
    }
}

void GoMenuPause::OnLobby() {
    // The same message the level table sends on start, here with the fixed level "lobby" and
    // difficulty "easy".
    CallGroup("controller", "levels_change_send", std::string("lobby"), std::string("easy"));
    switchVisible();
}

void GoMenuPause::OnRespawn() {
    CallGroup("controller", "respawn");
    switchVisible();
}

void GoMenuPause::OnSettings() {
    // Online, the overlay's visibility is not touched here: the mouse is freed and the controller
    // is asked for the settings. Offline, the button just toggles the overlay.
    if (api::online()) {
        SetMouseMode(gd::enums::Input::MouseMode::MOUSE_MODE_VISIBLE);
        CallGroup("controller", "ui_settings");
        return;
    }
    switchVisible();
}

void GoMenuPause::UnhandledInput(gd::InputEvent event) {
    if (event.is_null()) {
        return;
    }
    // The first false refuses echo events, so holding the key down does not toggle the menu again
    // and again.
    if (!event.is_action_pressed("menu_pause", false, false)) {
        return;
    }
    switchVisible();
    Viewport().set_input_as_handled();
}

void GoMenuPause::switchVisible() {
    const gd::Control self = Super();
    // Read before the change, because the branch below depends on the old state: an overlay that
    // was visible is now hidden, so the mouse is captured and the HUD shown.
    const bool wasVisible = self.is_visible();
    self.set_visible(!wasVisible);
    if (wasVisible) {
        SetMouseMode(gd::enums::Input::MouseMode::MOUSE_MODE_CAPTURED);
        CallGroup("go_hud", "show");
    } else {
        SetMouseMode(gd::enums::Input::MouseMode::MOUSE_MODE_VISIBLE);
        CallGroup("go_hud", "hide");
    }
}

} // namespace pkg::ui::menu::pause
