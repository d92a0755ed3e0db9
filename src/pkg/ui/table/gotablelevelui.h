// GoTableLevelUI, one level of the level table: a button showing the level's name and key.
#pragma once

#include "classdb/BoxContainer/BoxContainer.h"
#include "classdb/Button/Button.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "variant/Signal/Signal.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pkg::ui::table {

// Extends BoxContainer directly: no node-base operations. The table sets Path and Name before the
// entry enters the tree.
class GoTableLevelUI : public nodes::Paired<GoTableLevelUI, gd::BoxContainer> {
public:
    static constexpr std::string_view class_name = "GoTableLevelUI";
    static gd::gdclass::ClassDescription describe();

    gd::Button UI;                       // holds the Label "%LevelName"
    gd::Signal::Solo<bool> SignalSelect; // the entry was chosen; always true
    std::string Path;                    // the level's key, as sent to the server
    std::string Name;                    // the shown name

    void Ready();
    // Enabled and released.
    void ResetState();
    // Disabled and pressed.
    void SelectedState();

private:
    void pressed();

    logger::Logger log_ = logger::NewNodeLog("GoTableLevelUI");
    std::uint64_t levelName = 0; // the Label's object id
};

} // namespace pkg::ui::table
