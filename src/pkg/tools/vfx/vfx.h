// Visual effects: the root of a one-shot effect, whose AnimationPlayer plays the animation "play",
// from game code or from the inspector's "Play" button.
#pragma once

#include "classdb/AnimationPlayer/AnimationPlayer.h"
#include "pkg/nodes/nodes.h"

#include <vector>

namespace pkg::tools::vfx {

// The animation "play" with the player's default blend, at normal speed, from the start. An
// animation the player lacks is the engine's to report.
void Play(const gd::AnimationPlayer& player);

// The inspector button "play": a callable property shown in the editor, never stored.
std::vector<nodes::Property> PlayButton();

} // namespace pkg::tools::vfx
