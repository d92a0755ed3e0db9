// The synchronizer's receive path: what it writes agrees with the node's own setter on its first
// and on later updates, and the paths it keeps follow renames, moves, frees and root changes.
#include "core/net.h"
#include "nodes/tree_fixture.h"
#include "protocol/message.h"
#include "support/object_calls.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <functional>
#include <map>

namespace {

namespace protocol = fakeserver::protocol;
using fakeengine::Object;
using fakeengine::Variant;
using object_calls::Path;

// The components are held as doubles here and are narrowed only when the value is encoded, which
// is why DeliverWide can still send them in full.
protocol::Value Vector3(double x, double y, double z) {
    return protocol::Value::from_reals(protocol::Type::Vector3, {x, y, z});
}

// Goes through the same conversion as a received value, so a setter called with this sees what the
// wire would have given it.
Variant Position(double x, double y, double z) {
    Variant value{};
    fakeengine::from_wire(Vector3(x, y, z), value);
    return value;
}

// The tree is Main with two like branches, Enemy and Twin, each holding Pawn and, below it,
// Marker. Only Enemy starts with a synchronizer, so Twin can be driven by hand as the control.
// Tests send packets with the Deliver methods and compare nodes through Read, and the log helpers
// pick out the errors of one step.
class SyncReceive : public TreeFixture {
protected:
    // The base goes first, because the engine and the tree that the rest of this builds on come
    // from it.
    void SetUp() override {
        TreeFixture::SetUp();
        engine().network->tree_multiplayer();
        main = Add("Node3D", U"Main");
        enemy = Add("Node3D", U"Enemy", main);
        synchronizer = Add("MultiplayerSynchronizer", U"Sync", enemy);
        twin = Add("Node3D", U"Twin", main);
        // Offsets below the synchronized nodes, so their global transforms sum in full
        // precision what a write left in single precision.
        for (Object* holder : {enemy, twin}) {
            Object* pawn = Add("Node3D", U"Pawn", holder);
            Object* marker = Add("Node3D", U"Marker", pawn);
            // A setter call also returns a Variant, which the caller has to destroy even though it
            // is of no interest.
            Variant unused = CallEngine(pawn, "Node3D", "set_position", {Position(0.2, 1e-9, 3)});
            Variant also = CallEngine(marker, "Node3D", "set_position", {Position(0.7, 0, -0.3)});
            fakeengine::variant_destroy(unused, "sync test");
            fakeengine::variant_destroy(also, "sync test");
        }
    }
    // One update from the server for the synchronizer at `path`, as a frame's batch carries it.
    void Deliver(const std::string& path, const std::string& property,
                 const protocol::Value& value) {
        DeliverBatch({{path, property, value}});
    }
    // The property is a node path with a sub-name, relative to the synchronizer's root:
    // ".:position" is the root's own and "Pawn:position" belongs to a child.
    struct Update {
        std::string path;
        std::string property;
        protocol::Value value;
    };
    // The same update with its Vector3 in double precision, as an engine built with doubles
    // writes it (the 64-bit flag on its header): the batch's last 16 bytes are the value.
    void DeliverWide(const std::string& path, const std::string& property,
                     const protocol::Value& value) {
        // A failed ASSERT leaves only this helper. The calling test goes on, without the packet
        // having been delivered.
        ASSERT_EQ(value.type, protocol::Type::Vector3);
        std::vector<std::uint8_t> packet = Batch({{path, property, value}});
        ASSERT_GE(packet.size(), 16u);
        // The cut is a header of 4 bytes and three singles of 4. It finds the value only because
        // the batch has one update with one property, which puts the value at the very end. Arrays
        // on the wire count elements and not bytes, so nothing earlier has to change when the
        // value grows.
        packet.resize(packet.size() - 16);
        // Writes the low byte first, as the wire's integers are.
        const auto put = [&packet](std::uint64_t word, int bytes) {
            for (int index = 0; index < bytes; ++index) {
                packet.push_back(static_cast<std::uint8_t>(word >> (8 * index)));
            }
        };
        // For Vector3, type 9, the header becomes the bytes 9, 0, 1, 0. With three doubles after
        // it the value takes 28 bytes instead of 16.
        put(static_cast<std::uint32_t>(protocol::Type::Vector3) | (1u << 16), 4);
        for (double component : value.reals) {
            put(std::bit_cast<std::uint64_t>(component), 8);
        }
        engine().network->receive_packet(packet);
    }
    // One frame's batch of updates, in this order.
    void DeliverBatch(const std::vector<Update>& updates) {
        engine().network->receive_packet(Batch(updates));
    }
    // Only encodes the packet and delivers nothing, so DeliverWide can alter the bytes first.
    std::vector<std::uint8_t> Batch(const std::vector<Update>& updates) {
        protocol::Message batch;
        batch.source = 1;
        batch.kind = protocol::Kind::SyncBatch;
        for (const Update& update : updates) {
            protocol::Message entry;
            entry.kind = protocol::Kind::Sync;
            entry.path = update.path;
            // The counter belongs to the fixture and rises with each update built, refused ones
            // included, so a later update never carries an older number than one before it. After
            // a delivery of one update it equals that update's number.
            entry.sequence = ++sequence;
            entry.state = {{update.property, update.value}};
            batch.batch.push_back(std::move(entry));
        }
        return protocol::encode_message(batch);
    }
    // A Node3D getter's answer, every component in its shortest exact form.
    std::string Read(Object* node, std::string_view getter) {
        Variant found = CallEngine(node, "Node3D", getter);
        protocol::Value value;
        EXPECT_TRUE(fakeengine::to_wire(found, value)) << getter;
        fakeengine::variant_destroy(found, "sync test");
        return Exact(value);
    }
    // Vector3(1, 2, 3) becomes "9:0:0 1 2 3". Shortest-form digits read back to the same double,
    // so different numbers never share a text, and -0 differs from 0 although == calls them equal.
    // Texts, bytes and nested values are left out, so this suits only flags, integers and reals.
    static std::string Exact(const protocol::Value& value) {
        std::string text = std::to_string(static_cast<int>(value.type)) + ":" +
                           std::to_string(value.boolean) + ":" + std::to_string(value.integer);
        for (double component : value.reals) {
            // The longest shortest-form double takes 24 characters, such as
            // -2.2250738585072014e-308, so 32 are enough and the conversion cannot run out of
            // room.
            char buffer[32];
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, component);
            text += " ";
            text.append(buffer, written.ptr);
        }
        return text;
    }
    Object* At(std::u32string_view path) { return session->node_at(path); }
    // Every error line, with the function that reported it.
    std::vector<std::string> ErrorLines() {
        // Built anew from the whole log each time, so its size can serve as a mark: take it before
        // a step, and the lines from there on belong to that step.
        std::vector<std::string> lines;
        for (const fakeengine::LogEntry& entry : session->log()) {
            if (entry.kind == "error") {
                lines.push_back(entry.function + ": " + entry.description);
            }
        }
        return lines;
    }
    std::vector<std::string> ErrorsFrom(std::size_t first) {
        std::vector<std::string> all = ErrorLines();
        // The min keeps the range valid when the mark lies past the end, and the result is then
        // empty.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
    }
    Object* main = nullptr;
    Object* enemy = nullptr;
    Object* synchronizer = nullptr;
    Object* twin = nullptr;
    // Number of the last update built; the first one carries 1.
    std::int64_t sequence = 0;
};

