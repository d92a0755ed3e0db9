// The local player's third-person camera rig: follows the pawn, turns with the mouse, swings over
// either shoulder and carries the aim ray the shoot and build states read.
#pragma once

#include "classdb/Camera3D/Camera3D.h"
#include "classdb/Input/Input.h"
#include "classdb/InputEvent/InputEvent.h"
#include "classdb/Marker3D/Marker3D.h"
#include "classdb/RayCast3D/RayCast3D.h"
#include "classdb/SpringArm3D/SpringArm3D.h"
#include "pkg/nodes/base.h"
#include "variant/RID/RID.h"
#include "variant/Signal/Signal.h"
#include "variant/String/kept_name.h"
#include "variant/Transform3D/Transform3D.h"
#include "variant/Vector2/Vector2.h"
#include "variant/Vector3/Vector3.h"

#include <optional>
#include <string_view>

namespace pkg::scenes::players::player {

// The chain under the rig, each the only declared child of the one before.
struct CameraRay : gd::RayCast3D {
    gd::Marker3D AimMarker; // the aim point when the ray hits nothing
};
struct CameraLens : gd::Camera3D {
    CameraRay RayCast3D;
};
struct CameraArm : gd::SpringArm3D {
    CameraLens Camera3D;
};
struct CameraPivot : gd::Node3D {
    CameraArm SpringArm3D;
};

// Degrees of view turn per unit of mouse motion, the pitch limit either way, and the shoulder
// swing.
inline constexpr float kMouseSensitivity = 0.1F;
inline constexpr float kPitchLimit = 64;
inline constexpr float kShoulderAngle = 26;

class GoPlayerCamera : public nodes::Paired<GoPlayerCamera, gd::Node3D> {
public:
    static constexpr std::string_view class_name = "GoPlayerCamera";

    static gd::gdclass::ClassDescription describe();

    // Nothing until a target is set: then the release and free-orbit keys, the follow, and the
    // info panel of a tower under the aim ray.
    void PhysicsProcess(double delta);
    // Mouse motion turns the view while the mouse is captured.
    void Input(gd::InputEvent event);
    // "switch_shoulder" swings the arm to the other side.
    void ShortcutInput(gd::InputEvent event);

    void SetTarget(gd::Node3D target);
    void AddCollisionException(gd::RID::Any rid);
    void InitRotation(const gd::Transform3D& transform);
    void SetShoulder(bool right);
    gd::Vector3 GetAimGlobalPosition();
    bool GetRayIsColliding();
    gd::Object GetRayCollider();
    gd::Vector3 GetRayCollisionPoint();
    gd::Vector3 GetRayColliderNormal();

    // One mouse-look step, in degrees: pitch clamped, yaw free; outside free orbit the pawn is
    // told the new pitch and the yaw change.
    void Turn(gd::Vector2 move);

    bool FreeOrbit() const noexcept { return cameraRotDisabled; }
    bool ShoulderLeft() const noexcept { return shoulderLeft; }

    gd::Signal::Pair<float, float> SignalRotate; // new pitch, yaw change (degrees)
    gd::Signal::Void SignalRotateReset;
    CameraPivot Pivot;
    float LerpSpeed = 0; // follow weight per second, from the scene

private:
    struct Names {
        gd::KeptName release{"camera_release"};
        gd::KeptName rotate{"camera_rot"};
        gd::KeptName shoulder{"switch_shoulder"};
        // Looked up by name once: the engine's input lives as long as the node does.
        gd::Input input = gd::Input::singleton();
    };
    Names& Actions();
    // The tower under the aim ray keeps its info panel shown.
    void ShowAimedTower();

    gd::Node3D target;
    bool cameraRotDisabled = false;
    bool shoulderLeft = false;
    std::optional<Names> names;
};

} // namespace pkg::scenes::players::player
