// GoTable, the station that opens the level table with "use".
#pragma once

#include "classdb/Area3D/Area3D.h"
#include "classdb/Sprite3D/Sprite3D.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/ui/table/gotableui.h"

#include <string_view>

namespace pkg::special {

// While its screen is open the HUD (group "go_hud") is hidden and the mouse is free.
class GoTable : public nodes::GoNode3D<GoTable> {
public:
    static constexpr std::string_view class_name = "GoTable";

    static gd::gdclass::ClassDescription describe();

    // Hides hint and screen; a body leaving the zone closes the screen.
    void Ready();
    // "use" with a body in the zone opens or closes the screen; the key stays unhandled.
    void ShortcutInput(gd::InputEvent event);

    gd::Area3D Area3D;
    gd::Sprite3D Hint;
    ui::table::GoTableUI* UI = nullptr;

private:
    bool ScreenVisible() const;
    void Open();
    void Close();

    logger::Logger log = logger::NewNodeLog("GoTable");
};

} // namespace pkg::special
