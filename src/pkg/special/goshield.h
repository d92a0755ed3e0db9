// GoShield, a tower's shield bubble, and the ring of impact marks it feeds to the bubble's shader.
#pragma once

#include "classdb/CollisionShape3D/CollisionShape3D.h"
#include "classdb/Material/Material.h"
#include "classdb/MeshInstance3D/MeshInstance3D.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "variant/Vector3/Vector3.h"
#include "variant/Vector4/Vector4.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pkg::special {

// The last impacts: position in the shield's own space and a strength W from 1 down to 0.
class pointBuffer {
public:
    static constexpr std::size_t kSize = 16;
    using Points = std::array<gd::Vector4, kSize>;

    // The impact goes to the next slot; the seventeenth overwrites the oldest.
    void Push(gd::Vector3 local) noexcept;
    // The entries one step later: each fading W lowered by delta × rate, clamped to 0..1; a
    // W of 0 stays an all-zero entry. `fading` tells whether any W was above 0 before the step.
    Points DecayPoints(float delta, float rate, bool& fading) const noexcept;
    void Replace(const Points& next) noexcept { points = next; }

    const Points& Entries() const noexcept { return points; }
    std::size_t Index() const noexcept { return bufferIndex; }

private:
    Points points{};
    std::size_t bufferIndex = 0;
};

// Extends StaticBody3D directly: none of the node-base operations.
class GoShield : public nodes::Paired<GoShield, gd::StaticBody3D> {
public:
    static constexpr std::string_view class_name = "GoShield";

    static gd::gdclass::ClassDescription describe();

    // Registers "hit", rests, and gives the bubble a material of its own.
    void Ready();
    // An impact at a global position; a non-finite one is ignored with a warning.
    void Hit(gd::Vector3 position);
    // Fades the impacts and hands them to the shader; rests once nothing fades.
    void PhysicsProcess(double delta);
    // Sizes the bubble to `size` (the head's range) and shows it.
    void SetSize(std::uint32_t size);

    const pointBuffer& Points() const noexcept { return points; }
    const gd::Material& OwnMaterial() const noexcept { return material; }

    gd::MeshInstance3D Mesh;
    gd::CollisionShape3D Collision;

private:
    // Sets one shader parameter and hands the material to the mesh again.
    template <typename V>
    void SetParameter(std::string_view name, const V& value);

    logger::Logger log = logger::NewNodeLog("GoShield");
    pointBuffer points;
    gd::Material material; // the bubble's own copy; null when there is none to write to
};

} // namespace pkg::special
