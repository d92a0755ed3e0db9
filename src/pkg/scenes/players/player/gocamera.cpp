// GoPlayerCamera's registration, its follow and keys each physics frame, mouse look and shoulder.
#include "classdb/Input/Input.h"
#include "classdb/InputEventMouseMotion/InputEventMouseMotion.h"
#include "pkg/scenes/players/player/camera.h"
#include "pkg/scenes/towers/tower/tower.h"
#include "variant/Vector3/Vector3.h"

#include <algorithm>
#include <bit>

namespace pkg::scenes::players::player {

namespace {

using MouseMode = gd::enums::Input::MouseMode;

// The chain runs arm, camera, ray, marker, so anything that turns the pivot or the arm also turns
// the ray the aim queries read. The strings are node names in the scene and have to match it at
// every level.
gd::gdclass::Children<CameraPivot> PivotChildren() {
    using gd::gdclass::Children;
    return Children<CameraPivot>().Child(
        "SpringArm3D", &CameraPivot::SpringArm3D,
        Children<CameraArm>().Child(
            "Camera3D", &CameraArm::Camera3D,
            Children<CameraLens>().Child(
                "RayCast3D", &CameraLens::RayCast3D,
                Children<CameraRay>().Child("AimMarker", &CameraRay::AimMarker))));
}

} // namespace

gd::gdclass::ClassDescription GoPlayerCamera::describe() {
    gd::gdclass::Describe<GoPlayerCamera> describe("GoPlayerCamera", "Node3D");
    describe.Signal("SignalRotate", &GoPlayerCamera::SignalRotate)
        .Signal("SignalRotateReset", &GoPlayerCamera::SignalRotateReset)
        .Child("Pivot", &GoPlayerCamera::Pivot, PivotChildren())
        .Property("LerpSpeed", &GoPlayerCamera::LerpSpeed)
        .Keep(&GoPlayerCamera::target);
    nodes::VirtualMethod(describe, "Input", &GoPlayerCamera::Input);
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoPlayerCamera::PhysicsProcess);
    nodes::VirtualMethod(describe, "ShortcutInput", &GoPlayerCamera::ShortcutInput);
    return describe.Method("AddCollisionException", &GoPlayerCamera::AddCollisionException)
        .Method("GetAimGlobalPosition", &GoPlayerCamera::GetAimGlobalPosition)
        .Method("GetRayCollider", &GoPlayerCamera::GetRayCollider)
        .Method("GetRayColliderNormal", &GoPlayerCamera::GetRayColliderNormal)
        .Method("GetRayCollisionPoint", &GoPlayerCamera::GetRayCollisionPoint)
        .Method("GetRayIsColliding", &GoPlayerCamera::GetRayIsColliding)
        .Method("InitRotation", &GoPlayerCamera::InitRotation)
        .Method("SetShoulder", &GoPlayerCamera::SetShoulder)
        .Method("SetTarget", &GoPlayerCamera::SetTarget)
        .Done();
}

// Built on the first call and then reused, so the action names and the input handle aren't made
// again each frame.
GoPlayerCamera::Names& GoPlayerCamera::Actions() {
    if (!names) {
        names.emplace();
    }
    return *names;
}

// With no target nothing below runs, the mouse release key included. The keys are read before the
// follow step, and the tower check comes last.
void GoPlayerCamera::PhysicsProcess(double delta) {
    if (target.is_null()) {
        return;
    }
    Names& actions = Actions();
    const gd::Input& input = actions.input;
    if (input.is_action_just_pressed(*actions.release, true)) {
        // Any mode other than captured goes to captured, so one key both frees the mouse and takes
        // it back.
        input.set_mouse_mode(input.get_mouse_mode() == MouseMode::MOUSE_MODE_CAPTURED
                                 ? MouseMode::MOUSE_MODE_VISIBLE
                                 : MouseMode::MOUSE_MODE_CAPTURED);
    }
    if (input.is_action_just_pressed(*actions.rotate, true)) {
        // While the flag is set, Turn moves the pivot alone and the body keeps its heading.
        // Leaving that mode zeroes the pivot here and, through SignalRotateReset, the body too, so
        // the two start from the same yaw when Turn sends rotations again.
        if (cameraRotDisabled) {
            if (!Pivot.is_null()) {
                Pivot.set_rotation_degrees(gd::Vector3{0, 0, 0});
            }
            SignalRotateReset.Emit();
        }
        cameraRotDisabled = !cameraRotDisabled;
    }
    const gd::Node3D self = Super();
    const gd::Vector3 own = self.get_global_position();
    const gd::Vector3 goal = target.get_global_position();
    // The share of the remaining gap closed in this frame. With a LerpSpeed of 6 and a delta of
    // 1/60 the weight is 0.1, so a gap of 2 units shrinks to 1.8 and then to 1.62: fast when far
    // away, gentle when close.
    const float weight = static_cast<float>(delta) * LerpSpeed;
    // Once the rig has caught up with a body at rest the step moves it nowhere: nothing to send.
    if (const gd::Vector3 next = own + (goal - own) * weight; next != own) {
        self.set_global_position(next);
    }
    ShowAimedTower();
}

