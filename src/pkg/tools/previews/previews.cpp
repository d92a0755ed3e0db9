// GoTestPreviews' engine side: the cache reset, the grids and the quit key.
#include "pkg/tools/previews/previews.h"

#include "pkg/tools/previews/folders.h"

namespace pkg::tools::previews {

void PreviewGenerator::Ready() {
    log_ = logger::NewNodeLog("GoTestPreviews");
    if (nodes::InEditor()) {
        return;
    }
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
}

void PreviewGenerator::ShortcutInput(const gd::InputEvent& event) {
    if (event.is_null() || nodes::InEditor()) {
        return;
    }
    nodes::Value action = nodes::Value::Name("menu_pause");
    if (event.is_action_pressed(action.As<gd::api::StringName>(), false, false)) {
        nodes::Exit(node_, nodes::ExitCode::Quit);
    }
}

gd::Result<void> PreviewGenerator::init() {
    struct Grid {
        std::string_view name;
        gd::Control* slot;
    };
    const Grid grids[] = {{"%ItemGridHeads", &itemGridHeads},
                          {"%ItemGridHolders", &itemGridHolders},
                          {"%ItemGridBases", &itemGridBases}};
    for (const Grid& grid : grids) {
        const gd::Node node = nodes::ChildAt(node_, grid.name);
        if (node.is_null()) {
            return gd::Error("GetNodeOrNull is nil");
        }
        if (!nodes::IsClass(node, "GoItemGrid")) {
            return gd::Error("cont is not GoItemGrid");
        }
        *grid.slot = gd::Control(node.AsObject());
    }
    return {};
}

} // namespace pkg::tools::previews
