// A scene a package loads once, when it starts, and holds until the library unloads.
#pragma once

#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"

#include <string_view>

namespace pkg::nodes {

// The package asks for it from its Init, before the first frame: from then on every use finds
// the scene loaded, without asking the engine again. Null until asked for, and when the path
// names no scene.
class StartupScene {
public:
    explicit StartupScene(std::string_view path) noexcept : path_(path) {}

    // The start-up preload: the scene is there from the next drain of the deferred calls on.
    void Request() { scene_ = gd::classdb::Resource::Preload<gd::PackedScene>(path_); }
    const gd::PackedScene& Scene() const noexcept { return scene_; }
    std::string_view Path() const noexcept { return path_; }

private:
    std::string_view path_;
    gd::PackedScene scene_;
};

} // namespace pkg::nodes
