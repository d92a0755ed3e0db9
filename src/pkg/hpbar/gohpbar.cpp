// GoHPBar's registration: ready binding, the physics step and "update".
#include "pkg/hpbar/gohpbar.h"

namespace pkg::hpbar {

gd::gdclass::ClassDescription GoHPBar::describe() {
    return gd::gdclass::Describe<GoHPBar>("GoHPBar", "Node3D")
        // Run on the ready notification, and callable by name as "ready".
        .Virtual("Ready", &GoHPBar::Ready)
        .Method("Ready", &GoHPBar::Ready)
        .Virtual("PhysicsProcess", &GoHPBar::PhysicsProcess)
        .Method("Update", &GoHPBar::Update)
        .Done();
}

void GoHPBar::Ready() {
    bar_.Attach(Super());
    // A bar without its children stays unbound and does nothing; the scene is at fault.
    (void)bar_.Ready();
}

} // namespace pkg::hpbar
