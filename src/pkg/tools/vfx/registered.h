// GoVFX, the registered effect node with its inspector "Play" button.
#pragma once

#include "pkg/nodes/base.h"
#include "pkg/tools/vfx/vfx.h"

namespace pkg::tools::vfx {

class GoVFX : public nodes::GoNode3D<GoVFX> {
public:
    static gd::gdclass::ClassDescription describe();

    void Play();
    std::optional<std::vector<gd::gdclass::PropertyInfo>> GetPropertyList() override;
    std::optional<gd::gdclass::OwnedVariant> Get(std::string_view name) override;

private:
    Effect& effect();

    Effect effect_;
};

} // namespace pkg::tools::vfx
