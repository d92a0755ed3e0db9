// The ui package's classes handed to class registration in the game's fixed order.
#include "pkg/ui/ui.h"

#include "pkg/pkg.h"
#include "pkg/ui/auth/auth.h"
#include "pkg/ui/loading/loading.h"

namespace pkg::ui {

gd::Result<void> Init() {
    // One row a class, in this order; a row is `&RegisterInOrder<Class>,`.
    return RunInOrder({
        // [GoHUD: pkg/ui/hud]
        // [GoMenuPause: pkg/ui/menu/pause]
        // [GoMenuMain: pkg/ui/menu/main]
        // [GoMenuGameOver: pkg/ui/menu/gameOver]
        &RegisterInOrder<loading::GoMenuLoading>, &RegisterInOrder<auth::GoMenuAuth>,
        // [GoTableUI: pkg/ui/table]
        // [GoTableLevelUI: pkg/ui/table]
    });
}

} // namespace pkg::ui
