// GoPlayerModel's and GoPlayerModelAnimTree's registration, the character load and the model's
// animation step.
#include "classdb/Input/Input.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "pkg/ids/ids.h"
#include "pkg/scenes/players/playerModel/playerModel.h"
#include "pkg/scenes/projectile/engine.h"
#include "variant/Float/Float.h"

#include <bit>

namespace pkg::scenes::players::playerModel {

namespace {

constexpr std::string_view kSceneSuffix = ".tscn";
// A character below a folder of its own ("tamsel/player_tamsel.tscn").
constexpr std::size_t kCharacterParts = 2;

// The request values of the shoot one-shot.
constexpr std::int64_t kOneShotFire = 1;
constexpr std::int64_t kOneShotFadeOut = 3;

// The vertical aim bone turns half as far as the horizontal one.
constexpr float kVerticalInfluence = 0.5F;

} // namespace

gd::gdclass::ClassDescription GoPlayerModelAnimTree::describe() {
    gd::gdclass::Describe<GoPlayerModelAnimTree> describe("GoPlayerModelAnimTree", "AnimationTree");
    return describe.Property("LastMoveDir", &GoPlayerModelAnimTree::LastMoveDir)
        .Property("BlendPos", &GoPlayerModelAnimTree::BlendPos)
        .Property("InAir", &GoPlayerModelAnimTree::InAir)
        .Property("WasdPressed", &GoPlayerModelAnimTree::WasdPressed)
        .Property("JumpPressed", &GoPlayerModelAnimTree::JumpPressed)
        .Done();
}

gd::Result<void> ValidateCharacter(std::string_view character) {
    GD_TRY(ids::ValidatePathName(character, kCharacterParts));
    if (!character.ends_with(kSceneSuffix)) {
        return gd::Error("not a scene file");
    }
    return {};
}

gd::gdclass::ClassDescription GoPlayerModel::describe() {
    auto describe = DescribeNode("GoPlayerModel");
    describe.Child("Models", &GoPlayerModel::Models)
        .Child("ProjectilePool", &GoPlayerModel::ProjectilePool)
        .Property("CameraRotX", &GoPlayerModel::CameraRotX);
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoPlayerModel::PhysicsProcess);
    nodes::VirtualMethod(describe, "Ready", &GoPlayerModel::Ready);
    return describe.Method("Animate", &GoPlayerModel::Animate)
        .Method("SetPlayerModel", &GoPlayerModel::SetPlayerModel)
        .Method("Shoot", &GoPlayerModel::Shoot)
        .Done();
}

void GoPlayerModel::Ready() {
    if (ProjectilePool != nullptr) {
        poolNode = ProjectilePool->Super();
    }
    AddToGroup("player_model");
    CallGroup("settings", "apply_player_model");
}

GoPlayerModel::Names& GoPlayerModel::Parameters() {
    if (!names) {
        names.emplace();
    }
    return *names;
}

GoPlayerModelAnimTree* GoPlayerModel::AnimTree() const noexcept {
    return animTreeNode.is_null() ? nullptr : animTree;
}

void GoPlayerModel::ForgetCharacter() noexcept {
    animTreeNode = {};
    animTree = nullptr;
    shootFrom = {};
    rotHor = {};
    rotVert = {};
    pivot = {};
    influence.reset();
    pitch.reset();
}

void GoPlayerModel::ClearModels() {
    for (std::int32_t index = Models.get_child_count(false) - 1; index >= 0; --index) {
        const gd::Node child = Models.get_child(index, false);
        Models.remove_child(child);
        child.queue_free();
    }
}

