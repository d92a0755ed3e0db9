// GoPlayerPawn's registration, its physics step and the server's health, death and respawn.
#include "classdb/Input/Input.h"
#include "pkg/rpc/rpc.h"
#include "pkg/scenes/players/placement.h"
#include "pkg/scenes/players/player/pawn.h"
#include "pkg/scenes/projectile/engine.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace pkg::scenes::players::player {

namespace {

using MouseMode = gd::enums::Input::MouseMode;


gd::Basis BasisOf(const gd::Node3D& node) {
    return node.get_basis();
}

// Clamps instead of wrapping: -5 becomes 0 rather than a huge count, and 5000000000 becomes
// 4294967295.
std::uint32_t Unsigned(std::int64_t value) noexcept {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

gd::gdclass::Children<PawnSounds> SoundChildren() {
    return gd::gdclass::Children<PawnSounds>()
        .Child("Step", &PawnSounds::Step)
        .Child("Jump", &PawnSounds::Jump)
        .Child("Land", &PawnSounds::Land);
}

} // namespace

gd::gdclass::ClassDescription GoPlayerPawn::describe() {
    gd::gdclass::Describe<GoPlayerPawn> describe("GoPlayerPawn", "CharacterBody3D");
    describe.Child("Model", &GoPlayerPawn::Model)
        .Child("TowerPlace", &GoPlayerPawn::TowerPlace)
        .Child("SoundEffects", &GoPlayerPawn::SoundEffects, SoundChildren())
        .Signal("SignalHealth", &GoPlayerPawn::SignalHealth)
        .Signal("SignalCameraActual", &GoPlayerPawn::SignalCameraActual)
        .Signal("SignalCameraTrans", &GoPlayerPawn::SignalCameraTrans)
        .Signal("SignalPlace", &GoPlayerPawn::SignalPlace)
        .Property("Motion", &GoPlayerPawn::Motion)
        .Property("LerpSpeed", &GoPlayerPawn::LerpSpeed);
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoPlayerPawn::PhysicsProcess);
    nodes::VirtualMethod(describe, "Ready", &GoPlayerPawn::Ready);
    return describe.Method("Die", &GoPlayerPawn::Die)
        .Method("Health", &GoPlayerPawn::Health)
        .Method("InitRotation", &GoPlayerPawn::InitRotation)
        .Method("IsDead", &GoPlayerPawn::IsDead)
        .Method("ResetRotation", &GoPlayerPawn::ResetRotation)
        .Method("Respawn", &GoPlayerPawn::Respawn)
        .Method("Rotate", &GoPlayerPawn::Rotate)
        .Done();
}

// The tree parameters, action names and input handle are made on the first call and kept for the
// node's life, so both Blend and PhysicsProcess use one set.
GoPlayerPawn::Names& GoPlayerPawn::Actions() {
    if (!names) {
        names.emplace();
    }
    return *names;
}

void GoPlayerPawn::Ready() {
    const gd::Node self = Super();
    nodes::RPCConfig(self, "health", rpc::Config);
    nodes::RPCConfig(self, "die", rpc::ConfigClient);
    nodes::RPCConfig(self, "respawn", rpc::ConfigClient);
    // A zero here would make the blend weight in PhysicsProcess zero, and the horizontal velocity
    // would never move towards its target.
    if (LerpSpeed == 0) {
        log.Error("player pawn LerpSpeed is 0, set to 14");
        LerpSpeed = kDefaultLerpSpeed;
    }
    if (Model != nullptr && Model->ProjectilePool != nullptr) {
        Model->ProjectilePool->SetCollEx(Super());
    }
    // The ghost's request is emitted again as this pawn's own SignalPlace, which the player in
    // turn passes on. A missing ghost and a failed attach are logged alike, and neither stops the
    // node.
    if (TowerPlace == nullptr ||
        TowerPlace->SignalPlace.Attach(SignalPlace.EmitFunction()) != gd::ErrorCode::Code::Ok) {
        log.Error("Signal.Attach");
    }
}