// Each value goes to the synchronized node and, through the engine's setter, to its twin: the
// first update finds its way through the general path, the later ones through what was kept.
// Both nodes, and a child whose global transform was read before each write, read back the same,
// with the same error lines.
TEST_F(SyncReceive, WritesAgreeWithTheSetterOnFirstAndLaterUpdates) {
    // Setter and getter are named beside the property because the twin is driven by calls, while
    // the synchronized node gets the property by name.
    struct Case {
        const char* what;
        std::string node; // below the synchronizer's root
        std::string property;
        const char* setter;
        const char* getter;
        protocol::Value value;
        bool wide = false; // sent in double precision
    };
    // The numbers are picked for what single precision does to them: 16777217 is 2^24 + 1, which
    // rounds to 16777216, 1e300 is past the largest single, 1e-300 is too small for one and 1e-40
    // fits only as a subnormal. The Vector2 and the integer are of the wrong type for the
    // property, so there the two routes must agree on the error lines and on what the node holds
    // afterwards. Cases run on the same nodes, so each starts from what the one before left.
    const std::vector<Case> cases = {
        {"whole numbers", ".", "position", "set_position", "get_position", Vector3(1, 2, 3)},
        {"rounded to single precision", ".", "position", "set_position", "get_position",
         Vector3(0.1, -2.5e-8, 16777217)},
        {"beyond single precision", ".", "position", "set_position", "get_position",
         Vector3(1e300, -1e300, 3.5)},
        {"sent in double precision", ".", "position", "set_position", "get_position",
         Vector3(0.1, -2.5e-8, 16777217), true},
        {"sent in double precision, finer than single", "Pawn", "position", "set_position",
         "get_position", Vector3(123456789.123, -1e-300, 1e-40), true},
        {"a child's position", "Pawn", "position", "set_position", "get_position",
         Vector3(-4, 0.3, 9)},
        {"a Vector2 for a Vector3", ".", "position", "set_position", "get_position",
         protocol::Value::from_reals(protocol::Type::Vector2, {5, 6})},
        {"an integer for a Vector3", "Pawn", "position", "set_position", "get_position",
         protocol::Value::from_int(7)},
        {"another property", ".", "rotation", "set_rotation", "get_rotation",
         Vector3(0.5, 0.25, 0)},
        {"a flag", "Pawn", "visible", "set_visible", "is_visible",
         protocol::Value::from_bool(false)},
    };
    for (const Case& item : cases) {
        // Node and twin are the same place in the two branches, so they begin alike and must stay
        // alike after each update.
        Object* node = item.node == "." ? enemy : At(U"/root/Main/Enemy/Pawn");
        Object* other = item.node == "." ? twin : At(U"/root/Main/Twin/Pawn");
        Object* marker = At(U"/root/Main/Enemy/Pawn/Marker");
        Object* other_marker = At(U"/root/Main/Twin/Pawn/Marker");
        // The same value is sent three times. Only the first can be new to the receive path for
        // that property, and the other two must give the same result from what was kept.
        for (int update = 0; update < 3; ++update) {
            const std::string which = std::string(item.what) + ", update " + std::to_string(update);
            // The globals are kept now, so a write that forgets to drop them shows below.
            Read(marker, "get_global_position");
            // The twin's marker is read as well, so both branches enter the write in the same
            // state.
            Read(other_marker, "get_global_position");
            const std::size_t before = ErrorLines().size();
            if (item.wide) {
                DeliverWide("Main/Enemy/Sync", item.node + ":" + item.property, item.value);
            } else {
                Deliver("Main/Enemy/Sync", item.node + ":" + item.property, item.value);
            }
            // The log is split into two windows. If it held 4 lines and the update added 1, that
            // line is the synced part and the setter's lines start at 5. This is why the slice
            // must be taken before the setter runs.
            const std::vector<std::string> synced = ErrorsFrom(before);
            Variant value{};
            // The setter gets the same wire value after conversion, so the only difference between
            // the two nodes is the route taken.
            fakeengine::from_wire(item.value, value);
            Variant ignored = CallEngine(other, "Node3D", item.setter, {value});
            fakeengine::variant_destroy(ignored, "sync test");
            const std::vector<std::string> called = ErrorsFrom(before + synced.size());
            // The lists are compared in order and include the reporting function, so an update
            // that fails differently from the setter shows even if the node ends up the same.
            EXPECT_EQ(synced, called) << which;
            EXPECT_EQ(Read(node, item.getter), Read(other, item.getter)) << which;
            EXPECT_EQ(Read(marker, "get_global_position"),
                      Read(other_marker, "get_global_position"))
                << which;
            // The position alone would miss a change in the basis, as the rotation case makes, so
            // the whole global transform is compared too.
            EXPECT_EQ(Read(marker, "get_global_transform"),
                      Read(other_marker, "get_global_transform"))
                << which;
        }
    }
    // The last case succeeds, so the last signal recorded must be the synchronizer's own.
    EXPECT_EQ(session->net_signals().back(), "synchronized()");
}

