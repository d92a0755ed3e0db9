// PlayNamed through the generated play, the name crossing as an engine StringName.
#include "classdb/AnimationPlayer/extra.h"

#include "classdb/AnimationPlayer/AnimationPlayer.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/host.h"

#include <cstring>

namespace gd::classdb::AnimationPlayer {

void PlayNamed(const gd::AnimationPlayer& player, std::string_view anim_name) {
    player.play(anim_name);
}

} // namespace gd::classdb::AnimationPlayer
