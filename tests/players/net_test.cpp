// The remote player replica in the stand-in: its set-up on ready (id, RPC names, the server's view
// of its synchronizer), the run animation from the replicated motion, the server's "respawn"
// including transforms that cannot place a body, and the inventory payloads it ignores.
#include "core/net.h"
#include "fixture.h"

#include <array>
#include <cmath>
#include <random>

namespace players_test {
namespace {

// LastWrite compares these paths whole with the recorded parameter names. If either stops matching
// the tree, LastWrite finds no entry and reports frame -1.
constexpr std::string_view kTransition = "parameters/Transition/transition_request";
constexpr std::string_view kRunBlend = "parameters/Run/blend_position";

// The engine's Transform3D: the basis by rows, then the origin.
using EngineTransform = std::array<float, 12>;

// MakeReplica has to run first in a test: Part, Respawn, SetMotion and ConfiguredRPCs all work on
// the replica_node it stores.
class Replica : public Players {
protected:
    // The game's replica scene under the root window, with the id the spawner would set.
    GoPlayerNet& MakeReplica(std::string id) {
        const gd::PackedScene scene =
            gd::classdb::Resource::Load<gd::PackedScene>("res://scenes/player/player_net.tscn");
        const gd::Node root =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        replica_node = static_cast<Object*>(root.engine_pointer());
        GoPlayerNet& replica = ValueOf<GoPlayerNet>(replica_node);
        // The id and peer go in before add_child, because entering the tree runs ready, which
        // already reads the id to name the node, fill the plate or quit.
        replica.ID = std::move(id);
        replica.PeerID = 7;
        gd::Node(session->root())
            .add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        Settle();
        return replica;
    }
    // Paths are relative to the replica's own root, so "Pawn/Model" finds the model of the replica
    // made last.
    Object* Part(std::u32string_view path) {
        Settle();
        return engine().scene->resolve(replica_node, path);
    }
    std::u32string NodeName(Object* node) { return engine().scene->node(node)->name; }
    // The text is copied into its own string before the variant it was read from is destroyed.
    std::u32string TextOf(Object* node, std::u32string_view property) {
        fakeengine::Variant value = GetProperty(node, property);
        std::u32string text = fakeengine::string_text(value.data, "players test");
        fakeengine::variant_destroy(value, "players test");
        return text;
    }
    // A failed conversion is recorded with EXPECT_TRUE, since ASSERT_TRUE cannot be used in a
    // function that returns a value; the test goes on with whatever is in out.
    EngineTransform TransformOf(Object* node) {
        fakeengine::Variant value = GetProperty(node, U"global_transform");
        EngineTransform out{};
        EXPECT_TRUE(
            fakeengine::native_from_variant(fakeengine::Transform3D, out.data(), value, "test"));
        fakeengine::variant_destroy(value, "players test");
        return out;
    }
    // Takes the RPC path by method name, as a message from the server would, instead of calling
    // GoPlayerNet directly. The variant stays owned here: it must outlive the delivery and is
    // destroyed afterwards.
    void Respawn(const EngineTransform& transform) {
        fakeengine::Variant value{};
        fakeengine::variant_from_native(value, fakeengine::Transform3D, transform.data(),
                                        "players test");
        session->deliver_rpc(replica_node, "respawn", {&value});
        fakeengine::variant_destroy(value, "players test");
        Settle();
    }
    // Sets the registered engine property, not a C++ field. The tests run session->frame()
    // afterwards, because the animation parameters are written during a frame.
    void SetMotion(gd::Vector2 motion) {
        fakeengine::Variant value{};
        fakeengine::variant_from_native(value, fakeengine::Vector2, &motion, "players test");
        SetProperty(replica_node, U"motion", value);
    }
    // The last write of the parameter, with the frame it was made in.
    std::pair<std::int64_t, std::string> LastWrite(std::string_view parameter) const {
        // The log is walked from oldest to newest and each match overwrites the last, so entries
        // (4, "a") and (5, "run") give {5, "run"}. Frame -1 with an empty value means the
        // parameter was not written.
        std::pair<std::int64_t, std::string> last{-1, ""};
        for (const auto& entry : session->animation_parameters()) {
            if (entry.parameter == parameter) {
                last = {entry.frame, entry.value};
            }
        }
        return last;
    }
    std::size_t ConfiguredRPCs() const {
        std::size_t count = 0;
        for (const auto& [name, value] : replica_node->properties) {
            count += name.starts_with("rpc_config/") ? 1 : 0;
        }
        return count;
    }