// Runs every followed frame, so the info of a tower is asked to show for as long as the ray rests
// on it. A collider that is no GoTower, or a tower without Info, is passed over.
void GoPlayerCamera::ShowAimedTower() {
    const CameraRay& ray = Pivot.SpringArm3D.Camera3D.RayCast3D;
    if (ray.is_null() || !ray.is_colliding()) {
        return;
    }
    auto [tower, matched] = gd::Object::As<towers::tower::GoTower*>(ray.get_collider());
    if (matched && tower->Info != nullptr) {
        tower->Info->SetShow();
    }
}

// Mouse movement turns the view only while the mouse is captured; with a free cursor it is left
// for the interface.
void GoPlayerCamera::Input(gd::InputEvent event) {
    if (event.is_null() ||
        gd::Input::singleton().get_mouse_mode() != MouseMode::MOUSE_MODE_CAPTURED) {
        return;
    }
    // The cast gives null for keys, buttons and other events, which end here.
    const auto motion = gd::Object::Cast<gd::InputEventMouseMotion>(event);
    if (motion.is_null()) {
        return;
    }
    Turn(motion.get_relative() * kMouseSensitivity);
}

// Takes degrees already scaled by the sensitivity. A move of (10, 4) from rest gives a pitch of -4
// and a yaw of -10, as long as 4 is within the pitch limit.
void GoPlayerCamera::Turn(gd::Vector2 move) {
    if (Pivot.is_null()) {
        return;
    }
    const gd::Vector3 rotation = Pivot.get_rotation_degrees();
    const float pitch = std::clamp(rotation.X - move.Y, -kPitchLimit, kPitchLimit);
    Pivot.set_rotation_degrees(gd::Vector3{pitch, rotation.Y - move.X, rotation.Z});
    // Pitch goes out as the clamped total and yaw as this event's change, because the receiver
    // stores the first and adds the second to the body's own yaw.
    if (!cameraRotDisabled) {
        SignalRotate.Emit(pitch, -move.X);
    }
}

void GoPlayerCamera::ShortcutInput(gd::InputEvent event) {
    // The first false refuses key repeats, so holding the key flips the shoulder once.
    if (event.is_null() || !event.is_action_pressed(*Actions().shoulder, false, false)) {
        return;
    }
    shoulderLeft = !shoulderLeft;
    SetShoulder(shoulderLeft);
}

void GoPlayerCamera::SetShoulder(bool right) {
    const CameraArm& arm = Pivot.SpringArm3D;
    if (arm.is_null() || arm.Camera3D.is_null()) {
        return;
    }
    // The arm swings by side and the camera turns back by the same angle. The two cancel, so the
    // lens moves sideways while its heading stays that of the pivot.
    const float side = right ? kShoulderAngle : -kShoulderAngle;
    arm.set_rotation_degrees(gd::Vector3{0, side, 0});
    arm.Camera3D.set_rotation_degrees(gd::Vector3{0, -side, 0});
}

// The rig stands still until this is called, since PhysicsProcess returns on a null target.
void GoPlayerCamera::SetTarget(gd::Node3D node) {
    target = std::move(node);
}

void GoPlayerCamera::AddCollisionException(gd::RID::Any rid) {
    if (!Pivot.SpringArm3D.is_null()) {
        // The arm's collision test skips this body, so the camera isn't pulled in by the player it
        // follows. The bit_cast only reinterprets the handle and needs both RID types to be of
        // equal size.
        Pivot.SpringArm3D.add_excluded_object(std::bit_cast<gd::api::RID>(rid));
    }
}

void GoPlayerCamera::InitRotation(const gd::Transform3D& transform) {
    if (!Pivot.is_null()) {
        // Only the basis is taken. The origin is left out because the rig's position comes from
        // following the target.
        Pivot.set_basis(transform.Basis);
    }
}

// A missing marker gives the zero vector, which can't be told from a marker at the world's origin.
gd::Vector3 GoPlayerCamera::GetAimGlobalPosition() {
    const gd::Marker3D& marker = Pivot.SpringArm3D.Camera3D.RayCast3D.AimMarker;
    return marker.is_null() ? gd::Vector3{} : marker.get_global_position();
}

// Ask this before the collider, point or normal: those check only that the ray exists, not that it
// hits something.
bool GoPlayerCamera::GetRayIsColliding() {
    const CameraRay& ray = Pivot.SpringArm3D.Camera3D.RayCast3D;
    return !ray.is_null() && ray.is_colliding();
}

gd::Object GoPlayerCamera::GetRayCollider() {
    const CameraRay& ray = Pivot.SpringArm3D.Camera3D.RayCast3D;
    return ray.is_null() ? gd::Object{} : ray.get_collider();
}

gd::Vector3 GoPlayerCamera::GetRayCollisionPoint() {
    const CameraRay& ray = Pivot.SpringArm3D.Camera3D.RayCast3D;
    return ray.is_null() ? gd::Vector3{} : ray.get_collision_point();
}

gd::Vector3 GoPlayerCamera::GetRayColliderNormal() {
    const CameraRay& ray = Pivot.SpringArm3D.Camera3D.RayCast3D;
    return ray.is_null() ? gd::Vector3{} : ray.get_collision_normal();
}

} // namespace pkg::scenes::players::player
