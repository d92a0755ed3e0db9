// The palette scene's engine side: reading the palette from the tree, saving colors.json, and the
// root's watch over edits in the editor.
#pragma once

#include "classdb/Node/Node.h"
#include "internal/base/result.h"
#include "pkg/tools/colors/palette.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pkg::tools::colors {

// The palette as the engine's tree holds it under `root`: names, and the three colours of every
// node that is a GoColorType (read through its engine properties).
PaletteNode ReadPalette(const gd::Node& root);

// Collects the palette under `root` and writes colors.json in one step; nothing is written
// without a category. An error names what failed.
gd::Result<void> SavePalette(const gd::Node& root);

// What GoColorsScene, the palette scene's root, does with its node. In the editor it saves the
// palette on every inspector edit of a colour or a name and on every reordering; outside the
// editor it frees the node.
class PaletteScene {
public:
    void Attach(const gd::Node& node);
    void Ready();
    // Saves unless the scene is leaving the tree; errors go to standard error as one line.
    void save();

    // What the engine's signal handlers reach; they outlive neither this node nor its state.
    struct State {
        gd::Node root;
        bool exiting = false;
        std::vector<std::uint64_t> watched; // instance ids whose reordering saves
    };

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace pkg::tools::colors
