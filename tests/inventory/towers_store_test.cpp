// The tower store through the engine's RPC delivery: replies into the table, bad replies refused
// whole, records the client could not use as names dropped, the requests and their local changes,
// a refused send, and the table's engine forms.
#include "towers_fixture.h"
#include "variant/Callable/Callable.h"

#include <iostream>

namespace inventory_test {
namespace {

using pkg::inventory::towers::GoInventoryTowers;

// Fixture for the tests of one store and its signal listeners. The signal log also records what a
// Load causes, so a test that wants only the signals of its own action clears the log after
// loading.
class TowerStore : public TowerSide {
protected:
    void SetUp() override {
        // A fatal failure in the base set-up returns from that function only, so it has to be
        // asked about here. Going on without the check would build the store on a half-made
        // session.
        TowerSide::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        store = Add("GoInventoryTowers", U"Towers");
        Settle();
        value = &Value<GoInventoryTowers>(store);
        value->SignalUpdated.Attach(gd::Callable::New(std::function<void()>([this] {
            signals.push_back("updated");
            // A listener may query: the lock is released before the signal.
            (void)value->GetAll();
        })));
        // All three listeners append to the same vector, so a test can compare the order between
        // different signals and not just how often each one came.
        value->SignalItemsUpdated.Attach(
            gd::Callable::New(std::function<void()>([this] { signals.push_back("items"); })));
        value->SignalCreated.Attach(gd::Callable::New(std::function<void(std::string)>(
            [this](std::string id) { signals.push_back("created(" + id + ")"); })));
    }
    void Load(std::initializer_list<std::string> records) { LoadTable(store, records); }
    // Every tower as "id:belt:ready" in table order.
    std::vector<std::string> Table() const {
        // A record with no Errors counts as not ready, the same as one whose Error flag is set.
        // Tower A of the constants below gives "A:3:ready", and belt 0 means the tower is in no
        // slot.
        std::vector<std::string> out;
        for (const auto& [id, record] : value->GetAll()) {
            const bool ready = record->Errors != nullptr && !record->Errors->Error;
            out.push_back(id + ":" + std::to_string(record->Belt) + (ready ? ":ready" : ":not"));
        }
        return out;
    }

