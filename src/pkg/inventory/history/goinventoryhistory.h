// GoInventoryHistory, the history panel: one label per history line the server sent.
#pragma once

#include "classdb/Button/Button.h"
#include "classdb/VBoxContainer/VBoxContainer.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pkg::inventory::history {

// Every Show asks for the whole history again and every answer is appended, so the panel keeps
// only the newest kMaxLines labels: the oldest go first.
inline constexpr std::size_t kMaxLines = 200;

class GoInventoryHistory : public nodes::GoControl<GoInventoryHistory> {
public:
    static constexpr std::string_view class_name = "GoInventoryHistory";
    static gd::gdclass::ClassDescription describe();

    gd::VBoxContainer History;
    gd::Button ExitButton;

    void Ready();
    // Shows the panel and asks the controller for the history.
    void Show();
    // Appends one label per line, in order.
    void Data(std::vector<std::string> lines);
    // "menu_pause" closes the panel while it is visible, and the key is used up.
    void ShortcutInput(gd::InputEvent event);

private:
    logger::Logger log_ = logger::NewNodeLog("GoInventoryHistory");
};

} // namespace pkg::inventory::history
