// The inventory screen's belt of six tower slots and the new pictures its slots and rows take.
#include "classdb/Button/Button.h"
#include "classdb/CanvasItem/CanvasItem.h"
#include "classdb/Label/Label.h"
#include "pkg/inventory/goinventory.h"
#include "pkg/nodes/callable.h"
#include "pkg/objects/objects.h"
#include "pkg/ui/common/common.h"

namespace pkg::inventory {

namespace {

// Fills the belt's numbered slots and keeps them in step with the tower store. beltInit resets the
// records and the slot nodes and notes the nodes' object ids; setBeltSlot then puts one tower into
// its slot, so it has to run after beltInit, as it does in a refresh. A press ends in beltPressed,
// which frees the slot in the store and thereby sets off that same refresh, while CheckPreview
// swaps in a picture that arrives later. They share the belt array, which holds object ids instead
// of nodes, so each use looks the node up again and tests it for null.
constexpr std::size_t kLongName = 22;
constexpr std::size_t kShownBytes = 18;

// A UTF-8 continuation byte has 10 as its top two bits: 0xA9 & 0xC0 gives 0x80 and matches, while
// 'A' (0x41) gives 0x40 and does not.
bool IsContinuation(char byte) noexcept {
    return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

} // namespace

std::string BeltLabel(std::string_view name) {
    // Names up to 21 bytes stay whole, since 18 bytes plus the three dots would be no shorter than
    // that.
    if (name.size() < kLongName) {
        return std::string(name);
    }
    std::size_t cut = kShownBytes;
    // Steps back while the first dropped byte is in the middle of a character. With a two-byte
    // character at bytes 17 and 18, name[18] is a continuation byte, so cut becomes 17 and the
    // whole character goes. The index is in range because the name has at least 22 bytes here.
    while (cut > 0 && IsContinuation(name[cut])) {
        --cut;
    }
    std::string label(name.substr(0, cut));
    label += "...";
    return label;
}

gd::Result<void> GoInventory::beltInit() {
    // Every record is emptied first, so a slot whose tower has left shows nothing unless
    // setBeltSlot fills it again. On an error the loop stops, and the slots it did not reach keep
    // zero object ids. beltConnected is left alone, because the handlers outlive the refresh.
    belt = {};
    for (std::size_t slot = 1; slot < belt.size(); ++slot) {
        std::string name = "%BeltSlot";
        name += std::to_string(slot);
        const gd::Node node = nodes::ChildAt(UI, name);
        if (node.is_null()) {
            return gd::Error("nodeSlot GetNodeOrNull is nil " + name);
        }
        if (gd::Object::Cast<gd::CanvasItem>(node).is_null()) {
            return gd::Error("canvas As CanvasItem is not ok " + name);
        }
        const gd::Node numberNode = nodes::ChildAt(node, "%SlotNumber");
        if (numberNode.is_null()) {
            return gd::Error("nodeNumber GetNodeOrNull is nil " + name);
        }
        const gd::Label number = gd::Object::Cast<gd::Label>(numberNode);
        if (number.is_null()) {
            return gd::Error("labelNumber As Label is not ok " + name);
        }
        ui::common::SetLabelText(number, std::to_string(slot));
        const gd::Node textNode = nodes::ChildAt(node, "%Text");
        if (textNode.is_null()) {
            return gd::Error("nodeText GetNodeOrNull is nil " + name);
        }
        const gd::Label text = gd::Object::Cast<gd::Label>(textNode);
        if (text.is_null()) {
            return gd::Error("labelText As Label is not ok " + name);
        }
        ui::common::SetLabelText(text, "");
        const gd::Node buttonNode = nodes::ChildAt(node, "%ButtonSlot");
        if (buttonNode.is_null()) {
            return gd::Error("nodeButton GetNodeOrNull is nil " + name);
        }
        const gd::Button button = gd::Object::Cast<gd::Button>(buttonNode);
        if (button.is_null()) {
            return gd::Error("button As Button is not ok " + name);
        }
        // Takes away the picture of the tower shown before; setBeltSlot runs later and sets the
        // new one.
        button.set_button_icon(beltIconPlaceholder);
        // One handler a button for good: it reads the slot's record when pressed, so a refresh
        // never adds a second one and an emptied slot's button does nothing.
        if (beltConnected[slot] != buttonNode.get_instance_id()) {
            // The handler holds the screen's object id, not a pointer, so a press after the screen
            // is gone finds null and does nothing.
            const std::uint64_t self = Super().get_instance_id();
            (void)ui::common::Connect(
                button, "pressed",
                nodes::MakeCallable(
                    [self, slot] {
                        if (GoInventory* screen =
                                gd::Object::Find<GoInventory>(gd::ObjectID{self})) {
                            screen->beltPressed(slot);
                        }
                    },
                    "GoInventory " + name));
            // The button's own id is stored, not a flag, so a different button found at the same
            // place later would get its handler too.
            beltConnected[slot] = buttonNode.get_instance_id();
        }
        belt[slot] = BeltSlot{"", node.get_instance_id(), textNode.get_instance_id(),
                              buttonNode.get_instance_id()};
    }
    return {};
}

void GoInventory::setBeltSlot(const pkg::tower::Tower& record) {
    // Checked before the cast below, which would turn a negative slot number into a huge index.
    if (!towers::IsBeltSlot(record.Belt)) {
        log_.Error("tower slot is wrong", {{"slot", record.Belt}});
        return;
    }
    BeltSlot& slot = belt[static_cast<std::size_t>(record.Belt)];
    const gd::Label text = ui::common::EngineObject<gd::Label>(slot.Text);
    if (text.is_null()) {
        log_.Error("tower slot text not ok");
        return;
    }
    const gd::Button button = ui::common::EngineObject<gd::Button>(slot.Button);
    if (button.is_null()) {
        log_.Error("tower slot button not ok");
        return;
    }
    // Set once both nodes are known to be there, so beltPressed and CheckPreview do not match a
    // slot that could not be drawn.
    slot.ID = record.ID;
    ui::common::SetLabelText(text, BeltLabel(record.Name));
    const gd::ImageTexture picture = objects::GetTowerPreview(record.ID, log_);
    // Without a cached picture the slot keeps the placeholder from beltInit until CheckPreview is
    // called for this tower.
    if (!picture.is_null()) {
        button.set_button_icon(picture);
    }
}

void GoInventory::beltPressed(std::size_t pressed) {
    // A copy, because the refresh set off by FreeBelt empties the belt records while this method
    // is still running.
    const std::string id = belt[pressed].ID;
    if (id.empty() || Towers == nullptr) {
        return;
    }
    gd::Result<std::shared_ptr<pkg::tower::Tower>> record = Towers->GetByID(id);
    if (!record) {
        return;
    }
    // The slot to free comes from the store's record, not from the button's number, so the store
    // decides where the tower sits.
    const std::int64_t slot = record.value()->Belt;
    if (!towers::IsBeltSlot(slot)) {
        log_.Error("tower slot is wrong", {{"slot", slot}});
        return;
    }
    // Runs the refresh, and with it a new belt initialisation, before it returns.
    Towers->FreeBelt(slot);
    // Taken after the refresh, so these are the ids the new beltInit wrote. Text is 0 when that
    // run failed before this slot: if it stopped at slot 3, slot 4 has nothing to clear.
    const BeltSlot& freed = belt[static_cast<std::size_t>(slot)];
    if (freed.Text == 0) {
        return;
    }
    const gd::Label text = ui::common::EngineObject<gd::Label>(freed.Text);
    if (text.is_null()) {
        log_.Error("tower slot text not ok");
        Exit();
        return;
    }
    ui::common::SetLabelText(text, "");
    const gd::Button button = ui::common::EngineObject<gd::Button>(freed.Button);
    if (button.is_null()) {
        log_.Error("tower slot button not ok");
        Exit();
        return;
    }
    button.set_button_icon(beltIconPlaceholder);
}

void GoInventory::CheckPreview(std::string id) {
    const gd::ImageTexture picture = objects::GetTowerPreview(id, log_);
    if (picture.is_null()) {
        return;
    }
    const gd::Node list = nodes::ChildAt(UI, "%Towers");
    if (list.is_null()) {
        log_.Error("towersNode is nil");
        return;
    }
    std::string rowName = "Tower ";
    rowName += id;
    // The row is looked up by its node name, "Tower " and the id. A tower without a row is no
    // error, and the belt is still gone through.
    if (const gd::Node row = nodes::ChildAt(list, rowName); !row.is_null()) {
        const gd::Node slotNode = nodes::ChildAt(row, "%ButtonSlot");
        if (slotNode.is_null()) {
            log_.Error("Preview nodeSlot is nil");
            return;
        }
        const gd::Button button = gd::Object::Cast<gd::Button>(slotNode);
        if (button.is_null()) {
            log_.Error("CheckPreview nodeSlot is not button");
            return;
        }
        button.set_button_icon(picture);
    }
    // Goes through the whole belt without stopping at the first match, so each slot that holds
    // this id takes the picture.
    for (std::size_t slot = 1; slot < belt.size(); ++slot) {
        if (belt[slot].ID != id) {
            continue;
        }
        const gd::Button button = ui::common::EngineObject<gd::Button>(belt[slot].Button);
        if (button.is_null()) {
            log_.Error("CheckPreview belt slot button not ok");
            return;
        }
        button.set_button_icon(picture);
    }
}

} // namespace pkg::inventory
