// GoMenuPause, the overlay "menu_pause" opens and closes during a match.
#pragma once

#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"

#include <optional>

namespace pkg::ui::menu::pause {

// Five buttons: quit, main menu, lobby, respawn, settings. Open, the mouse is free and the HUD
// hidden; closed, the mouse is captured and the HUD back. It reaches the controller only through
// group calls on "controller", so offline (no controller) those buttons only close it.
// It hears "menu_pause" in the last input stage, the unhandled one: a screen that is open (the
// inventory, a tower's panel, the history, the level table, the settings) closes on the key in
// the shortcut stage and uses it up, wherever it stands in the tree, so one press closes one
// screen and only a press no screen wanted opens or closes the menu.
class GoMenuPause : public nodes::GoControl<GoMenuPause> {
public:
    static constexpr std::string_view class_name = "GoMenuPause";

    static gd::gdclass::ClassDescription describe();

    gd::Control Menu;

    void Ready();
    void UnhandledInput(gd::InputEvent event);

    // The buttons' actions.
    void OnExit();
    void OnMenu();
    void OnLobby();
    void OnRespawn();
    void OnSettings();

private:
    void switchVisible();

    std::optional<logger::Logger> log;
};

} // namespace pkg::ui::menu::pause
