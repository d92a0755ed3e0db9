// GoInventory's registration, its set-up, opening and closing, the refreshes from the stores and
// the tower panels it opens.
#include "pkg/inventory/goinventory.h"

#include "classdb/Button/Button.h"
#include "classdb/CompressedTexture2D/CompressedTexture2D.h"
#include "classdb/Label/Label.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "pkg/inventory/parts/goinventoryparts.h"
#include "pkg/inventory/tower/goinventorytower.h"
#include "pkg/nodes/callable.h"
#include "pkg/nodes/startup_scene.h"
#include "pkg/objects/objects.h"
#include "pkg/ui/common/common.h"
#include "variant/Callable/Callable.h"
#include "variant/Error/Error.h"

namespace pkg::inventory {

namespace {

// Runs the inventory screen as the link between the tower and item stores and the panels that show
// them. Ready checks the nodes, attaches to the stores' signals and exits the screen if a step
// fails; from then on a store signal leads to a refresh that reads the store and passes the data
// to the belt, the list, the parts panel and the open tower panels. Input takes the other way: a
// panel's signal reaches a handler here, which calls the store. Handlers carry object ids and look
// the screen or panel up when they run, so an object freed in the meantime is skipped.
GoInventory* Find(std::uint64_t id) {
    return gd::Object::Find<GoInventory>(gd::ObjectID{id});
}

// Gives null both for a null node and for a node of another type, so callers can test a lookup and
// its type in one step.
tower::GoInventoryTower* PanelOf(const gd::Node& node) {
    if (node.is_null()) {
        return nullptr;
    }
    auto [panel, matched] = gd::Object::As<tower::GoInventoryTower*>(node);
    return matched ? panel : nullptr;
}

// Collects the children before the caller works on them, so a loop over the result does not depend
// on child indexes that could shift. Passing false leaves out the engine's internal children.
std::vector<gd::Node> ChildrenOf(const gd::Node& node) {
    std::vector<gd::Node> children;
    const std::int32_t count = node.get_child_count(false);
    for (std::int32_t index = 0; index < count; ++index) {
        children.push_back(node.get_child(index, false));
    }
    return children;
}

nodes::StartupScene& TowerRowPreload() {
    // Built on the first call and kept for the rest of the run, so PreloadScenes and TowerRowScene
    // work on the same object whichever comes first.
    static nodes::StartupScene scene(kTowerRowScene);
    return scene;
}

nodes::StartupScene& TowerPanelPreload() {
    static nodes::StartupScene scene(kTowerPanelScene);
    return scene;
}

} // namespace

void PreloadScenes() {
    TowerRowPreload().Request();
    TowerPanelPreload().Request();
}

const gd::PackedScene& TowerRowScene() {
    return TowerRowPreload().Scene();
}

const gd::PackedScene& TowerPanelScene() {
    return TowerPanelPreload().Scene();
}

gd::gdclass::ClassDescription GoInventory::describe() {
    auto describe = DescribeNode("GoInventory");
    describe.Child("UI", &GoInventory::UI)
        .Child("Towers", &GoInventory::Towers)
        .Child("Items", &GoInventory::Items)
        .Child("History", &GoInventory::History)
        .Keep(&GoInventory::beltIconPlaceholder);
    nodes::VirtualMethod(describe, "Ready", &GoInventory::Ready);
    nodes::VirtualMethod(describe, "ShortcutInput", &GoInventory::ShortcutInput);
    // The private refreshes and showTower are absent from this list: they are reached through the
    // signal handlers made in attachStores or by direct calls.
    return describe.Method("CheckPreview", &GoInventory::CheckPreview)
        .Method("Fetch", &GoInventory::Fetch)
        .Method("Hide", &GoInventory::Hide)
        .Method("SetLobby", &GoInventory::SetLobby)
        .Method("SetPlayerModel", &GoInventory::SetPlayerModel)
        .Method("SetResources", &GoInventory::SetResources)
        .Method("Switch", &GoInventory::Switch)
        .Method("TowerData", &GoInventory::TowerData)
        .Method("TowersUpdated", &GoInventory::TowersUpdated)
        .Done();
}

// The order matters: the belt nodes are checked first, the placeholder is loaded next, and the
// stores are attached after both, so a refresh set off by a store signal already has the picture
// for empty slots. Each failure logs, calls Exit and returns, which leaves the later steps undone.
void GoInventory::Ready() {
    AddToGroup("inventory");
    AddToGroup("previews_towers");
    if (gd::Result<void> initialised = towersInit(); !initialised) {
        log_.Err("towersInit", initialised.error());
        Exit();
        return;
    }
    if (gd::Result<void> initialised = playerInit(); !initialised) {
        log_.Err("playerInit", initialised.error());
        Exit();
        return;
    }
    gd::CompressedTexture2D placeholder;
    try {
        placeholder = gd::classdb::Resource::Load<gd::CompressedTexture2D>(kBeltPlaceholder);
    } catch (const gd::Abort&) {
        placeholder = {};
    }
    if (placeholder.is_null()) {
        log_.Error("Resource.Load is nil");
        Exit();
        return;
    }
    beltIconPlaceholder = placeholder;
    if (gd::Result<void> attached = attachStores(); !attached) {
        log_.Err("Signal.Attach", attached.error());
        Exit();
        return;
    }
    const gd::Node partsNode = nodes::ChildAt(UI, "%Parts");
    if (partsNode.is_null()) {
        log_.Error("node not found");
        Exit();
        return;
    }
    auto [panel, matched] = gd::Object::As<parts::GoInventoryParts*>(partsNode);
    if (!matched || panel == nullptr) {
        log_.Error("node not type");
        Exit();
        return;
    }
    // Kept as an object id; SetResources and itemsUpdated look the panel up each time and pass
    // over it while the id is still 0 or the panel is gone.
    parts = partsNode.get_instance_id();
    const std::uint64_t self = Super().get_instance_id();
    const gd::ErrorCode::Code destroy = panel->SignalDestroy.Attach(
        gd::Callable::New(std::function<void(std::string)>([self](std::string id) {
            if (GoInventory* screen = Find(self); screen != nullptr && screen->Items) {
                screen->Items->Destroy(std::move(id));
            }
        })));
    const gd::ErrorCode::Code upgrade = panel->SignalUpgrade.Attach(
        gd::Callable::New(std::function<void(std::string)>([self](std::string id) {
            if (GoInventory* screen = Find(self); screen != nullptr && screen->Items) {
                screen->Items->Upgrade(std::move(id));
            }
        })));
    // Both attachments have been tried by now; the first code that is not Ok is logged and ends
    // the set-up.
    for (const gd::ErrorCode::Code code : {destroy, upgrade}) {
        if (code != gd::ErrorCode::Code::Ok) {
            log_.Err("Signal.Attach", gd::ErrorCode::Text(code));
            Exit();
            return;
        }
    }
    if (gd::Result<void> connected =
            objects::ButtonOnPressed(UI, "%HistoryButton",
                                     [self] {
                                         GoInventory* screen = Find(self);
                                         if (screen != nullptr && screen->History) {
                                             screen->History->Show();
                                         }
                                     });
        !connected) {
        log_.Err("ButtonOnPressed HistoryButton", connected.error());
        Exit();
    }
}

gd::Result<void> GoInventory::towersInit() {
    // A belt error is returned from here at once, so the create button is not connected on a
    // screen whose belt is incomplete.
    GD_TRY(beltInit());
    const gd::Node node = nodes::ChildAt(UI, "%CreateButton");
    if (node.is_null()) {
        return gd::Error("nodeCreateButton GetNodeOrNull is nil");
    }
    const gd::Button button = gd::Object::Cast<gd::Button>(node);
    if (button.is_null()) {
        return gd::Error("createButton As Button is not ok");
    }
    // Unlike the belt's buttons, this connection is not recorded anywhere, so the method belongs
    // to the one-time set-up in Ready and not to a refresh.
    const std::uint64_t self = Super().get_instance_id();
    (void)ui::common::Connect(button, "pressed",
                              nodes::MakeCallable(
                                  [self] {
                                      GoInventory* screen = Find(self);
                                      if (screen != nullptr && screen->Towers) {
                                          screen->Towers->Create();
                                      }
                                  },
                                  "GoInventory CreateButton"));
    return {};
}

gd::Result<void> GoInventory::attachStores() {
    // Both stores are needed for the attachments below, so a missing one is an error here, while
    // the refresh methods just return without it.
    if (Towers == nullptr || Items == nullptr) {
        return gd::Error("stores are missing");
    }
    const std::uint64_t self = Super().get_instance_id();
    // Wraps a method without parameters in a callable that finds the screen by id first, which
    // spares each signal its own lambda.
    const auto call = [self](void (GoInventory::*method)()) {
        return gd::Callable::New(std::function<void()>([self, method] {
            if (GoInventory* screen = Find(self)) {
                (screen->*method)();
            }
        }));
    };
    // The attachments are made in the order written. Two signals, one from each store, end in
    // itemsUpdated, because a change in either can alter what the item panels show. A created
    // tower goes straight to showTower, which opens its panel.
    const gd::ErrorCode::Code codes[] = {
        Towers->SignalUpdated.Attach(call(&GoInventory::TowersUpdated)),
        Towers->SignalItemsUpdated.Attach(call(&GoInventory::itemsUpdated)),
        Towers->SignalCreated.Attach(
            gd::Callable::New(std::function<void(std::string)>([self](std::string id) {
                if (GoInventory* screen = Find(self)) {
                    screen->showTower(id);
                }
            }))),
        Items->SignalUpdated.Attach(call(&GoInventory::itemsUpdated)),
        Items->SignalResources.Attach(call(&GoInventory::resourcesUpdated)),
    };
    // Checked after all have been tried; the first failure is returned, and Ready then exits the
    // screen.
    for (const gd::ErrorCode::Code code : codes) {
        if (code != gd::ErrorCode::Code::Ok) {
            return gd::Error(gd::ErrorCode::Text(code));
        }
    }
    return {};
}

void GoInventory::Fetch() {
    if (Items != nullptr) {
        Items->Fetch();
    }
    if (Towers != nullptr) {
        Towers->Fetch();
    }
}

void GoInventory::Switch() {
    const gd::Control node = Super();
    // Closing is tested before the lobby flag. SetLobby just stores the flag, so a screen left
    // open when the lobby ends can still be closed here.
    if (node.is_visible()) {
        Hide();
        return;
    }
    if (isLobby) {
        node.show();
        ui::common::ShowMouse();
    }
}

void GoInventory::Hide() {
    Super().hide();
    ui::common::CaptureMouse();
}

void GoInventory::ShortcutInput(gd::InputEvent event) {
    // While the screen is hidden the press is left unhandled, so other parts of the game can act
    // on it.
    if (!ui::common::ActionPressed(event, "menu_pause") || !Super().is_visible()) {
        return;
    }
    ui::common::CaptureMouse();
    Super().hide();
    // Marks the press as used up, so the key that closed the inventory does not trigger something
    // else as well.
    ui::common::MarkInputHandled(Super());
}

void GoInventory::SetResources(const pkg::resources::Resources& resources) {
    // The parts panel may not be known yet or may be gone; the screen's own labels are still
    // written then.
    if (auto* panel = gd::Object::Find<parts::GoInventoryParts>(gd::ObjectID{parts})) {
        panel->SetResources(resources);
    }
    const std::pair<std::string_view, std::uint32_t> labels[] = {
        {"LabelResCredits", resources.Credits}, {"LabelResGreen", resources.Green}};
    for (const auto& [name, value] : labels) {
        // The leading % asks for a node by its unique name in the scene, so "LabelResCredits" is
        // looked up as "%LabelResCredits" wherever it sits. The table keeps the plain name for the
        // log.
        std::string unique_name = "%";
        unique_name += name;
        const gd::Node node = nodes::ChildAt(UI, unique_name);
        if (node.is_null()) {
            log_.Error(std::string(name) + " not found");
            return;
        }
        const gd::Label label = gd::Object::Cast<gd::Label>(node);
        if (label.is_null()) {
            log_.Error("node not label");
            return;
        }
        ui::common::SetLabelText(label, std::to_string(value));
    }
}

void GoInventory::TowersUpdated() {
    if (Towers == nullptr) {
        return;
    }
    const pkg::tower::TowersData towers = Towers->GetAll();
    // Empties the belt before the towers are put back. If it fails, the list and the panels keep
    // what they showed before.
    if (gd::Result<void> initialised = beltInit(); !initialised) {
        log_.Err("belt init", initialised.error());
        return;
    }
    for (const auto& [id, record] : towers) {
        // Belt 0 means the tower is not on the belt, so it is passed over here and not reported as
        // a wrong slot by setBeltSlot.
        if (record != nullptr && record->Belt != 0) {
            setBeltSlot(*record);
        }
    }
    setTowers(towers);
    for (const gd::Node& child : ChildrenOf(Towers->Super())) {
        tower::GoInventoryTower* panel = PanelOf(child);
        // Other children of the store node are passed over here, whereas itemsUpdated and
        // resourcesUpdated log them and stop.
        if (panel == nullptr) {
            continue;
        }
        const auto found = towers.find(panel->ID);
        // A panel whose tower is no longer in the table is given a null record, so Fill is called
        // for it as well and it does not silently keep old data.
        if (gd::Result<void> filled = panel->Fill(found == towers.end() ? nullptr : found->second);
            !filled) {
            log_.Err("tower.Fill", filled.error());
        }
    }
}

void GoInventory::itemsUpdated() {
    if (Items == nullptr || Towers == nullptr) {
        return;
    }
    const pkg::items::Items& items = *Items->GetItems();
    // The parts panel and the tower panels get the same item table in one pass, so they do not
    // disagree about which items are in use.
    if (auto* panel = gd::Object::Find<parts::GoInventoryParts>(gd::ObjectID{parts})) {
        panel->ItemsUpdated(items);
    }
    for (const gd::Node& child : ChildrenOf(Towers->Super())) {
        tower::GoInventoryTower* panel = PanelOf(child);
        if (panel == nullptr) {
            log_.Error("nodeTower is not a GoInventoryTower");
            return;
        }
        panel->ItemsUpdated(items);
    }
}

void GoInventory::resourcesUpdated() {
    if (Items == nullptr || Towers == nullptr) {
        return;
    }
    const pkg::resources::Resources& resources = *Items->GetResources();
    // The screen's labels and the parts panel come first, then each tower panel gets the same
    // amounts.
    SetResources(resources);
    for (const gd::Node& child : ChildrenOf(Towers->Super())) {
        tower::GoInventoryTower* panel = PanelOf(child);
        if (panel == nullptr) {
            log_.Error("nodeTower is not a GoInventoryTower");
            return;
        }
        panel->SetResources(resources);
    }
}

// Reads Towers without a null test; showTower, its caller, has made that test. Panels are hidden,
// not freed, so they can be opened again with their handlers in place.
void GoInventory::hideTowers() {
    for (const gd::Node& child : ChildrenOf(Towers->Super())) {
        const gd::Control control = gd::Object::Cast<gd::Control>(child);
        if (!control.is_null() && control.is_visible()) {
            control.hide();
        }
    }
}

void GoInventory::showTower(const std::string& id) {
    if (Towers == nullptr || Items == nullptr) {
        return;
    }
    // The id names a node: one that could not be a node name opens nothing.
    if (gd::Result<void> valid = ids::ValidateID(id); !valid) {
        log_.Err("showTower", valid.error());
        return;
    }
    const gd::Node store = Towers->Super();
    // Hides the other panels before this one is found or made, so two towers are not shown at
    // once.
    hideTowers();
    gd::Node node = nodes::ChildAt(store, id);
    if (node.is_null()) {
        const gd::PackedScene& scene = TowerPanelScene();
        const gd::Node root =
            scene.is_null()
                ? gd::Node{}
                : scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        tower::GoInventoryTower* panel = PanelOf(root);
        if (panel == nullptr) {
            if (!root.is_null()) {
                // The new node has no parent yet that would free it, so it is freed by hand.
                root.Free();
            }
            log_.Error("tower Instantiate is not ok");
            return;
        }
        // TowersUpdated uses this field to find the panel's record and the handlers below read it,
        // so it is set before either can run.
        panel->ID = id;
        const std::uint64_t self = Super().get_instance_id();
        const std::uint64_t panelID = root.get_instance_id();
        // Reads the tower id from the panel when a signal arrives instead of capturing it, and
        // gives an empty string if the panel is gone.
        const auto panelIDOf = [panelID]() -> std::string {
            tower::GoInventoryTower* found =
                gd::Object::Find<tower::GoInventoryTower>(gd::ObjectID{panelID});
            return found == nullptr ? std::string() : found->ID;
        };
        const auto text = [](auto function) {
            return gd::Callable::New(std::function<void(std::string)>(std::move(function)));
        };
        struct Connection {
            gd::ErrorCode::Code code;
            std::string_view failure;
        };
        // The handlers are attached once, when the panel is made; a later opening finds the node
        // by name and does not come through here. Each entry keeps its result code with the text
        // to log for it.
        const Connection connections[] = {
            {panel->SignalClose.Attach(gd::Callable::New(std::function<void()>([self, panelID] {
                 GoInventory* screen = Find(self);
                 if (screen == nullptr) {
                     return;
                 }
                 // Undoes the hiding at the end of showTower: the screen's content comes back and
                 // the panel stays in the tree, ready for the next opening.
                 screen->UI.show();
                 if (auto* found =
                         gd::Object::Find<tower::GoInventoryTower>(gd::ObjectID{panelID})) {
                     found->Super().hide();
                 }
             }))),
             "tower.SignalClose.Attach"},
            {panel->SignalRename.Attach(text([self, panelIDOf](std::string name) {
                 GoInventory* screen = Find(self);
                 if (screen != nullptr && screen->Towers) {
                     screen->Towers->Rename(panelIDOf(), std::move(name));
                 }
             })),
             "tower.SignalRename.Attach"},
            {panel->SignalItemToSlot.Attach(text([self, panelIDOf](std::string item) {
                 if (GoInventory* screen = Find(self)) {
                     screen->itemToSlot(panelIDOf(), item);
                 }
             })),
             "Signal.Attach"},
            {panel->SignalFreeSlot.Attach(gd::Callable::New(
                 std::function<void(std::int64_t)>([self, panelIDOf](std::int64_t kind) {
                     if (GoInventory* screen = Find(self)) {
                         screen->freeSlot(panelIDOf(), kind);
                     }
                 }))),
             "Signal.Attach"},
            {panel->SignalItemDestroy.Attach(text([self](std::string item) {
                 GoInventory* screen = Find(self);
                 if (screen != nullptr && screen->Items) {
                     screen->Items->Destroy(std::move(item));
                 }
             })),
             "Signal.Attach"},
            {panel->SignalItemUpgrade.Attach(text([self](std::string item) {
                 GoInventory* screen = Find(self);
                 if (screen != nullptr && screen->Items) {
                     screen->Items->Upgrade(std::move(item));
                 }
             })),
             "Signal.Attach"},
        };
        for (const Connection& connection : connections) {
            if (connection.code != gd::ErrorCode::Code::Ok) {
                log_.Err(connection.failure, gd::ErrorCode::Text(connection.code));
                Exit();
                return;
            }
        }
        store.add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        // The node name must equal the tower id, because showTower and TowerData look the panel up
        // by it. Without it each opening would build another panel.
        root.set_name(id);
        node = root;
    } else if (PanelOf(node) == nullptr) {
        log_.Error("nodeTower is not a GoInventoryTower");
        return;
    } else {
        gd::Object::Cast<gd::Control>(node).show();
    }
    gd::Result<std::shared_ptr<pkg::tower::Tower>> record = Towers->GetByID(id);
    if (!record) {
        log_.Err("Towers Get", record.error());
        return;
    }
    // Looks the panel up again by its name, so it can run only after the new node was added and
    // named.
    TowerData(record.value());
    tower::GoInventoryTower* panel = PanelOf(node);
    panel->ItemsUpdated(*Items->GetItems());
    panel->SetResources(*Items->GetResources());
    // Hides the content and not the screen itself, so is_visible on the screen stays true and
    // Switch and the pause key can still close it.
    UI.hide();
}

void GoInventory::TowerData(std::shared_ptr<pkg::tower::Tower> record) {
    if (record == nullptr || Towers == nullptr) {
        return;
    }
    // The id is used as a node path, where a '/' or ".." would lead to some other node. ValidateID
    // rejects both characters.
    if (gd::Result<void> valid = ids::ValidateID(record->ID); !valid) {
        log_.Error("nodeTower is nil");
        return;
    }
    // Updates a panel that exists already and does not create one; that is left to showTower.
    const gd::Node node = nodes::ChildAt(Towers->Super(), record->ID);
    if (node.is_null()) {
        log_.Error("nodeTower is nil");
        return;
    }
    tower::GoInventoryTower* panel = PanelOf(node);
    if (panel == nullptr) {
        log_.Error("nodeTower is not a GoInventoryTower");
        return;
    }
    if (gd::Result<void> filled = panel->Fill(std::move(record)); !filled) {
        log_.Err("tower.Fill", filled.error());
    }
}

void GoInventory::itemToSlot(const std::string& towerID, const std::string& itemID) {
    if (Items == nullptr || Towers == nullptr) {
        return;
    }
    gd::Result<pkg::items::Item> item = Items->GetByID(itemID);
    if (!item) {
        log_.Err("Items.GetByID", item.error());
        return;
    }
    item.value().SetUsed(towerID);
    gd::Result<std::shared_ptr<pkg::tower::Tower>> record = Towers->GetByID(towerID);
    if (!record) {
        log_.Err("Towers.GetByID", record.error());
        return;
    }
    // A reference into the shared record, so the changes below are seen by whoever else holds the
    // same pointer.
    pkg::tower::Tower& changed = *record.value();
    // The item's type picks the slot: a head goes to SlotHead and the other two slots stay as they
    // are. A type not listed changes no slot here, yet SetSlot is still called.
    switch (item.value().GetType()) {
    case pkg::items::ItemTypeHead:
        changed.SlotHead = item.value().Head();
        break;
    case pkg::items::ItemTypeHolder:
        changed.SlotHolder = item.value().Holder();
        break;
    case pkg::items::ItemTypeBase:
        changed.SlotBase = item.value().Base();
        break;
    default:
        break;
    }
    // Comes after the slot change, so the check sees the new set of parts.
    changed.CheckErrors();
    Towers->SetSlot(towerID, itemID);
    // Sets off TowersUpdated, which redraws the belt, the list and the panels from the changed
    // record. That does not pass on the item table, so itemsUpdated is called separately.
    Towers->SignalUpdated.Emit();
    itemsUpdated();
}

void GoInventory::freeSlot(const std::string& towerID, std::int64_t slotKind) {
    if (Items == nullptr || Towers == nullptr) {
        return;
    }
    gd::Result<std::shared_ptr<pkg::tower::Tower>> record = Towers->GetByID(towerID);
    if (!record) {
        log_.Err("Towers.GetByID", record.error());
        return;
    }
    pkg::tower::Tower& changed = *record.value();
    // Clears the mark on the part before letting go of it, since after reset the slot no longer
    // leads to it. Others who share the part then see it as unused. An empty slot is left as it
    // is.
    const auto release = [](auto& slot) {
        if (slot != nullptr) {
            slot->Used.clear();
            slot.reset();
        }
    };
    // With kind 2, the holder's Used becomes empty, SlotHolder becomes null and FreeSlot gets the
    // tower id and 2. A number outside 1 to 3 releases nothing here but is still passed on to the
    // store.
    switch (slotKind) {
    case 1:
        release(changed.SlotHead);
        break;
    case 2:
        release(changed.SlotHolder);
        break;
    case 3:
        release(changed.SlotBase);
        break;
    default:
        break;
    }
    // Same closing order as in itemToSlot: check the changed tower, tell the store, then refresh
    // the towers and after them the items.
    changed.CheckErrors();
    Towers->FreeSlot(towerID, slotKind);
    Towers->SignalUpdated.Emit();
    itemsUpdated();
}

} // namespace pkg::inventory
