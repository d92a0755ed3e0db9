// GoItemGridSlot, one part shown in a grid or a tower slot: picture, tooltip, quality tint, press
// handler, and the sell and upgrade keys while the mouse is over it.
#pragma once

#include "classdb/BoxContainer/BoxContainer.h"
#include "classdb/Button/Button.h"
#include "classdb/ColorRect/ColorRect.h"
#include "variant/Callable/native.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "variant/Signal/Signal.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pkg::inventory::grid {

// The tint behind the slot, holding the slot's button.
struct SlotTint : gd::ColorRect {
    gd::Button Button;
};

// Extends BoxContainer directly: no node-base operations.
class GoItemGridSlot : public nodes::Paired<GoItemGridSlot, gd::BoxContainer> {
public:
    static constexpr std::string_view class_name = "GoItemGridSlot";
    static gd::gdclass::ClassDescription describe();

    SlotTint ColorRect;
    std::string ID; // the part's id; empty in tower panel slots
    gd::Signal::Void SignalUpgrade;
    gd::Signal::Void SignalDestroy;

    // Before the slot enters the tree: it reads these on ready. Without a handler the button
    // stays disabled.
    void Init(std::string model, std::string tooltip, std::uint32_t quality,
              std::function<void()> onPressed);
    void Ready();
    // The renderer wrote the picture of `model`; a slot of that model takes it.
    void CheckPreview(std::string model);
    // Every key event reaches every slot, so a slot the mouse is not over returns before it asks
    // the engine anything. A sold slot, only queued for freeing, ignores every later event.
    void ShortcutInput(gd::InputEvent event);

    bool Hovered() const noexcept { return hovered; }
    bool Sold() const noexcept { return sold; }
    const std::string& Model() const noexcept { return model; }

private:
    // Whether the picture file exists; when it does, the slot stops waiting and takes it as its
    // button's icon if it loads.
    bool readPicture();
    void leaveWaiting();

    logger::Logger log_ = logger::NewNodeLog("GoItemGridSlot");
    std::string model;
    std::string tooltip;
    std::uint32_t quality = 0;
    std::function<void()> onPressed;
    bool hovered = false;
    bool sold = false;
    bool modelAccepted = false;
};

} // namespace pkg::inventory::grid
