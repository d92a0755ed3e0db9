// GoInventoryTowers's registration, its RPCs, the decoding of the table and the local changes.
#include "pkg/inventory/towers/goinventorytowers.h"

#include "internal/json/json.h"
#include "pkg/inventory/screens.h"
#include "pkg/rpc/rpc.h"

#include <iostream>
#include <mutex>

namespace pkg::inventory::towers {

namespace {

// A view, not a copy: it is valid only as long as the byte vector lives and is not changed.
std::string_view TextOf(const std::vector<std::uint8_t>& data) noexcept {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// Reads the flags as last computed and does not refresh them. A record without flags counts as not
// ready.
bool IsReady(const pkg::tower::Tower& record) noexcept {
    return record.Errors != nullptr && !record.Errors->Error;
}

// Ignores JSON whitespace around the word: for " null\n" first is 1 and last is 4, and the four
// characters between them match. Empty or blank text is not null and goes on to the parser.
bool IsJSONNull(std::string_view text) noexcept {
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    return first != std::string_view::npos && text.substr(first, last - first + 1) == "null";
}

gd::Error NotFound() {
    return gd::Error("tower not found");
}

} // namespace

// Text that cannot be parsed fails as a whole, while a bad record is left out with its reason in
// dropped. The records that remain are not null, have a valid id equal to their key, and have had
// their flags computed if they came without them. A JSON null gives an empty table.
gd::Result<DecodedTowers> DecodeTowers(std::string_view text) {
    DecodedTowers decoded;
    if (IsJSONNull(text)) {
        return decoded;
    }
    pkg::tower::TowersData read;
    GD_TRY(gd::json::Read(text, read));
    for (auto& [key, record] : read) {
        if (record == nullptr) {
            decoded.dropped.push_back("tower " + key + ": null record");
            continue;
        }
        if (gd::Result<void> valid = ids::ValidateID(key); !valid) {
            decoded.dropped.push_back(valid.error().message());
            continue;
        }
        // The table is searched by key while the panels use the record's ID, so the two must
        // agree. A record with ID "b" under key "a" is dropped.
        if (record->ID != key) {
            decoded.dropped.push_back("tower " + key + ": record id \"" + record->ID +
                                      "\" differs from its key");
            continue;
        }
        if (record->Errors == nullptr) {
            record->CheckErrors();
        }
        decoded.towers.emplace(key, std::move(record));
    }
    return decoded;
}

gd::gdclass::ClassDescription GoInventoryTowers::describe() {
    auto describe = DescribeNode("GoInventoryTowers");
    describe.Signal("SignalUpdated", &GoInventoryTowers::SignalUpdated)
        .Signal("SignalItemsUpdated", &GoInventoryTowers::SignalItemsUpdated)
        .Signal("SignalCreated", &GoInventoryTowers::SignalCreated);
    nodes::VirtualMethod(describe, "Ready", &GoInventoryTowers::Ready);
    // "GetByID" and "GetBeltSlot" are bound to the Form variants, which return a null pointer
    // where the C++ methods return an error.
    return describe.Method("Create", &GoInventoryTowers::Create)
        .Method("Created", &GoInventoryTowers::Created)
        .Method("Delete", &GoInventoryTowers::Delete)
        .Method("Fetch", &GoInventoryTowers::Fetch)
        .Method("FetchResp", &GoInventoryTowers::FetchResp)
        .Method("FreeBelt", &GoInventoryTowers::FreeBelt)
        .Method("FreeSlot", &GoInventoryTowers::FreeSlot)
        .Method("GetAll", &GoInventoryTowers::GetAll)
        .Method("GetBelt", &GoInventoryTowers::GetBelt)
        .Method("GetBeltSlot", &GoInventoryTowers::GetBeltSlotForm)
        .Method("GetByID", &GoInventoryTowers::GetByIDForm)
        .Method("Rename", &GoInventoryTowers::Rename)
        .Method("SetBelt", &GoInventoryTowers::SetBelt)
        .Method("SetSlot", &GoInventoryTowers::SetSlot)
        .Done();
}

// The names passed to send must be among those configured here, spelled the same way.
void GoInventoryTowers::Ready() {
    const gd::Node node = Super();
    nodes::RPCConfig(node, "fetch", rpc::ConfigClient);
    nodes::RPCConfig(node, "fetch_resp", rpc::Config);
    for (const std::string_view method : {"create", "created", "delete", "rename", "set_belt",
                                          "free_belt", "set_slot", "free_slot"}) {
        nodes::RPCConfig(node, method, rpc::ConfigClient);
    }
}

// Returns false once the engine has refused the call and the exit is under way, so callers use it
// to skip their local change. The place logged is this function's own line; the method name in the
// message tells the calls apart.
template <typename... Arguments>
bool GoInventoryTowers::send(std::string_view method, const Arguments&... arguments) {
    return SendOrExit(Super(), log_, std::source_location::current(), method, arguments...);
}

void GoInventoryTowers::Fetch() {
    (void)send("fetch");
}

// Nothing is added locally, because the new tower's id is not known yet. Created adds the record
// when it is called with one.
void GoInventoryTowers::Create() {
    (void)send("create");
}

// Sends first and changes the local table only if the call went out. It does not wait for an
// answer. Rename, SetBelt and FreeBelt work the same way.
void GoInventoryTowers::Delete(std::string id) {
    if (send("delete", id)) {
        remove(id);
    }
}

void GoInventoryTowers::Rename(std::string id, std::string name) {
    if (send("rename", id, name)) {
        rename(id, std::move(name));
    }
}

void GoInventoryTowers::SetBelt(std::string id, std::int64_t slot) {
    // Checked before sending, so a wrong slot is logged and neither sent nor applied.
    if (!IsBeltSlot(slot)) {
        log_.Error("belt slot is wrong", {{"slot", slot}, {"tower", id}});
        return;
    }
    if (send("set_belt", id, slot)) {
        setBelt(id, slot);
    }
}

void GoInventoryTowers::FreeBelt(std::int64_t slot) {
    if (!IsBeltSlot(slot)) {
        log_.Error("belt slot is wrong", {{"slot", slot}});
        return;
    }
    if (send("free_belt", slot)) {
        freeBelt(slot);
    }
}

// Only sent: unlike SetBelt, it changes no record here. FreeSlot does the same.
void GoInventoryTowers::SetSlot(std::string id, std::string itemID) {
    (void)send("set_slot", id, itemID);
}

void GoInventoryTowers::FreeSlot(std::string id, std::int64_t slotKind) {
    (void)send("free_slot", id, slotKind);
}

// Replaces the whole table, so a tower missing from the data disappears here as well. If decoding
// fails, the old table is left as it is and the game exits.
void GoInventoryTowers::FetchResp(std::vector<std::uint8_t> data) {
    gd::Result<DecodedTowers> decoded = DecodeTowers(TextOf(data));
    if (!decoded) {
        log_.Err("Unmarshal", decoded.error());
        Exit();
        return;
    }
    for (const std::string& reason : decoded.value().dropped) {
        log_.Error("tower record dropped", {{"reason", reason}});
    }
    set(std::move(decoded.value().towers));
}

// Adds a tower without parts. The add emits SignalUpdated before SignalCreated goes out, so a
// listener of SignalCreated can already find the id with GetByID.
void GoInventoryTowers::Created(std::string id, std::string name) {
    if (gd::Result<void> valid = ids::ValidateID(id); !valid) {
        log_.Err("created", valid.error());
        return;
    }
    auto record = std::make_shared<pkg::tower::Tower>();
    record->ID = id;
    record->Name = std::move(name);
    record->CheckErrors();
    add(std::move(record));
    SignalCreated.Emit(std::move(id));
}

// The lock's scope ends before the emit, here and in the other changes below. A listener that
// reads the store during the emit takes the same lock and would block if it were still held.
void GoInventoryTowers::set(pkg::tower::TowersData towers) {
    {
        std::unique_lock lock(towersLock_);
        towers_ = std::move(towers);
    }
    SignalUpdated.Emit();
}

void GoInventoryTowers::add(std::shared_ptr<pkg::tower::Tower> record) {
    {
        std::unique_lock lock(towersLock_);
        // Copied first, so that the key does not refer into the record being handed over in the
        // same call.
        const std::string id = record->ID;
        towers_.insert_or_assign(id, std::move(record));
    }
    SignalUpdated.Emit();
}

void GoInventoryTowers::rename(const std::string& id, std::string name) {
    {
        std::unique_lock lock(towersLock_);
        const auto found = towers_.find(id);
        if (found == towers_.end()) {
            lock.unlock();
            log_.Error("tower not found", {{"tower", id}});
            return;
        }
        // Changed in place, so everyone who holds this shared record sees the new name.
        found->second->Name = std::move(name);
    }
    SignalUpdated.Emit();
}

// Releases the tower's parts before erasing it: clearing Used marks each item as belonging to no
// tower. As items change too, SignalItemsUpdated follows SignalUpdated.
void GoInventoryTowers::remove(const std::string& id) {
    {
        std::unique_lock lock(towersLock_);
        const auto found = towers_.find(id);
        if (found == towers_.end()) {
            lock.unlock();
            log_.Error("tower not found", {{"tower", id}});
            return;
        }
        const pkg::tower::Tower& record = *found->second;
        if (record.SlotHead != nullptr) {
            record.SlotHead->Used.clear();
        }
        if (record.SlotHolder != nullptr) {
            record.SlotHolder->Used.clear();
        }
        if (record.SlotBase != nullptr) {
            record.SlotBase->Used.clear();
        }
        towers_.erase(found);
    }
    SignalUpdated.Emit();
    SignalItemsUpdated.Emit();
}

// Moves a ready tower to a belt slot. Readiness is computed afresh and tested before the slot's
// present holder is touched, so a refused tower leaves the belt unchanged.
void GoInventoryTowers::setBelt(const std::string& id, std::int64_t slot) {
    {
        std::unique_lock lock(towersLock_);
        const auto found = towers_.find(id);
        if (found == towers_.end()) {
            lock.unlock();
            std::cerr << "tower not found\n";
            return;
        }
        pkg::tower::Tower& record = *found->second;
        record.CheckErrors();
        if (!IsReady(record)) {
            lock.unlock();
            std::cerr << "tower not ready\n";
            return;
        }
        // With A on slot 2, setting B to 2 gives A 0 and B 2. If B was on slot 1 before, that slot
        // becomes empty, since a record has one Belt value. A tower already on the slot is cleared
        // here and set again below.
        for (auto& [key, other] : towers_) {
            if (other->Belt == slot) {
                other->Belt = 0;
                break;
            }
        }
        record.Belt = slot;
    }
    SignalUpdated.Emit();
}

// Belt 0 means that the tower is on no slot. SignalUpdated is emitted even when no tower held the
// slot.
void GoInventoryTowers::freeBelt(std::int64_t slot) {
    {
        std::unique_lock lock(towersLock_);
        for (auto& [key, record] : towers_) {
            if (record->Belt == slot) {
                record->Belt = 0;
                record->CheckErrors();
                break;
            }
        }
    }
    SignalUpdated.Emit();
}

// Returns the store's own record, not a copy, so changes made through the pointer show in the
// store.
gd::Result<std::shared_ptr<pkg::tower::Tower>> GoInventoryTowers::GetByID(std::string_view id) const {
    std::shared_lock lock(towersLock_);
    const auto found = towers_.find(std::string(id));
    if (found == towers_.end()) {
        return NotFound();
    }
    return found->second;
}

gd::Result<std::shared_ptr<pkg::tower::Tower>> GoInventoryTowers::GetBeltSlot(std::int64_t slot) const {
    std::shared_lock lock(towersLock_);
    for (const auto& [key, record] : towers_) {
        // A tower on the slot that is not ready is passed over, and the result is then "tower not
        // found". The flags are not recomputed here, because that would write to the record under
        // a lock shared with other readers.
        if (record->Belt == slot && IsReady(*record)) {
            return record;
        }
    }
    return NotFound();
}

// The map is copied but its records are shared: erasing from the copy leaves the store alone,
// while editing a record does not.
pkg::tower::TowersData GoInventoryTowers::GetAll() const {
    std::shared_lock lock(towersLock_);
    return towers_;
}

BeltData GoInventoryTowers::GetBelt() const {
    std::shared_lock lock(towersLock_);
    BeltData belt;
    for (const auto& [key, record] : towers_) {
        // Towers that are not ready are left out but keep their Belt value, so they appear again
        // once their flags are clear.
        if (record->Belt != 0 && IsReady(*record)) {
            belt.emplace(record->Belt, record);
        }
    }
    return belt;
}

std::shared_ptr<pkg::tower::Tower> GoInventoryTowers::GetByIDForm(std::string id) const {
    gd::Result<std::shared_ptr<pkg::tower::Tower>> found = GetByID(id);
    return found ? found.value() : nullptr;
}

std::shared_ptr<pkg::tower::Tower> GoInventoryTowers::GetBeltSlotForm(std::int64_t slot) const {
    gd::Result<std::shared_ptr<pkg::tower::Tower>> found = GetBeltSlot(slot);
    return found ? found.value() : nullptr;
}

} // namespace pkg::inventory::towers
