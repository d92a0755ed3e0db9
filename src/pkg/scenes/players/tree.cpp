// Animation-tree parameter writes through Object.set.
#include "pkg/scenes/players/tree.h"

#include <cmath>

namespace pkg::scenes::players {

// Hands values to an animation tree through one generic write. The typed Set overloads store the
// value in kept_ and pass it on at once, and Update goes through them only when the value differs
// from the caller's `last`.
TreeParameter::TreeParameter(std::string_view name) : name_(name) {}

void TreeParameter::Set(const gd::AnimationTree& tree, const gd::Any& value) {
    tree.set(*name_, value);
}

void TreeParameter::Set(const gd::AnimationTree& tree, gd::Vector2 value) {
    kept_.Write(value);
    Set(tree, kept_.Value());
}

void TreeParameter::Set(const gd::AnimationTree& tree, double value) {
    kept_.Write(value);
    Set(tree, kept_.Value());
}

void TreeParameter::Set(const gd::AnimationTree& tree, std::int64_t value) {
    kept_.Write(value);
    Set(tree, kept_.Value());
}

void TreeParameter::Update(const gd::AnimationTree& tree, std::optional<gd::Vector2>& last,
                           gd::Vector2 value) {
    if (last && *last == value) {
        return;
    }
    Set(tree, value);
    last = value;
}

// An empty `last` always sends. Not-a-number equals nothing, itself included, so it would be sent
// on every call.
void TreeParameter::Update(const gd::AnimationTree& tree, std::optional<double>& last,
                           double value) {
    if (last && *last == value) {
        return;
    }
    Set(tree, value);
    last = value;
}

// One bad coordinate drops both: (NaN, 0.5) becomes (0, 0), not (0, 0.5).
gd::Vector2 FiniteOrZero(gd::Vector2 value) noexcept {
    if (!std::isfinite(value.X) || !std::isfinite(value.Y)) {
        return gd::Vector2::Zero;
    }
    return value;
}

} // namespace pkg::scenes::players
