// Playing an animation by name with the engine's defaults for the other arguments.
#pragma once

#include "classdb/AnimationPlayer/declaration.h"

#include <string_view>

namespace gd::classdb::AnimationPlayer {

// AnimationPlayer.play(name, custom_blend -1, custom_speed 1, from_end false).
void PlayNamed(const gd::AnimationPlayer& player, std::string_view anim_name);

} // namespace gd::classdb::AnimationPlayer
