// GoTowerPlace, the build-mode ghost that settles on the aimed surface and reports a placement.
#pragma once

#include "classdb/Area3D/Area3D.h"
#include "classdb/CharacterBody3D/CharacterBody3D.h"
#include "classdb/CollisionShape3D/CollisionShape3D.h"
#include "classdb/Input/Input.h"
#include "classdb/MeshInstance3D/MeshInstance3D.h"
#include "classdb/RayCast3D/RayCast3D.h"
#include "pkg/ids/ids.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/scenes/towers/builder/builder.h"
#include "pkg/tower/tower.h"
#include "variant/RID/RID.h"
#include "variant/Signal/Signal.h"
#include "variant/Transform3D/Transform3D.h"
#include "variant/Vector3/Vector3.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>

namespace pkg::scenes::towers::place {

// How far the ghost may stand from the pawn and how far the aim must move to sweep it again.
inline constexpr float kMaxPlaceDistance = 10;
inline constexpr float kAimMoveThreshold = 0.1F;
inline constexpr float kRotateStep = 0.4F;

// The coloured box, with a ray at each bottom corner.
struct PreviewMesh : gd::MeshInstance3D {
    gd::RayCast3D RayCast3D1;
    gd::RayCast3D RayCast3D2;
    gd::RayCast3D RayCast3D3;
    gd::RayCast3D RayCast3D4;

    std::array<const gd::RayCast3D*, 4> Rays() const noexcept {
        return {&RayCast3D1, &RayCast3D2, &RayCast3D3, &RayCast3D4};
    }
};
// The footprint that must hold no body but the ghost's own.
struct PreviewDetection : gd::Area3D {
    gd::CollisionShape3D Collision;
};
// The ghost body swept to the aim point.
struct PreviewBody : gd::CharacterBody3D {
    gd::CollisionShape3D Collision;
    builder::GoTowerBuilder* TowerPreview = nullptr;
    gd::MeshInstance3D Forward;
    PreviewMesh Mesh;
    PreviewDetection DetectionInside;
};

// Extends Node3D directly: none of the node-base operations.
class GoTowerPlace : public nodes::Paired<GoTowerPlace, gd::Node3D> {
public:
    static constexpr std::string_view class_name = "GoTowerPlace";

    static gd::gdclass::ClassDescription describe();

    void Ready();
    // Starts placing `tower`; a null tower is refused and the ghost stays disabled.
    void Enable(std::shared_ptr<pkg::tower::Tower> tower);
    void Disable();
    // The pawn's yaw, the aim point and the surface normal there; false while disabled.
    bool SetPositions(float yaw, gd::Vector3 aim, gd::Vector3 normal);
    // Emits the place signal once when the ghost stands on a valid spot.
    void TryPlace();
    void PhysicsProcess(double delta);

    bool Enabled() const noexcept { return enabled; }
    bool Settled() const noexcept { return done; }
    bool Sized() const noexcept { return sized; }
    bool LastColor() const noexcept { return lastColor; }
    float Rotation() const noexcept { return rotation; }
    float CollHeight() const noexcept { return collHeight; }

    PreviewBody Preview;
    gd::Signal::Trio<ids::TowerID, gd::Transform3D, float> SignalPlace;

private:
    bool checkValid();
    void setColor();
    // True once both boxes, the mesh and the rays fit the built model.
    bool setCollisionSize();
    // The ghost's orientation on a surface of normal `up`.
    gd::Basis orientation(gd::Vector3 up) const;

    // The input singleton, found on the first pass and kept: a settled ghost's pass is only the
    // two questions (the action names are constant texts, interned once).
    struct ActionNames {
        gd::Input input = gd::Input::singleton();
    };
    ActionNames& Actions();

    logger::Logger log = logger::NewNodeLog("GoTowerPlace");
    std::optional<ActionNames> actions;
    bool enabled = false;
    bool prevInitDone = false;
    bool sized = false;
    bool done = false;
    std::shared_ptr<pkg::tower::Tower> tower;
    bool lastColor = false;
    gd::Vector3 shootPos{};
    gd::Vector3 lastPos{};
    float collHeight = 0;
    gd::Vector3 collNormal{};
    gd::RID::Any ridOwn{};
    float startRotation = 0;
    float rotation = 0;
    bool isWalled = false;
};

} // namespace pkg::scenes::towers::place
