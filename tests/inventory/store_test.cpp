// The item store through the engine's RPC delivery: replies merged into the two held records,
// bad replies refused whole, the requests it sends, and the Dictionary forms of its records.
#include "fixture.h"
#include "variant/Callable/Callable.h"
#include "variant/owned.h"

namespace inventory_test {
namespace {

using pkg::inventory::items::GoInventoryItems;

// An engine value the library made, kept for one call and destroyed after it.
class Engine {
public:
    // Takes the value over, so the pointer from get() is good only while this object lives: name
    // an Engine before passing its pointer on, as Reply does with `bytes`.
    explicit Engine(gd::OwnedVariant raw) : value_(std::move(raw)) {}
    // Reads the library's raw value in place as the fake engine's Variant. Nothing is copied, so
    // both types must keep the same memory layout.
    const Variant* get() const { return reinterpret_cast<const Variant*>(&value_.raw()); }

private:
    gd::OwnedVariant value_;
};

// Wraps the text as bytes without looking at it, so broken JSON such as "{not json" gets as far as
// the store and is refused there.
Engine BytesOf(std::string_view text) {
    return Engine(gd::convert::Traits<std::vector<std::uint8_t>>::Put(
        std::vector<std::uint8_t>(text.begin(), text.end())));
}

// H1 stands in both "heads" and "bases", so a lookup by that id has to choose a list. H2 and O1
// leave out several keys, which a reply may do, and the values 60, true and 90 are read back by
// tests below.
constexpr std::string_view kFull =
    R"({"heads":[{"id":"H1","model":"heads/head1","created-at":"2024-05-01T10:00:00.5Z",)"
    R"("quality":1,"c":3,"d":1.5,"fr":60,"r":12,"w":4,"i":true},{"id":"H2","model":"heads/head2"}],)"
    R"("holders":[{"id":"O1","model":"holders/holder1","c":2,"r":90,"w":3}],)"
    R"("bases":[{"id":"B1","model":"bases/base1","e":9,"hp":100,"l":20,"w":true},)"
    R"({"id":"H1","model":"bases/base2"}]})";

class ItemStore : public Inventory {
protected:
    void SetUp() override {
        Inventory::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // set-up would go on with a half-built session.
        if (HasFatalFailure()) {
            return;
        }
        store = Add("GoInventoryItems", U"Items");
        Settle();
        value = &Value<GoInventoryItems>(store);
        // The two counters tell the signals apart: `updated` counts item replies and `resourced`
        // counts resource replies. Both callables capture this fixture.
        value->SignalUpdated.Attach(
            gd::Callable::New(std::function<void()>([this] { ++updated; })));
        value->SignalResources.Attach(
            gd::Callable::New(std::function<void()>([this] { ++resourced; })));
    }
    // Settles before returning, so callers compare records, counters and the quit flag only after
    // the delivery has been worked off.
    void Reply(std::string_view method, std::string_view json) {
        const Engine bytes = BytesOf(json);
        session->deliver_rpc(store, method, {bytes.get()});
        Settle();
    }
    // Flattens the three lists in a fixed order, with a prefix for the kind: the two H1 entries of
    // kFull become "h:H1" and "b:H1". A null entry keeps its place as "h:null", "o:null" or
    // "b:null".
    std::vector<std::string> Ids() const {
        std::vector<std::string> ids;
        const pkg::items::Items& items = *value->GetItems();
        for (const auto& head : items.Heads) {
            ids.push_back(head ? "h:" + head->ID : "h:null");
        }
        for (const auto& holder : items.Holders) {
            ids.push_back(holder ? "o:" + holder->ID : "o:null");
        }
        for (const auto& base : items.Bases) {
            ids.push_back(base ? "b:" + base->ID : "b:null");
        }
        return ids;
    }
    // Writes each recorded call as method(arguments). Text arguments keep their quotes, so
    // destroying H1 reads destroy("H1").
    std::vector<std::string> Sent() const {
        std::vector<std::string> sent;
        for (const fakeengine::RpcCall& call : session->rpc_calls()) {
            sent.push_back(call.method + "(" + call.arguments_text + ")");
        }
        return sent;
    }