void GoPlayerPawn::Health(std::int64_t health, std::int64_t healthTotal) {
    SignalHealth.Emit(Unsigned(health), Unsigned(healthTotal));
}

void GoPlayerPawn::ShowModel(bool visible) {
    if (Model == nullptr) {
        return;
    }
    const gd::Node3D model = Model->Super();
    if (visible) {
        model.show();
    } else {
        model.hide();
    }
}

// The dead flag stops the player's keys and input states, which ask IsDead each frame. The camera
// is told to step down and the mouse is freed for the interface.
void GoPlayerPawn::Die() {
    gd::Input::singleton().set_mouse_mode(MouseMode::MOUSE_MODE_VISIBLE);
    dead = true;
    SignalCameraActual.Emit(false);
    ShowModel(false);
}

// Undoes Die step by step: flag, model, mouse, then camera. SignalCameraActual comes last, after
// the body and the pivot have been placed, and is sent even when the transform is refused, so the
// player gets the view back.
void GoPlayerPawn::Respawn(const gd::Transform3D& transform) {
    dead = false;
    ShowModel(true);
    gd::Input::singleton().set_mouse_mode(MouseMode::MOUSE_MODE_CAPTURED);
    // A singular or non-finite basis would poison every later frame's blend; the body stays
    // where it is and the rest of the respawn goes on.
    if (const std::optional<gd::Transform3D> placement = Placement(transform)) {
        Super().set_global_position(placement->Origin);
        InitRotation(*placement);
        // The checked placement is sent, not the raw transform, so the camera pivot takes the same
        // basis as the body.
        SignalCameraTrans.Emit(*placement);
    } else {
        log.Error("respawn transform not usable");
    }
    SignalCameraActual.Emit(true);
}

void GoPlayerPawn::InitRotation(const gd::Transform3D& transform) {
    const std::optional<gd::Transform3D> placement = Placement(transform);
    if (!placement) {
        log.Error("rotation transform not usable");
        return;
    }
    Super().set_basis(placement->Basis);
}

// The body takes the yaw change only and never tilts; the pitch is handed to the model, where it
// replaces the previous value.
void GoPlayerPawn::Rotate(float rotX, float rotY) {
    const gd::CharacterBody3D self = Super();
    gd::Vector3 degrees = self.get_rotation_degrees();
    degrees.Y += rotY;
    self.set_rotation_degrees(degrees);
    if (Model != nullptr) {
        Model->CameraRotX = rotX;
    }
}

void GoPlayerPawn::ResetRotation() {
    Super().set_rotation_degrees(gd::Vector3{0, 0, 0});
}

void GoPlayerPawn::Play(const gd::AudioStreamPlayer& sound) {
    if (!sound.is_null()) {
        sound.play(0);
    }
}

// Turns the velocity into the body's own axes and keeps only its direction. A body turned 90
// degrees and running the way it faces gets the same blend as an unturned one doing so.
void GoPlayerPawn::Blend(playerModel::GoPlayerModelAnimTree& tree, const gd::Basis& basis,
                         gd::Vector3 velocity) {
    // A body whose basis has collapsed has no local axes to blend along.
    if (Determinant(basis) == 0) {
        return;
    }
    const gd::Vector3 local = gd::Basis::Xform(gd::Basis::Inverse(basis), velocity);
    // The vertical part is dropped before normalising, so a jump doesn't weaken the run direction.
    // A body at rest has no direction to normalise, hence the FiniteOrZero around it.
    const gd::Vector2 blend = FiniteOrZero(gd::Vector2::Normalized({local.X, local.Z}));
    tree.BlendPos = blend;
    const gd::AnimationTree engineTree = tree.Super();
    Names& parameters = Actions();
    // The record of written values belongs to the tree, not to this pawn, so another tree comes
    // with its own record.
    playerModel::GoPlayerModelAnimTree::Written& written = tree.written;
    parameters.runLoop.Update(engineTree, written.runLoop, blend);
    parameters.jumpStart.Update(engineTree, written.jumpStart, blend);
    parameters.jumpLoop.Update(engineTree, written.jumpLoop, blend);
    parameters.jumpEnd.Update(engineTree, written.jumpEnd, blend);
}

