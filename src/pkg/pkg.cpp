// The game's root registration: each package's registration in the game's fixed order.
#include "pkg/pkg.h"

#include "internal/base/hooks.h"
#include "pkg/controller/controller.h"
#include "pkg/enemy/enemy.h"
#include "pkg/hpbar/gohpbar.h"
#include "pkg/inventory/inventory.h"
#include "pkg/level/level.h"
#include "pkg/logger/logger.h"
#include "pkg/scenes/scenes.h"
#include "pkg/settings/gosettings.h"
#include "pkg/spawn/spawn.h"
#include "pkg/special/special.h"
#include "pkg/tools/tools.h"
#include "pkg/ui/ui.h"

#include <string>
#include <string_view>

namespace pkg {

namespace {

// One package's registration, under the name its refusal is logged with.
struct Package {
    std::string_view name;
    gd::Result<void> (*init)();
};

gd::Result<void> RegisterOwnClasses() {
    // The root package's own four, last of all: GoLevel, GoEnemy, GoHPBar, GoSettings.
    return RegisterInOrder<level::GoLevel, enemy::GoEnemy, hpbar::GoHPBar, settings::GoSettings>();
}

// The order is fixed: later packages are added in their place, never appended at the end.
constexpr Package kPackages[] = {
    {"pkg/controller", &controller::Init}, // GoController, GoControllerUI, GoLoader
    {"pkg/scenes", &scenes::Init}, // players, towers, GoCore, the projectiles, GoTowerTestScene
    {"pkg/inventory", &inventory::Init}, // GoInventory ... GoInventoryHistory
    {"pkg/ui", &ui::Init},               // GoHUD ... GoTableLevelUI
    {"pkg/tools", &tools::Init},         // pkg/tools/colors first, inside
    {"pkg/spawn", &spawn::Init},         // GoPortal, LaneGuide, GoSpawner
    {"pkg/special", &special::Init},     // GoDamageNumbers, GoLocker, GoShield, GoTable
    {"pkg", &RegisterOwnClasses},
};

void RegisterGame() {
    (void)Init();
}

} // namespace

gd::Result<void> Init() {
    for (const Package& package : kPackages) {
        gd::Result<void> status = package.init();
        if (!status) {
            logger::NewNodeLog("pkg").Err("registering " + std::string(package.name),
                                          status.error());
            return status;
        }
    }
    return {};
}

void Install() noexcept {
    gd::startup::GetHooks().registerGame = &RegisterGame;
}

namespace {
// Installed when the library loads, so the shipped library registers the game.
[[maybe_unused]] const bool installed_at_load = [] {
    Install();
    return true;
}();
} // namespace

} // namespace pkg
