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
    std::optional<gd::OwnedVariant> Get(std::string_view name) override;
    bool Set(std::string_view name, const gd::OwnedVariant& value) override;

    // The engine methods "get" and "set" over the same hooks; "get" gives Nil for a name it does
    // not answer.
    gd::OwnedVariant GetValue(std::string name);
    // The engine method "get_property_list": the same list as the engine's own lists give it.
    nodes::PropertyDictionaries GetPropertyListValue();
    bool SetValue(std::string name, gd::OwnedVariant value);

private:
    Environment& environment();

    Environment environment_;
    bool initialized_ = false;
};

} // namespace pkg::tools::env
