// The health bar's child records: the sprite that shows it, its viewport, and the bar itself.
#pragma once

#include "classdb/ProgressBar/ProgressBar.h"
#include "classdb/Sprite3D/Sprite3D.h"
#include "classdb/SubViewport/SubViewport.h"
#include "internal/gdclass/gdclass.h"

namespace pkg::hpbar {

// The viewport that renders the bar, with the bar itself under it.
struct BarViewport : gd::SubViewport {
    gd::ProgressBar ProgressBar;
};

// The billboard that shows the bar in the world, with the viewport under it.
struct BarSprite : gd::Sprite3D {
    BarViewport SubViewport;
};

// The sprite's own declared children, bound under it right after it, depth first.
gd::gdclass::Children<BarSprite> SpriteChildren();

} // namespace pkg::hpbar