    Object* store = nullptr;
    GoInventoryItems* value = nullptr;
    int updated = 0;
    int resourced = 0;
};

TEST_F(ItemStore, RepliesMergeIntoTheHeldRecordsByList) {
    Reply("fetch_resp", kFull);
    ASSERT_EQ(Ids(), (std::vector<std::string>{"h:H1", "h:H2", "o:O1", "b:B1", "b:H1"}));
    // Held across all the replies below for the last comparison, which shows that merging fills
    // the same record and doesn't swap in a new one.
    const auto held = value->GetItems();
    const auto firstHead = held->Heads[0];
    EXPECT_EQ(firstHead->FireRate, 60u);
    EXPECT_TRUE(firstHead->IsImmune);

    struct Case {
        std::string_view name;
        std::string_view json;
        std::vector<std::string> ids;
    };
    // The cases share one store and their order matters, as each starts from what the one before
    // left. Heads go in the third case and holders in the fourth, so the last one ends with its
    // two new heads and the bases B1 and H1 from kFull.
    const Case cases[] = {
        {"an empty object keeps every list", "{}", {"h:H1", "h:H2", "o:O1", "b:B1", "b:H1"}},
        {"an unknown key is ignored",
         R"({"skins":[1,2]})",
         {"h:H1", "h:H2", "o:O1", "b:B1", "b:H1"}},
        {"an empty list empties only its kind", R"({"heads":[]})", {"o:O1", "b:B1", "b:H1"}},
        {"a null list empties only its kind", R"({"holders":null})", {"b:B1", "b:H1"}},
        {"a null entry is kept as none",
         R"({"heads":[null,{"id":"H3","model":"heads/head3"}]})",
         {"h:null", "h:H3", "b:B1", "b:H1"}},
    };
    int emitted = updated;
    for (const Case& each : cases) {
        Reply("fetch_resp", each.json);
        EXPECT_EQ(Ids(), each.ids) << each.name;
        // One emission is expected for each accepted reply, even for "{}", which changes no list.
        EXPECT_EQ(updated, ++emitted) << each.name;
    }
    // The record handed out before is the one every reply went into.
    EXPECT_EQ(value->GetItems(), held);
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(ItemStore, ABadReplyQuitsAndChangesNothing) {
    Reply("fetch_resp", kFull);
    Reply("resources", R"({"credits":5,"green":7})");
    const std::vector<std::string> before = Ids();
    const int emitted = updated;
    // In order: broken JSON, a negative number for an unsigned field, 4294967296, which is one
    // more than 32 bits hold, a good head followed by a base with an unreadable date, and text
    // where a list belongs. The fourth shows that nothing is merged before the whole reply is
    // read, since H9 must not appear.
    const char* const bad[] = {
        "{not json",
        R"({"heads":[{"id":"H9","quality":-1}]})",
        R"({"heads":[{"id":"H9","quality":4294967296}]})",
        R"({"heads":[{"id":"H9"}],"bases":[{"id":"B9","created-at":"yesterday"}]})",
        R"({"heads":"H9"})",
    };
    for (const char* json : bad) {
        Reply("fetch_resp", json);
        EXPECT_EQ(Ids(), before) << json;
    }
    // Refused like the item replies: the counter stays at 1 from the good reply, and 5 and 7 stay
    // in place.
    Reply("resources", R"({"credits":"many"})");
    EXPECT_EQ(updated, emitted);
    EXPECT_EQ(resourced, 1);
    EXPECT_EQ(value->GetResources()->Credits, 5u);
    EXPECT_EQ(value->GetResources()->Green, 7u);
    EXPECT_TRUE(session->quit_requested());
}

TEST_F(ItemStore, ResourcesKeepWhatAReplyLeavesOut) {
    // 4294967295 is the largest value of 32 unsigned bits. The second reply has no "green", so
    // this value must outlast it.
    Reply("resources", R"({"credits":5,"green":4294967295})");
    Reply("resources", R"({"credits":6})");
    EXPECT_EQ(value->GetResources()->Credits, 6u);
    EXPECT_EQ(value->GetResources()->Green, 4294967295u);
    EXPECT_EQ(resourced, 2);
    EXPECT_EQ(updated, 0);
}

TEST_F(ItemStore, GetByIDHandsOutTheStoresOwnEntryHeadsFirst) {
    Reply("fetch_resp", kFull);
    gd::Result<pkg::items::Item> found = value->GetByID("H1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found.value().GetType(), pkg::items::ItemTypeHead);
    // The found item refers to the entry in the store and isn't a copy, so the mark set here shows
    // up in Heads[0]. H1 is also the second base, which is why the type is checked first.
    found.value().SetUsed("T1");
    EXPECT_EQ(value->GetItems()->Heads[0]->Used, "T1");
    EXPECT_FALSE(value->GetByID("nobody"));

    // By name, the part as its Dictionary, and Nil for an unknown id.
    gd::gdextension::CallError error{};
    Variant holder = VariantCall(store, "get_by_id", {Text(U"O1")}, error);
    EXPECT_EQ(error.type, gd::gdextension::call_error::ok);
    // The Dictionary is keyed by field names, not by the short JSON keys: the holder's "r":90
    // comes back as "Rotation": 90.
    const std::string text = fakeengine::to_utf8(fakeengine::variant_stringify(holder, "test"));
    EXPECT_NE(text.find("\"Rotation\": 90"), std::string::npos) << text;
    EXPECT_NE(text.find("\"ID\": \"O1\""), std::string::npos) << text;
    Variant none = VariantCall(store, "get_by_id", {Text(U"nobody")}, error);
    EXPECT_EQ(none.type, fakeengine::Nil);
    fakeengine::variant_destroy(holder, "test");
}

TEST_F(ItemStore, RequestsGoOutAsRPCsAndAnEmptyIdSendsNothing) {
    value->Fetch();
    value->Destroy("");
    value->Upgrade("");
    value->Destroy("H1");
    value->Upgrade("B1");
    Settle();
    // Five calls were made but three are listed: the two with an empty id left no request, and
    // they don't quit either.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"fetch()", "destroy(\"H1\")", "upgrade(\"B1\")"}));
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(ItemStore, ARefusedSendQuits) {
    session->install_enet_peer(1); // connecting: every send fails
    value->Destroy("H1");
    Settle();
    EXPECT_TRUE(session->quit_requested());
}

TEST_F(ItemStore, ItemsAndResourcesCrossAsDictionariesWithNulls) {
    pkg::items::Items items;
    items.Heads.push_back(nullptr);
    auto head = std::make_shared<pkg::items::ItemHead>();
    head->ID = "H1";
    head->Model = "heads/head1";
    // 2.5 has an exact binary form, so the equality check below isn't upset by rounding when the
    // number changes width.
    head->Damage = 2.5f;
    head->IsShield = true;
    items.Heads.push_back(head);
    auto holder = std::make_shared<pkg::items::ItemHolder>();
    holder->ID = "O1";
    // Too large for a signed 32-bit number: a conversion through one would bring it back as -1.
    holder->Rotation = 4294967295u;
    items.Holders.push_back(holder);

    const Engine dictionary(gd::convert::Traits<pkg::items::Items>::Put(items));
    const std::string text =
        fakeengine::to_utf8(fakeengine::variant_stringify(*dictionary.get(), "test"));
    // The null head must keep its place at the front and the empty list must still be written, so
    // that reading back gives two heads and no bases.
    EXPECT_NE(text.find("\"Heads\": [<null>"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Bases\": []"), std::string::npos) << text;

    gd::Result<pkg::items::Items> back = gd::convert::Traits<pkg::items::Items>::Take(
        *reinterpret_cast<const gd::convert::Raw*>(dictionary.get()));
    ASSERT_TRUE(back) << back.error().message();
    ASSERT_EQ(back.value().Heads.size(), 2u);
    EXPECT_EQ(back.value().Heads[0], nullptr);
    // Compares what the pointers lead to, as the round trip has to preserve the contents and not
    // the address.
    EXPECT_EQ(*back.value().Heads[1], *head);
    ASSERT_EQ(back.value().Holders.size(), 1u);
    EXPECT_EQ(*back.value().Holders[0], *holder);
    EXPECT_TRUE(back.value().Bases.empty());

    // Nil is no prize at all.
    gd::Result<std::shared_ptr<pkg::items::Items>> none =
        gd::convert::Traits<std::shared_ptr<pkg::items::Items>>::Take(gd::convert::Raw{});
    // Two separate checks: the conversion succeeds, and what it yields is a null pointer. Nil is a
    // valid value here, not an error.
    ASSERT_TRUE(none);
    EXPECT_EQ(none.value(), nullptr);

    const pkg::resources::Resources resources{7, 4294967295u};
    const Engine money(gd::convert::Traits<pkg::resources::Resources>::Put(resources));
    gd::Result<pkg::resources::Resources> read =
        gd::convert::Traits<pkg::resources::Resources>::Take(
            *reinterpret_cast<const gd::convert::Raw*>(money.get()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value(), resources);
}

} // namespace
} // namespace inventory_test