// A step changes the tree or the synchronizer, then one update goes to a path: it reaches the
// node a fresh look-up of that path reaches, or is refused as an unknown path is.
TEST_F(SyncReceive, KeptPathsFollowTheTree) {
    // A step's expected node is a function and not a pointer, because a step may replace the twin.
    // It is called after the change and the delivery, and so gives the node that exists then.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string path;
        std::function<Object*()> moved; // null: refused
    };
    // Steps build on one another and cannot be reordered: a rename lasts until it is undone, and a
    // moved synchronizer stays moved. Sending to the old path right after a change is what catches
    // a stale kept path, and the step after it, with no change, tries the new one. "../../Enemy"
    // starts at Main/Twin/Sync, goes up through Twin to Main and then down to Enemy, so the path
    // that delivers stays the same while the node written differs.
    const std::vector<Step> steps = {
        {"as built", [] {}, "Main/Enemy/Sync", [this] { return enemy; }},
        {"again, kept", [] {}, "Main/Enemy/Sync", [this] { return enemy; }},
        {"holder renamed, old path", [this] { engine().scene->set_name(enemy, U"Walker"); },
         "Main/Enemy/Sync", nullptr},
        {"holder renamed, new path", [] {}, "Main/Walker/Sync", [this] { return enemy; }},
        {"renamed back, new path refused", [this] { engine().scene->set_name(enemy, U"Enemy"); },
         "Main/Walker/Sync", nullptr},
        {"renamed back, old path", [] {}, "Main/Enemy/Sync", [this] { return enemy; }},
        {"synchronizer moved to the twin",
         [this] {
             // The synchronizer remains the same object, but both its own path and the parent it
             // writes to change. Anything kept about either must be dropped.
             engine().scene->remove_child(enemy, synchronizer);
             engine().scene->add_child(twin, synchronizer, false, 0);
         },
         "Main/Enemy/Sync", nullptr},
        {"moved, new path", [] {}, "Main/Twin/Sync", [this] { return twin; }},
        {"root path set to the enemy, no change of shape",
         [this] { SetProperty(synchronizer, U"root_path", Path(U"../../Enemy")); },
         "Main/Twin/Sync", [this] { return enemy; }},
        {"root path back to the parent",
         [this] { SetProperty(synchronizer, U"root_path", Path(U"..")); }, "Main/Twin/Sync",
         [this] { return twin; }},
        {"twin freed with its synchronizer, a new one of the same names made",
         [this] {
             // The path reads the same before and after, but the objects behind it are gone, so a
             // kept pointer would refer to a freed node. Both members are set again, because the
             // checks below read them.
             Free(twin);
             twin = Add("Node3D", U"Twin", main);
             synchronizer = Add("MultiplayerSynchronizer", U"Sync", twin);
         },
         "Main/Twin/Sync", [this] { return twin; }},
        {"a node that is no synchronizer", [] {}, "Main/Enemy", nullptr},
    };
    // Each step writes an x not used before, starting at 1, so a value left over from an earlier
    // step cannot pass for this one's.
    double mark = 0;
    for (const Step& step : steps) {
        step.change();
        mark += 1;
        // Taken after the change, so errors or entries logged by the rename or the move itself are
        // not counted against the update.
        const std::size_t before = ErrorLines().size();
        const std::size_t logged = session->net_log().size();
        Deliver(step.path, ".:position", Vector3(mark, 0, 0));
        // A look-up made from the root at this moment, independent of anything the receive path
        // kept, gives the answer to compare with.
        Object* fresh = engine().scene->resolve(session->root(), fakeengine::from_utf8(step.path));
        if (step.moved == nullptr) {
            // Exactly one line: a refusal must be reported, and must not bring further errors with
            // it. The test stops here if not, since the next check reads the last line.
            ASSERT_EQ(ErrorLines().size(), before + 1) << step.what;
            EXPECT_EQ(ErrorLines().back(),
                      "multiplayer: Failed to get path from sync: " + step.path + ".")
                << step.what;
            EXPECT_EQ(session->net_log().size(), logged) << step.what;
            // Neither candidate may hold the new value, which covers an update that is reported as
            // refused and yet written.
            EXPECT_NE(Read(enemy, "get_position"), Exact(Vector3(mark, 0, 0))) << step.what;
            EXPECT_NE(Read(twin, "get_position"), Exact(Vector3(mark, 0, 0))) << step.what;
            // The remaining checks are for an update that arrived.
            continue;
        }
        EXPECT_EQ(ErrorsFrom(before), std::vector<std::string>{}) << step.what;
        // The path must lead to the fixture's current synchronizer, which after the twin is remade
        // is the new one.
        EXPECT_EQ(fresh, synchronizer) << step.what;
        EXPECT_EQ(Read(step.moved(), "get_position"), Exact(Vector3(mark, 0, 0))) << step.what;
        // One update makes one entry, and the lines below read the last, so the count has to hold
        // first.
        ASSERT_EQ(session->net_log().size(), logged + 1) << step.what;
        EXPECT_EQ(session->net_log().back().path, step.path) << step.what;
        EXPECT_EQ(session->net_log().back().direction, "receive") << step.what;
        EXPECT_EQ(session->net_log().back().name, "sync") << step.what;
        // One update was sent in this step, so the fixture's counter still holds its number.
        EXPECT_EQ(session->net_log().back().id, sequence) << step.what;
    }
}

