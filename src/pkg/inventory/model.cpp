// The inventory screen's player model choice: the option button, the settings round trip and the
// preview of the chosen character.
#include "classdb/OptionButton/OptionButton.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "internal/base/abort.h"
#include "pkg/inventory/goinventory.h"
#include "pkg/nodes/callable.h"
#include "pkg/ui/common/common.h"

#include <array>

namespace pkg::inventory {

namespace {

// By option index; the scene's entries are in this order.
constexpr std::array<std::string_view, 5> kPlayerModels = {
    "borvel/player_borvel.tscn", "nimsey/player_nimsey.tscn", "tamsel/player_tamsel.tscn",
    "rogue/player_rogue.tscn", "trooper/player_trooper.tscn"};

} // namespace

// Lets the player pick a character model and shows it in the preview. playerInit connects the
// option button and calls apply_player_model on the settings group; a pick goes through
// modelSelected, which tells the settings and then calls SetPlayerModel. That method moves the
// button to the matching entry, loads the scene and swaps it in for the old one.
std::string_view PlayerModelOf(std::int64_t index) noexcept {
    // With five entries, 0 to 4 pass; -1 and 5 both give the default model.
    if (index < 0 || index >= static_cast<std::int64_t>(kPlayerModels.size())) {
        return kPlayerModels[kDefaultModelIndex];
    }
    return kPlayerModels[static_cast<std::size_t>(index)];
}

// Matches the exact text, folder included: "rogue/player_rogue.tscn" gives 3, and a name that is
// not in the table gives the default index.
std::int64_t PlayerModelIndex(std::string_view model) noexcept {
    for (std::size_t index = 0; index < kPlayerModels.size(); ++index) {
        if (kPlayerModels[index] == model) {
            return static_cast<std::int64_t>(index);
        }
    }
    return kDefaultModelIndex;
}

gd::Result<void> GoInventory::playerInit() {
    AddToGroup("player_model");
    const gd::Node node = nodes::ChildAt(UI, "%PlayerModel");
    if (node.is_null()) {
        return gd::Error("nodeSelectModel GetNodeOrNull is nil");
    }
    const gd::OptionButton select = gd::Object::Cast<gd::OptionButton>(node);
    if (select.is_null()) {
        return gd::Error("selectModel As Button is not ok");
    }
    playerModelSelect = node.get_instance_id();
    const std::uint64_t self = Super().get_instance_id();
    (void)ui::common::Connect(select, "item_selected",
                              nodes::MakeIntCallable(
                                  [self](std::int64_t index) {
                                      if (GoInventory* screen =
                                              gd::Object::Find<GoInventory>(gd::ObjectID{self})) {
                                          screen->modelSelected(index);
                                      }
                                  },
                                  "GoInventory PlayerModel"));
    // Comes last: the node is already in the player_model group and playerModelSelect is set, so a
    // SetPlayerModel made in answer can move the button.
    CallGroup("settings", "apply_player_model");
    return {};
}

void GoInventory::modelSelected(std::int64_t index) {
    const std::string model(PlayerModelOf(index));
    CallGroup("settings", "set_player_model", model);
    // Returns at once if the settings call above has already led to the same model being set here.
    SetPlayerModel(model);
}

void GoInventory::SetPlayerModel(std::string model) {
    if (model == playerModelName) {
        return;
    }
    // Recorded before the checks and the load below, so the same name given again returns early
    // even when its scene was refused or did not load.
    playerModelName = model;
    if (const gd::OptionButton select =
            ui::common::EngineObject<gd::OptionButton>(playerModelSelect);
        !select.is_null()) {
        // In Godot, selecting from code does not emit item_selected, so this does not lead back
        // into modelSelected.
        select.select_(static_cast<std::int32_t>(PlayerModelIndex(model)));
    }
    const gd::Node preview = nodes::ChildAt(UI, "%PlayerPreview");
    if (preview.is_null()) {
        log_.Error("nodePlayerPreview GetNodeOrNull is nil");
        return;
    }
    // The text comes from the settings file: it must stay inside the characters' folder.
    if (gd::Result<void> valid = ids::ValidatePathName(model, 2); !valid) {
        log_.Err("player model refused", valid.error());
        return;
    }
    std::string path(kPlayerModelFolder);
    path += model;
    gd::PackedScene scene;
    try {
        scene = gd::classdb::Resource::Load<gd::PackedScene>(path);
    } catch (const gd::Abort& abort) {
        // An aborted load becomes a null scene and takes the same way out as one that cannot be
        // instantiated.
        scene = {};
    }
    const gd::Node instance =
        scene.is_null() || !scene.can_instantiate()
            ? gd::Node{}
            : scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
    // Tested before the old preview is touched, so a failed load leaves the current character on
    // show.
    if (instance.is_null()) {
        log_.Error("player model scene does not load", {{"path", path}});
        return;
    }
    if (const gd::Node old = nodes::ChildAt(preview, "Model"); !old.is_null()) {
        // queue_free frees the node only later, so it is renamed and removed first; the name
        // "Model" is then unused when the new instance takes it.
        old.set_name("ModelOld");
        preview.remove_child(old);
        old.queue_free();
    }
    preview.add_child(instance, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
    // The next change finds the node to replace by this name, so it must stay the same as in the
    // lookup above.
    instance.set_name("Model");
}

} // namespace pkg::inventory
