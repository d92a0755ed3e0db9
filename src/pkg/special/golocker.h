// GoLocker, the station that opens the inventory with "use".
#pragma once

#include "classdb/Area3D/Area3D.h"
#include "classdb/Sprite3D/Sprite3D.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "variant/Callable/Callable.h"

#include <string_view>

namespace pkg::special {

// Reaches the inventory screen only through the group "inventory".
class GoLocker : public nodes::GoNode3D<GoLocker> {
public:
    static constexpr std::string_view class_name = "GoLocker";

    static gd::gdclass::ClassDescription describe();

    // Hides the hint; a body entering the zone shows it, one leaving hides it and the inventory.
    void Ready();
    // "use" with a body in the zone switches the inventory; the key stays unhandled.
    void ShortcutInput(gd::InputEvent event);

    gd::Area3D Area3D;
    gd::Sprite3D Hint;

private:
    logger::Logger log = logger::NewNodeLog("GoLocker");
};

// "use" was pressed and a body stands in `zone`; false for a missing event or zone.
bool UsedNear(const gd::InputEvent& event, const gd::Area3D& zone);
// Connects the zone's body_entered and body_exited to the two callables.
void ConnectZone(const gd::Area3D& zone, const gd::Callable::Function& entered,
                 const gd::Callable::Function& exited);
// Shows or hides the hint, when the scene has one.
void ShowHint(const gd::Sprite3D& hint, bool show);

} // namespace pkg::special
