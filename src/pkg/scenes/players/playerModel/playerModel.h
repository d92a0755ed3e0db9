// The player's exchangeable character: the model node that loads a character scene and animates
// it, and the class of the animation tree inside every character scene.
#pragma once

#include "classdb/AnimationTree/AnimationTree.h"
#include "classdb/Input/Input.h"
#include "classdb/SkeletonModifier3D/SkeletonModifier3D.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/scenes/players/tree.h"
#include "pkg/scenes/projectile/projectile.h"
#include "variant/String/kept_name.h"
#include "variant/Vector2/Vector2.h"
#include "variant/Vector3/Vector3.h"

#include <optional>
#include <string>
#include <string_view>

namespace pkg::scenes::players::playerModel {

// Every character scene lives below this folder; a character is named by its path under it.
inline constexpr std::string_view kCharacterFolder = "res://assets/models/characters/player/";

// The animation tree of a character scene: the values its transition expressions read, written
// directly by the model and the pawn.
class GoPlayerModelAnimTree : public nodes::Paired<GoPlayerModelAnimTree, gd::AnimationTree> {
public:
    static constexpr std::string_view class_name = "GoPlayerModelAnimTree";

    static gd::gdclass::ClassDescription describe();

    gd::Vector2 LastMoveDir; // the smoothed movement input
    gd::Vector2 BlendPos;    // the normalised local velocity direction
    bool InAir = false;
    bool WasdPressed = false; // any movement input this frame
    bool JumpPressed = false; // a jump started this frame

    // What the model and the pawn last wrote into this tree's blend parameters; a new tree has
    // been given nothing yet.
    struct Written {
        std::optional<gd::Vector2> runStart;
        std::optional<gd::Vector2> runStop;
        std::optional<gd::Vector2> runLoop;
        std::optional<gd::Vector2> jumpStart;
        std::optional<gd::Vector2> jumpLoop;
        std::optional<gd::Vector2> jumpEnd;
        std::optional<double> aimDegree;
    };
    Written written;
};

// Whether a character name may be loaded: a path of at most two parts below the character folder,
// made of id characters, ending in ".tscn". Names come from the user's settings file and from group
// calls, so nothing that climbs out of the folder is taken.
gd::Result<void> ValidateCharacter(std::string_view character);

class GoPlayerModel : public nodes::GoNode3D<GoPlayerModel> {
public:
    static constexpr std::string_view class_name = "GoPlayerModel";

    static gd::gdclass::ClassDescription describe();

    // Joins "player_model" and asks the settings node for the saved character, which it answers
    // with "set_player_model".
    void Ready();
    // Loads the character scene named below the character folder and replaces the current one. A
    // name already loaded does nothing; the name is kept before loading, so a failed load is not
    // retried with the same name.
    void SetPlayerModel(const std::string& character);
    // The aim-bone weight falls back to 0 by one per second.
    void PhysicsProcess(double delta);
    // The pawn's every physics frame: smoothed movement, aim pitch and the shoot one-shot into the
    // tree, and the aim bones turned while the weight lasts.
    void Animate(double delta, gd::Vector2 motion, float lerpSpeed);
    // One projectile from the muzzle toward `target`; the zero vector fires nothing.
    void Shoot(gd::Vector3 target);

    // The loaded character's tree while it lives; null before the first character, after a
    // character without one, and once its node is gone.
    GoPlayerModelAnimTree* AnimTree() const noexcept;
    // The name of the character asked for last (loaded or not).
    const std::string& Character() const noexcept { return name; }
    float AnimShooting() const noexcept { return animShooting; }

    gd::Node3D Models; // the holder of the loaded character
    projectile::GoProjectilePool* ProjectilePool = nullptr;
    float CameraRotX = 0; // the camera's pitch in degrees, written by the pawn

private:
    // The engine names of everything Animate writes and reads, made once per model.
    struct Names {
        TreeParameter hipAim{"parameters/HipAim/add_amount"};
        TreeParameter runStart{"parameters/movement_state/run_state/run_start/blend_position"};
        TreeParameter runStop{"parameters/movement_state/run_state/run_stop/blend_position"};
        TreeParameter aimDegree{"parameters/aim_degree/blend_position"};
        TreeParameter shootRequest{"parameters/shoot/request"};
        gd::KeptName shootAction{"shoot"};
        // Looked up by name once: the engine's input lives as long as the node does.
        gd::Input input = gd::Input::singleton();
    };

    Names& Parameters();
    // Drops every reference into the previous character, whose nodes are freed at the end of the
    // frame.
    void ForgetCharacter() noexcept;
    // Finds and keeps the character's nodes in their fixed order; the first one missing or of the
    // wrong class ends the search, quitting for all but the three aim nodes' absence.
    void FindCharacterNodes();
    // Removes and queues for deletion every child of Models.
    void ClearModels();

    logger::Logger log = logger::NewNodeLog("GoPlayerModel");
    std::string name;
    gd::Node model;
    // The tree as an engine reference, which reads null once the node is gone, and the game value
    // behind it, trusted only while that reference is live.
    gd::AnimationTree animTreeNode;
    GoPlayerModelAnimTree* animTree = nullptr;
    float animShooting = 0;
    gd::Node3D shootFrom;
    gd::SkeletonModifier3D rotHor;
    // The aim weight and pitch the current character's nodes were last given.
    std::optional<float> influence;
    std::optional<float> pitch;
    gd::SkeletonModifier3D rotVert;
    gd::Node3D pivot;
    // The pool's node, which reads null once it is gone.
    gd::Node3D poolNode;
    std::optional<Names> names;
};

} // namespace pkg::scenes::players::playerModel
