// The health bar's engine side: children, visibility and the bar's value.
#include "pkg/hpbar/hpbar.h"

#include "pkg/hpbar/bar.h"
#include "pkg/nodes/nodes.h"

namespace pkg::hpbar {

bool HealthBar::Ready() {
    const gd::Timer timer = nodes::Cast<gd::Timer>(nodes::ChildAt(node_, "Timer"));
    const gd::Sprite3D sprite = nodes::Cast<gd::Sprite3D>(nodes::ChildAt(node_, "Sprite3D"));
    const gd::ProgressBar bar =
        nodes::Cast<gd::ProgressBar>(nodes::ChildAt(node_, "Sprite3D/SubViewport/ProgressBar"));
    if (timer.is_null() || sprite.is_null() || bar.is_null()) {
        return false;
    }
    Timer = timer;
    Sprite3D = sprite;
    ProgressBar = bar;
    Sprite3D.hide();
    return true;
}

void HealthBar::PhysicsProcess(double) {
    if (Sprite3D.is_null() || Timer.is_null()) {
        return;
    }
    const bool visible = Sprite3D.is_visible();
    const bool next = SpriteVisible(visible, Timer.get_time_left());
    if (next != visible) {
        Sprite3D.set_visible(next);
    }
}

void HealthBar::Update(float health, float maxHealth) {
    if (HidesBar(health)) {
        node_.hide();
        return;
    }
    if (ProgressBar.is_null() || Timer.is_null()) {
        return;
    }
    ProgressBar.set_value(BarValue(health, maxHealth));
    Timer.start(-1);
}

} // namespace pkg::hpbar
