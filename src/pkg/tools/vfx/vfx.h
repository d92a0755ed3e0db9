// Visual effects: the root of a one-shot effect, whose AnimationPlayer plays the animation "play",
// from game code or from the inspector's "Play" button.
#pragma once

#include "pkg/nodes/nodes.h"

#include <optional>
#include <vector>

namespace pkg::tools::vfx {

// Plays "play" on the AnimationPlayer child of the node with this instance id; a node that is
// gone, or has no such child, plays nothing.
void PlayOn(std::uint64_t node_id);

// What GoVFX does with its node.
class Effect {
public:
    void Attach(const gd::Node3D& node) noexcept { node_ = node; }
    void Play();
    // The inspector button "play": a callable property shown in the editor, never stored.
    std::vector<nodes::Property> GetPropertyList() const;
    // For "play", a new callable that plays this node's effect; nothing for any other name.
    std::optional<nodes::Value> Get(std::string_view name) const;

private:
    gd::Node3D node_;
};

} // namespace pkg::tools::vfx
