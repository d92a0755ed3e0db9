// GoTowerPart, the root of every part scene, and GoTowerBuilder, which stacks a tower from its
// three part scenes and animates it.
#pragma once

#include "classdb/CollisionShape3D/CollisionShape3D.h"
#include "classdb/MeshInstance3D/MeshInstance3D.h"
#include "classdb/StaticBody3D/StaticBody3D.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/tower/tower.h"
#include "variant/Vector3/Vector3.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace pkg::scenes::towers::builder {

// The size a part counts as when it has no box (or, for a head, sphere) to measure.
inline constexpr gd::Vector3 kDefaultPartSize{0.6F, 0.6F, 0.6F};
// The idle spin of a placed tower's holder, in degrees per second about Y.
inline constexpr float kIdleSpinDegrees = 42;

// The part scene "res://assets/models/towers/parts/<model>.tscn", once the model (the slot
// item's, "heads/head1") was checked to stay inside the parts folder.
gd::Result<std::string> PartPath(std::string_view model);

// The root of a part scene. Extends StaticBody3D directly; no operations of its own.
class GoTowerPart : public nodes::Paired<GoTowerPart, gd::StaticBody3D>, public nodes::Watched {
public:
    static constexpr std::string_view class_name = "GoTowerPart";

    static gd::gdclass::ClassDescription describe();

    gd::Node3D Connector; // where the next part is mounted; a head's muzzle
    gd::CollisionShape3D Collision;
};

// Extends Node3D directly: none of the node-base operations.
class GoTowerBuilder : public nodes::Paired<GoTowerBuilder, gd::Node3D> {
public:
    static constexpr std::string_view class_name = "GoTowerBuilder";

    GoTowerBuilder() = default;
    // Parts that never reached the tree are nobody else's to free.
    ~GoTowerBuilder() override;

    static gd::gdclass::ClassDescription describe();

    // Starts building `tower` (a null tower builds nothing): every earlier part and per-tower
    // field is dropped first, so a tower without a head never keeps the last one's.
    void Init(std::shared_ptr<pkg::tower::Tower> tower, bool isPreview, bool showRadius);
    // Assembles over frames, then animates a placed tower.
    void PhysicsProcess(double delta);
    void AnimateIdle(double delta);
    // Turns holder and head towards a global target and pauses the idle spin.
    void AnimateAttack(gd::Vector3 target);
    // Base, holder and head sizes of the parts' collision shapes.
    std::array<gd::Vector3, 3> GetCollisionSize();
    // The engine method's form: the base size.
    gd::Vector3 GetCollisionSizeBase() { return GetCollisionSize()[0]; }
    // The head's muzzle; null without a mounted head.
    gd::Node3D GetShootFrom();
    // Takes every present part off all collision layers.
    void DisableCollisions();
    // Not const: class registration binds plain member pointers.
    bool IsInitDone() { return initDone; }
    bool IsProcess() { return process; }
    // Removes and frees every mounted part, and frees the ones never mounted.
    void Clear();

    gd::Node3D Model;
    gd::MeshInstance3D TowerRadius;

private:
    enum Slot : std::size_t { Base = 0, Holder = 1, Head = 2 };
    // A loaded part scene's root: its engine node, and its game value while the node lives, so
    // a frame learns whether the part is still there without asking the engine.
    struct LoadedPart {
        gd::StaticBody3D node;
        GoTowerPart* part = nullptr;
        std::weak_ptr<const bool> alive;
    };

    // A part scene's root, or nothing when the model is refused, the file gives no scene or its
    // root is no GoTowerPart (which quits the game).
    LoadedPart getPart(std::string_view model);
    // The part's game value while it exists; null for an empty slot or a part that is gone.
    GoTowerPart* Part(Slot slot) const;
    // One frame of assembly; true once every present part is mounted and ready.
    bool Assemble();
    // Frees the parts that are not in the tree and forgets all three.
    void ForgetParts();

    logger::Logger log = logger::NewNodeLog("GoTowerBuilder");
    bool process = false;
    bool loaded = false;
    bool initDone = false;
    float radius = 0;
    bool isPreview = false;
    bool showRadius = false;
    float idleTimeout = 0;
    float idleTimeoutShoot = 0;
    // The head stands level since the idle step last wrote it: an idle frame leaves it alone.
    bool headLevel = false;
    std::array<LoadedPart, 3> parts; // by Slot
};

} // namespace pkg::scenes::towers::builder
