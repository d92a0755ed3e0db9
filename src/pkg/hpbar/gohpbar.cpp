// GoHPBar's registration and what it does with its children.
#include "pkg/hpbar/gohpbar.h"

#include "pkg/hpbar/bar.h"
#include "variant/Object/Object.h"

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
    const double left = Timer.get_time_left();
    const bool next = SpriteVisible(visible, left);
    if (next != visible) {
        Sprite3D.set_visible(next);
    }
    // Hidden with its timer stopped, the bar has nothing to do until the next update restarts
    // the timer: a level full of idle bars costs the frame nothing.
    if (BarIdle(next, left)) {
        Super().set_physics_process(false);
        asleep = true;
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
    if (asleep) {
        Super().set_physics_process(true);
        asleep = false;
        // The wake goes to the engine now, not with the calls buffered until this frame's end:
        // the next physics step shows the sprite, as it did before the bar slept.
        gd::FlushCalls();
    }
}

} // namespace pkg::hpbar
