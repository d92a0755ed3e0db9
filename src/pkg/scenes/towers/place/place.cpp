// GoTowerPlace's registration, its sweep and orientation, validity colouring and sizing.
#include "pkg/scenes/towers/place/place.h"

#include "classdb/BoxMesh/BoxMesh.h"
#include "classdb/BoxShape3D/BoxShape3D.h"
#include "classdb/Input/Input.h"
#include "classdb/KinematicCollision3D/KinematicCollision3D.h"
#include "classdb/StandardMaterial3D/StandardMaterial3D.h"
#include "pkg/nodes/callable.h"
#include "pkg/nodes/nodes.h"
#include "pkg/scenes/towers/engine.h"

#include <array>
#include <bit>
#include <cmath>

namespace pkg::scenes::towers::place {

namespace {

// Settles a preview body on the aimed surface, tints it by whether it may stand there, and reports
// a placement through SignalPlace. Enable hands the tower to the preview and clears the progress
// flags. The physics step then waits for the model to be built, fits the boxes and rays to it
// once, and sweeps the body along the line from this node to the aim. SetPositions supplies that
// aim and clears `done`; a finished sweep sets it again, so a settled ghost is left alone until
// the aim, yaw or rotation changes. TryPlace repeats the validity check before it emits.
constexpr float kFallLimit = -100;
constexpr float kSweepLength = 10000;
constexpr float kBoxMargin = 0.1F;
constexpr float kRayLift = 0.1F;

// Rejects an axis that is exactly zero or not finite. Length and right angles are not tested,
// because orientation() has already orthonormalised the basis it passes in.
bool Usable(const gd::Basis& basis) noexcept {
    for (const gd::Vector3 axis : {basis.X, basis.Y, basis.Z}) {
        if (axis == gd::Vector3{} || !Finite(axis)) {
            return false;
        }
    }
    return true;
}

bool JustPressed(const gd::Input& input, const gd::String::Name& action) {
    return input.is_action_just_pressed(action, false);
}

// The bodies an area overlaps; any body that is not a CharacterBody3D comes back null.
std::vector<gd::CharacterBody3D> OverlappingBodies(const gd::Area3D& area) {
    std::vector<gd::CharacterBody3D> bodies;
    area.get_overlapping_bodies().Iter()([&bodies](std::int64_t, const auto& body) {
        // A failed cast is kept as a null entry instead of being dropped: checkValid counts a null
        // as a foreign body, so skipping it would let the ghost stand inside one.
        bodies.push_back(gd::Object::Cast<gd::CharacterBody3D>(body.AsReference()));
        return true;
    });
    return bodies;
}

} // namespace

gd::gdclass::ClassDescription GoTowerPlace::describe() {
    gd::gdclass::Describe<GoTowerPlace> describe("GoTowerPlace", "Node3D");
    describe
        .Child("Preview", &GoTowerPlace::Preview,
               gd::gdclass::Children<PreviewBody>()
                   .Child("Collision", &PreviewBody::Collision)
                   .Child("TowerPreview", &PreviewBody::TowerPreview)
                   .Child("Forward", &PreviewBody::Forward)
                   .Child("Mesh", &PreviewBody::Mesh,
                          gd::gdclass::Children<PreviewMesh>()
                              .Child("RayCast3D1", &PreviewMesh::RayCast3D1)
                              .Child("RayCast3D2", &PreviewMesh::RayCast3D2)
                              .Child("RayCast3D3", &PreviewMesh::RayCast3D3)
                              .Child("RayCast3D4", &PreviewMesh::RayCast3D4))
                   .Child("DetectionInside", &PreviewBody::DetectionInside,
                          gd::gdclass::Children<PreviewDetection>().Child(
                              "Collision", &PreviewDetection::Collision)))
        .Signal("SignalPlace", &GoTowerPlace::SignalPlace);
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoTowerPlace::PhysicsProcess);
    nodes::VirtualMethod(describe, "Ready", &GoTowerPlace::Ready);
    return describe.Method("Disable", &GoTowerPlace::Disable)
        .Method("Enable", &GoTowerPlace::Enable)
        .Method("SetPositions", &GoTowerPlace::SetPositions)
        .Method("TryPlace", &GoTowerPlace::TryPlace)
        .Done();
}

