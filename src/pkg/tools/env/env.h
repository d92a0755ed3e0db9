// The environment tool: a node above an environment prop whose "color" and "fade" drop-downs write
// the palette colours and a visibility-fade preset onto every node below it.
#pragma once

#include "internal/base/result.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/nodes.h"
#include "pkg/tools/env/presets.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pkg::tools::env {

// The palette every GoEnv3D of this process reads: loaded by the first Init that finds it, never
// reloaded. A failed load leaves it unloaded, so a later Init tries again.
const colors::ColorData* LoadedPalette() noexcept;
// Loads colors.json from the resource `path` unless a palette is loaded already, through the
// engine's file access, so an exported game finds it in its pack; the error says what failed
// ("FileAccess.open" or "json.Unmarshal" as the operation, then the reason).
struct LoadError {
    std::string operation;
    gd::Error error;
};
std::optional<LoadError> LoadPalette(std::string_view path);
// Forgets the loaded palette (tests start each case from nothing).
void ForgetPalette() noexcept;

// What GoEnv3D does with its node: the inspector's "color" and "fade" and their walk.
class Environment {
public:
    void Attach(const gd::Node3D& node) noexcept { node_ = node; }

    // Makes the logger and loads the palette. A missing or broken colors.json is logged and the
    // node carries on with an empty property list: quitting from inside instance creation would
    // take the editor down with it.
    void Init();

    // Both drop-downs; empty while no palette is loaded.
    std::vector<nodes::Property> GetPropertyList();
    // "color" and "fade" as text; nothing for any other name.
    std::optional<std::string> Get(std::string_view name) const;
    // Stores and applies "color" or "fade"; false for any other name.
    bool Set(std::string_view name, std::string_view value);

private:
    gd::Node3D node_;
    void applyColor();
    void applyFade();

    std::optional<logger::Logger> log_;
    std::string innerColor;
    std::string innerFade;
};

// The walk of GoEnv3D: this node first, then each child's subtree in order. A colour sets the
// instance shader parameters "Skin1" to "Skin3" on every node; a fade preset sets the visibility
// range of every geometry instance.
void iterate(const gd::Node& node, const colors::ColorType* color, const fadeOptsData* fade);

} // namespace pkg::tools::env
