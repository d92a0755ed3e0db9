// GoShield's registration, its impact ring and how it drives the bubble's material.
#include "pkg/special/goshield.h"

#include "variant/Object/values.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace pkg::special {

namespace {

// Keeps a ring of recent impacts and feeds it to the bubble's shader while any of them is still
// fading. Hit stores a point and switches physics processing on; PhysicsProcess then decays the
// ring, hands it to the material and switches itself off when nothing is left to fade. Ready has
// to run first, since it chooses the material that SetParameter writes to; until then parameter
// writes are dropped.
constexpr float kFadeRate = 1; // a mark fades out in one second
constexpr std::string_view kImpactPoints = "shader_parameter/impact_points";
constexpr std::string_view kExtendDistance = "shader_parameter/extend_distance";

} // namespace

void pointBuffer::Push(gd::Vector3 local) noexcept {
    points[bufferIndex] = gd::Vector4{local.X, local.Y, local.Z, 1};
    // After slot 15 the index wraps to 0, where the oldest impact lies once the ring is full.
    bufferIndex = (bufferIndex + 1) % kSize;
}

pointBuffer::Points pointBuffer::DecayPoints(float delta, float rate, bool& fading) const noexcept {
    Points next{};
    fading = false;
    for (std::size_t index = 0; index < kSize; ++index) {
        const gd::Vector4& point = points[index];
        if (point.W == 0) {
            continue;
        }
        // Judged by W before the step: a mark going from 0.01 to 0 still counts as fading, so one
        // more step runs before processing stops.
        fading = true;
        next[index] = point;
        // The lower clamp matters for stopping: a negative W would differ from 0 and keep the mark
        // fading on the next step.
        next[index].W = std::clamp(point.W - delta * rate, 0.0F, 1.0F);
    }
    return next;
}

gd::gdclass::ClassDescription GoShield::describe() {
    gd::gdclass::Describe<GoShield> describe("GoShield", "StaticBody3D");
    describe.Child("Mesh", &GoShield::Mesh)
        .Child("Collision", &GoShield::Collision)
        .Keep(&GoShield::material);
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoShield::PhysicsProcess);
    nodes::VirtualMethod(describe, "Ready", &GoShield::Ready);
    return describe.Method("Hit", &GoShield::Hit).Method("SetSize", &GoShield::SetSize).Done();
}

void GoShield::Ready() {
    const gd::StaticBody3D self = Super();
    nodes::RPCConfig(self, "hit", rpc::Config);
    // Nothing needs fading yet; Hit and SetSize switch processing back on.
    self.set_physics_process(false);
    if (Mesh.is_null()) {
        return;
    }
    // Every shield writes its own marks: the scene's material is shared by all of them.
    const gd::Material shared = Mesh.get_material_override();
    if (shared.is_null()) {
        log.Error("as Material not ok");
        return;
    }
    // A shallow duplicate: the parameters become this shield's own, while sub-resources such as
    // the shader stay shared.
    auto [copy, matched] = gd::Object::As<gd::Material>(shared.duplicate(false));
    if (!matched) {
        log.Error("as Material not ok");
        // The fallback writes to the scene's shared material, so marks then show on every mesh
        // that uses it.
        material = shared;
        return;
    }
    material = copy;
    Mesh.set_material_override(material);
}

void GoShield::Hit(gd::Vector3 position) {
    if (!std::isfinite(position.X) || !std::isfinite(position.Y) || !std::isfinite(position.Z)) {
        log.Warn("hit position not finite, ignored");
        return;
    }
    const gd::StaticBody3D self = Super();
    self.set_physics_process(true);
    // Local space keeps the mark at the same spot on the bubble when the shield moves or turns.
    points.Push(self.to_local(position));
}

void GoShield::PhysicsProcess(double delta) {
    bool fading = false;
    points.Replace(points.DecayPoints(static_cast<float>(delta), kFadeRate, fading));
    const pointBuffer::Points& entries = points.Entries();
    SetParameter(kImpactPoints, std::vector<gd::Vector4>(entries.begin(), entries.end()));
    if (!fading) {
        // Switched off only after the parameter was set above, so the shader's last values are the
        // all-zero points.
        Super().set_physics_process(false);
    }
}

void GoShield::SetSize(std::uint32_t size) {
    const float scale = static_cast<float>(size);
    if (!Collision.is_null()) {
        Collision.set_scale(gd::Vector3{scale, scale, scale});
    }
    // Size 5 gives a collision scale of 5 and an extend distance of 4. Subtracting in float makes
    // size 0 give -1 instead of wrapping around as an unsigned value would.
    SetParameter(kExtendDistance, scale - 1);
    const gd::StaticBody3D self = Super();
    // With no marks in the ring, the next step writes the zero points once and switches processing
    // off again.
    self.set_physics_process(true);
    self.show();
}

template <typename V>
void GoShield::SetParameter(std::string_view name, const V& value) {
    // Without a material there is nothing to draw the marks with; the shield still runs.
    if (material.is_null() || Mesh.is_null()) {
        return;
    }
    gd::object::Set(material, name, value);
    Mesh.set_material_override(material);
}

} // namespace pkg::special