void GoPlayerModel::SetPlayerModel(const std::string& character) {
    if (character == name) {
        return;
    }
    if (gd::Result<void> valid = ValidateCharacter(character); !valid) {
        log.Error("player model name refused", {{"name", character}, {"err", valid.error()}});
        return;
    }
    name = character;
    const std::string path = std::string(kCharacterFolder) + character;
    const gd::PackedScene scene = gd::classdb::Resource::Load<gd::PackedScene>(path);
    gd::Node node;
    if (!scene.is_null()) {
        node = scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
    }
    if (node.is_null()) {
        // The pawn stands still until a character loads, so this must not pass in silence.
        log.Error("player model scene made no node", {{"path", path}});
        return;
    }
    if (Models.is_null()) {
        // Never bound (the node was never ready): there is nowhere to show the character.
        log.Error("player model has no Models node", {{"path", path}});
        node.Free();
        return;
    }
    ForgetCharacter();
    model = node;
    ClearModels();
    Models.add_child(node, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
    FindCharacterNodes();
}

void GoPlayerModel::FindCharacterNodes() {
    const gd::Node tree = nodes::ChildAt(model, "AnimationTree");
    if (tree.is_null()) {
        log.Error("no AnimationTree");
        Exit();
        return;
    }
    auto [value, matched] = gd::Object::As<GoPlayerModelAnimTree*>(tree);
    if (!matched) {
        log.Error("AnimTree not ok");
        Exit();
        return;
    }
    animTreeNode = gd::Object::Cast<gd::AnimationTree>(tree);
    animTree = value;
    Parameters().hipAim.Set(animTreeNode, std::int64_t{1});

    const gd::Node weapon = nodes::ChildAt(model, "%Weapon");
    if (weapon.is_null()) {
        log.Error("no weaponNode");
        Exit();
        return;
    }
    const gd::Node muzzle = nodes::ChildAt(weapon, "%ShootFrom");
    if (muzzle.is_null()) {
        log.Error("no shootFromNode");
        Exit();
        return;
    }
    shootFrom = gd::Object::Cast<gd::Node3D>(muzzle);
    if (shootFrom.is_null()) {
        log.Error("shootFromNode not ok");
        Exit();
        return;
    }

    // A character without aim bones stays loaded and animated, without turning them.
    const gd::Node horizontal = nodes::ChildAt(model, "%Rotation_hor");
    if (horizontal.is_null()) {
        log.Error("no Rotation_hor");
        return;
    }
    rotHor = gd::Object::Cast<gd::SkeletonModifier3D>(horizontal);
    if (rotHor.is_null()) {
        log.Error("rotHor not ok");
        Exit();
        return;
    }
    const gd::Node vertical = nodes::ChildAt(model, "%Rotation_vert");
    if (vertical.is_null()) {
        log.Error("no Rotation_vert");
        return;
    }
    rotVert = gd::Object::Cast<gd::SkeletonModifier3D>(vertical);
    if (rotVert.is_null()) {
        log.Error("rotVert not ok");
        Exit();
        return;
    }
    const gd::Node aim = nodes::ChildAt(model, "%Pivot");
    if (aim.is_null()) {
        log.Error("no Pivot");
        return;
    }
    pivot = gd::Object::Cast<gd::Node3D>(aim);
    if (pivot.is_null()) {
        log.Error("pivot not ok");
        Exit();
        return;
    }
}

void GoPlayerModel::PhysicsProcess(double delta) {
    animShooting = gd::Float::MoveToward(animShooting, 0.0F, static_cast<float>(delta));
}

void GoPlayerModel::Animate(double delta, gd::Vector2 motion, float lerpSpeed) {
    // Nothing this step calls frees the character's nodes, so each is asked after once.
    const gd::AnimationTree treeNode = gd::TrustForThisFrame(animTreeNode);
    if (treeNode.is_null() || animTree == nullptr) {
        return;
    }
    GoPlayerModelAnimTree* tree = animTree;
    Names& parameters = Parameters();
    const float weight = lerpSpeed * static_cast<float>(delta);
    tree->LastMoveDir = tree->LastMoveDir + (motion - tree->LastMoveDir) * weight;
    parameters.runStart.Update(treeNode, tree->written.runStart, tree->LastMoveDir);
    parameters.runStop.Update(treeNode, tree->written.runStop, tree->LastMoveDir);
    tree->WasdPressed = motion != gd::Vector2::Zero;
    parameters.aimDegree.Update(treeNode, tree->written.aimDegree, static_cast<double>(CameraRotX));

    const gd::Input& input = parameters.input;
    const auto& shoot = *parameters.shootAction;
    if (input.is_action_just_pressed(shoot, false)) {
        parameters.shootRequest.Set(treeNode, kOneShotFire);
    } else if (input.is_action_just_released(shoot, false)) {
        parameters.shootRequest.Set(treeNode, kOneShotFadeOut);
    }

    // Most frames turn nothing: the bone and pivot references are asked after only when a
    // value is to be sent, each asking being a look-up of the node.
    const bool turnBones = influence != animShooting;
    const bool turnPivot = pitch != CameraRotX;
    if (!turnBones && !turnPivot) {
        return;
    }
    const gd::SkeletonModifier3D horizontal = gd::TrustForThisFrame(rotHor);
    if (horizontal.is_null()) {
        return;
    }
    if (turnBones) {
        horizontal.set_influence(animShooting);
        if (const gd::SkeletonModifier3D vertical = gd::TrustForThisFrame(rotVert);
            !vertical.is_null()) {
            vertical.set_influence(animShooting * kVerticalInfluence);
        }
        influence = animShooting;
    }
    if (const gd::Node3D aim = turnPivot ? gd::TrustForThisFrame(pivot) : gd::Node3D{};
        !aim.is_null()) {
        aim.set_rotation_degrees(gd::Vector3{CameraRotX, 0, 0});
        pitch = CameraRotX;
    }
}

void GoPlayerModel::Shoot(gd::Vector3 target) {
    if (target == gd::Vector3::Zero || shootFrom.is_null()) {
        return;
    }
    animShooting = 1;
    // The pool is a game value: reached only while its node lives.
    if (ProjectilePool == nullptr || poolNode.is_null()) {
        return;
    }
    ProjectilePool->Shoot(shootFrom.get_global_position(), target);
}

} // namespace pkg::scenes::players::playerModel
