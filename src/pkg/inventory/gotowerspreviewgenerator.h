// GoInventoryTowersPreviewGenerator, the off-screen renderer that fills the tower-picture cache
// one tower at a time.
#pragma once

#include "pkg/inventory/tower/stage.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/tower/tower.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace pkg::inventory {

// Frames the generator waits for a builder to finish before it drops the tower: a part scene
// that never assembles would otherwise stall the queue with processing on for good.
inline constexpr std::int32_t kBuilderFrameBound = 120;

// Idle (hidden, not processing, queue empty) until Make finds a tower without a picture; then a
// tower starts on one frame, is captured on the second frame after its builder is done, and the
// next starts on the frame after. A tower whose picture exists is never rendered again here.
class GoInventoryTowersPreviewGenerator
    : public nodes::GoControl<GoInventoryTowersPreviewGenerator> {
public:
    static constexpr std::string_view class_name = "GoInventoryTowersPreviewGenerator";
    static gd::gdclass::ClassDescription describe();

    tower::TowerViewport SubViewportContainer;

    void Ready();
    // Queues every tower of the table without a picture file (replacing an earlier entry of its
    // id) and starts working. Ids that cannot be file names are skipped.
    void Make(pkg::tower::TowersData towers);
    void Process(double delta);

    std::size_t Queued() const noexcept { return process.size(); }
    const std::shared_ptr<pkg::tower::Tower>& Current() const noexcept { return current; }

private:
    void capture();
    void drop() noexcept;

    logger::Logger log_ = logger::NewNodeLog("GoInventoryTowersPreviewGenerator");
    pkg::tower::TowersData process;
    std::shared_ptr<pkg::tower::Tower> current;
    bool timeout = false;
    std::int32_t waited = 0;
};

} // namespace pkg::inventory
