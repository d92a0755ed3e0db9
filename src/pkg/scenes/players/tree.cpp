// Animation-tree parameter writes through Object.set.
#include "pkg/scenes/players/tree.h"

#include "internal/convert/convert.h"

#include <cmath>

namespace pkg::scenes::players {

TreeParameter::TreeParameter(std::string_view name) : name_(nodes::Value::Name(name)) {}

void TreeParameter::Set(const gd::AnimationTree& tree, nodes::Value& value) {
    tree.set(name_.As<gd::api::StringName>(), value.AsVariant<gd::api::Variant>());
}

void TreeParameter::Set(const gd::AnimationTree& tree, gd::Vector2 value) {
    nodes::Value variant(gd::convert::Traits<gd::Vector2>::Put(value));
    Set(tree, variant);
}

void TreeParameter::Set(const gd::AnimationTree& tree, double value) {
    nodes::Value variant = nodes::Value::Of(value);
    Set(tree, variant);
}

void TreeParameter::Set(const gd::AnimationTree& tree, std::int64_t value) {
    nodes::Value variant = nodes::Value::Of(value);
    Set(tree, variant);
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
