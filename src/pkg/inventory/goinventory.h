// GoInventory, the inventory screen: the hub between the tower and item stores and the inventory
// panels, with the belt, the tower list and the player model choice.
#pragma once

#include "classdb/CompressedTexture2D/CompressedTexture2D.h"
#include "classdb/Control/Control.h"
#include "classdb/MarginContainer/MarginContainer.h"
#include "pkg/inventory/history/goinventoryhistory.h"
#include "pkg/inventory/items/goinventoryitems.h"
#include "pkg/inventory/towers/goinventorytowers.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/resources/resources.h"
#include "pkg/tower/tower.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pkg::inventory {

inline constexpr std::string_view kTowerRowScene = "res://assets/ui/menu/inv_tower.tscn";
inline constexpr std::string_view kTowerPanelScene = "res://scenes/ui/inventory/tower.tscn";
inline constexpr std::string_view kBeltPlaceholder =
    "res://assets/ui/resources/test_icons/placeholder_image.png";
inline constexpr std::string_view kPlayerModelFolder = "res://assets/models/characters/player/";

// The tower row and the tower panel, asked for once, when the package starts.
void PreloadScenes();
const gd::PackedScene& TowerRowScene();
const gd::PackedScene& TowerPanelScene();

// A belt label shows names of 22 bytes or more as their first 18 bytes and "...", cut at the last
// whole UTF-8 character at or before byte 18.
std::string BeltLabel(std::string_view name);

// The option index of a model text and back; index 2 is the default both ways.
inline constexpr std::int64_t kDefaultModelIndex = 2;
std::string_view PlayerModelOf(std::int64_t index) noexcept;
std::int64_t PlayerModelIndex(std::string_view model) noexcept;

// A row of the tower list by object id, and the handlers it carries so far: a row is kept from one
// refresh to the next and gets each handler once, when its set-up first reaches it.
struct TowerRow {
    std::uint64_t Object = 0;
    bool Pressed = false; // the picture, edit and delete buttons' handlers
    // The slot buttons' handlers, by slot: one is connected the first time its button is not the
    // ready tower's own slot.
    std::array<bool, 7> SlotConnected{};
};

// One belt slot on the screen: the tower it shows and its nodes by object id.
struct BeltSlot {
    std::string ID;
    std::uint64_t Slot = 0;
    std::uint64_t Text = 0;
    std::uint64_t Button = 0;
};

class GoInventory : public nodes::GoControl<GoInventory> {
public:
    static constexpr std::string_view class_name = "GoInventory";
    static gd::gdclass::ClassDescription describe();

    gd::Control UI;
    towers::GoInventoryTowers* Towers = nullptr;
    items::GoInventoryItems* Items = nullptr;
    history::GoInventoryHistory* History = nullptr;

    void Ready();
    // The item store's fetch, then the tower store's.
    void Fetch();
    // Opens the screen in the lobby only; closes it anywhere.
    void Switch();
    void Hide();
    void SetLobby(bool lobby) { isLobby = lobby; }
    void SetResources(const pkg::resources::Resources& resources);
    // Rebuilds the belt, the list and every open panel from the table.
    void TowersUpdated();
    void TowerData(std::shared_ptr<pkg::tower::Tower> tower);
    // A new picture of the tower landed in the cache: its row and belt slots take it.
    void CheckPreview(std::string id);
    void SetPlayerModel(std::string model);
    void ShortcutInput(gd::InputEvent event);

    const BeltSlot& Belt(std::size_t slot) const { return belt.at(slot); }
    const std::string& PlayerModelName() const noexcept { return playerModelName; }

private:
    gd::Result<void> towersInit();
    gd::Result<void> beltInit();
    void setBeltSlot(const pkg::tower::Tower& tower);
    void beltPressed(std::size_t slot);

    void setTowers(const pkg::tower::TowersData& towers);
    // A new row for the tower id, its text's press connected; fillTowerRow writes what it shows
    // and connects the rest as far as the row's nodes let it.
    gd::Result<gd::MarginContainer> setupTowerRow(const gd::PackedScene& scene,
                                                  const std::string& id);
    gd::Result<void> fillTowerRow(const gd::MarginContainer& row, TowerRow& state,
                                  const pkg::tower::Tower& tower);
    gd::Result<void> setupSlotButtons(const gd::Node& row, TowerRow& state,
                                      const pkg::tower::Tower& tower);

    gd::Result<void> playerInit();
    void modelSelected(std::int64_t index);

    void itemsUpdated();
    void resourcesUpdated();
    void showTower(const std::string& id);
    void hideTowers();
    void itemToSlot(const std::string& towerID, const std::string& itemID);
    void freeSlot(const std::string& towerID, std::int64_t slotKind);
    gd::Result<void> attachStores();

    logger::Logger log_ = logger::NewNodeLog("GoInventory");
    bool isLobby = false;
    // Indexed by slot number; entry 0 stays empty.
    std::array<BeltSlot, 7> belt{};
    // The slot buttons that carry the screen's press handler, by slot: each is connected once.
    std::array<std::uint64_t, 7> beltConnected{};
    std::uint64_t parts = 0;
    // The list's rows by tower id, and the ids in the order the list shows them.
    std::map<std::string, TowerRow> towerRows;
    std::vector<std::string> towerOrder;
    // Held, not only named by id: nothing else keeps the texture between refreshes.
    gd::CompressedTexture2D beltIconPlaceholder;
    std::string playerModelName;
    std::uint64_t playerModelSelect = 0;
};

} // namespace pkg::inventory
