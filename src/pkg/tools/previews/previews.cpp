// GoTestPreviews' engine side: the cache reset, the grids and the quit key.
#include "pkg/tools/previews/previews.h"

#include "pkg/inventory/grid/goitemgrid.h"
#include "pkg/tools/previews/folders.h"
#include "pkg/ui/menu/gameover/gomenugameover.h"

#include <memory>

namespace pkg::tools::previews {

namespace {

using inventory::grid::GoItemGrid;

// Parts with only their model set, the rest at zero.
template <typename Part>
std::vector<std::shared_ptr<Part>> PartsOf(std::string_view kind) {
    std::vector<std::shared_ptr<Part>> parts;
    // The reference is not const so that each string can be moved out of the temporary list, which
    // lives until the loop ends.
    for (std::string& model : PartModels(kind)) {
        auto part = std::make_shared<Part>();
        part->Model = std::move(model);
        parts.push_back(std::move(part));
    }
    return parts;
}

void ClearGrid(std::uint64_t id) {
    // A grid freed since init, or an id still at 0, finds nothing and is skipped.
    if (GoItemGrid* grid = gd::Object::Find<GoItemGrid>(gd::ObjectID{id})) {
        grid->Clear();
    }
}

} // namespace

// The steps depend on their order: the cached pictures go first, then init must fill the grid ids
// before ClearGrid uses them, and the menu gets the prize last. A failed reset or init quits
// before any part is built.
void PreviewGenerator::Ready(ui::menu::gameover::GoMenuGameOver* gameOver) {
    log_ = logger::NewNodeLog("GoTestPreviews");
    if (nodes::InEditor()) {
        return;
    }
    // Passing false is right here because the editor case has already returned.
    if (gd::Result<void> reset = ResetPartFolders(nodes::GlobalizePath("user://"), false); !reset) {
        log_->Err("ResetPartFolders", reset.error());
        nodes::Exit(node_, nodes::ExitCode::Error);
        return;
    }
    if (gd::Result<void> found = init(); !found) {
        log_->Err("init", found.error());
        nodes::Exit(node_, nodes::ExitCode::Error);
        return;
    }
    auto prize = std::make_shared<items::Items>();
    prize->Heads = PartsOf<items::ItemHead>("head");
    ClearGrid(itemGridHeads);
    prize->Holders = PartsOf<items::ItemHolder>("holder");
    ClearGrid(itemGridHolders);
    prize->Bases = PartsOf<items::ItemBase>("base");
    ClearGrid(itemGridBases);
    // Without a menu the scene stays open, unlike the failures above; the cache has been emptied
    // by then.
    if (gameOver == nullptr) {
        log_->Error("GameOver not ok");
        return;
    }
    gameOver->SetState(true, std::move(prize));
}

void PreviewGenerator::ShortcutInput(const gd::InputEvent& event) {
    if (event.is_null() || nodes::InEditor()) {
        return;
    }
    // The first false ignores key repeats while the key is held; the second lets the action match
    // with extra modifiers pressed.
    if (event.is_action_pressed("menu_pause", false, false)) {
        nodes::Exit(node_, nodes::ExitCode::Quit);
    }
}

// Stops at the first grid that fails, leaving the ids already stored and the later ones unchanged.
gd::Result<void> PreviewGenerator::init() {
    struct Grid {
        std::string_view name;
        std::uint64_t* slot;
    };
    // Each name is paired with the member that receives its id, so one loop serves all three
    // grids.
    const Grid grids[] = {{"%ItemGridHeads", &itemGridHeads},
                          {"%ItemGridHolders", &itemGridHolders},
                          {"%ItemGridBases", &itemGridBases}};
    for (const Grid& grid : grids) {
        const gd::Node node = nodes::ChildAt(node_, grid.name);
        if (node.is_null()) {
            return gd::Error("GetNodeOrNull is nil");
        }
        // The typed lookup checks the class before the id is stored, so ClearGrid is never given a
        // node of another kind.
        if (gd::Object::Find<GoItemGrid>(gd::ObjectID{node.get_instance_id()}) == nullptr) {
            return gd::Error("cont is not GoItemGrid");
        }
        *grid.slot = node.get_instance_id();
    }
    return {};
}

} // namespace pkg::tools::previews
