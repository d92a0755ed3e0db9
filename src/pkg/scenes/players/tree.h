// Writes to an animation tree's parameters by name, with the engine names made once per node
// rather than once per frame.
#pragma once

#include "classdb/AnimationTree/AnimationTree.h"
#include "variant/String/kept_name.h"
#include "variant/Vector2/Vector2.h"
#include "variant/kept_any.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pkg::scenes::players {

// One parameter of an animation tree ("parameters/Run/blend_position"), its engine name held for
// the life of the value. A number or vector written goes through one engine variant kept here,
// whose bytes are rewritten in place for the next write of the same kind, so a frame's write
// makes and destroys no variant.
class TreeParameter {
public:
    explicit TreeParameter(std::string_view name);
    // The name's and the kept variant's payloads are reached through pointers into this value.
    TreeParameter(const TreeParameter&) = delete;
    TreeParameter& operator=(const TreeParameter&) = delete;

    // Object.set on the tree; the tree must be live.
    void Set(const gd::AnimationTree& tree, const gd::Any& value);
    void Set(const gd::AnimationTree& tree, gd::Vector2 value);
    void Set(const gd::AnimationTree& tree, double value);
    void Set(const gd::AnimationTree& tree, std::int64_t value);
    // Set, unless `last` (what this tree was last given here) already holds the value: the tree
    // keeps a parameter until it is written again, so an unmoved value is not sent twice.
    void Update(const gd::AnimationTree& tree, std::optional<gd::Vector2>& last, gd::Vector2 value);
    void Update(const gd::AnimationTree& tree, std::optional<double>& last, double value);

private:
    gd::KeptName name_;
    gd::KeptAny kept_;
};

// A vector with a coordinate that is not finite becomes the zero vector: the tree would carry
// not-a-number into every pose it blends.
gd::Vector2 FiniteOrZero(gd::Vector2 value) noexcept;

} // namespace pkg::scenes::players
