// The local player's body: movement, jump and gravity each physics frame, the server's health,
// death and respawn, and the forwarding of the placement ghost's requests.
#pragma once

#include "classdb/AudioStreamPlayer/AudioStreamPlayer.h"
#include "classdb/CharacterBody3D/CharacterBody3D.h"
#include "classdb/Input/Input.h"
#include "pkg/ids/ids.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/scenes/players/playerModel/playerModel.h"
#include "pkg/scenes/players/tree.h"
#include "pkg/scenes/towers/place/place.h"
#include "variant/Signal/Signal.h"
#include "variant/String/kept_name.h"
#include "variant/Transform3D/Transform3D.h"
#include "variant/Vector2/Vector2.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace pkg::scenes::players::player {

// The body's sounds; Step is the scene's and never played here.
struct PawnSounds : gd::Node {
    gd::AudioStreamPlayer Step;
    gd::AudioStreamPlayer Jump;
    gd::AudioStreamPlayer Land;
};

inline constexpr float kJumpSpeed = 7;
inline constexpr float kGravity = 9.8F;
// The target horizontal speed is this times the frame's delta.
inline constexpr float kSpeedFactor = 400;
// Time in the air after which a landing is heard.
inline constexpr float kLandingThreshold = 0.1F;
inline constexpr float kDefaultLerpSpeed = 14;

// Extends CharacterBody3D directly: none of the node-base operations.
class GoPlayerPawn : public nodes::Paired<GoPlayerPawn, gd::CharacterBody3D> {
public:
    static constexpr std::string_view class_name = "GoPlayerPawn";

    static gd::gdclass::ClassDescription describe();

    // The three RPCs, the default lerp speed, the model's projectiles told to spare this body, and
    // the ghost's place signal passed on.
    void Ready();
    // Nothing until a character is loaded; then blend, input, jump, gravity and the slide.
    void PhysicsProcess(double delta);

    // The server's RPCs. Health takes any integers and clamps them into the HUD's unsigned range.
    void Health(std::int64_t health, std::int64_t healthTotal);
    void Die();
    void Respawn(const gd::Transform3D& transform);

    bool IsDead() { return dead; }
    // The camera's pitch for the model, and its yaw change for the body, in degrees.
    void Rotate(float rotX, float rotY);
    void ResetRotation();
    // The body's basis from the transform's, orthonormalised; an unusable basis is refused.
    void InitRotation(const gd::Transform3D& transform);

    // Where each frame's movement input is copied too, for as long as its holder lives.
    void MirrorMotion(std::weak_ptr<gd::Vector2> to) noexcept { mirror = std::move(to); }

    float AirborneTime() const noexcept { return airborneTime; }
    gd::Vector2 LastMotion() const noexcept { return lastMotion; }

    playerModel::GoPlayerModel* Model = nullptr;
    towers::place::GoTowerPlace* TowerPlace = nullptr;
    PawnSounds SoundEffects;
    gd::Signal::Pair<std::uint32_t, std::uint32_t> SignalHealth;
    gd::Signal::Solo<bool> SignalCameraActual;
    gd::Signal::Solo<gd::Transform3D> SignalCameraTrans;
    gd::Signal::Trio<ids::TowerID, gd::Transform3D, float> SignalPlace;
    gd::Vector2 Motion; // this frame's movement input
    float LerpSpeed = 0;

private:
    struct Names {
        TreeParameter runLoop{"parameters/movement_state/run_state/run_loop/blend_position"};
        TreeParameter jumpStart{"parameters/movement_state/jump_state/jump_start/blend_position"};
        TreeParameter jumpLoop{"parameters/movement_state/jump_state/jump_loop/blend_position"};
        TreeParameter jumpEnd{"parameters/movement_state/jump_state/jump_end/blend_position"};
        gd::KeptName left{"move_left"};
        gd::KeptName right{"move_right"};
        gd::KeptName forward{"move_forward"};
        gd::KeptName back{"move_back"};
        gd::KeptName jump{"jump"};
        // Looked up by name once: the engine's input lives as long as the node does.
        gd::Input input = gd::Input::singleton();
    };
    Names& Actions();
    // The body's velocity in its own axes, as the run and jump blends take it.
    void Blend(playerModel::GoPlayerModelAnimTree& tree, const gd::Basis& basis,
               gd::Vector3 velocity);
    void ShowModel(bool visible);
    static void Play(const gd::AudioStreamPlayer& sound);

    logger::Logger log = logger::NewNodeLog("GoPlayerPawn");
    bool dead = false;
    gd::Vector2 lastMotion;
    float airborneTime = 0;
    std::weak_ptr<gd::Vector2> mirror;
    std::optional<Names> names;
};

} // namespace pkg::scenes::players::player
