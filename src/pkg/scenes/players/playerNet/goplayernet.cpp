// GoPlayerNet's registration, its set-up on ready, the run animation and the server's respawn.
#include "pkg/rpc/rpc.h"
#include "pkg/scenes/players/placement.h"
#include "pkg/scenes/players/playerNet/playerNet.h"

#include <bit>

namespace pkg::scenes::players::playerNet {

namespace {

// Turns the server's replicated state and calls into what this client shows of another player.
// describe() binds the scene nodes, properties and methods; Ready() configures the RPCs and names
// the node. After that each physics step hands Motion to animate(), while Respawn() places the
// body and clears the flag that holds the animation back.
constexpr std::int32_t kServerPeer = 1;

gd::gdclass::Children<NetPawn> PawnChildren() {
    return gd::gdclass::Children<NetPawn>()
        .Child("Model", &NetPawn::Model,
               gd::gdclass::Children<NetModel>().Child("AnimationTree", &NetModel::AnimationTree))
        .Child("NamePlate", &NetPawn::NamePlate);
}

} // namespace

gd::gdclass::ClassDescription GoPlayerNet::describe() {
    auto describe = DescribeNode("GoPlayerNet");
    describe.Child("Pawn", &GoPlayerNet::Pawn, PawnChildren())
        .Child("MPSync", &GoPlayerNet::MPSync)
        .Property("ID", &GoPlayerNet::ID)
        .Property("PeerID", &GoPlayerNet::PeerID)
        .Property("Motion", &GoPlayerNet::Motion);
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoPlayerNet::PhysicsProcess);
    nodes::VirtualMethod(describe, "Ready", &GoPlayerNet::Ready);
    return describe.Method("ItemsInit", &GoPlayerNet::ItemsInit)
        .Method("Respawn", &GoPlayerNet::Respawn)
        .Method("TowersInit", &GoPlayerNet::TowersInit)
        .Done();
}

void GoPlayerNet::Ready() {
    if (ID.empty()) {
        log.Error("no player id net");
        Exit();
        return;
    }
    // The engine would rewrite such a name, so the server's RPCs to this player's path miss the
    // node; still only another player's replica, which must not end this client's game.
    if (gd::Result<void> valid = ids::ValidateID(ID); !valid) {
        log.Error("player id net not usable", {{"id", ID}, {"err", valid.error()}});
    }
    // The position in kRPCNames picks the preset: "health" and "set_mp_auth" at 0 and 1 get
    // rpc::Config, "jump" at 2 and all later names rpc::ConfigClient. Reordering the array
    // therefore changes who may call what.
    for (std::size_t index = 0; index < kRPCNames.size(); ++index) {
        RPCConfig(kRPCNames[index], index < kServerOnlyRPCs ? rpc::Config : rpc::ConfigClient);
    }
    if (!MPSync.is_null()) {
        MPSync.set_visibility_for(kServerPeer, true);
    }
    const gd::String::Unicode text(ID);
    Super().set_name(text);
    if (!Pawn.NamePlate.is_null()) {
        Pawn.NamePlate.set_text(text);
    }
}

void GoPlayerNet::PhysicsProcess(double) {
    if (!dead) {
        animate(Motion);
    }
}

void GoPlayerNet::animate(gd::Vector2 motion) {
    // Stored before the tree is checked, so AnimMotion() is current even on a replica without an
    // animation tree.
    animMotion = FiniteOrZero(motion);
    const gd::AnimationTree& tree = Pawn.Model.AnimationTree;
    if (tree.is_null()) {
        return;
    }
    // Built in place on the first step that has a tree, then reused, since TreeParameter can't be
    // copied.
    if (!names) {
        names.emplace();
    }
    names->transition.Set(tree, names->run.Value());
    names->runBlend.Set(tree, animMotion);
}

// The player is alive and shown again before the transform is checked: a refused one leaves the
// body where it stood, but visible and animating.
void GoPlayerNet::Respawn(const gd::Transform3D& transform) {
    dead = false;
    if (!Pawn.Model.is_null()) {
        Pawn.Model.show();
    }
    const std::optional<gd::Transform3D> placement = Placement(transform);
    if (!placement) {
        log.Error("respawn transform not usable", {{"id", ID}});
        return;
    }
    if (!Pawn.is_null()) {
        Pawn.set_global_transform(*placement);
    }
}

void GoPlayerNet::TowersInit(const gd::Packed::Bytes&) {}

void GoPlayerNet::ItemsInit(const gd::Packed::Bytes&) {}

} // namespace pkg::scenes::players::playerNet