// Frames of batches whose updates change places, grow, shrink and name a renamed node: each update
// reaches the synchronizer its path names now, whatever the same place held a frame before.
TEST_F(SyncReceive, BatchUpdatesReachTheirOwnSynchronizerWhateverTheirPlace) {
    // The twin gets a synchronizer of its own here, so one batch can address two. Both have the
    // same name and differ only in their parent.
    Object* second = Add("MultiplayerSynchronizer", U"Sync", twin);
    const std::string to_enemy = "Main/Enemy/Sync";
    const std::string to_twin = "Main/Twin/Sync";
    struct Frame {
        // The refused list repeats paths from the same frame. They give no expected value, and one
        // error line each.
        const char* what;
        std::vector<std::string> paths;
        std::u32string rename; // the enemy's name before the frame, when not empty
        std::vector<std::string> refused;
    };
    // Frames run in order and a rename lasts: Walker holds for two frames until the last one
    // restores Enemy. In the frame of three the twin is named first and last with x of 8 and 10,
    // so it must end at 10, while the enemy gets 9. The next frame refuses the enemy's old path,
    // so the enemy keeps 9.
    const std::vector<Frame> frames = {
        {"both", {to_enemy, to_twin}, U"", {}},
        {"both again", {to_enemy, to_twin}, U"", {}},
        {"swapped", {to_twin, to_enemy}, U"", {}},
        {"one", {to_enemy}, U"", {}},
        {"three, one twice", {to_twin, to_enemy, to_twin}, U"", {}},
        {"enemy renamed", {to_twin, to_enemy}, U"Walker", {to_enemy}},
        {"renamed path in the old place", {to_twin, "Main/Walker/Sync"}, U"", {}},
        {"renamed back", {to_twin, to_enemy}, U"Enemy", {}},
    };
    double mark = 0;
    for (const Frame& frame : frames) {
        // The rename comes before the error count is taken, so only errors from the batch are
        // compared.
        if (!frame.rename.empty()) {
            engine().scene->set_name(enemy, frame.rename);
        }
        const std::size_t before = ErrorLines().size();
        std::vector<Update> updates;
        // Keyed by node, so when a path comes twice in a frame the later value replaces the
        // earlier, as the updates themselves must do in order.
        std::map<Object*, std::string> expected;
        for (const std::string& path : frame.paths) {
            mark += 1;
            updates.push_back({path, ".:position", Vector3(mark, 0, 0)});
            if (std::find(frame.refused.begin(), frame.refused.end(), path) ==
                frame.refused.end()) {
                // A path other than the twin's is the enemy's under one of its two names, so no
                // other comparison is needed.
                Object* node = path == to_twin ? twin : enemy;
                expected[node] = Exact(Vector3(mark, 0, 0));
            }
        }
        // Read before delivery, for the nodes this frame does not name or whose update is refused:
        // those must keep exactly this value.
        const std::string enemy_before = Read(enemy, "get_position");
        const std::string twin_before = Read(twin, "get_position");
        DeliverBatch(updates);
        // Lines are expected in the order of the refused list. A refused update must not stop the
        // others in its batch, which the position checks below confirm.
        std::vector<std::string> errors;
        for (const std::string& path : frame.refused) {
            errors.push_back("multiplayer: Failed to get path from sync: " + path + ".");
        }
        EXPECT_EQ(ErrorsFrom(before), errors) << frame.what;
        // The map is indexed only when the node is in it, so the look-up never adds an empty
        // entry.
        EXPECT_EQ(Read(enemy, "get_position"),
                  expected.count(enemy) != 0 ? expected[enemy] : enemy_before)
            << frame.what;
        EXPECT_EQ(Read(twin, "get_position"),
                  expected.count(twin) != 0 ? expected[twin] : twin_before)
            << frame.what;
    }
    // The twin's synchronizer is still the object added at the start, so its updates reached one
    // and the same synchronizer through all the reordering.
    EXPECT_EQ(engine().scene->resolve(session->root(), U"Main/Twin/Sync"), second);
}

} // namespace