    // Each MakeReplica call overwrites this pointer, so a test that makes several replicas frees
    // the current one before making the next.
    Object* replica_node = nullptr;
};

TEST_F(Replica, OnReadyTheIdNamesTheNodeAndThePlateAndTheServerCanReachIt) {
    const std::string log = LoggedBy([&] { MakeReplica("Rook-7_b"); });
    EXPECT_EQ(Count(log, "ERROR"), 0u) << log;
    EXPECT_EQ(NodeName(replica_node), U"Rook-7_b");
    EXPECT_EQ(TextOf(Part(U"Pawn/NamePlate"), U"text"), U"Rook-7_b");
    EXPECT_NE(session->node_at(U"/root/Rook-7_b"), nullptr);

    // Only the mode differs between the RPCs; transfer mode, local call and channel are the same
    // for all of them and are checked as constants in the loop below.
    struct Expected {
        std::string_view name;
        std::int64_t mode;
    };
    std::vector<Expected> expected;
    for (std::string_view name :
         {"jump", "shoot", "die", "respawn", "towers_get", "towers_init", "towers_create",
          "towers_rename", "towers_created", "towers_delete", "towers_fill_slot",
          "towers_free_slot", "towers_fill_belt_slot", "towers_free_belt_slot", "items_get",
          "items_init"}) {
        expected.push_back({name, 1});
    }
    // These two are the only RPCs with mode 2, which makes 16 + 2 = 18. Their place at the front
    // has no effect, as every entry is looked up by name.
    expected.insert(expected.begin(), {{"health", 2}, {"set_mp_auth", 2}});
    ASSERT_EQ(expected.size(), 18u);
    // The same total on the node shows that nothing beyond the expected list is configured; the
    // loop below can only show that the listed names are there.
    EXPECT_EQ(ConfiguredRPCs(), 18u);
    for (const Expected& rpc : expected) {
        const std::optional<fakeengine::RpcConfig> config =
            engine().network->rpc_config(replica_node, rpc.name);
        // Has to be an ASSERT: the next lines dereference the optional, which is empty for an RPC
        // that was not configured.
        ASSERT_TRUE(config) << rpc.name;
        EXPECT_EQ(config->mode, rpc.mode) << rpc.name;
        EXPECT_EQ(config->transfer_mode, 2) << rpc.name;
        EXPECT_FALSE(config->call_local) << rpc.name;
        EXPECT_EQ(config->channel, 2) << rpc.name;
    }

    fakeengine::Variant peer{};
    // Peer 1 is the server in the engine's multiplayer, so this asks whether the synchronizer is
    // visible to the server.
    fakeengine::variant_set_integer(peer, 1);
    fakeengine::Variant visible = session->call(Part(U"MPSync"), "get_visibility_for", {&peer});
    EXPECT_TRUE(visible.as<bool>());
    fakeengine::variant_destroy(visible, "players test");
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(Replica, WithoutAnIdTheGameQuitsAndNothingIsConfigured) {
    const std::string log = LoggedBy([&] { MakeReplica(""); });
    EXPECT_EQ(Count(log, "ERROR"), 1u) << log;
    EXPECT_NE(log.find("no player id net"), std::string::npos) << log;
    EXPECT_TRUE(session->quit_requested());
    EXPECT_EQ(session->exit_code(), 1);
    // Zero instead of 18 shows that ready gave up on the empty id before it configured any RPC.
    EXPECT_EQ(ConfiguredRPCs(), 0u);
}

// Another player's id the engine would rewrite as a node name: the server's RPCs will miss it,
// which is reported, but another player must not end this client's game.
TEST_F(Replica, AnIdTheEngineWouldRewriteIsReportedAndTheReplicaStays) {
    // Each id holds one of the characters the engine does not allow in a node name, so a failure
    // points to a single character.
    for (const char* id : {"a.b", "x:y", "p@q", "u/v", "r\"s", "m%n"}) {
        SCOPED_TRACE(id);
        const std::string log = LoggedBy([&] { MakeReplica(id); });
        EXPECT_EQ(Count(log, "ERROR"), 1u) << log;
        EXPECT_NE(log.find("player id net not usable"), std::string::npos) << log;
        EXPECT_FALSE(session->quit_requested());
        EXPECT_EQ(ConfiguredRPCs(), 18u);
        // The plate shows the id as it was given, not the name the engine made from it.
        EXPECT_EQ(TextOf(Part(U"Pawn/NamePlate"), U"text"), fakeengine::from_utf8(id));
        // Removes this replica so that the next id starts without an earlier one under the root.
        Free(replica_node);
    }
}

TEST_F(Replica, TheReplicatedMotionDrivesTheRunInTheSameFrameUnsmoothed) {
    GoPlayerNet& replica = MakeReplica("Rook");
    Object* tree = Part(U"Pawn/Model/AnimationTree");
    const auto blend = [&] { return Vector2Of(tree, fakeengine::from_utf8(kRunBlend)); };
    session->frame();
    // Equal frame numbers show that both parameters are written together, even when the motion is
    // zero.
    EXPECT_EQ(LastWrite(kRunBlend).first, LastWrite(kTransition).first)
        << "written while standing still too";
    EXPECT_EQ(blend(), (gd::Vector2{0, 0}));
    SetMotion({0.7F, -0.7F});
    session->frame();
    const std::int64_t frame = LastWrite(kRunBlend).first;
    // One frame takes the blend from (0, 0) to the full (0.7, -0.7). Any smoothing would leave it
    // at a value in between, so the comparison is exact.
    EXPECT_EQ(blend(), (gd::Vector2{0.7F, -0.7F}));
    EXPECT_EQ(LastWrite(kTransition), (std::pair<std::int64_t, std::string>{frame, "run"}));
    EXPECT_EQ(replica.AnimMotion(), (gd::Vector2{0.7F, -0.7F}));

    // Not-a-number would spread through every pose the tree blends.
    for (const gd::Vector2 motion : {gd::Vector2{std::nanf(""), 1}, gd::Vector2{INFINITY, 0}}) {
        SetMotion(motion);
        session->frame();
        // A later frame than the one that wrote 0.7 shows that zero was actually written, not that
        // the write was skipped. The whole vector is dropped: (NaN, 1) becomes (0, 0), not (0, 1).
        EXPECT_GT(LastWrite(kRunBlend).first, frame);
        EXPECT_EQ(blend(), (gd::Vector2{0, 0}));
    }
    EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
}

TEST_F(Replica, RespawnPlacesTheBodyAtOnceAndShowsTheModel) {
    GoPlayerNet& replica = MakeReplica("Rook");
    // Hidden beforehand, so that finding the model visible at the end can only be the work of
    // respawn.
    SetProperty(Part(U"Pawn/Model"), U"visible", [] {
        fakeengine::Variant hidden{};
        fakeengine::variant_set_boolean(hidden, false);
        return hidden;
    }());
    // A quarter turn about Y, by rows, at (3, 0, -4).
    const EngineTransform yaw = {0, 0, 1, 0, 1, 0, -1, 0, 0, 3, 0, -4};
    Respawn(yaw);
    const EngineTransform placed = TransformOf(Part(U"Pawn"));
    for (std::size_t index = 0; index < placed.size(); ++index) {
        EXPECT_NEAR(placed[index], yaw[index], 1e-6) << index;
    }
    fakeengine::Variant shown = GetProperty(Part(U"Pawn/Model"), U"visible");
    EXPECT_TRUE(shown.as<bool>());
    EXPECT_FALSE(replica.Dead());

    // A scaled, skewed basis is placed as its rotation.
    const EngineTransform scaled = {0, 0, 2, 0, 3, 0, -2, 0.01F, 0, 1, 2, 3};
    Respawn(scaled);
    const EngineTransform orthonormal = TransformOf(Part(U"Pawn"));
    // Row r starts at index r * 3. The rows went in with lengths 2, 3 and slightly over 2, and the
    // last two are not perpendicular (their dot product is 0.03); each must come out with length
    // 1.
    for (int row = 0; row < 3; ++row) {
        const float length = std::sqrt(orthonormal[row * 3] * orthonormal[row * 3] +
                                       orthonormal[row * 3 + 1] * orthonormal[row * 3 + 1] +
                                       orthonormal[row * 3 + 2] * orthonormal[row * 3 + 2]);
        EXPECT_NEAR(length, 1, 1e-5) << row;
    }
    // Only the basis is normalized; the origin keeps its values exactly.
    EXPECT_EQ(orthonormal[9], 1);
    EXPECT_EQ(orthonormal[11], 3);
}

TEST_F(Replica, ATransformThatCannotPlaceTheBodyIsReportedAndTheRestOfRespawnRuns) {
    MakeReplica("Rook");
    const EngineTransform start = {0, 0, 1, 0, 1, 0, -1, 0, 0, 3, 0, -4};
    // Gives the body a known place that differs from every refused transform, so a partial move
    // would show up in the comparison below.
    Respawn(start);
    const float nan = std::nanf("");
    const EngineTransform refused[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1},        // zero basis
        {1, 0, 0, 2, 0, 0, 0, 0, 1, 1, 1, 1},        // two parallel rows
        {1, 0, 0, 0, 1, 0, 0, 0, 1, nan, 0, 0},      // origin not a number
        {1, 0, 0, 0, INFINITY, 0, 0, 0, 1, 0, 0, 0}, // infinite basis
    };
    for (const EngineTransform& transform : refused) {
        // Hidden again for every case; otherwise the model shown by an earlier respawn would
        // satisfy the visibility check.
        SetProperty(Part(U"Pawn/Model"), U"visible", [] {
            fakeengine::Variant hidden{};
            fakeengine::variant_set_boolean(hidden, false);
            return hidden;
        }());
        const std::string log = LoggedBy([&] { Respawn(transform); });
        EXPECT_EQ(Count(log, "ERROR"), 1u) << log;
        EXPECT_NE(log.find("respawn transform not usable"), std::string::npos) << log;
        // Compared exactly: a refused transform must leave both basis and origin untouched, with
        // no fallback to the identity or the zero position.
        EXPECT_EQ(TransformOf(Part(U"Pawn")), start);
        fakeengine::Variant shown = GetProperty(Part(U"Pawn/Model"), U"visible");
        EXPECT_TRUE(shown.as<bool>()) << "the rest of respawn still runs";
    }
    EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
}

TEST_F(Replica, InventoryPayloadsOfAnySizeAreAcceptedAndIgnored) {
    MakeReplica("Rook");
    session->frame();
    // Both baselines are taken after one full frame, so the writes made during set-up are already
    // counted in them.
    const std::string before = session->tree_dump();
    const std::size_t writes = session->animation_parameters().size();
    // The fixed seed gives the same payload bytes on every run, so a failure can be repeated.
    std::mt19937 random(26);
    const std::string log = LoggedBy([&] {
        // The sizes run from an empty payload to 1 << 20, which is 1,048,576 bytes.
        for (std::size_t size : {0u, 1u, 17u, 4096u, 1u << 20}) {
            for (const char* method : {"towers_init", "items_init"}) {
                fakeengine::Variant bytes{};
                bytes.type = fakeengine::PackedByteArray;
                // The type tag is set by hand, so the array storage must be made here before
                // packed_data can hand out its bytes to resize and fill.
                fakeengine::packed_make(fakeengine::PackedByteArray, bytes.data, "players test");
                fakeengine::PackedData* data = fakeengine::packed_data(fakeengine::PackedByteArray,
                                                                       bytes.data, "players test");
                data->bytes.resize(size);
                for (unsigned char& byte : data->bytes) {
                    byte = static_cast<unsigned char>(random());
                }
                session->deliver_rpc(replica_node, method, {&bytes});
                // The payload belongs to this test and is released after each delivery, so the
                // handler must not rely on it later.
                fakeengine::variant_destroy(bytes, "players test");
            }
        }
        Settle();
    });
    // Stricter than counting errors: ignoring a payload must not log anything at all.
    EXPECT_EQ(log, "");
    EXPECT_EQ(session->tree_dump(), before);
    EXPECT_EQ(session->animation_parameters().size(), writes);
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
    EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
}

} // namespace
} // namespace players_test
