// GoEnemy, the root of every enemy scene: the server drives it, the client smooths and shows it.
#pragma once

#include "classdb/CharacterBody3D/CharacterBody3D.h"
#include "classdb/CollisionShape3D/CollisionShape3D.h"
#include "classdb/Node3D/Node3D.h"
#include "classdb/PackedScene/PackedScene.h"
#include "pkg/hpbar/gohpbar.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/scenes/projectile/projectile.h"
#include "variant/Vector3/Vector3.h"

#include <limits>
#include <string>
#include <string_view>

namespace pkg::enemy {

// The step toward the server's position: p + (target - p) x 4 x delta per component, in 32-bit
// floats and unclamped, so a long frame overshoots as the server's own extrapolation does.
gd::Vector3 StepToward(gd::Vector3 position, gd::Vector3 target, double delta) noexcept;

// The enemy's body with its bar, visible model and collision shape.
struct EnemyPawn : gd::CharacterBody3D {
    hpbar::GoHPBar* HPBar = nullptr;
    gd::Node3D Model;
    gd::CollisionShape3D Collision;
};

class GoEnemy : public nodes::GoNode3D<GoEnemy> {
public:
    static constexpr std::string_view class_name = "GoEnemy";
    static gd::gdclass::ClassDescription describe();

    // Names the node after its id, registers the server's RPCs and puts the pawn at its start.
    void Ready();
    // Moves the pawn toward Coordinates and turns the model to RotationGo.
    void PhysicsProcess(double delta);
    // The server's RPCs.
    void Hit(float damage, float health, float total);
    void Die();
    void Attack(gd::Vector3 target);

    EnemyPawn Pawn;
    scenes::projectile::GoProjectilePool* ProjectilePool = nullptr;
    std::string ID;
    gd::Vector3 InitPos{};
    gd::Vector3 Coordinates{}; // zero until the server gives a position
    float RotationGo = 0;
    bool Stop = false;
    gd::PackedScene Explosion;
    float ExplosionScale = 1;
    gd::PackedScene DamageNumbers;

private:
    logger::Logger log = logger::NewNodeLog("GoEnemy");
    bool warnedNonFinite = false; // one line for a run of unusable positions
    // The heading last given to the model, NaN before the first: only the enemy turns its model,
    // so the engine is asked again only when the server's heading changed.
    float appliedRotation = std::numeric_limits<float>::quiet_NaN();
};

} // namespace pkg::enemy
