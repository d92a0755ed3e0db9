// The preview generator: the root of the utility scene that throws the cached part pictures away so
// the game renders them again.
#pragma once

#include "classdb/Control/Control.h"
#include "classdb/InputEvent/InputEvent.h"
#include "internal/base/result.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/nodes.h"

#include <cstdint>
#include <optional>

namespace pkg::ui::menu::gameover {
class GoMenuGameOver;
}

namespace pkg::tools::previews {

// What GoTestPreviews does with its node.
class PreviewGenerator {
public:
    void Attach(const gd::Control& node) noexcept { node_ = node; }

    // Outside the editor: empties the part folders of the picture cache, finds the item grids (a
    // missing grid is logged and quits with the error exit code) and shows every part model as a
    // reward of `gameOver`, so each slot asks the renderer for its picture. Inside the editor,
    // where the scene is only being edited, it does nothing.
    void Ready(ui::menu::gameover::GoMenuGameOver* gameOver = nullptr);
    // "menu_pause" quits with exit code 0, outside the editor only.
    void ShortcutInput(const gd::InputEvent& event);
    // Finds the three item grids by their scene-unique names.
    gd::Result<void> init();

private:
    gd::Control node_;
    std::optional<logger::Logger> log_;
    // The grids' object ids, found again at each use.
    std::uint64_t itemGridHeads = 0;
    std::uint64_t itemGridHolders = 0;
    std::uint64_t itemGridBases = 0;
};

} // namespace pkg::tools::previews
