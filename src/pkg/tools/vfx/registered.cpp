// Registration of GoVFX: its declared player child, "play" and the inspector button's hooks.
#include "pkg/tools/vfx/registered.h"

#include "classdb/Engine/extra.h"
#include "variant/Callable/native.h"
#include "variant/owned.h"

namespace pkg::tools::vfx {

namespace {

// Connects an effect node to the engine and gives the inspector a button that plays its animation.
// Get answers "play" with a callable holding only the node's instance id; a press runs PlayOn,
// which finds the node again and calls Play on its player. The player property reads and writes
// the same field the declared child uses. GetValue and GetPropertyListValue turn the optional
// results of the hooks into plain values for engine calls.
constexpr std::string_view kPlayerProperty = "animation_player";

} // namespace

gd::gdclass::ClassDescription GoVFX::describe() {
    return DescribeNode("GoVFX")
        .Child("AnimationPlayer", &GoVFX::AnimationPlayer)
        .Method("Get", &GoVFX::GetValue, "get")
        .Method("GetPropertyList", &GoVFX::GetPropertyListValue)
        .Method("Play", &GoVFX::Play)
        .Done();
}

void GoVFX::Play() {
    // Qualified because the bare name would find this member instead of the free function.
    vfx::Play(AnimationPlayer);
}

void GoVFX::PlayOn(std::uint64_t node_id) {
    // Looked up by id at press time: the button may outlive the node.
    if (GoVFX* effect = gd::Object::Find<GoVFX>(gd::ObjectID{node_id})) {
        effect->Play();
    }
}

std::optional<std::vector<gd::gdclass::PropertyInfo>> GoVFX::GetPropertyList() {
    return nodes::PropertyInfos(PlayButton());
}

std::optional<gd::OwnedVariant> GoVFX::Get(std::string_view name) {
    if (name == kPlayerProperty) {
        return gd::OwnedValue(AnimationPlayer);
    }
    if (name != "play") {
        return std::nullopt;
    }
    // The id is copied into the callable rather than this, which would dangle once the node is
    // freed.
    const std::uint64_t id = Super().get_instance_id();
    return gd::Callable::NewCallable([id] { PlayOn(id); }, "GoVFX play").ToVariant();
}

bool GoVFX::Set(std::string_view name, const gd::OwnedVariant& value) {
    if (name != kPlayerProperty) {
        return false;
    }
    // A value of the wrong class is raised as an engine error and leaves the current player
    // unchanged.
    gd::Result<gd::AnimationPlayer> player = gd::ReadOwned<gd::AnimationPlayer>(value);
    if (!player) {
        gd::classdb::Engine::Raise(player.error());
        return false;
    }
    // Held as the declared child is, by its pointer.
    AnimationPlayer = gd::AnimationPlayer(player.value().engine_pointer());
    return true;
}

gd::OwnedVariant GoVFX::GetValue(std::string name) {
    std::optional<gd::OwnedVariant> value = Get(name);
    // A caller cannot tell an unknown name from a property whose value is Nil.
    return value ? std::move(*value) : gd::OwnedVariant();
}

nodes::PropertyDictionaries GoVFX::GetPropertyListValue() {
    // No list becomes an empty one.
    return nodes::ToDictionaries(
        GetPropertyList().value_or(std::vector<gd::gdclass::PropertyInfo>{}));
}

} // namespace pkg::tools::vfx