GoTowerPlace::ActionNames& GoTowerPlace::Actions() {
    if (!actions) {
        actions.emplace();
    }
    return *actions;
}

void GoTowerPlace::Ready() {
    if (!Preview.is_null()) {
        // checkValid compares against this RID, because the ghost's own body can show up in its
        // own detection area and must not block the spot.
        ridOwn = std::bit_cast<gd::RID::Any>(Preview.get_rid());
    }
}

// Both refusals come before any write, so a failed call leaves the previous tower and flags as
// they were. `rotation` is not reset and carries over from the last placement.
void GoTowerPlace::Enable(std::shared_ptr<pkg::tower::Tower> tower_) {
    if (tower_ == nullptr) {
        log.Error("no tower to place");
        return;
    }
    if (Preview.TowerPreview == nullptr) {
        log.Error("no TowerPreview");
        return;
    }
    tower = std::move(tower_);
    Preview.TowerPreview->Init(tower, true, true);
    // Clearing these makes the next physics steps wait for the new model, size the boxes again and
    // sweep afresh.
    prevInitDone = false;
    sized = false;
    done = false;
    enabled = true;
}

void GoTowerPlace::Disable() {
    enabled = false;
    if (Preview.is_null()) {
        return;
    }
    // Hiding a body does not stop it colliding, so both shapes are disabled as well;
    // setCollisionSize enables them and shows the ghost again.
    Preview.hide();
    Preview.set_position(gd::Vector3{});
    if (!Preview.Collision.is_null()) {
        Preview.Collision.set_disabled(true);
    }
    if (!Preview.DetectionInside.Collision.is_null()) {
        Preview.DetectionInside.Collision.set_disabled(true);
    }
}

bool GoTowerPlace::SetPositions(float yaw, gd::Vector3 aim, gd::Vector3 normal) {
    if (!enabled) {
        return false;
    }
    const float oldYaw = startRotation;
    startRotation = yaw;
    collNormal = normal;
    // The distance is taken from the last accepted aim, so small moves add up: a drift of 0.06 is
    // ignored, and a further 0.06 the same way makes 0.12, which passes the 0.1 threshold and
    // triggers a sweep. A changed normal is stored but does not trigger one by itself.
    if (gd::Vector3::Length(aim - shootPos) > kAimMoveThreshold) {
        shootPos = aim;
        done = false;
    } else if (yaw != oldYaw) {
        done = false;
    }
    return true;
}

void GoTowerPlace::PhysicsProcess(double) {
    if (!enabled || Preview.is_null() || Preview.TowerPreview == nullptr) {
        return;
    }
    if (!prevInitDone) {
        prevInitDone = Preview.TowerPreview->IsInitDone();
        if (!prevInitDone) {
            return;
        }
        // Sizing is tried once per Enable. If it fails, each later step stops at the `sized` check
        // until Enable is called again.
        sized = setCollisionSize();
        isWalled = tower != nullptr && tower->SlotBase != nullptr && tower->SlotBase->Walled;
    }
    if (!sized) {
        return;
    }
    ActionNames& names = Actions();
    // Input is read before the settled check, because a rotate press must wake a ghost that is
    // already done. Each press turns it 0.4 radians, about 23 degrees; pressing both at once
    // cancels out but still sweeps again.
    const bool right = JustPressed(names.input, "tower_place_rotate_right");
    const bool left = JustPressed(names.input, "tower_place_rotate_left");
    if (right) {
        rotation += kRotateStep;
    }
    if (left) {
        rotation -= kRotateStep;
    }
    if (done && !right && !left) {
        return;
    }
    // A zero aim stands for no aim yet, so nothing is swept towards the world origin.
    if (shootPos == gd::Vector3{}) {
        return;
    }
    setColor();
    // Below a global height of -100 the ghost has fallen out of reach, and the sweep must not
    // start from down there.
    if (Preview.get_global_position().Y < kFallLimit) {
        Preview.set_position(gd::Vector3{});
    }
    // A new aim is swept from the local origin again. A turn with the aim unchanged skips this and
    // carries on from where the ghost stands.
    if (shootPos != lastPos) {
        lastPos = shootPos;
        Preview.set_position(gd::Vector3{});
    }
    const gd::Vector3 from = Super().get_global_position();
    // The motion is far longer than needed so that the first collision ends it. A ghost that hits
    // nothing ends some 10000 units out, well past kMaxPlaceDistance, and checkValid refuses it.
    const gd::Vector3 direction = gd::Vector3::Normalized(shootPos - from);
    (void)Preview.move_and_collide(direction * kSweepLength, false, 0.001F, false, 1);
    gd::Vector3 up = collNormal;
    // A walled base takes the aimed surface's normal. Others need move_and_slide and the snap,
    // since move_and_collide does not update the floor state that get_floor_normal and is_on_floor
    // read.
    if (!isWalled) {
        (void)Preview.move_and_slide();
        Preview.apply_floor_snap();
        up = Preview.get_floor_normal();
    }
    Preview.set_global_basis(orientation(up));
    // Turning the ghost turns its children too, so the radius is levelled after the basis is set,
    // not before.
    if (!Preview.TowerPreview->TowerRadius.is_null()) {
        Preview.TowerPreview->TowerRadius.set_global_rotation_degrees(gd::Vector3{});
    }
    done = true;
}

