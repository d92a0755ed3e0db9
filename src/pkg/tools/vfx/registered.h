// GoVFX, the registered effect node with its inspector "Play" button.
#pragma once

#include "pkg/nodes/base.h"
#include "pkg/tools/vfx/vfx.h"

#include <cstdint>

namespace pkg::tools::vfx {

class GoVFX : public nodes::GoNode3D<GoVFX> {
public:
    static constexpr std::string_view class_name = "GoVFX";

    // The child of that name, bound on the ready notification, in the editor too.
    gd::AnimationPlayer AnimationPlayer;

    static gd::gdclass::ClassDescription describe();

    void Play();
    // Plays the effect of the GoVFX node with this instance id; a node that is gone, or is no
    // GoVFX, plays nothing.
    static void PlayOn(std::uint64_t node_id);

    std::optional<std::vector<gd::gdclass::PropertyInfo>> GetPropertyList() override;
    // "play" gives a new callable that plays the effect; "animation_player" the bound child.
    std::optional<gd::OwnedVariant> Get(std::string_view name) override;
    // "animation_player" takes an AnimationPlayer or Nil; any other class is refused and logged.
    bool Set(std::string_view name, const gd::OwnedVariant& value) override;

    // The engine method "get": the value of Get, Nil for a name it does not answer.
    gd::OwnedVariant GetValue(std::string name);
    // The engine method "get_property_list": the same list as the engine's own lists give it.
    nodes::PropertyDictionaries GetPropertyListValue();
};

} // namespace pkg::tools::vfx
