// The inventory screen's tower list: one row per tower, belt towers first by slot, then the rest
// by creation time; a tower's row is kept from one refresh to the next.
#include "classdb/Button/Button.h"
#include "classdb/CanvasItem/CanvasItem.h"
#include "classdb/Label/Label.h"
#include "classdb/PackedScene/PackedScene.h"
#include "pkg/inventory/goinventory.h"
#include "pkg/objects/objects.h"
#include "pkg/ui/common/common.h"
#include "variant/Callable/native.h"

#include <algorithm>
#include <map>
#include <vector>

namespace pkg::inventory {

namespace {

using TowerRecord = std::shared_ptr<pkg::tower::Tower>;

void FreeNow(const gd::Node& node) {
    if (!node.is_null()) {
        node.Free();
    }
}

bool StoredReady(const pkg::tower::Tower& record) noexcept {
    return record.Errors != nullptr && !record.Errors->Error;
}

} // namespace

void GoInventory::setTowers(const pkg::tower::TowersData& table) {
    std::array<std::vector<TowerRecord>, 7> onBelt;
    std::vector<TowerRecord> others;
    for (const auto& [id, record] : table) {
        if (record == nullptr) {
            continue;
        }
        // A slot number outside 1 to 6 puts the tower on no slot the player could free, so it
        // is listed with the others, where its slot buttons can move it.
        if (towers::IsBeltSlot(record->Belt)) {
            onBelt[static_cast<std::size_t>(record->Belt)].push_back(record);
        } else {
            others.push_back(record);
        }
    }
    std::stable_sort(others.begin(), others.end(),
                     [](const TowerRecord& left, const TowerRecord& right) {
                         return left->CreatedAt < right->CreatedAt;
                     });
    std::vector<TowerRecord> ordered;
    ordered.reserve(table.size());
    for (const std::vector<TowerRecord>& slot : onBelt) {
        ordered.insert(ordered.end(), slot.begin(), slot.end());
    }
    ordered.insert(ordered.end(), others.begin(), others.end());

    const gd::Node list = nodes::ChildAt(UI, "%Towers");
    if (list.is_null()) {
        log_.Error("towersNode is nil");
        return;
    }
    // A tower keeps its row from one refresh to the next: its handlers look the tower up by id
    // when pressed, so only what the row shows is written again. Rows are made for new towers
    // only.
    std::map<std::string, TowerRow> kept;
    std::vector<std::string> order;
    order.reserve(ordered.size());
    bool placed = true;
    for (const TowerRecord& record : ordered) {
        TowerRow state;
        gd::MarginContainer row;
        if (const auto found = towerRows.find(record->ID); found != towerRows.end()) {
            state = found->second;
            row = ui::common::EngineObject<gd::MarginContainer>(state.Object);
        }
        const bool fresh = row.is_null();
        if (fresh) {
            state = TowerRow{};
            gd::Result<gd::MarginContainer> made = setupTowerRow(TowerRowScene(), record->ID);
            if (!made) {
                log_.Err("setupTowerRow", made.error());
                placed = false;
                break;
            }
            row = made.value();
            state.Object = row.get_instance_id();
        }
        if (gd::Result<void> filled = fillTowerRow(row, state, *record); !filled) {
            log_.Err("setupTowerRow", filled.error());
            if (fresh) {
                FreeNow(row);
            }
            placed = false;
            break;
        }
        if (fresh) {
            std::string name = "Tower ";
            name += record->ID;
            row.set_name(name);
            list.add_child(row, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        }
        kept.emplace(record->ID, state);
        order.push_back(record->ID);
    }
    // Rows of towers no longer listed leave the list and are freed at the frame's end.
    for (const auto& [id, state] : towerRows) {
        if (kept.contains(id)) {
            continue;
        }
        if (const gd::Node row = ui::common::EngineObject<gd::Node>(state.Object); !row.is_null()) {
            list.remove_child(row);
            row.queue_free();
        }
    }
    towerRows = std::move(kept);
    // Another order (a tower moved, came or went) puts the kept rows back in the new one.
    if (order != towerOrder || !placed) {
        std::vector<gd::Node> rows;
        rows.reserve(order.size());
        for (const std::string& id : order) {
            rows.push_back(ui::common::EngineObject<gd::Node>(towerRows.at(id).Object));
        }
        for (const gd::Node& row : rows) {
            list.remove_child(row);
        }
        for (const gd::Node& row : rows) {
            list.add_child(row, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        }
    }
    towerOrder = std::move(order);
}

gd::Result<gd::MarginContainer> GoInventory::setupTowerRow(const gd::PackedScene& scene,
                                                           const std::string& id) {
    const gd::Node root =
        scene.is_null() ? gd::Node{}
                        : scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
    const gd::MarginContainer row = gd::Object::Cast<gd::MarginContainer>(root);
    if (row.is_null()) {
        FreeNow(root);
        return gd::Error("uiSceneTowerRow Instance is not ok");
    }
    const gd::Node textNode = nodes::ChildAt(row, "%Text");
    if (textNode.is_null()) {
        FreeNow(row);
        return gd::Error("GetNodeOrNull Text is nil");
    }
    // A text of another class leaves the row bare: fillTowerRow reports it and stops there.
    if (const gd::Label text = gd::Object::Cast<gd::Label>(textNode); !text.is_null()) {
        const std::uint64_t self = Super().get_instance_id();
        gd::Callable::Function pressed = gd::Callable::Checked(
            [self, id](gd::InputEvent event) {
                if (event.is_null() || !event.is_pressed()) {
                    return;
                }
                if (GoInventory* screen = gd::Object::Find<GoInventory>(gd::ObjectID{self})) {
                    screen->showTower(id);
                }
            },
            "GoInventory row Text");
        (void)ui::common::Connect(text, "gui_input", std::move(pressed));
    }
    return row;
}

gd::Result<void> GoInventory::fillTowerRow(const gd::MarginContainer& row, TowerRow& state,
                                           const pkg::tower::Tower& record) {
    const gd::Node textNode = nodes::ChildAt(row, "%Text");
    if (textNode.is_null()) {
        return gd::Error("GetNodeOrNull Text is nil");
    }
    const gd::Label text = gd::Object::Cast<gd::Label>(textNode);
    if (text.is_null()) {
        log_.Error("AS is not ok");
        return {};
    }
    std::string shown = record.Name;
    shown += '\n';
    ui::common::SetLabelText(text, shown);
    if (const gd::ImageTexture picture = objects::GetTowerPreview(record.ID, log_);
        !picture.is_null()) {
        const gd::Node slotNode = nodes::ChildAt(row, "%ButtonSlot");
        if (slotNode.is_null()) {
            log_.Error("Preview nodeSlot is nil");
            return {};
        }
        const gd::Button button = gd::Object::Cast<gd::Button>(slotNode);
        if (button.is_null()) {
            log_.Error("Preview nodeSlot is not button");
            return {};
        }
        button.set_button_icon(picture);
    }
    if (gd::Result<void> slots = setupSlotButtons(row, state, record); !slots) {
        log_.Err("setupSlotButtons", slots.error());
        return slots;
    }
    if (state.Pressed) {
        return {};
    }
    const std::uint64_t self = Super().get_instance_id();
    const std::string id = record.ID;
    const auto open = [self, id] {
        if (GoInventory* screen = gd::Object::Find<GoInventory>(gd::ObjectID{self})) {
            screen->showTower(id);
        }
    };
    const std::pair<std::string_view, std::function<void()>> presses[] = {
        {"%ButtonSlot", open},
        {"%ButtonEdit", open},
        {"%ButtonDelete",
         [self, id] {
             GoInventory* screen = gd::Object::Find<GoInventory>(gd::ObjectID{self});
             if (screen != nullptr && screen->Towers) {
                 screen->Towers->Delete(id);
             }
         }},
    };
    for (const auto& [name, function] : presses) {
        if (gd::Result<void> connected = objects::ButtonOnPressed(row, name, function);
            !connected) {
            log_.Err("ButtonOnPressed", connected.error());
            return connected;
        }
    }
    state.Pressed = true;
    return {};
}

gd::Result<void> GoInventory::setupSlotButtons(const gd::Node& row, TowerRow& state,
                                               const pkg::tower::Tower& record) {
    const bool ready = StoredReady(record);
    // A kept row may have shown the other state before: a ready tower's row shows the buttons
    // again where its scene has them.
    const std::pair<std::string_view, bool> notices[] = {{"SlotAssignment", ready},
                                                         {"LabelReady", !ready}};
    for (const auto& [name, shown] : notices) {
        std::string unique = "%";
        unique += name;
        const gd::Node node = nodes::ChildAt(row, unique);
        const gd::CanvasItem item = gd::Object::Cast<gd::CanvasItem>(node);
        if (!ready && node.is_null()) {
            // Built in steps: g++ 12 at -O3 misreads "literal" + temporary as an overlap.
            std::string message = "GetNodeOrNull ";
            message += name;
            message += " is nil";
            return gd::Error(std::move(message));
        }
        if (!ready && item.is_null()) {
            return gd::Error(std::string(name) + " is not CanvasItem");
        }
        if (!item.is_null() && item.is_visible() != shown) {
            item.set_visible(shown);
        }
    }
    if (!ready) {
        return {};
    }
    const std::uint64_t self = Super().get_instance_id();
    const std::string id = record.ID;
    for (std::int64_t number = towers::kFirstBeltSlot; number <= towers::kLastBeltSlot; ++number) {
        std::string name = "%Button";
        name += std::to_string(number);
        const bool own = number == record.Belt;
        const auto index = static_cast<std::size_t>(number);
        if (!own && !state.SlotConnected[index]) {
            // Connected once for the row's life: the handler reads the tower's stored readiness
            // and slot when pressed, so a tower that is not ready, or its own slot, sends nothing.
            gd::Result<void> connected = objects::ButtonOnPressed(row, name, [self, id, number] {
                GoInventory* screen = gd::Object::Find<GoInventory>(gd::ObjectID{self});
                if (screen == nullptr || screen->Towers == nullptr) {
                    return;
                }
                gd::Result<TowerRecord> stored = screen->Towers->GetByID(id);
                if (!stored || !StoredReady(*stored.value()) || stored.value()->Belt == number) {
                    return;
                }
                screen->Towers->SetBelt(id, number);
            });
            if (!connected) {
                return connected;
            }
            state.SlotConnected[index] = true;
        }
        gd::Result<gd::Button> button = objects::GetButton(row, name);
        if (!button) {
            if (own) {
                log_.Err("GetButton", button.error());
                Exit();
            }
            return button.error();
        }
        if (button.value().is_disabled() != own) {
            button.value().set_disabled(own);
        }
    }
    return {};
}

} // namespace pkg::inventory