// Builds a basis whose Y is the surface normal and whose heading comes from the pawn's yaw. With
// yaw 0 and up (0,1,0), Z is (0,0,1), Cross(Z, up) is (-1,0,0), and the minus sign gives X =
// (1,0,0), the identity. Without the minus the model would be mirrored.
gd::Basis GoTowerPlace::orientation(gd::Vector3 up) const {
    const gd::Basis turned =
        gd::Basis::Rotated(gd::Basis::Identity, gd::Vector3::Up, gd::Angle::Radians{startRotation});
    gd::Basis basis = turned;
    basis.Y = up;
    // A normal parallel to the yawed Z, such as (0,0,1) at yaw 0, makes this product zero, and the
    // upright fallback at the end applies.
    basis.X = -gd::Vector3::Cross(basis.Z, up);
    basis = gd::Basis::Rotated(basis, up, gd::Angle::Radians{rotation});
    // On a slope the yawed Z is not square to the normal; this straightens it.
    basis = gd::Basis::Orthonormalized(basis);
    // A zero or non-finite normal leaves no usable axis: stand upright instead.
    return Usable(basis) ? basis : turned;
}

bool GoTowerPlace::checkValid() {
    if (!isWalled && !Preview.is_on_floor()) {
        return false;
    }
    const gd::Vector3 from = Super().get_global_position();
    const gd::Vector3 at = Preview.get_global_position();
    // Written as a negated `<=` so that a NaN distance is refused too.
    if (!(gd::Vector3::Length(at - from) <= kMaxPlaceDistance)) {
        return false;
    }
    if (Preview.DetectionInside.is_null()) {
        return false;
    }
    for (const gd::CharacterBody3D& body : OverlappingBodies(Preview.DetectionInside)) {
        if (body.is_null() || std::bit_cast<gd::RID::Any>(body.get_rid()) != ridOwn) {
            return false;
        }
    }
    for (const gd::RayCast3D* ray : Preview.Mesh.Rays()) {
        if (ray->is_null()) {
            return false;
        }
        // The rays are disabled by setCollisionSize, so each must be cast here before is_colliding
        // means anything. One corner over an edge is enough to refuse the spot.
        ray->force_raycast_update();
        if (!ray->is_colliding()) {
            return false;
        }
    }
    return true;
}

void GoTowerPlace::setColor() {
    if (!enabled) {
        return;
    }
    // Stored before the mesh and material checks, so TryPlace gets a verdict even when nothing can
    // be tinted.
    lastColor = checkValid();
    if (Preview.Mesh.is_null()) {
        return;
    }
    auto [box, isBox] = gd::Object::As<gd::BoxMesh>(Preview.Mesh.get_mesh());
    if (!isBox) {
        log.Error("mesh is not BoxMesh.Instance");
        return;
    }
    auto [material, isStandard] = gd::Object::As<gd::StandardMaterial3D>(box.get_material());
    if (!isStandard) {
        log.Error("Material is not StandardMaterial3D.Instance");
        return;
    }
    // Starts from the current colour so that blue and alpha survive; just red and green are
    // swapped.
    gd::Color color = material.get_albedo();
    color.R = lastColor ? 0.0F : 1.0F;
    color.G = lastColor ? 1.0F : 0.0F;
    material.set_albedo(color);
}

