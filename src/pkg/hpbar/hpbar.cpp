// The health bar's child records, declared for binding.
#include "pkg/hpbar/hpbar.h"

namespace pkg::hpbar {

gd::gdclass::Children<BarSprite> SpriteChildren() {
    return gd::gdclass::Children<BarSprite>().Child(
        "SubViewport", &BarSprite::SubViewport,
        gd::gdclass::Children<BarViewport>().Child("ProgressBar", &BarViewport::ProgressBar));
}

} // namespace pkg::hpbar
