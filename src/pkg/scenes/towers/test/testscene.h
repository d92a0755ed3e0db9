// GoTowerTestScene, the tool scene that fires a head's projectile at a target once a second.
#pragma once

#include "classdb/StaticBody3D/StaticBody3D.h"
#include "pkg/nodes/base.h"
#include "pkg/scenes/projectile/projectile.h"
#include "pkg/scenes/towers/builder/builder.h"

#include <string_view>

namespace pkg::scenes::towers::test {

// The shooting side: the pool under test and the head part whose connector is the muzzle.
struct ShooterNode : gd::Node3D {
    projectile::GoProjectilePool* ProjectilePool = nullptr;
    builder::GoTowerPart* Head = nullptr;
};

// A tool class: it runs in the editor too, where it steps the pool itself (the pool, not a
// tool class, gets no physics there).
class GoTowerTestScene : public nodes::Paired<GoTowerTestScene, gd::Node3D> {
public:
    static constexpr std::string_view class_name = "GoTowerTestScene";

    static gd::gdclass::ClassDescription describe();

    // The pool's projectiles pass through the head.
    void Ready();
    // In the editor steps the pool; once a second fires from the head's connector at Target.
    void PhysicsProcess(double delta);

    ShooterNode Shooter;
    gd::StaticBody3D Target;

    float Timeout() const noexcept { return timeout; }

private:
    float timeout = 0; // seconds since the last shot
};

} // namespace pkg::scenes::towers::test
