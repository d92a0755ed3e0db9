// GoInventoryTower, the editor panel of one tower, and GoInventoryTowerPreview, the renderer of
// the open tower's picture.
#pragma once

#include "classdb/Control/Control.h"
#include "pkg/inventory/tower/stage.h"
#include "pkg/items/items.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/resources/resources.h"
#include "pkg/tower/tower.h"
#include "variant/Signal/Signal.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pkg::inventory::tower {

// The text "%ReadyText" shows for a tower whose flags were just computed, and its colour.
struct Readiness {
    std::string text;
    bool ready = false;
};
Readiness DescribeReadiness(const pkg::tower::TowerErrors& errors);

// Renders the tower it is given when it has all three parts, replacing its cached picture: the
// picture is saved on the second frame after the builder is done.
class GoInventoryTowerPreview : public nodes::GoControl<GoInventoryTowerPreview> {
public:
    static constexpr std::string_view class_name = "GoInventoryTowerPreview";
    static gd::gdclass::ClassDescription describe();

    TowerViewport SubViewportContainer;

    void Ready();
    void Set(std::shared_ptr<pkg::tower::Tower> tower);
    void Clear();
    void Process(double delta);

private:
    void stop();

    logger::Logger log_ = logger::NewNodeLog("GoInventoryTowerPreview");
    std::shared_ptr<pkg::tower::Tower> tower;
    bool timeout = false;
};

// The panel sends nothing itself: its signals tell the inventory screen what the player did.
// Each Delete button and the name field keep one handler however often the panel is filled.
class GoInventoryTower : public nodes::GoControl<GoInventoryTower> {
public:
    static constexpr std::string_view class_name = "GoInventoryTower";
    static gd::gdclass::ClassDescription describe();

    gd::Control UI;
    std::string ID;
    gd::Signal::Void SignalClose;
    gd::Signal::Solo<std::string> SignalRename;
    gd::Signal::Solo<std::int64_t> SignalFreeSlot;
    gd::Signal::Solo<std::string> SignalItemToSlot;
    gd::Signal::Solo<std::string> SignalItemUpgrade;
    gd::Signal::Solo<std::string> SignalItemDestroy;

    void Ready();
    // Shows the tower (the store's own record, whose flags it recomputes); the first failing step
    // returns its error, the steps before it keep their effect.
    gd::Result<void> Fill(std::shared_ptr<pkg::tower::Tower> tower);
    void ItemsUpdated(const pkg::items::Items& items);
    void SetResources(const pkg::resources::Resources& resources);
    // "menu_pause" closes the panel while it is visible, and the key is used up.
    void ShortcutInput(gd::InputEvent event);

    // The engine method's form of Fill: 0 when filled, 1 (the engine's FAILED) otherwise.
    std::int64_t FillForm(std::shared_ptr<pkg::tower::Tower> tower);

private:
    gd::Result<void> fillSlot(std::int64_t slot, const std::string& model,
                              const std::string& tooltip, std::uint32_t quality);
    gd::Result<void> fillName(const pkg::tower::Tower& tower);
    gd::Result<void> fillReady(pkg::tower::Tower& tower);
    void emitFreeSlot(std::int64_t slot);

    logger::Logger log_ = logger::NewNodeLog("GoInventoryTower");
    std::uint64_t parts = 0;
    // The object ids of the Delete buttons (by slot 1 to 3) and of the name field that carry the
    // panel's handler.
    std::array<std::uint64_t, 4> deleteConnected{};
    std::uint64_t nameConnected = 0;
};

} // namespace pkg::inventory::tower
