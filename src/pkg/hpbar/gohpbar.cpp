// GoHPBar's registration: ready binding, the physics step and "update".
#include "pkg/hpbar/gohpbar.h"

namespace pkg::hpbar {

gd::gdclass::ClassDescription GoHPBar::describe() {
    gd::gdclass::Describe<GoHPBar> describe("GoHPBar", "Node3D");
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoHPBar::PhysicsProcess);
    nodes::VirtualMethod(describe, "Ready", &GoHPBar::Ready);
    return describe.Method("Update", &GoHPBar::Update).Done();
}

void GoHPBar::Ready() {
    bar_.Attach(Super());
    // A bar without its children stays unbound and does nothing; the scene is at fault.
    (void)bar_.Ready();
}

} // namespace pkg::hpbar
