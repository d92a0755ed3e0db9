// Animation-tree parameter writes through Object.set.
#include "pkg/scenes/players/tree.h"

#include "internal/convert/convert.h"

#include <cmath>
#include <cstring>

namespace pkg::scenes::players {

TreeParameter::TreeParameter(std::string_view name) : name_(name) {}

void TreeParameter::Set(const gd::AnimationTree& tree, nodes::Value& value) {
    tree.set(*name_, value.AsVariant<gd::api::Variant>());
}

template <class Payload>
void TreeParameter::SetPlain(const gd::AnimationTree& tree, gd::Type type, const Payload& payload) {
    if (keptType_ != type) {
        kept_ = nodes::Value(gd::convert::FromNative(type, payload));
        keptType_ = type;
        keptPayload_ = gd::convert::Inside(type, kept_.raw());
    } else {
        std::memcpy(keptPayload_, &payload, sizeof payload);
    }
    Set(tree, kept_);
}

void TreeParameter::Set(const gd::AnimationTree& tree, gd::Vector2 value) {
    SetPlain(tree, gd::Type::Vector2, value);
}

void TreeParameter::Set(const gd::AnimationTree& tree, double value) {
    SetPlain(tree, gd::Type::Float, value);
}

void TreeParameter::Set(const gd::AnimationTree& tree, std::int64_t value) {
    SetPlain(tree, gd::Type::Int, value);
}

void TreeParameter::Update(const gd::AnimationTree& tree, std::optional<gd::Vector2>& last,
                           gd::Vector2 value) {
    if (last && *last == value) {
        return;
    }
    Set(tree, value);
    last = value;
}

void TreeParameter::Update(const gd::AnimationTree& tree, std::optional<double>& last,
                           double value) {
    if (last && *last == value) {
        return;
    }
    Set(tree, value);
    last = value;
}

gd::Vector2 FiniteOrZero(gd::Vector2 value) noexcept {
    if (!std::isfinite(value.X) || !std::isfinite(value.Y)) {
        return gd::Vector2::Zero;
    }
    return value;
}

} // namespace pkg::scenes::players
