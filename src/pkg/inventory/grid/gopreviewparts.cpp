// GoPreviewParts's registration and its frame-by-frame rendering into the picture cache.
#include "pkg/inventory/grid/gopreviewparts.h"

#include "classdb/Image/Image.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "classdb/ViewportTexture/ViewportTexture.h"
#include "internal/base/abort.h"
#include "pkg/inventory/grid/cache.h"
#include "pkg/items/items.h"
#include "pkg/ui/common/common.h"

namespace pkg::inventory::grid {

// Renders part models into picture files and tells the waiting slots about each one. Make marks a
// model as pending and wakes the node; Process picks a pending model, stage loads its scene under
// Model, and capture saves the viewport's image on the following call. current names the model on
// the stage and is empty between pictures, which is what makes Process look for the next. When
// nothing is pending, disable empties the stage and turns processing off.
gd::gdclass::ClassDescription GoPreviewParts::describe() {
    gd::gdclass::Describe<GoPreviewParts> describe("GoPreviewParts", "Control");
    describe.Child("SubViewportContainer", &GoPreviewParts::SubViewportContainer,
                   gd::gdclass::Children<PreviewViewport>().Child(
                       "SubViewport", &PreviewViewport::SubViewport,
                       gd::gdclass::Children<PreviewStage>().Child("Model", &PreviewStage::Model)));
    nodes::VirtualMethod(describe, "Ready", &GoPreviewParts::Ready);
    nodes::VirtualMethod(describe, "Process", &GoPreviewParts::Process);
    return describe.Method("Make", &GoPreviewParts::Make).Done();
}

void GoPreviewParts::Ready() {
    nodes::AddToGroup(Super(), "previews_parts_maker");
    MakePartFolders();
}

void GoPreviewParts::Make(std::string model) {
    if (model.empty()) {
        return;
    }
    if (gd::Result<void> valid = pkg::items::ValidateModel(model); !valid) {
        log_.Err("make " + model, valid.error());
        return;
    }
    // Asking again for a known model marks it pending once more; Process drops the repeat if the
    // file exists by then.
    models[model] = true;
    const gd::Control node = Super();
    node.show();
    node.set_process(true);
}

// With "a" and "b" pending and neither on disk, calls 1 and 2 stage and capture "a", calls 3 and 4
// do the same for "b", and call 5 finds nothing and disables the node.
void GoPreviewParts::Process(double) {
    if (current.empty()) {
        // The map is sorted, so models are taken in name order and not in the order of the
        // requests.
        for (auto& [model, pending] : models) {
            if (!pending) {
                continue;
            }
            // Cleared before the outcome is known: a model that cannot be staged is not retried
            // until Make asks for it again, and the loop goes on to the next in the same frame.
            pending = false;
            if (FileExists(PartPicturePath(model))) {
                continue;
            }
            if (stage(model)) {
                current = model;
                timeout = true;
                break;
            }
        }
    }
    if (current.empty()) {
        disable();
        return;
    }
    if (timeout) {
        // Staged in this frame: the viewport draws it at the frame's end.
        timeout = false;
        return;
    }
    capture();
}

void GoPreviewParts::clearStage() {
    ui::common::FreeChildren(SubViewportContainer.SubViewport.Model);
}

void GoPreviewParts::disable() {
    const gd::Control node = Super();
    node.set_process(false);
    current.clear();
    clearStage();
    node.hide();
}

bool GoPreviewParts::stage(const std::string& model) {
    const gd::Node3D& holder = SubViewportContainer.SubViewport.Model;
    if (holder.is_null()) {
        log_.Error("preview stage has no Model");
        return false;
    }
    // The previous part stays on the stage after its capture, so it has to go before the next one
    // is added, or both would be in the picture.
    clearStage();
    const std::string path = PartScenePath(model);
    gd::PackedScene scene;
    // Caught here so that one bad part scene costs its own request and does not break off Process.
    try {
        scene = gd::classdb::Resource::Load<gd::PackedScene>(path);
    } catch (const gd::Abort& abort) {
        log_.Error("part scene is no scene", {{"model", model}, {"err", abort.what()}});
        return false;
    }
    if (scene.is_null() || !scene.can_instantiate()) {
        log_.Error("part scene does not load", {{"model", model}, {"path", path}});
        return false;
    }
    const gd::Node root = scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
    if (root.is_null()) {
        log_.Error("baseNode Node not ok", {{"model", model}});
        return false;
    }
    holder.add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
    return true;
}

void GoPreviewParts::capture() {
    const gd::SubViewport& viewport = SubViewportContainer.SubViewport;
    const gd::ViewportTexture texture =
        viewport.is_null() ? gd::ViewportTexture{} : viewport.get_texture();
    const gd::Image image = texture.is_null() ? gd::Image{} : texture.get_image();
    if (image.is_null()) {
        log_.Err("viewport image is nil", "viewport image is nil");
        // current is still set, so another Process call would enter capture again; processing goes
        // off before the exit.
        Super().set_process(false);
        nodes::Exit(Super());
        return;
    }
    // The settings screen may have removed the whole cache since ready.
    MakePartFolders();
    const gd::String::Unicode path(PartPicturePath(current));
    const gd::Result<void> saved = image.save_png(path);
    if (!saved) {
        log_.Err("SavePng", saved.error());
        Super().set_process(false);
        nodes::Exit(Super());
        return;
    }
    const std::string done = std::move(current);
    // A moved-from string has no guaranteed content, and Process depends on current being empty.
    current.clear();
    // Sent after the save, because slots named by it read the file at once.
    nodes::CallGroup(Super(), "previews_parts", "check_preview", done);
}

} // namespace pkg::inventory::grid
