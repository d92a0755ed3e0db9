// The inventory screen's tower list: one row per tower, belt towers first by slot, then the rest
// by creation time.
#include "classdb/Button/Button.h"
#include "classdb/CanvasItem/CanvasItem.h"
#include "classdb/Label/Label.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "pkg/inventory/goinventory.h"
#include "pkg/inventory/screens.h"
#include "pkg/objects/objects.h"
#include "variant/Callable/engine.h"

#include <algorithm>
#include <vector>

namespace pkg::inventory {

namespace {

using TowerRecord = std::shared_ptr<pkg::tower::Tower>;

void FreeNow(const gd::Node& node) {
    if (!node.is_null()) {
        gd::internal::ObjectFree(gd::internal::ReferenceOf(node));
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
    const gd::Node list = nodes::ChildAt(UI, "%Towers");
    if (list.is_null()) {
        log_.Error("towersNode is nil");
        return;
    }
    FreeChildren(list);
    // Once per rebuild, not per row.
    const gd::PackedScene scene = gd::classdb::Resource::Load<gd::PackedScene>(kTowerRowScene);
    const auto place = [&](const TowerRecord& record) {
        gd::Result<gd::MarginContainer> row = setupTowerRow(scene, record);
        if (!row) {
            log_.Err("setupTowerRow", row.error());
            return false;
        }
        list.add_child(row.value(), false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        std::string name = "Tower ";
        name += record->ID;
        nodes::Value engineName = nodes::Value::String(name);
        row.value().set_name(engineName.As<gd::api::String>());
        return true;
    };
    for (const std::vector<TowerRecord>& slot : onBelt) {
        for (const TowerRecord& record : slot) {
            if (!place(record)) {
                return;
            }
        }
    }
    for (const TowerRecord& record : others) {
        if (!place(record)) {
            return;
        }
    }
}

gd::Result<gd::MarginContainer> GoInventory::setupTowerRow(const gd::PackedScene& scene,
                                                           const TowerRecord& record) {
    const gd::Node root =
        scene.is_null() ? gd::Node{}
                        : scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
    const gd::MarginContainer row = nodes::Cast<gd::MarginContainer>(root);
    if (row.is_null()) {
        FreeNow(root);
        return gd::Error("uiSceneTowerRow Instance is not ok");
    }
    const gd::Node textNode = nodes::ChildAt(row, "%Text");
    if (textNode.is_null()) {
        FreeNow(row);
        return gd::Error("GetNodeOrNull Text is nil");
    }
    const gd::Label text = nodes::Cast<gd::Label>(textNode);
    if (text.is_null()) {
        log_.Error("AS is not ok");
        return row;
    }
    std::string shown = record->Name;
    shown += '\n';
    SetLabelText(text, shown);
    const std::uint64_t self = Super().get_instance_id();
    const std::string id = record->ID;
    const auto open = [self, id] {
        if (GoInventory* screen = FindInstance<GoInventory>(self)) {
            screen->showTower(id);
        }
    };
    gd::Callable::EngineCallable pressed = gd::Callable::NewCallable(
        [open](gd::InputEvent event) {
            if (!event.is_null() && event.is_pressed()) {
                open();
            }
        },
        "GoInventory row Text");
    (void)Connect(text, "gui_input", nodes::Value(pressed.ToVariant()));
    if (const gd::ImageTexture picture = objects::GetTowerPreview(id, log_); !picture.is_null()) {
        const gd::Node slotNode = nodes::ChildAt(row, "%ButtonSlot");
        if (slotNode.is_null()) {
            log_.Error("Preview nodeSlot is nil");
            return row;
        }
        const gd::Button button = nodes::Cast<gd::Button>(slotNode);
        if (button.is_null()) {
            log_.Error("Preview nodeSlot is not button");
            return row;
        }
        button.set_button_icon(picture);
    }
    if (gd::Result<void> buttons =
            setupSlotButtons(record, row, record->Belt, StoredReady(*record));
        !buttons) {
        log_.Err("setupSlotButtons", buttons.error());
        FreeNow(row);
        return buttons.error();
    }
    const std::pair<std::string_view, std::function<void()>> presses[] = {
        {"%ButtonSlot", open},
        {"%ButtonEdit", open},
        {"%ButtonDelete",
         [self, id] {
             GoInventory* screen = FindInstance<GoInventory>(self);
             if (screen != nullptr && screen->Towers) {
                 screen->Towers->Delete(id);
             }
         }},
    };
    for (const auto& [name, function] : presses) {
        if (gd::Result<void> connected = objects::ButtonOnPressed(row, name, function);
            !connected) {
            log_.Err("ButtonOnPressed", connected.error());
            FreeNow(row);
            return connected.error();
        }
    }
    return row;
}

gd::Result<void> GoInventory::setupSlotButtons(const TowerRecord& record, const gd::Node& row,
                                               std::int64_t slot, bool ready) {
    if (!ready) {
        const std::pair<std::string_view, bool> notices[] = {{"SlotAssignment", false},
                                                             {"LabelReady", true}};
        for (const auto& [name, shown] : notices) {
            std::string unique = "%";
            unique += name;
            const gd::Node node = nodes::ChildAt(row, unique);
            if (node.is_null()) {
                // Built in steps: g++ 12 at -O3 misreads "literal" + temporary as an overlap.
                std::string message = "GetNodeOrNull ";
                message += name;
                message += " is nil";
                return gd::Error(std::move(message));
            }
            const gd::CanvasItem item = nodes::Cast<gd::CanvasItem>(node);
            if (item.is_null()) {
                return gd::Error(std::string(name) + " is not CanvasItem");
            }
            item.set_visible(shown);
        }
        return {};
    }
    const std::uint64_t self = Super().get_instance_id();
    for (std::int64_t number = towers::kFirstBeltSlot; number <= towers::kLastBeltSlot; ++number) {
        std::string name = "%Button";
        name += std::to_string(number);
        if (number == slot) {
            gd::Result<gd::Button> button = objects::GetButton(row, name);
            if (!button) {
                log_.Err("GetButton", button.error());
                Exit();
                return button.error();
            }
            button.value().set_disabled(true);
            continue;
        }
        gd::Result<void> connected = objects::ButtonOnPressed(row, name, [self, record, number] {
            if (!StoredReady(*record)) {
                return;
            }
            GoInventory* screen = FindInstance<GoInventory>(self);
            if (screen != nullptr && screen->Towers) {
                screen->Towers->SetBelt(record->ID, number);
            }
        });
        if (!connected) {
            return connected;
        }
    }
    return {};
}

} // namespace pkg::inventory
