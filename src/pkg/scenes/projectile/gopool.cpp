// GoProjectilePool's registration, and how it fires, reuses and steps its projectiles.
#include "classdb/Resource/extra.h"
#include "pkg/scenes/projectile/engine.h"
#include "pkg/scenes/projectile/projectile.h"
#include "variant/Object/Object.h"

#include <algorithm>
#include <chrono>

namespace pkg::scenes::projectile {

gd::gdclass::ClassDescription GoProjectilePool::describe() {
    auto describe = DescribeNode("GoProjectilePool");
    describe.Child("Pool", &GoProjectilePool::Pool)
        .Child("SoundEffects", &GoProjectilePool::SoundEffects,
               gd::gdclass::Children<PoolSounds>().Child("Shoot", &PoolSounds::Shoot))
        .Property("Projectile", &GoProjectilePool::Projectile, "Projectile")
        .Property("ProjectileScale", &GoProjectilePool::ProjectileScale, "Projectile")
        .Property("Impact", &GoProjectilePool::Impact, "Impact")
        .Property("ImpactScale", &GoProjectilePool::ImpactScale, "Impact")
        .Property("Flash", &GoProjectilePool::Flash, "Flash")
        .Property("FlashScale", &GoProjectilePool::FlashScale, "Flash")
        .Property("MoveSpeed", &GoProjectilePool::MoveSpeed)
        .Property("TTL", &GoProjectilePool::TTL)
        .Named("TTL")
        .Property("DisableSound", &GoProjectilePool::DisableSound)
        .Keep(&GoProjectilePool::collEx)
        .Keep(&GoProjectilePool::projectileScene);
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoProjectilePool::PhysicsProcess);
    nodes::VirtualMethod(describe, "Ready", &GoProjectilePool::Ready);
    return describe.Method("SetCollEx", &GoProjectilePool::SetCollEx)
        .Method("Shoot", &GoProjectilePool::Shoot)
        .Done();
}

GoProjectile* GoProjectilePool::At(std::size_t index) const noexcept {
    const Entry& entry = entries[index];
    return entry.alive.expired() ? nullptr : entry.projectile;
}

void GoProjectilePool::Ready() {
    // 0 is the scene's way of asking for the default; anything else unusable is a mistake.
    const bool speed_wrong = MoveSpeed != 0 && !Usable(MoveSpeed);
    const bool ttl_wrong = TTL != 0 && !Usable(TTL);
    if (speed_wrong || ttl_wrong) {
        log.Warn("move_speed or TTL negative or not finite, using the default",
                 {{"move_speed", MoveSpeed}, {"TTL", TTL}});
    }
    MoveSpeed = OrDefault(MoveSpeed, kDefaultMoveSpeed);
    TTL = OrDefault(TTL, kDefaultTTL);
}

void GoProjectilePool::PhysicsProcess(double delta) {
    // A projectile freed under the pool is forgotten, never stepped.
    std::erase_if(entries, [](const Entry& entry) { return entry.alive.expired(); });
    bool busy = false;
    for (Entry& entry : entries) {
        busy = busy || !entry.idle;
        entry.idle = entry.projectile->Move(delta);
    }
    // An enemy's or a tower's pool waits idle most of the time: a level full of them should cost
    // the frame nothing until one fires. It leaves at the first step that finds nothing to move,
    // not at the one that ends a flight, so a pool firing every frame does not leave and come
    // back each time.
    if (!busy && !asleep && !Super().is_null()) {
        Super().set_physics_process(false);
        asleep = true;
    }
}

void GoProjectilePool::Wake() {
    if (!asleep) {
        return;
    }
    Super().set_physics_process(true);
    asleep = false;
    // The wake goes to the engine now, not with the calls buffered until this frame's end: the
    // shot moves in this frame's step, as it did before the pool slept.
    gd::FlushCalls();
}

void GoProjectilePool::SetCollEx(gd::CollisionObject3D body) {
    collEx = std::move(body);
}

void GoProjectilePool::Shoot(gd::Vector3 start, gd::Vector3 target) {
    // Targets come from the server and from enemies' positions: a non-finite one would poison
    // the body's transform.
    if (!Finite(start) || !Finite(target)) {
        log.Error("Shoot start or target not finite");
        return;
    }
    if (target == gd::Vector3::Zero) {
        log.Error("Shoot target zero");
        return;
    }
    if (!DisableSound && !SoundEffects.Shoot.is_null()) {
        SoundEffects.Shoot.play(0);
    }
    for (Entry& entry : entries) {
        if (entry.idle && !entry.alive.expired()) {
            entry.idle = false;
            entry.projectile->Shoot(start, target);
            Wake();
            return;
        }
    }
    if (GoProjectile* made = Make(); made != nullptr) {
        made->Shoot(start, target);
        Wake();
    }
}

GoProjectile* GoProjectilePool::Make() {
    if (Pool.is_null()) {
        // Never in a tree, so never bound: there is nowhere to put a projectile.
        log.Error("Shoot pool not in tree");
        return nullptr;
    }
    // Loaded by the pool on its first shot, not kept process-wide: a scene held past unload would
    // name an engine object of a session that has ended.
    if (!projectileScene) {
        projectileScene = gd::classdb::Resource::Load<gd::PackedScene>(kProjectileScenePath);
    }
    if (projectileScene->is_null()) {
        log.Error("pool proj scene is not ok");
        return nullptr;
    }
    const gd::Node root =
        projectileScene->instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
    auto [projectile, matched] = gd::Object::As<GoProjectile*>(root);
    if (!matched) {
        log.Error("pool proj scene is not ok");
        if (!root.is_null()) {
            root.Free();
        }
        return nullptr;
    }
    Pool.add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
    // Clock names repeat within one tick; the key, not the node name the engine may rewrite, is
    // what the pool goes by.
    std::string key =
        UniqueKey(ClockText(std::chrono::system_clock::now()), [this](const std::string& name) {
            return std::any_of(entries.begin(), entries.end(),
                               [&name](const Entry& entry) { return entry.key == name; });
        });
    SetNodeName(root, key);
    ProjectileSetup options;
    options.CollEx = collEx;
    options.Proj = Projectile;
    options.ProjScale = ProjectileScale;
    options.Flash = Flash;
    options.FlashScale = FlashScale;
    options.Impact = Impact;
    options.ImpactScale = ImpactScale;
    options.Speed = MoveSpeed;
    options.TTLTotal = TTL;
    projectile->Setup(std::move(options));
    entries.push_back(Entry{std::move(key), projectile, projectile->Liveness(), false});
    return projectile;
}

} // namespace pkg::scenes::projectile
