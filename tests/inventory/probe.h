// A registered test node that records the group calls the inventory classes make: the picture
// renderer's "check_preview", the history's "get_history" and the menus' "levels_change_send";
// and every "menu_pause" press that no screen marked handled before the last input stage.
#pragma once

#include "classdb/InputEvent/InputEvent.h"
#include "classdb/Node/Node.h"
#include "internal/gdclass/gdclass.h"
#include "pkg/nodes/base.h"
#include "pkg/nodes/nodes.h"
#include "pkg/ui/common/common.h"

#include <string>
#include <string_view>
#include <vector>

namespace inventory_test {

class GroupProbe : public pkg::nodes::Paired<GroupProbe, gd::Node> {
public:
    static constexpr std::string_view class_name = "InventoryGroupProbe";
    static gd::gdclass::ClassDescription describe() {
        return gd::gdclass::Describe<GroupProbe>("InventoryGroupProbe", "Node")
            .Method("CheckPreview", &GroupProbe::CheckPreview)
            .Method("GetHistory", &GroupProbe::GetHistory)
            .Method("LevelsChangeSend", &GroupProbe::LevelsChangeSend)
            .Virtual("UnhandledInput", &GroupProbe::UnhandledInput,
                     gd::Node::Virtuals::UnhandledInput)
            .Done();
    }
    void CheckPreview(std::string model) { calls.push_back("check_preview(" + model + ")"); }
    void GetHistory() { calls.push_back("get_history()"); }
    void LevelsChangeSend(std::string level, std::string preset) {
        calls.push_back("levels_change_send(" + level + "," + preset + ")");
    }
    void UnhandledInput(gd::InputEvent event) {
        if (pkg::ui::common::ActionPressed(event, "menu_pause")) {
            calls.push_back("unhandled(menu_pause)");
        }
    }
    void Join(std::string_view group) { pkg::nodes::AddToGroup(Super(), std::string(group)); }

    std::vector<std::string> calls;
};

} // namespace inventory_test
