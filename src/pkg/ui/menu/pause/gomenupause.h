// GoMenuPause, the overlay "menu_pause" opens and closes during a match.
#pragma once

#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"

#include <optional>

namespace pkg::ui::menu::pause {

// Five buttons: quit, main menu, lobby, respawn, settings. Open, the mouse is free and the HUD
// hidden; closed, the mouse is captured and the HUD back. It reaches the controller only through
// group calls on "controller", so offline (no controller) those buttons only close it.
class GoMenuPause : public nodes::GoControl<GoMenuPause> {
public:
    static gd::gdclass::ClassDescription describe();

    gd::Control Menu;

    void Ready();
    void ShortcutInput(gd::InputEvent event);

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
