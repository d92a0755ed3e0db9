// The preview generator: the root of the utility scene that throws the cached part pictures away so
// the game renders them again.
#pragma once

#include "classdb/Control/Control.h"
#include "classdb/InputEvent/InputEvent.h"
#include "internal/result.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/nodes.h"

#include <optional>

namespace pkg::tools::previews {

// What GoTestPreviews does with its node.
class PreviewGenerator {
public:
    void Attach(const gd::Control& node) noexcept { node_ = node; }

    // Outside the editor: empties the part folders of the picture cache and finds the item grids;
    // a missing grid is logged and quits with the error exit code. Inside the editor, where the
    // scene is only being edited, it does nothing.
    void Ready();
    // "menu_pause" quits with exit code 0, outside the editor only.
    void ShortcutInput(const gd::InputEvent& event);
    // Finds the three item grids by their scene-unique names.
    gd::Result<void> init();

private:
    gd::Control node_;
    std::optional<logger::Logger> log_;
    gd::Control itemGridHeads;
    gd::Control itemGridHolders;
    gd::Control itemGridBases;
};

} // namespace pkg::tools::previews