// The order matters: the floor state and velocity left by the last slide feed the blend, then
// input sets the jump and steering, Animate sees this frame's jump flag, and the slide comes last.
void GoPlayerPawn::PhysicsProcess(double delta) {
    playerModel::GoPlayerModelAnimTree* tree = Model != nullptr ? Model->AnimTree() : nullptr;
    if (tree == nullptr) {
        return; // no character yet: the body stands still
    }
    const gd::CharacterBody3D self = Super();
    const float step = static_cast<float>(delta);
    const bool onFloor = self.is_on_floor();
    tree->InAir = !onFloor;
    const gd::Vector3 velocity = self.get_velocity();
    // Nothing in this step turns the body, so one read serves the blend and the steering.
    const gd::Basis basis = BasisOf(self);
    Blend(*tree, basis, velocity);

    Names& actions = Actions();
    const gd::Input& input = actions.input;
    // Left and forward are the negative ends, so forward gives Y = -1, which becomes -Z below, the
    // engine's forward. The deadzone of -1 makes the engine use the actions' own deadzones.
    Motion = input.get_vector(*actions.left, *actions.right, *actions.forward, *actions.back, -1);
    if (const std::shared_ptr<gd::Vector2> mirrored = mirror.lock()) {
        *mirrored = Motion;
    }
    float vy = velocity.Y;
    if (onFloor) {
        // The time in the air is only reset once the landing is heard.
        if (airborneTime > kLandingThreshold) {
            Play(SoundEffects.Land);
            airborneTime = 0;
        }
    } else {
        // Short hops add up: 0.06 s in the air stays silent on landing and is kept, and another
        // 0.06 s brings the sum to 0.12, over the threshold of 0.1, so that landing is heard.
        airborneTime += step;
    }
    // Cleared each frame and set again only on the frame of the jump, so the animation sees a
    // single pulse.
    tree->JumpPressed = false;
    if (onFloor && input.is_action_just_pressed(*actions.jump, false)) {
        Play(SoundEffects.Jump);
        tree->JumpPressed = true;
        vy = kJumpSpeed;
    }
    Model->Animate(delta, Motion, LerpSpeed);

    // In the air without input the last steering is kept, so letting go of the keys mid-jump
    // doesn't brake the body. On the floor an empty input counts and brings it to a stop.
    gd::Vector2 steering = lastMotion;
    if (onFloor || Motion != gd::Vector2::Zero) {
        lastMotion = Motion;
        steering = Motion;
    }
    const gd::Vector3 direction =
        gd::Vector3::Normalized(gd::Basis::Xform(basis, gd::Vector3{steering.X, 0, steering.Y}));
    const float speed = step * kSpeedFactor;
    // A flat pair: its Y holds the speed along Z. At a delta of 1/60 the target speed is 400 / 60,
    // about 6.67, and with a LerpSpeed of 14 the weight is about 0.23, so the first frame from
    // rest reaches about 1.56.
    const gd::Vector2 target{direction.X * speed, direction.Z * speed};
    // Gravity is also taken off on the floor and in the frame of the jump: at 1/60 s a jump leaves
    // at 7 - 0.163, about 6.84.
    vy -= kGravity * step;
    const float weight = step * LerpSpeed;
    const float x = velocity.X + (target.X - velocity.X) * weight;
    const float z = velocity.Z + (target.Y - velocity.Z) * weight;
    self.set_velocity(gd::Vector3{x, vy, z});
    // Moves by the velocity just set, so it has to follow set_velocity. It also renews the floor
    // state that the next frame reads.
    self.move_and_slide();
}

} // namespace pkg::scenes::players::player
