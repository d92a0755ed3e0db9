// GoInventoryTowersPreviewGenerator's registration and its frame-by-frame work off the queue.
#include "pkg/inventory/gotowerspreviewgenerator.h"

#include "classdb/FileAccess/FileAccess.h"
#include "classdb/Image/Image.h"
#include "pkg/objects/paths.h"

#include <iostream>

namespace pkg::inventory {

// Renders pictures of towers that have none on disk, one at a time, and announces each saved file.
// Make fills the queue and turns processing on; Process moves one entry into current, starts the
// builder on it, waits until it is done, lets one more frame pass and hands over to capture. Both
// capture and the wait limit end in drop, which empties current so that the next frame can take
// another entry. With nothing left, Process hides the node and stops itself.
gd::gdclass::ClassDescription GoInventoryTowersPreviewGenerator::describe() {
    auto describe = DescribeNode("GoInventoryTowersPreviewGenerator");
    tower::DescribeStage(describe);
    nodes::VirtualMethod(describe, "Ready", &GoInventoryTowersPreviewGenerator::Ready);
    nodes::VirtualMethod(describe, "Process", &GoInventoryTowersPreviewGenerator::Process);
    return describe.Method("Make", &GoInventoryTowersPreviewGenerator::Make).Done();
}

void GoInventoryTowersPreviewGenerator::Ready() {
    process.clear();
    tower::MakeTowerFolders();
}

void GoInventoryTowersPreviewGenerator::Make(pkg::tower::TowersData towers) {
    for (auto& [id, record] : towers) {
        if (record == nullptr) {
            continue;
        }
        const gd::Result<std::string> path = objects::TowerPreviewPath(record->ID);
        if (!path) {
            log_.Err("make", path.error());
            continue;
        }
        if (!gd::FileAccess::file_exists(path.value())) {
            process.insert_or_assign(record->ID, record);
        }
    }
    const gd::Control node = Super();
    node.show();
    // Processing goes on even if nothing was queued; the next Process then finds no work and
    // switches it off again.
    node.set_process(true);
}

// A tower dropped without a file is not remembered, so a later Make queues it again.
void GoInventoryTowersPreviewGenerator::drop() noexcept {
    current.reset();
    waited = 0;
}

void GoInventoryTowersPreviewGenerator::Process(double) {
    scenes::towers::builder::GoTowerBuilder* builder = SubViewportContainer.SubViewport.Tower;
    if (current == nullptr && !process.empty()) {
        const auto first = process.begin();
        // current shares ownership, so the tower outlives its queue entry.
        current = first->second;
        process.erase(first);
        timeout = true;
        waited = 0;
        if (builder != nullptr) {
            builder->Init(current, true, false);
        }
    }
    if (current == nullptr) {
        const gd::Control node = Super();
        node.hide();
        node.set_process(false);
        return;
    }
    if (builder == nullptr || !builder->IsInitDone()) {
        // The starting frame counts too: with the bound at 120, a tower whose builder is absent or
        // never finishes is dropped in the 120th call.
        if (++waited >= kBuilderFrameBound) {
            std::cerr << "tower picture: builder not done after " << kBuilderFrameBound
                      << " frames, dropped " << current->ID << "\n";
            drop();
        }
        return;
    }
    // The finished tower needs a frame to be drawn before the viewport holds its picture.
    if (timeout) {
        timeout = false;
        return;
    }
    capture();
}

void GoInventoryTowersPreviewGenerator::capture() {
    const gd::Image image = tower::CaptureStage(SubViewportContainer);
    if (image.is_null()) {
        std::cerr << "img is nil\n";
        drop();
        return;
    }
    // The settings screen may have removed the whole cache since ready.
    tower::MakeTowerFolders();
    // Copied because drop releases current before the group call needs the id.
    const std::string id = current->ID;
    const gd::Result<std::string> path = objects::TowerPreviewPath(id);
    if (!path) {
        std::cerr << "save image: " << path.error().message() << "\n";
        drop();
        return;
    }
    const gd::Result<void> saved = image.save_png(path.value());
    if (!saved) {
        std::cerr << "save image: " << saved.error().message() << "\n";
        drop();
        return;
    }
    drop();
    CallGroup("previews_towers", "check_preview", id);
}

} // namespace pkg::inventory
