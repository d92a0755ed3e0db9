// GoEnemy's registration, its movement and the effects of the server's RPCs.
#include "pkg/enemy/enemy.h"

#include "pkg/ids/ids.h"
#include "pkg/nodes/nodes.h"
#include "pkg/rpc/rpc.h"
#include "pkg/scenes/projectile/engine.h"
#include "pkg/special/godamagenumbers.h"
#include "variant/owned.h"

#include <array>
#include <cmath>

namespace pkg::enemy {

namespace {


// Shows an enemy from values set from outside: Ready checks the ID and places the pawn,
// PhysicsProcess eases it toward Coordinates, and Hit, Die and Attack play single events. Finite
// keeps NaN and infinities out of node positions. Make and FreeLoose form a pair: a node that Make
// returns is either added under Pawn or freed on the way out. Pawn is shared by all these methods
// and is tested for null before an engine call on it.
constexpr std::array<std::string_view, 3> kServerRPCs = {"hit", "die", "attack"};
constexpr std::string_view kFallbackID = "teapot";

bool Finite(gd::Vector3 value) noexcept {
    return std::isfinite(value.X) && std::isfinite(value.Y) && std::isfinite(value.Z);
}

bool IsZero(gd::Vector3 value) noexcept {
    return value.X == 0 && value.Y == 0 && value.Z == 0;
}

// A new root of the scene, or the null node when the scene is unset or makes nothing.
gd::Node Make(const gd::PackedScene& scene) {
    if (scene.is_null() || !scene.can_instantiate()) {
        return {};
    }
    return scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
}

// For a node that has not joined the tree: no parent will free it, so an early return after Make
// has to.
void FreeLoose(const gd::Node& node) {
    node.Free();
}

} // namespace

gd::Vector3 StepToward(gd::Vector3 position, gd::Vector3 target, double delta) noexcept {
    const float weight = 4 * static_cast<float>(delta);
    return {position.X + (target.X - position.X) * weight,
            position.Y + (target.Y - position.Y) * weight,
            position.Z + (target.Z - position.Z) * weight};
}

gd::gdclass::ClassDescription GoEnemy::describe() {
    auto describe = DescribeNode("GoEnemy");
    describe
        .Child("Pawn", &GoEnemy::Pawn,
               gd::gdclass::Children<EnemyPawn>()
                   .Child("HPBar", &EnemyPawn::HPBar)
                   .Child("Model", &EnemyPawn::Model)
                   .Child("Collision", &EnemyPawn::Collision))
        .Child("ProjectilePool", &GoEnemy::ProjectilePool)
        .Property("ID", &GoEnemy::ID)
        .Named("id")
        .Property("InitPos", &GoEnemy::InitPos)
        .Property("Coordinates", &GoEnemy::Coordinates)
        .Property("RotationGo", &GoEnemy::RotationGo)
        .Property("Stop", &GoEnemy::Stop)
        .Property("Explosion", &GoEnemy::Explosion, "Explosion")
        .Property("ExplosionScale", &GoEnemy::ExplosionScale, "Explosion")
        .Property("DamageNumbers", &GoEnemy::DamageNumbers, "Damage");
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoEnemy::PhysicsProcess);
    nodes::VirtualMethod(describe, "Ready", &GoEnemy::Ready);
    return describe.Method("Attack", &GoEnemy::Attack)
        .Method("Die", &GoEnemy::Die)
        .Method("Hit", &GoEnemy::Hit)
        .Done();
}

void GoEnemy::Ready() {
    if (ID.empty()) {
        log.Error("ID is empty");
        // Setup goes on under the fallback, which itself meets the rules of ValidateID.
        ID = kFallbackID;
    } else if (gd::Result<void> valid = ids::ValidateID(ID); !valid) {
        // The id becomes the node's name: one that is no id never reaches the tree.
        log.Err("ValidateID", valid.error());
        ID = kFallbackID;
    }
    const gd::Node3D self = Super();
    self.set_name(ID);
    for (const std::string_view rpc : kServerRPCs) {
        RPCConfig(rpc, rpc::Config);
    }
    // Tested after the naming and the RPC setup, so a stopped enemy still has both. It only leaves
    // the frame loops, and its pawn stays where the scene put it.
    if (Stop) {
        self.set_process(false);
        self.set_physics_process(false);
        return;
    }
    if (IsZero(InitPos)) {
        log.Error("InitPos is zero");
    }
    // A zero start is logged and still used, while a non-finite one ends here: the pawn is not
    // moved and the pool is not given the pawn.
    if (!Finite(InitPos)) {
        log.Error("InitPos is not finite");
        return;
    }
    if (!Pawn.is_null()) {
        Pawn.set_global_position(InitPos);
        if (ProjectilePool != nullptr) {
            ProjectilePool->SetCollEx(Pawn);
        }
    }
}