bool GoTowerPlace::setCollisionSize() {
    const auto [base, holder, head] = Preview.TowerPreview->GetCollisionSize();
    if (Preview.Collision.is_null() || Preview.DetectionInside.Collision.is_null() ||
        Preview.Mesh.is_null()) {
        log.Error("Collision is not BoxShape3D.Instance");
        return false;
    }
    auto [shape, isBox] = gd::Object::As<gd::BoxShape3D>(Preview.Collision.get_shape());
    if (!isBox) {
        log.Error("Collision is not BoxShape3D.Instance");
        return false;
    }
    auto [detection, isBox2] =
        gd::Object::As<gd::BoxShape3D>(Preview.DetectionInside.Collision.get_shape());
    if (!isBox2) {
        log.Error("Collision2 is not BoxShape3D.Instance");
        return false;
    }
    // With a base of 2 x 0.5 x 2, a holder 1 high and a head 1.4 high, the height is 3.0 and the
    // box 2.1 x 3.0 x 2.1. Width and depth come from the base alone.
    const float height = head.Y + holder.Y + base.Y + kBoxMargin;
    const gd::Vector3 size{base.X + kBoxMargin, height, base.Z + kBoxMargin};
    shape.set_size(size);
    detection.set_size(size);
    collHeight = height;
    const gd::Vector3 current = Preview.Collision.get_position();
    // Half the height as centre puts the box's bottom at the ghost's origin, the point that rests
    // on the surface.
    const gd::Vector3 centre{current.X, height / 2, current.Z};
    Preview.Collision.set_position(centre);
    Preview.DetectionInside.Collision.set_position(centre);
    auto [mesh, isBoxMesh] = gd::Object::As<gd::BoxMesh>(Preview.Mesh.get_mesh());
    if (!isBoxMesh) {
        log.Error("mesh is not BoxMesh.Instance");
        return false;
    }
    mesh.set_size(size);
    Preview.Mesh.set_position(centre);
    if (!Preview.Forward.is_null()) {
        const gd::Vector3 forward = Preview.Forward.get_position();
        Preview.Forward.set_position(gd::Vector3{forward.X, height / 2, forward.Z});
    }
    // Ray positions are relative to the mesh's centre. For a height of 3.0, y is 0.1 - 1.5 = -1.4,
    // which is 0.1 above the bottom, so a ray does not start inside the surface.
    const float y = kRayLift - height / 2;
    const float x = size.X / 2;
    const float z = size.Z / 2;
    const std::array<const gd::RayCast3D*, 4> rays = Preview.Mesh.Rays();
    const gd::Vector3 corners[] = {{x, y, z}, {-x, y, z}, {-x, y, -z}, {x, y, -z}};
    for (std::size_t index = 0; index < rays.size(); ++index) {
        if (!rays[index]->is_null()) {
            rays[index]->set_position(corners[index]);
            // Cast only when the spot is checked: a settled ghost costs the physics step no
            // ray queries.
            rays[index]->set_enabled(false);
        }
    }
    // Done last: each failure above returns before the ghost can collide or be seen.
    Preview.Collision.set_disabled(false);
    Preview.DetectionInside.Collision.set_disabled(false);
    Preview.show();
    return true;
}

void GoTowerPlace::TryPlace() {
    // A ghost whose model never got sized has no height to report and stands nowhere.
    if (!enabled || !sized || Preview.is_null()) {
        return;
    }
    setColor();
    if (!lastColor) {
        return;
    }
    // Taken before the position is reset below; afterwards it would report the local origin.
    const gd::Transform3D transform = Preview.get_global_transform();
    done = false;
    // The ghost is already back at its origin, so the next step need not reset it again. It stays
    // enabled and settles anew for another placement.
    lastPos = shootPos;
    Preview.set_position(gd::Vector3{});
    // Emitted last, so a receiver that calls Disable or Enable does not have its changes
    // overwritten here.
    SignalPlace.Emit(tower != nullptr ? tower->ID : ids::TowerID{}, transform, collHeight);
}

} // namespace pkg::scenes::towers::place
