// GoHPBar's registration and what it does with its children.
#include "pkg/hpbar/gohpbar.h"

#include "pkg/hpbar/bar.h"

namespace pkg::hpbar {

gd::gdclass::ClassDescription GoHPBar::describe() {
    gd::gdclass::Describe<GoHPBar> describe("GoHPBar", "Node3D");
    describe.Child("Timer", &GoHPBar::Timer)
        .Child("Sprite3D", &GoHPBar::Sprite3D, SpriteChildren());
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoHPBar::PhysicsProcess);
    nodes::VirtualMethod(describe, "Ready", &GoHPBar::Ready);
    return describe.Method("Update", &GoHPBar::Update).Done();
}

// A child the engine could not make stays null; the bar then leaves what it cannot reach.
void GoHPBar::Ready() {
    if (!Sprite3D.is_null()) {
        Sprite3D.hide();
    }
}

void GoHPBar::PhysicsProcess(double) {
    if (Sprite3D.is_null() || Timer.is_null()) {
        return;
    }
    const bool visible = Sprite3D.is_visible();
    const bool next = SpriteVisible(visible, Timer.get_time_left());
    if (next != visible) {
        Sprite3D.set_visible(next);
    }
}

void GoHPBar::Update(float health, float maxHealth) {
    if (HidesBar(health)) {
        Super().hide();
        return;
    }
    if (Sprite3D.SubViewport.ProgressBar.is_null() || Timer.is_null()) {
        return;
    }
    Sprite3D.SubViewport.ProgressBar.set_value(BarValue(health, maxHealth));
    Timer.start(-1);
}

} // namespace pkg::hpbar
