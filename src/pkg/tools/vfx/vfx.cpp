// Visual effects: playing the effect and its inspector button.
#include "pkg/tools/vfx/vfx.h"

#include "classdb/AnimationPlayer/AnimationPlayer.h"
#include "internal/gdextension/host.h"
#include "pkg/nodes/callable.h"

namespace pkg::tools::vfx {

namespace {

constexpr std::uint32_t kToolButtonHint = 39;
constexpr std::uint32_t kEditorOnly = 4;

void PlayUnder(const gd::Node& node) {
    if (node.is_null()) {
        return;
    }
    const gd::AnimationPlayer player =
        nodes::Cast<gd::AnimationPlayer>(nodes::ChildAt(node, "AnimationPlayer"));
    if (player.is_null()) {
        return;
    }
    nodes::Value name = nodes::Value::Name("play");
    player.play(name.As<gd::api::StringName>(), -1, 1, false);
}

} // namespace

void PlayOn(std::uint64_t node_id) {
    // Looked up by id at press time: the button may outlive the node.
    void* object = gd::gdextension::Host.Objects.Lookup(node_id);
    PlayUnder(nodes::Cast<gd::Node>(gd::internal::EngineObject(object)));
}

void Effect::Play() {
    PlayUnder(node_);
}

std::vector<nodes::Property> Effect::GetPropertyList() const {
    nodes::Property play;
    play.name = "play";
    play.type = gd::gdextension::variant_type::callable;
    play.hint = kToolButtonHint;
    play.hint_string = "Play";
    play.usage = kEditorOnly;
    return {play};
}

std::optional<nodes::Value> Effect::Get(std::string_view name) const {
    if (name != "play" || node_.is_null()) {
        return std::nullopt;
    }
    const std::uint64_t id = node_.get_instance_id();
    return nodes::MakeCallable([id] { PlayOn(id); }, "GoVFX play");
}

} // namespace pkg::tools::vfx
