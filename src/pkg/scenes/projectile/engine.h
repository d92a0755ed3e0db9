// The engine calls the projectiles make: value layouts, effect nodes, names, the shield's hit.
#pragma once

#include "classdb/Node3D/Node3D.h"
#include "classdb/PackedScene/PackedScene.h"
#include "pkg/scenes/projectile/flight.h"
#include "variant/Basis/Basis.h"
#include "variant/Transform3D/Transform3D.h"
#include "variant/Vector3/Vector3.h"

#include <bit>
#include <string_view>

namespace pkg::scenes::projectile {

// The engine's own default margin of move_and_collide.
inline constexpr double kSafeMargin = 0.001;

// The rows the flight's arithmetic reads, from the library's transform (its basis by columns).
inline EngineTransform FromEngine(const gd::Transform3D& value) noexcept {
    // The engine holds the basis by rows.
    const gd::Transform3D rows{gd::Basis::Transposed(value.Basis), value.Origin};
    return std::bit_cast<EngineTransform>(rows);
}

// Set, and able to make a node.
bool Instantiable(const gd::PackedScene& scene);
// The scene's new root when it is a GoVFX; otherwise the made root is freed and the result null.
gd::Node3D InstantiateEffect(const gd::PackedScene& scene);
// Adds the effect under `parent` by `name`; a top-level effect ignores its parent's transform.
void AddEffect(const gd::Node& parent, const gd::Node3D& effect, std::string_view name,
               bool top_level);
void SetNodeName(const gd::Node& node, std::string_view name);
// Multiplies the node's scale by `factor` on all three axes.
void ScaleBy(const gd::Node3D& node, float factor);
// Plays "play" on the effect; a node that is gone or no GoVFX plays nothing.
void PlayEffect(const gd::Node3D& effect);
// The shield's engine method "hit" with the point it was hit at.
void HitShield(const gd::Object& shield, gd::Vector3 position);

} // namespace pkg::scenes::projectile
