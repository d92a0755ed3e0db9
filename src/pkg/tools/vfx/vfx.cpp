// Visual effects: playing the effect and its inspector button.
#include "pkg/tools/vfx/vfx.h"

namespace pkg::tools::vfx {

namespace {

constexpr std::uint32_t kToolButtonHint = 39;
constexpr std::uint32_t kEditorOnly = 4;

} // namespace

void Play(const gd::AnimationPlayer& player) {
    player.play("play", -1, 1, false);
}

std::vector<nodes::Property> PlayButton() {
    nodes::Property play;
    play.name = "play";
    play.type = gd::gdextension::variant_type::callable;
    play.hint = kToolButtonHint;
    play.hint_string = "Play";
    play.usage = kEditorOnly;
    return {play};
}

} // namespace pkg::tools::vfx
