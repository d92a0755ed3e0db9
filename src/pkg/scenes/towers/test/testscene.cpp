// GoTowerTestScene's registration and its shot a second.
#include "pkg/scenes/towers/test/testscene.h"

#include <bit>

namespace pkg::scenes::towers::test {

namespace {

// Adds up physics time and, once a second has gathered, has the pool shoot from the head's
// connector to the target. Ready first makes the pool's projectiles ignore the head, since they
// start at it.
constexpr float kShotInterval = 1;

} // namespace

gd::gdclass::ClassDescription GoTowerTestScene::describe() {
    gd::gdclass::Describe<GoTowerTestScene> describe("GoTowerTestScene", "Node3D");
    describe.Tool()
        .Child("Shooter", &GoTowerTestScene::Shooter,
               gd::gdclass::Children<ShooterNode>()
                   .Child("ProjectilePool", &ShooterNode::ProjectilePool)
                   .Child("Head", &ShooterNode::Head))
        .Child("Target", &GoTowerTestScene::Target);
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoTowerTestScene::PhysicsProcess);
    return nodes::VirtualMethod(describe, "Ready", &GoTowerTestScene::Ready).Done();
}

void GoTowerTestScene::Ready() {
    if (Shooter.ProjectilePool == nullptr || Shooter.Head == nullptr) {
        return;
    }
    Shooter.ProjectilePool->SetCollEx(Shooter.Head->Super());
}

void GoTowerTestScene::PhysicsProcess(double delta) {
    projectile::GoProjectilePool* pool = Shooter.ProjectilePool;
    // In a running game the engine steps the pool itself; a second step would move every
    // projectile twice a frame.
    if (pool != nullptr && nodes::InEditor()) {
        pool->PhysicsProcess(delta);
    }
    timeout += static_cast<float>(delta);
    if (timeout < kShotInterval) {
        return;
    }
    // Reset to zero, not reduced by the interval: steps of 0.4 fire at 1.2 and the extra 0.2 is
    // dropped. The reset precedes the null checks, so a missing node costs that shot and the next
    // try comes a second later.
    timeout = 0;
    if (pool == nullptr || Shooter.Head == nullptr || Shooter.Head->Connector.is_null() ||
        Target.is_null()) {
        return;
    }
    pool->Shoot(Shooter.Head->Connector.get_global_position(), Target.get_global_position());
}

} // namespace pkg::scenes::towers::test
