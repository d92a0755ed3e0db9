// GoInventoryItems, the client's copy of the player's parts and resources and the requests about
// them to the server.
#pragma once

#include "pkg/items/items.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/resources/resources.h"
#include "variant/Signal/Signal.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pkg::inventory::items {

// Reads a part-list reply over `held`: decoded into a copy (which shares the held entries, but
// the reader makes fresh records for every list it reads) and stored only when all of it decoded,
// so a failure half-way leaves `held` as it was. A present list replaces its list, an absent one
// keeps it.
gd::Result<void> DecodeItems(std::string_view text, pkg::items::Items& held);

// The two records live as long as the node and are never replaced: whoever holds them sees every
// later reply. A reply is decoded into a copy and stored only when the whole of it decoded, so a
// bad reply leaves both records as they were.
class GoInventoryItems : public nodes::GoControl<GoInventoryItems> {
public:
    static constexpr std::string_view class_name = "GoInventoryItems";
    static gd::gdclass::ClassDescription describe();

    gd::Signal::Void SignalUpdated;   // a part list reply was stored
    gd::Signal::Void SignalResources; // a resources reply was stored

    void Ready();
    void Fetch();
    // The server's replies: the UTF-8 JSON of an Items and of a Resources record.
    void FetchResp(std::vector<std::uint8_t> data);
    void Resources(std::vector<std::uint8_t> data);
    // An empty id is logged and sends nothing.
    void Destroy(std::string id);
    void Upgrade(std::string id);

    // The held records themselves, for the screens of the library.
    const std::shared_ptr<pkg::items::Items>& GetItems() const noexcept { return items_; }
    const std::shared_ptr<pkg::resources::Resources>& GetResources() const noexcept {
        return resources_;
    }
    // The store's own entry: SetUsed on it changes the store.
    gd::Result<pkg::items::Item> GetByID(std::string_view id) const;

    // The engine methods' forms: copies of the records as Dictionaries, and the part as its
    // Dictionary (Nil when no part has the id).
    pkg::items::Items ItemsForm() const { return *items_; }
    pkg::resources::Resources ResourcesForm() const { return *resources_; }
    gd::Any GetByIDForm(std::string id) const;

private:
    // Node.rpc on the store node; a refused send is logged as "RPC" and quits.
    template <typename... Arguments>
    bool send(std::string_view method, const Arguments&... arguments);
    void request(std::string_view method, const std::string& id);

    logger::Logger log_ = logger::NewNodeLog("GoInventoryItems");
    std::shared_ptr<pkg::items::Items> items_ = std::make_shared<pkg::items::Items>();
    std::shared_ptr<pkg::resources::Resources> resources_ =
        std::make_shared<pkg::resources::Resources>();
};

} // namespace pkg::inventory::items
