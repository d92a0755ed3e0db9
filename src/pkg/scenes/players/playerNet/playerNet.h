// Another player as this client shows it: a replica driven by the server's synchronizer and RPCs.
#pragma once

#include "classdb/AnimationTree/AnimationTree.h"
#include "classdb/CharacterBody3D/CharacterBody3D.h"
#include "classdb/Label3D/Label3D.h"
#include "classdb/MultiplayerSynchronizer/MultiplayerSynchronizer.h"
#include "pkg/ids/ids.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/scenes/players/tree.h"
#include "variant/Packed/bytes.h"
#include "variant/Transform3D/Transform3D.h"
#include "variant/Vector2/Vector2.h"
#include "variant/owned.h"

#include <array>
#include <optional>
#include <string_view>

namespace pkg::scenes::players::playerNet {

// The replica's look, with the tree that plays its run.
struct NetModel : gd::Node3D {
    gd::AnimationTree AnimationTree;
};

// The replica's body: its look and the name plate over it.
struct NetPawn : gd::CharacterBody3D {
    NetModel Model;
    gd::Label3D NamePlate;
};

// The RPC names the server may send to a player's path, in the order they are configured; the
// replica handles only "respawn", "towers_init" and "items_init" of them.
inline constexpr std::array<std::string_view, 18> kRPCNames = {
    "health",
    "set_mp_auth",
    "jump",
    "shoot",
    "die",
    "respawn",
    "towers_get",
    "towers_init",
    "towers_create",
    "towers_rename",
    "towers_created",
    "towers_delete",
    "towers_fill_slot",
    "towers_free_slot",
    "towers_fill_belt_slot",
    "towers_free_belt_slot",
    "items_get",
    "items_init",
};
// The first this many come from the server alone (authority preset); the rest from any peer.
inline constexpr std::size_t kServerOnlyRPCs = 2;

class GoPlayerNet : public nodes::GoNode3D<GoPlayerNet> {
public:
    static constexpr std::string_view class_name = "GoPlayerNet";

    static gd::gdclass::ClassDescription describe();

    // Without an id the replica cannot be addressed and the game quits; otherwise its RPCs are
    // configured, the server sees its synchronizer, and node and name plate take the id.
    void Ready();
    // Plays the run from the replicated motion, unless the player is dead.
    void PhysicsProcess(double delta);
    // The server's respawn: alive, shown, and the body placed at the transform at once.
    void Respawn(const gd::Transform3D& transform);
    // Payloads meant for the local player's inventory: accepted and never read.
    void TowersInit(const gd::Packed::Bytes& data);
    void ItemsInit(const gd::Packed::Bytes& data);

    bool Dead() const noexcept { return dead; }
    gd::Vector2 AnimMotion() const noexcept { return animMotion; }

    NetPawn Pawn;
    gd::MultiplayerSynchronizer MPSync;
    ids::PlayerID ID;
    ids::PeerID PeerID = 0;
    gd::Vector2 Motion; // written by the synchronizer

private:
    struct Names {
        TreeParameter transition{"parameters/Transition/transition_request"};
        TreeParameter runBlend{"parameters/Run/blend_position"};
        // The transition's name, sent every frame, made into an engine text once.
        gd::KeptAny run{gd::OwnedOf("run")};
    };

    void animate(gd::Vector2 motion);

    logger::Logger log = logger::NewNodeLog("GoPlayerNet");
    bool dead = false;
    gd::Vector2 animMotion;
    std::optional<Names> names;
};

} // namespace pkg::scenes::players::playerNet
