// GoInventoryItems's registration, its RPCs and how replies reach the held records.
#include "pkg/inventory/items/goinventoryitems.h"

#include "internal/json/json.h"
#include "pkg/inventory/screens.h"
#include "pkg/rpc/rpc.h"

namespace pkg::inventory::items {

namespace {

// Sends the player's item requests to the server as RPCs and keeps the JSON replies in two shared
// records. Fetch, Destroy and Upgrade go out through send; FetchResp and Resources take the
// answers in, store them and then emit the matching signal. A reply that does not decode is logged
// and leads to Exit, with no signal. Reply bytes are viewed in place as text, so that view must
// not outlive the byte vector.
std::string_view TextOf(const std::vector<std::uint8_t>& data) noexcept {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

} // namespace

gd::Result<void> DecodeItems(std::string_view text, pkg::items::Items& held) {
    pkg::items::Items decoded = held;
    // A read error returns from here, before the move below touches held.
    GD_TRY(gd::json::Read(text, decoded));
    held = std::move(decoded);
    return {};
}

gd::gdclass::ClassDescription GoInventoryItems::describe() {
    auto describe = DescribeNode("GoInventoryItems");
    describe.Signal("SignalUpdated", &GoInventoryItems::SignalUpdated)
        .Signal("SignalResources", &GoInventoryItems::SignalResources);
    nodes::VirtualMethod(describe, "Ready", &GoInventoryItems::Ready);
    // Three names are bound to the Form versions: an engine call to GetItems runs ItemsForm, not
    // the C++ GetItems, which hands out the shared pointer.
    return describe.Method("Destroy", &GoInventoryItems::Destroy)
        .Method("Fetch", &GoInventoryItems::Fetch)
        .Method("FetchResp", &GoInventoryItems::FetchResp)
        .Method("GetByID", &GoInventoryItems::GetByIDForm)
        .Method("GetItems", &GoInventoryItems::ItemsForm)
        .Method("GetResources", &GoInventoryItems::ResourcesForm)
        .Method("Resources", &GoInventoryItems::Resources)
        .Method("Upgrade", &GoInventoryItems::Upgrade)
        .Done();
}

void GoInventoryItems::Ready() {
    // The names that send is given as text, "fetch", "destroy" and "upgrade", must match the ones
    // configured here.
    const gd::Node node = Super();
    nodes::RPCConfig(node, "fetch", rpc::ConfigClient);
    nodes::RPCConfig(node, "fetch_resp", rpc::Config);
    nodes::RPCConfig(node, "resources", rpc::Config);
    nodes::RPCConfig(node, "destroy", rpc::ConfigClient);
    nodes::RPCConfig(node, "upgrade", rpc::ConfigClient);
}

// The template's body is in this file, so it can be instantiated only here, by Fetch and request.
template <typename... Arguments>
bool GoInventoryItems::send(std::string_view method, const Arguments&... arguments) {
    return SendOrExit(Super(), log_, std::source_location::current(), method, arguments...);
}

void GoInventoryItems::Fetch() {
    (void)send("fetch");
}

void GoInventoryItems::request(std::string_view method, const std::string& id) {
    if (id.empty()) {
        log_.Error("ItemID is empty");
        return;
    }
    (void)send(method, id);
}

void GoInventoryItems::Destroy(std::string id) {
    request("destroy", id);
}
void GoInventoryItems::Upgrade(std::string id) {
    request("upgrade", id);
}

void GoInventoryItems::FetchResp(std::vector<std::uint8_t> data) {
    if (gd::Result<void> read = DecodeItems(TextOf(data), *items_); !read) {
        log_.Err("Unmarshal", read.error());
        Exit();
        // Without this return the code would go on to signal an update for a reply that was not
        // stored.
        return;
    }
    // Emitted after the store, so a listener that reads the record in its handler already sees the
    // new lists.
    SignalUpdated.Emit();
}

void GoInventoryItems::Resources(std::vector<std::uint8_t> data) {
    pkg::resources::Resources decoded = *resources_;
    if (gd::Result<void> read = gd::json::Read(TextOf(data), decoded); !read) {
        log_.Err("Unmarshal", read.error());
        Exit();
        return;
    }
    *resources_ = decoded;
    SignalResources.Emit();
}

gd::Result<pkg::items::Item> GoInventoryItems::GetByID(std::string_view id) const {
    return items_->GetByID(id);
}

// Tries head, holder and base in that order and returns the first one present. An entry with none
// of them gives the same Nil as an unknown id, whereas GetByID passes the lookup error on.
gd::Any GoInventoryItems::GetByIDForm(std::string id) const {
    gd::Result<pkg::items::Item> found = items_->GetByID(id);
    if (!found) {
        return {};
    }
    const pkg::items::Item& item = found.value();
    if (const auto head = item.Head()) {
        return gd::Any::New(*head);
    }
    if (const auto holder = item.Holder()) {
        return gd::Any::New(*holder);
    }
    if (const auto base = item.Base()) {
        return gd::Any::New(*base);
    }
    return {};
}

} // namespace pkg::inventory::items
