// The ui package's classes handed to class registration in the game's fixed order, and the scenes
// it loads once, when it starts.
#include "pkg/ui/ui.h"

#include "pkg/pkg.h"
#include "pkg/ui/auth/auth.h"
#include "pkg/ui/hud/gohud.h"
#include "pkg/ui/loading/loading.h"
#include "pkg/ui/menu/gameover/gomenugameover.h"
#include "pkg/ui/menu/main/gomenumain.h"
#include "pkg/ui/menu/pause/gomenupause.h"
#include "pkg/ui/table/gotablelevelui.h"
#include "pkg/ui/table/gotableui.h"

namespace pkg::ui {

gd::Result<void> Init() {
    table::PreloadScenes();
    // One row a class, in this order; a row is `&RegisterInOrder<Class>,`.
    return RunInOrder({
        &RegisterInOrder<hud::GoHUD>, &RegisterInOrder<menu::pause::GoMenuPause>,
        &RegisterInOrder<menu::main::GoMenuMain>,
        &RegisterInOrder<menu::gameover::GoMenuGameOver>,
        &RegisterInOrder<loading::GoMenuLoading>, &RegisterInOrder<auth::GoMenuAuth>,
        &RegisterInOrder<table::GoTableUI>,
        &RegisterInOrder<table::GoTableLevelUI>,
    });
}

} // namespace pkg::ui
