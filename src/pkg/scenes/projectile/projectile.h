// The projectile pool and its projectiles: purely visual shots that fly straight, flash when
// fired, mark where they hit and are hidden and reused once their flight ends.
#pragma once

#include "classdb/AudioStreamPlayer/AudioStreamPlayer.h"
#include "classdb/CharacterBody3D/CharacterBody3D.h"
#include "classdb/CollisionObject3D/CollisionObject3D.h"
#include "classdb/KinematicCollision3D/KinematicCollision3D.h"
#include "classdb/PackedScene/PackedScene.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/scenes/projectile/flight.h"
#include "variant/Vector3/Vector3.h"
#include "variant/record.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pkg::scenes::projectile {

// Where every pool's projectiles come from; its root is a GoProjectile.
inline constexpr std::string_view kProjectileScenePath = "res://scenes/projectiles/projectile.tscn";

// What a pool hands a projectile it has just made.
struct ProjectileSetup {
    gd::CollisionObject3D CollEx;
    gd::PackedScene Proj;
    float ProjScale = 0;
    gd::PackedScene Flash;
    float FlashScale = 0;
    gd::PackedScene Impact;
    float ImpactScale = 0;
    float Speed = 0;
    float TTLTotal = 0;

    static gd::Fields<ProjectileSetup> describe();
};

class GoProjectile : public nodes::GoNode3D<GoProjectile>, public nodes::Watched {
public:
    static constexpr std::string_view class_name = "GoProjectile";

    static gd::gdclass::ClassDescription describe();

    // Once, by the pool that made it, after it entered the pool's tree. A speed or time limit of
    // 0 takes the pool's defaults, so a pool that never became ready still fires sensibly.
    void Setup(ProjectileSetup options);
    // Starts a flight from `start` toward `target`; a projectile already in flight, a zero start
    // or target, or a target on the start does not fly.
    void Shoot(gd::Vector3 start, gd::Vector3 target);
    // One step of flight; true when the projectile is not in flight after it.
    bool Move(double delta);

    bool Moving() const noexcept { return moving; }
    gd::CharacterBody3D Projectile; // the flying body, hidden while not in flight

private:
    void EndFlight();
    void NewImpact(const gd::KinematicCollision3D& collision);
    // The effect node of `scene` as a GoVFX; null, with `failure` logged, when the root is none.
    gd::Node3D MakeEffect(const gd::PackedScene& scene, std::string_view failure);

    logger::Logger log = logger::NewNodeLog("GoProjectile");
    float ttl = 0;
    float ttlTotal = kDefaultTTL;
    bool moving = false;
    float speed = kDefaultMoveSpeed;
    gd::PackedScene impact;
    gd::Vector3 impactScale{1, 1, 1};
    // Kept as engine references, not game values: an effect scene may free its own nodes.
    gd::Node3D flashNode;
    gd::Node3D impactNode;
};

// The pool's sound player, under "SoundEffects".
struct PoolSounds : gd::Node {
    gd::AudioStreamPlayer Shoot;
};

class GoProjectilePool : public nodes::GoNode3D<GoProjectilePool> {
public:
    static constexpr std::string_view class_name = "GoProjectilePool";

    static gd::gdclass::ClassDescription describe();

    // Replaces a speed or time limit of 0, negative or not finite by its default.
    void Ready();
    // Steps every projectile; each step's result is whether it may be reused. A step that finds
    // nothing in flight takes the pool out of the physics frame until the next shot.
    void PhysicsProcess(double delta);
    // The shooter's own body, which projectiles made afterwards pass through.
    void SetCollEx(gd::CollisionObject3D body);
    // Fires one projectile from `start` toward `target`, both in world coordinates.
    void Shoot(gd::Vector3 start, gd::Vector3 target);

    // The projectiles this pool made, in the order it made them.
    std::size_t Size() const noexcept { return entries.size(); }
    GoProjectile* At(std::size_t index) const noexcept;
    // The key the pool tracks the projectile under (never its node name, which the engine may
    // rewrite).
    const std::string& KeyAt(std::size_t index) const noexcept { return entries[index].key; }
    bool IdleAt(std::size_t index) const noexcept { return entries[index].idle; }
    // Out of the physics frame because nothing flies.
    bool Asleep() const noexcept { return asleep; }

    gd::Node3D Pool;
    PoolSounds SoundEffects;
    gd::PackedScene Projectile;
    float ProjectileScale = 0;
    gd::PackedScene Impact;
    float ImpactScale = 0;
    gd::PackedScene Flash;
    float FlashScale = 0;
    float MoveSpeed = 0;
    float TTL = 0;
    bool DisableSound = false;

private:
    struct Entry {
        std::string key;
        GoProjectile* projectile = nullptr;
        std::weak_ptr<const bool> alive;
        bool idle = false;
    };

    // A new projectile under Pool, set up and tracked as busy; null when the scene makes none.
    GoProjectile* Make();
    // Back in the physics frame for a shot just fired.
    void Wake();

    logger::Logger log = logger::NewNodeLog("GoProjectilePool");
    gd::CollisionObject3D collEx;
    // Empty until the first shot asks for it; the zero scene once loading gave nothing.
    std::optional<gd::PackedScene> projectileScene;
    std::vector<Entry> entries;
    bool asleep = false;
};

} // namespace pkg::scenes::projectile