void GoEnemy::PhysicsProcess(double delta) {
    // Zero stands for "no position yet", so the exact origin does not work as a target.
    if (IsZero(Coordinates) || Pawn.is_null()) {
        return;
    }
    if (!Finite(Coordinates) || !std::isfinite(RotationGo)) {
        if (!warnedNonFinite) {
            warnedNonFinite = true;
            log.Error("coordinates are not finite");
        }
        return;
    }
    // A usable frame ends the run of bad ones, so the next bad value is logged again.
    warnedNonFinite = false;
    // From where the pawn is now, not where this enemy last put it: its parent, the physics or
    // the scene may have moved it since. A settled enemy, at the server's position to the last
    // bit, sets nothing.
    const gd::Vector3 position = Pawn.get_global_position();
    if (const gd::Vector3 next = StepToward(position, Coordinates, delta); !(next == position)) {
        Pawn.set_global_position(next);
    }
    // NaN differs from every number, so the first finite heading is always applied, even 0.
    if (!Pawn.Model.is_null() && RotationGo != appliedRotation) {
        Pawn.Model.set_global_rotation(gd::Vector3{0, RotationGo, 0});
        appliedRotation = RotationGo;
    }
}

void GoEnemy::Hit(float damage, float health, float total) {
    // The bar comes first so that a missing or unsuitable DamageNumbers scene does not hold back
    // the health change.
    if (Pawn.HPBar != nullptr) {
        Pawn.HPBar->Update(health, total);
    }
    const gd::Node numbers = Make(DamageNumbers);
    if (numbers.is_null()) {
        log.Error("DamageNumbers is not ok");
        return;
    }
    auto [number, isNumber] = gd::Object::As<special::GoDamageNumbers*>(numbers);
    if (!isNumber || number == nullptr || Pawn.is_null()) {
        log.Error("Instance is not ok");
        FreeLoose(numbers);
        return;
    }
    // From here the pawn owns the node, so no later path may free it as a loose one.
    Pawn.add_child(numbers, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
    number->Run(damage, Pawn.get_global_position());
}

void GoEnemy::Die() {
    if (Pawn.HPBar != nullptr) {
        // Health 0 makes the bar hide itself and return before it computes a percentage, so the
        // maximum of 0 is not used.
        Pawn.HPBar->Update(0, 0);
    }
    if (!Pawn.Model.is_null()) {
        Pawn.Model.hide();
    }
    if (!Pawn.is_null()) {
        Pawn.set_collision_layer(0);
    }
    if (!Pawn.Collision.is_null()) {
        Pawn.Collision.set_disabled(true);
    }
    // The model is hidden and the collision switched off before this point, so a failed explosion
    // still leaves the enemy gone from view.
    const gd::Node explosion = Make(Explosion);
    if (explosion.is_null()) {
        log.Error("Explosion is not ok");
        return;
    }
    if (!explosion.IsClass("GoVFX") || Pawn.is_null()) {
        log.Error("explosionNode Instance is not ok");
        FreeLoose(explosion);
        return;
    }
    Pawn.add_child(explosion, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
    const gd::Node3D node = gd::Object::Cast<gd::Node3D>(explosion);
    if (ExplosionScale != 1) {
        node.set_scale(gd::Vector3{ExplosionScale, ExplosionScale, ExplosionScale});
    }
    // Read after add_child because a global position needs the node inside the tree. The effect is
    // then raised by 1, from a height of 2 to 3 for example.
    gd::Vector3 position = node.get_global_position();
    position.Y += 1;
    node.set_global_position(position);
    scenes::projectile::PlayEffect(node);
}

void GoEnemy::Attack(gd::Vector3 target) {
    if (ProjectilePool == nullptr || Pawn.is_null()) {
        return;
    }
    if (!Finite(target)) {
        log.Error("attack target is not finite");
        return;
    }
    // The shot leaves from 1 above the pawn's origin, while the target is passed on unchanged.
    gd::Vector3 start = Pawn.get_global_position();
    start.Y += 1;
    ProjectilePool->Shoot(start, target);
}

} // namespace pkg::enemy
