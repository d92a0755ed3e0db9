// Registration of GoVFX: "play" and the inspector button's property hooks.
#include "pkg/tools/vfx/registered.h"

namespace pkg::tools::vfx {

gd::gdclass::ClassDescription GoVFX::describe() {
    return gd::gdclass::Describe<GoVFX>("GoVFX", "Node3D").Method("Play", &GoVFX::Play).Done();
}

Effect& GoVFX::effect() {
    effect_.Attach(Super());
    return effect_;
}

void GoVFX::Play() {
    effect().Play();
}

std::optional<std::vector<gd::gdclass::PropertyInfo>> GoVFX::GetPropertyList() {
    return nodes::PropertyInfos(effect().GetPropertyList());
}

std::optional<gd::gdclass::OwnedVariant> GoVFX::Get(std::string_view name) {
    std::optional<nodes::Value> value = effect().Get(name);
    if (!value) {
        return std::nullopt;
    }
    return nodes::OwnedCopy(*value);
}

} // namespace pkg::tools::vfx
