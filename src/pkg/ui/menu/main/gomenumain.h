// GoMenuMain, the menu of "res://main.tscn": quit, settings, online, and the levels offline.
#pragma once

#include "pkg/nodes/base.h"
#include "pkg/settings/gosettings.h"
#include "pkg/ui/loading/loading.h"

#include <cstdint>
#include <map>
#include <string>

namespace pkg::ui::menu::main {

// Entering the menu always leaves the server: the connection flag is cleared and the tree gets
// an offline peer. A level button hides the menu and has the loading screen change to its scene.
// Extends Control directly: it has none of the node-base operations.
class GoMenuMain : public nodes::Paired<GoMenuMain, gd::Control> {
public:
    static constexpr std::string_view class_name = "GoMenuMain";

    static gd::gdclass::ClassDescription describe();

    gd::Control UI;
    loading::GoMenuLoading* Loading = nullptr;
    settings::GoSettings* Settings = nullptr;

    void Ready();

    // What a level button does: the loading screen takes over and changes to `path`.
    void OpenLevel(const std::string& path);

private:
    gd::Result<void> buttonsInit();
    gd::Result<void> buttonLevel(const std::string& name, const std::string& path);

    std::map<std::int64_t, std::string> levelNames;
};

} // namespace pkg::ui::menu::main
