// GoEnv3D, the registered environment tool node.
#pragma once

#include "pkg/nodes/base.h"
#include "pkg/tools/env/env.h"

namespace pkg::tools::env {

// A tool class: its "color" and "fade" settings exist only through the property hooks.
class GoEnv3D : public nodes::GoNode3D<GoEnv3D> {
public:
    static gd::gdclass::ClassDescription describe();

    // Loads the palette the first time any hook needs it.
    void Init();

    std::optional<std::vector<gd::gdclass::PropertyInfo>> GetPropertyList() override;
    std::optional<gd::gdclass::OwnedVariant> Get(std::string_view name) override;
    bool Set(std::string_view name, const gd::gdclass::OwnedVariant& value) override;

private:
    Environment& environment();

    Environment environment_;
    bool initialized_ = false;
};

} // namespace pkg::tools::env
