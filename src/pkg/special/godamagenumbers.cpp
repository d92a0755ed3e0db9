// GoDamageNumbers' registration, its label text and its rise.
#include "pkg/special/godamagenumbers.h"

#include "classdb/BoxContainer/BoxContainer.h"
#include "classdb/Label/Label.h"
#include "variant/Float/Float.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace pkg::special {

namespace {

// Shows a damage figure that drifts upward and then frees its node. Ready fills in lifetime and
// speed, Run writes the text and moves the node above the hit, and each PhysicsProcess step spends
// lifetime and lifts the node. ReadPlacement works out once what one world unit up means in the
// parent's space, so later frames only add to a cached local position. Run and PhysicsProcess
// share that cache through placed and placementRead.
constexpr float kDefaultTTL = 1.0F;
constexpr float kDefaultSpeed = 0.04F;
constexpr float kStartHeight = 2.0F;

} // namespace

std::string DamageText(float damage) {
    // The largest float32 has 39 digits; the buffer holds it and the sign.
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%.0f", static_cast<double>(damage));
    if (length <= 0) {
        return {};
    }
    // snprintf returns the length the full text would need, so the count is capped at 63, what the
    // buffer holds before its terminator. 12.5 becomes "12" with length 2.
    return std::string(text,
                       std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1));
}

gd::gdclass::ClassDescription GoDamageNumbers::describe() {
    auto describe = DescribeNode("GoDamageNumbers");
    describe.Property("TTL", &GoDamageNumbers::TTL).Property("Speed", &GoDamageNumbers::Speed);
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoDamageNumbers::PhysicsProcess);
    nodes::VirtualMethod(describe, "Ready", &GoDamageNumbers::Ready);
    return describe.Method("Run", &GoDamageNumbers::Run).Done();
}

void GoDamageNumbers::Ready() {
    // The negated comparison also catches NaN, which a plain TTL <= 0 would let through.
    if (!(TTL > 0)) {
        TTL = kDefaultTTL;
    }
    if (!(Speed > 0)) {
        Speed = kDefaultSpeed;
    }
}

void GoDamageNumbers::Run(float damage, gd::Vector3 start) {
    const gd::Node3D self = Super();
    const gd::Node ui = nodes::ChildAt(self, "%UI");
    auto [box, isBox] = gd::Object::As<gd::BoxContainer>(ui);
    const gd::Node labelNode = isBox ? nodes::ChildAt(box, "%Label") : gd::Node{};
    auto [label, isLabel] = gd::Object::As<gd::Label>(labelNode);
    if (!isBox || !isLabel) {
        log.Error("no node");
        return;
    }
    const gd::String::Unicode text(DamageText(damage));
    label.set_text(text);
    start.Y += kStartHeight;
    self.set_global_position(start);
    // Read only after the move above, because the cached local origin must be the new position; a
    // repeated Run refreshes it the same way.
    placed = ReadPlacement();
    placementRead = true;
}

// Under an unrotated parent scaled by 2, with an identity local basis, the inverse global basis
// turns (0, 1, 0) into (0, 0.5, 0): half a local unit is one world unit.
std::optional<GoDamageNumbers::Placement> GoDamageNumbers::ReadPlacement() const {
    const gd::Node3D self = Super();
    const gd::Transform3D global = self.get_global_transform();
    const gd::Transform3D local = self.get_transform();
    // The parent's basis is global * local^-1, so its inverse is local * global^-1.
    const gd::Vector3 up = gd::Basis::Xform(
        local.Basis, gd::Basis::Xform(gd::Basis::Inverse(global.Basis), gd::Vector3{0, 1, 0}));
    if (!std::isfinite(up.X) || !std::isfinite(up.Y) || !std::isfinite(up.Z)) {
        return std::nullopt;
    }
    return Placement{local.Origin, up};
}

void GoDamageNumbers::PhysicsProcess(double delta) {
    // MoveToward stops at its target, so 0.01 left with a delta of 0.016 gives exactly 0, and the
    // node is freed in that same step.
    TTL = gd::Float::MoveToward(TTL, 0.0F, static_cast<float>(delta));
    const gd::Node3D self = Super();
    if (TTL <= 0) {
        self.queue_free();
        return;
    }
    // A number never placed by Run (a label missing, or placed by its scene) starts from
    // where it is.
    if (!placementRead) {
        placed = ReadPlacement();
        placementRead = true;
    }
    if (!placed) {
        gd::Vector3 position = self.get_global_position();
        position.Y += Speed;
        self.set_global_position(position);
        return;
    }
    // Speed is applied per step and not scaled by delta: at 60 physics steps a second, 0.04 rises
    // 2.4 units a second.
    placed->local = placed->local + placed->up * Speed;
    self.set_position(placed->local);
}

} // namespace pkg::special
