// GoTestPreviews, the registered root of the preview scene.
#pragma once

#include "pkg/nodes/base.h"
#include "pkg/tools/previews/previews.h"
#include "pkg/ui/menu/gameover/gomenugameover.h"

namespace pkg::tools::previews {

// A tool class, so Ready runs in the editor too, where the generator does nothing. It extends
// Control directly: it has none of the node-base operations.
class GoTestPreviews : public nodes::Paired<GoTestPreviews, gd::Control> {
public:
    static constexpr std::string_view class_name = "GoTestPreviews";
    static gd::gdclass::ClassDescription describe();

    // The scene's game-over menu, whose reward grid shows every part.
    ui::menu::gameover::GoMenuGameOver* GameOver = nullptr;

    void Ready();
    // The engine's shortcut-input stage: "menu_pause" quits with code 0, outside the editor only.
    void ShortcutInput(gd::InputEvent event);

private:
    PreviewGenerator generator_;
};

} // namespace pkg::tools::previews
