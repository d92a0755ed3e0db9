// GoInventoryTowers, the client's copy of the player's tower table and the tower requests to the
// server.
#pragma once

#include "pkg/ids/ids.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/tower/tower.h"
#include "variant/Signal/Signal.h"

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pkg::inventory::towers {

inline constexpr std::int64_t kFirstBeltSlot = 1;
inline constexpr std::int64_t kLastBeltSlot = 6;
constexpr bool IsBeltSlot(std::int64_t slot) noexcept {
    return slot >= kFirstBeltSlot && slot <= kLastBeltSlot;
}

// A "fetch_resp" payload read into a table. Ids become file and node names, so a record that is
// null, whose id is refused or differs from its key is left out and named in `dropped`; a record
// that came without "errors" gets flags computed from its slots, one that carried them keeps them
// as sent. The JSON literal null is the empty table.
struct DecodedTowers {
    pkg::tower::TowersData towers;
    std::vector<std::string> dropped; // one reason per record left out
};
gd::Result<DecodedTowers> DecodeTowers(std::string_view text);

// The map from belt slot to the ready tower on it.
using BeltData = std::map<std::int64_t, std::shared_ptr<pkg::tower::Tower>>;

// Every user runs on the engine's main thread, yet the lock keeps the discipline: queries hold it
// shared, changes exclusively, and no signal is emitted while it is held, so listeners may query.
class GoInventoryTowers : public nodes::GoControl<GoInventoryTowers> {
public:
    static constexpr std::string_view class_name = "GoInventoryTowers";
    static gd::gdclass::ClassDescription describe();

    gd::Signal::Void SignalUpdated;              // the table or a record in it changed
    gd::Signal::Void SignalItemsUpdated;         // parts' Used marks changed (after a delete)
    gd::Signal::Solo<std::string> SignalCreated; // the server has just created this tower

    void Ready();

    // Requests. A refused send is logged as "RPC" and quits, with no local change; after a sent
    // delete, rename, set belt or free belt the table changes at once.
    void Fetch();
    void Create();
    void Delete(std::string id);
    void Rename(std::string id, std::string name);
    // A slot outside 1 to 6 is refused before anything is sent.
    void SetBelt(std::string id, std::int64_t slot);
    void FreeBelt(std::int64_t slot);
    void SetSlot(std::string id, std::string itemID);
    void FreeSlot(std::string id, std::int64_t slotKind);

    // The server's replies.
    void FetchResp(std::vector<std::uint8_t> data);
    // An id that could not be a file name is ignored.
    void Created(std::string id, std::string name);

    // The table's own records: changes to them are changes to the table.
    gd::Result<std::shared_ptr<pkg::tower::Tower>> GetByID(std::string_view id) const;
    // The first ready tower (stored flag) on the slot, in table order.
    gd::Result<std::shared_ptr<pkg::tower::Tower>> GetBeltSlot(std::int64_t slot) const;
    // A copy of the map whose records are the table's own: a change to the table during a walk
    // of it cannot invalidate the walk.
    pkg::tower::TowersData GetAll() const;
    BeltData GetBelt() const;

    // The engine methods' forms: a record or Nil, the table and the belt as Dictionaries.
    std::shared_ptr<pkg::tower::Tower> GetByIDForm(std::string id) const;
    std::shared_ptr<pkg::tower::Tower> GetBeltSlotForm(std::int64_t slot) const;

private:
    template <typename... Arguments>
    bool send(std::string_view method, const Arguments&... arguments);
    void set(pkg::tower::TowersData towers);
    void add(std::shared_ptr<pkg::tower::Tower> record);
    void rename(const std::string& id, std::string name);
    void remove(const std::string& id);
    void setBelt(const std::string& id, std::int64_t slot);
    void freeBelt(std::int64_t slot);

    logger::Logger log_ = logger::NewNodeLog("GoInventoryTowers");
    pkg::tower::TowersData towers_;
    mutable std::shared_mutex towersLock_;
};

} // namespace pkg::inventory::towers
