// PlayNamed through the generated play, the name crossing as an engine StringName.
#include "classdb/AnimationPlayer/extra.h"

#include "classdb/AnimationPlayer/AnimationPlayer.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/host.h"

#include <cstring>

namespace gd::classdb::AnimationPlayer {

void PlayNamed(const gd::AnimationPlayer& player, std::string_view anim_name) {
    gdextension::StringName native = gdextension::Host.Strings.Intern.UTF8(anim_name);
    api::StringName name{};
    static_assert(sizeof(native) == sizeof(name));
    std::memcpy(static_cast<void*>(&name), &native, sizeof name);
    try {
        player.play(name, -1.0, 1.0, false);
    } catch (...) {
        convert::DestroyNative(gd::Type::StringName, &native);
        throw;
    }
    convert::DestroyNative(gd::Type::StringName, &native);
}

} // namespace gd::classdb::AnimationPlayer
