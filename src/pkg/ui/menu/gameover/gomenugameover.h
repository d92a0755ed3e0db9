// GoMenuGameOver, the end-of-match screen: won or lost, the rewards, and the way back to the lobby.
#pragma once

#include "classdb/Control/Control.h"
#include "pkg/items/items.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/resources/resources.h"

#include <memory>
#include <string_view>

namespace pkg::ui::menu::gameover {

// Its nodes are found by unique name under Menu: "%ButtonContinue", "%LabelWin", "%Rewards".
class GoMenuGameOver : public nodes::GoControl<GoMenuGameOver> {
public:
    static constexpr std::string_view class_name = "GoMenuGameOver";
    static gd::gdclass::ClassDescription describe();

    gd::Control Menu;

    // Wires the continue button; a missing or wrong one quits.
    void Ready();
    // Shows the menu with the result and the rewards: heads, then holders, then bases. No prize
    // leaves the reward grid empty.
    void SetState(bool won, std::shared_ptr<pkg::items::Items> prize);
    // The continue button: back to the lobby.
    void Continue();

private:
    logger::Logger log_ = logger::NewNodeLog("GoMenuGameOver");
};

} // namespace pkg::ui::menu::gameover
