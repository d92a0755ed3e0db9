// The engine calls the projectiles make.
#include "pkg/scenes/projectile/engine.h"

#include "pkg/nodes/nodes.h"
#include "pkg/tools/vfx/registered.h"
#include "variant/Object/values.h"

namespace pkg::scenes::projectile {

namespace {

tools::vfx::GoVFX* EffectOf(const gd::Node3D& node) {
    return gd::Object::Find<tools::vfx::GoVFX>(node);
}

} // namespace

bool Instantiable(const gd::PackedScene& scene) {
    return !scene.is_null() && scene.can_instantiate();
}

gd::Node3D InstantiateEffect(const gd::PackedScene& scene) {
    const gd::Node root = scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
    auto [node, spatial] = gd::Object::As<gd::Node3D>(root);
    if (spatial && EffectOf(node) != nullptr) {
        return node;
    }
    // Nothing else holds the refused root: it goes now, not at the next sweep.
    if (!root.is_null()) {
        root.Free();
    }
    return {};
}

void SetNodeName(const gd::Node& node, std::string_view name) {
    node.set_name(name);
}

void AddEffect(const gd::Node& parent, const gd::Node3D& effect, std::string_view name,
               bool top_level) {
    parent.add_child(effect, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
    SetNodeName(effect, name);
    if (top_level) {
        effect.set_as_top_level(true);
    }
}

void ScaleBy(const gd::Node3D& node, float factor) {
    node.set_scale(node.get_scale() * factor);
}

void PlayEffect(const gd::Node3D& effect) {
    if (tools::vfx::GoVFX* value = EffectOf(effect); value != nullptr) {
        value->Play();
    }
}

void HitShield(const gd::Object& shield, gd::Vector3 position) {
    // By the engine name, as the engine's own callers reach a game class: the shield's package
    // is not the projectiles' to know.
    (void)gd::object::CallByName(shield, "hit", position);
}

} // namespace pkg::scenes::projectile