    Object* store = nullptr;
    GoInventoryTowers* value = nullptr;
    std::vector<std::string> signals;
};

// The three records cover the combinations the tests rely on: A is ready in slot 3, B is ready but
// off the belt, and C sits in slot 2 although it is not ready.
const std::string kA = TowerJSON("A", "Alpha", 3, "2024-05-01T10:00:00Z", true);
const std::string kB = TowerJSON("B", "Beta", 0, "2024-05-01T09:00:00.25Z", true);
const std::string kC = TowerJSON("C", "Gamma", 2, "2024-05-01T11:00:00Z", false);

TEST_F(TowerStore, LocalChangesFollowEachSentRequest) {
    // One action with everything it may cause: the requests sent, the rows afterwards, the signals
    // in order and the exact text on standard error. An empty member means that nothing of that
    // kind may happen.
    struct Case {
        std::string_view name;
        std::function<void(GoInventoryTowers&)> act;
        std::vector<std::string> sent;
        std::vector<std::string> table;
        std::vector<std::string> signals;
        std::string_view standardError;
    };
    // Each expected table starts from A:3, B:0 and C:2. Putting B into slot 3, for example, must
    // also set A to 0, because two towers cannot hold one slot.
    const Case cases[] = {
        {"set belt onto a held slot moves the holder off",
         [](GoInventoryTowers& towers) { towers.SetBelt("B", 3); },
         {"set_belt(\"B\", 3)"},
         {"A:0:ready", "B:3:ready", "C:2:not"},
         {"updated"},
         ""},
        {"set belt onto its own slot keeps it",
         [](GoInventoryTowers& towers) { towers.SetBelt("A", 3); },
         {"set_belt(\"A\", 3)"},
         {"A:3:ready", "B:0:ready", "C:2:not"},
         {"updated"},
         ""},
        {"set belt of a tower that is not ready is sent but refused here",
         [](GoInventoryTowers& towers) { towers.SetBelt("C", 5); },
         {"set_belt(\"C\", 5)"},
         {"A:3:ready", "B:0:ready", "C:2:not"},
         {},
         "tower not ready\n"},
        {"set belt of an unknown tower is sent but refused here",
         [](GoInventoryTowers& towers) { towers.SetBelt("Z", 1); },
         {"set_belt(\"Z\", 1)"},
         {"A:3:ready", "B:0:ready", "C:2:not"},
         {},
         "tower not found\n"},
        {"free belt of an empty slot still signals",
         [](GoInventoryTowers& towers) { towers.FreeBelt(5); },
         {"free_belt(5)"},
         {"A:3:ready", "B:0:ready", "C:2:not"},
         {"updated"},
         ""},
        {"free belt takes the holder off",
         [](GoInventoryTowers& towers) { towers.FreeBelt(2); },
         {"free_belt(2)"},
         {"A:3:ready", "B:0:ready", "C:0:not"},
         {"updated"},
         ""},
        {"a slot outside the belt is refused before sending",
         [](GoInventoryTowers& towers) {
             // 0 is the value of a tower off the belt, so it cannot be asked for as a slot, and 7
             // lies past the end. None of these four calls may leave a request, a signal or a
             // message behind.
             towers.SetBelt("A", 0);
             towers.SetBelt("A", 7);
             towers.FreeBelt(0);
             towers.FreeBelt(-1);
         },
         {},
         {"A:3:ready", "B:0:ready", "C:2:not"},
         {},
         ""},
        {"rename",
         [](GoInventoryTowers& towers) { towers.Rename("B", "Bravo"); },
         {"rename(\"B\", \"Bravo\")"},
         {"A:3:ready", "B:0:ready", "C:2:not"},
         {"updated"},
         ""},
        {"rename of an unknown tower changes nothing",
         [](GoInventoryTowers& towers) { towers.Rename("Z", "Zed"); },
         {"rename(\"Z\", \"Zed\")"},
         {"A:3:ready", "B:0:ready", "C:2:not"},
         {},
         ""},
        {"delete frees the parts and signals the items after the table",
         [](GoInventoryTowers& towers) { towers.Delete("A"); },
         {"delete(\"A\")"},
         {"B:0:ready", "C:2:not"},
         {"updated", "items"},
         ""},
        {"slot requests change nothing here",
         [](GoInventoryTowers& towers) {
             // These requests go out without touching the local table, so no signal may follow.
             // Both are sent in call order.
             towers.SetSlot("A", "H9");
             towers.FreeSlot("A", 2);
         },
         {"set_slot(\"A\", \"H9\")", "free_slot(\"A\", 2)"},
         {"A:3:ready", "B:0:ready", "C:2:not"},
         {},
         ""},
    };
    // The table is loaded anew for every case, which keeps the cases independent: a tower deleted
    // or moved in one is back in place for the next.
    for (const Case& each : cases) {
        Load({kA, kB, kC});
        // The session keeps its calls for the whole test, so the count so far marks where the
        // requests of this case begin.
        const std::size_t before = session->rpc_calls().size();
        // Loading has itself signalled "updated", and that entry would otherwise stand in front of
        // what the action signals.
        signals.clear();
        testing::internal::CaptureStderr();
        each.act(*value);
        // Settling comes before the capture ends and before the table is read, so effects that
        // arrive only while settling are compared too.
        Settle();
        const std::string standardError = testing::internal::GetCapturedStderr();
        std::vector<std::string> sent = Sent();
        // Drops the requests of earlier cases. With 2 calls recorded before the action and 3 after
        // it, one entry is left to compare. The cast is there because iterator arithmetic takes a
        // signed distance.
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(sent, each.sent) << each.name;
        EXPECT_EQ(Table(), each.table) << each.name;
        EXPECT_EQ(signals, each.signals) << each.name;
        EXPECT_EQ(standardError, each.standardError) << each.name;
    }
    // Refusing a slot, an unknown tower or one that is not ready is an ordinary outcome and must
    // not end the session, unlike a bad reply or a failed send.
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(TowerStore, DeleteClearsTheMarksOfTheFilledSlotsOnly) {
    Load({kA, TowerJSON("D", "Delta", 0, "2024-05-01T10:00:00Z", false)});
    const auto alpha = value->GetByID("A").value();
    // These copies share ownership of the parts, so their marks can still be read once the tower
    // has left the table.
    const auto head = alpha->SlotHead;
    const auto base = alpha->SlotBase;
    // With the holder gone, Delete meets an empty slot between two filled ones. It has to pass
    // over the null pointer and still clear the marks of the head and the base.
    alpha->SlotHolder.reset();
    value->Delete("A");
    Settle();
    EXPECT_EQ(head->Used, "");
    EXPECT_EQ(base->Used, "");
    EXPECT_FALSE(value->GetByID("A"));
    // The log was not cleared here: the first "updated" belongs to the load, the second one and
    // "items" to the deletion.
    EXPECT_EQ(signals, (std::vector<std::string>{"updated", "updated", "items"}));
}

TEST_F(TowerStore, RepliesReplaceTheTableAndCreatedAddsAFreshTower) {
    Load({kA, kB});
    // Holding the record keeps it readable after the next reply has dropped it from the table. Its
    // creation time is needed further down.
    const auto oldAlpha = value->GetByID("A").value();
    // A fetch reply replaces the table and does not merge into it, so A and B must be gone
    // although the reply says nothing about them.
    Load({kC});
    EXPECT_EQ(Table(), (std::vector<std::string>{"C:2:not"}));
    EXPECT_FALSE(value->GetByID("A"));

    // The id is already in the table, as Gamma in slot 2. The new tower takes that place without
    // inheriting the name, the slot or the parts.
    ReplyCreated(store, "C", "Fresh");
    const auto fresh = value->GetByID("C").value();
    EXPECT_EQ(fresh->Name, "Fresh");
    EXPECT_EQ(fresh->Belt, 0);
    EXPECT_EQ(fresh->SlotHead, nullptr);
    // A tower without parts still gets its flags, and they say it is not ready. Code that reads
    // Errors therefore finds an object here and not null.
    ASSERT_NE(fresh->Errors, nullptr);
    EXPECT_TRUE(fresh->Errors->Error);
    // The creation time of a fresh tower lies before the 2024 date of A, so it is not taken from
    // the current clock.
    EXPECT_TRUE(fresh->CreatedAt < oldAlpha->CreatedAt);

    signals.clear();
    // A null reply stands for an empty table and not for "no change". The rows go, listeners are
    // told once, and the session carries on.
    Reply(store, "fetch_resp", "null");
    EXPECT_TRUE(Table().empty());
    EXPECT_EQ(signals, (std::vector<std::string>{"updated"}));
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(TowerStore, CreatedEmitsTheNewIdAfterTheTableSignal) {
    ReplyCreated(store, "N1", "New");
    // The table signal comes first, so a listener to the creation signal hears of the id after the
    // table change has been announced.
    EXPECT_EQ(signals, (std::vector<std::string>{"updated", "created(N1)"}));
    // An id that would climb out of the picture folder or name no node is ignored.
    signals.clear();
    testing::internal::CaptureStdout();
    ReplyCreated(store, "../N2", "Bad");
    ReplyCreated(store, "", "Empty");
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(signals.empty());
    EXPECT_EQ(Table(), (std::vector<std::string>{"N1:0:not"}));
    // One error for each refused id, and neither of them adds a row or signals.
    EXPECT_EQ(Count(output, "ERROR"), 2u) << output;
}

TEST_F(TowerStore, RecordsThatCannotBeNamesAreDroppedAndTheRestLoads) {
    testing::internal::CaptureStdout();
    // Three entries are unusable for different reasons: N has no record, "../x" is no usable name,
    // and the key K disagrees with the id "Other" inside its record. A and B stand around them to
    // show that loading continues past a bad entry.
    Reply(store, "fetch_resp",
          "{\"A\":" + kA + R"(,"N":null,"../x":{"id":"../x"},"K":{"id":"Other"},"B":)" + kB + "}");
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Table(), (std::vector<std::string>{"A:3:ready", "B:0:ready"}));
    EXPECT_EQ(Count(output, "tower record dropped"), 3u) << output;
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(TowerStore, FlagsAreComputedOnlyForRecordsThatCameWithout) {
    // S has all its parts, yet the flags sent with it say it is not ready. Computing them again
    // would turn its row into "S:1:ready", so the row shows which flags the store kept.
    const std::string sentNotReady =
        TowerJSON("S", "Sent", 1, "2024-05-01T10:00:00Z", true,
                  R"({"error":true,"head":{"error":false},"holder":{"error":false},)"
                  R"("base":{"error":true,"energy":true,"lift":false}})");
    Load({kA, kC, sentNotReady});
    EXPECT_EQ(Table(), (std::vector<std::string>{"A:3:ready", "C:2:not", "S:1:not"}));
    const auto gamma = value->GetByID("C").value();
    // C came without flags, so this one was worked out by the store from the incomplete tower.
    EXPECT_TRUE(gamma->Errors->SlotHead.Error);
    const auto sent = value->GetByID("S").value();
    // Energy true beside Lift false is the pair that was sent, which shows that the nested flags
    // survive as well as the top one.
    EXPECT_TRUE(sent->Errors->SlotBase.Energy);
    EXPECT_FALSE(sent->Errors->SlotBase.Lift);

    // Readiness by the stored flag: the complete tower that was sent as not ready is not found.
    EXPECT_FALSE(value->GetBeltSlot(1));
    // C does hold slot 2, but a slot lookup gives back ready towers only.
    EXPECT_FALSE(value->GetBeltSlot(2));
    EXPECT_EQ(value->GetBeltSlot(3).value()->ID, "A");
    const auto belt = value->GetBelt();
    // The belt is keyed by slot number and leaves out the towers in slots 1 and 2 for the same
    // reason, so a single entry remains.
    ASSERT_EQ(belt.size(), 1u);
    EXPECT_EQ(belt.begin()->first, 3);
}

TEST_F(TowerStore, ABadReplyQuitsAndKeepsTheOldTable) {
    Load({kA, kB});
    signals.clear();
    // The replies fail at different depths: the syntax, the type of a field, a time, a negative
    // quality inside a part, and the outermost value. Most of them name A, so a reply applied
    // halfway would change its row or lose B.
    const char* const bad[] = {
        "{not json",
        R"({"A":{"id":"A","belt":"three"}})",
        R"({"A":{"id":"A","created-at":"yesterday"}})",
        R"({"A":{"id":"A","slot-head":{"quality":-1}}})",
        R"(["A"])",
    };
    for (const char* json : bad) {
        Reply(store, "fetch_resp", json);
        EXPECT_EQ(Table(), (std::vector<std::string>{"A:3:ready", "B:0:ready"})) << json;
    }
    // The log covers all five replies, so not one of them may have announced a change.
    EXPECT_TRUE(signals.empty());
    EXPECT_TRUE(session->quit_requested());
}

TEST_F(TowerStore, ARefusedSendQuitsWithoutALocalChange) {
    Load({kA, kB});
    signals.clear();
    session->install_enet_peer(1); // connecting: every send fails
    testing::internal::CaptureStdout();
    value->Delete("A");
    value->FreeBelt(3);
    Settle();
    const std::string output = testing::internal::GetCapturedStdout();
    // Delete would have removed A and FreeBelt(3) would have set its belt to 0. The unchanged row
    // shows that the local change waits for a send that succeeded.
    EXPECT_EQ(Table(), (std::vector<std::string>{"A:3:ready", "B:0:ready"}));
    EXPECT_TRUE(signals.empty());
    EXPECT_EQ(Count(output, "RPC"), 2u) << output;
    EXPECT_TRUE(session->quit_requested());
}

TEST_F(TowerStore, AWalkOfTheTableOutlivesChangesToIt) {
    Load({kA, kB, kC});
    // The walk runs over this local value and not over the table in the store, so deleting inside
    // the loop leaves its iterators valid.
    const pkg::tower::TowersData walked = value->GetAll();
    std::vector<std::string> names;
    for (const auto& [id, record] : walked) {
        value->Delete(id); // each deletion changes the table under the walk
        // The name is read after the deletion on purpose: the walked table still has to keep the
        // record alive.
        names.push_back(record->Name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_TRUE(value->GetAll().empty());
}

TEST_F(TowerStore, TheEngineSeesRecordsAndTheTableAsDictionaries) {
    Load({kA, kB});
    gd::gdextension::CallError error{};
    // The dictionary uses the names of the record's fields, such as "Name" and "ID", and not the
    // lower-case keys of the JSON replies.
    Variant found = VariantCall(store, "get_by_id", {Text(U"A")}, error);
    std::string text = fakeengine::to_utf8(fakeengine::variant_stringify(found, "test"));
    EXPECT_NE(text.find("\"Name\": \"Alpha\""), std::string::npos) << text;
    // The test owns the values these calls return and has to destroy them once their text has been
    // taken.
    fakeengine::variant_destroy(found, "test");
    Variant none = VariantCall(store, "get_by_id", {Text(U"Z")}, error);
    // An unknown id comes back as Nil, which holds nothing to destroy.
    EXPECT_EQ(none.type, fakeengine::Nil);
    Variant all = VariantCall(store, "get_all", {}, error);
    text = fakeengine::to_utf8(fakeengine::variant_stringify(all, "test"));
    // The whole table is a dictionary of dictionaries keyed by tower id, so the key B is followed
    // by an opening brace.
    EXPECT_NE(text.find("\"B\": {"), std::string::npos) << text;
    fakeengine::variant_destroy(all, "test");
    Variant slot = VariantCall(store, "get_belt_slot", {Integer(3)}, error);
    text = fakeengine::to_utf8(fakeengine::variant_stringify(slot, "test"));
    EXPECT_NE(text.find("\"ID\": \"A\""), std::string::npos) << text;
    fakeengine::variant_destroy(slot, "test");
}

} // namespace
} // namespace inventory_test
