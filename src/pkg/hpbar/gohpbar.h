// GoHPBar, the registered health-bar node.
#pragma once

#include "classdb/Timer/Timer.h"
#include "pkg/hpbar/hpbar.h"
#include "pkg/nodes/base.h"

namespace pkg::hpbar {

// The health bar over a tower, an enemy or the core: shown for a while after each change.
// Extends Node3D directly: it has none of the node-base operations. Its members are declared
// children, bound by name on READY in this order, made when the scene lacks them.
class GoHPBar : public nodes::Paired<GoHPBar, gd::Node3D> {
public:
    static gd::gdclass::ClassDescription describe();

    // Hides the sprite; the children are bound by then.
    void Ready();
    // Keeps the sprite visible exactly while the timer runs.
    void PhysicsProcess(double delta);
    // Exactly 0 health hides the whole bar for good; any other value sets the bar to its
    // percentage of the maximum and restarts the timer.
    void Update(float health, float maxHealth);

    gd::Timer Timer; // how long the bar shows after an update; wait time from the scene
    BarSprite Sprite3D;

private:
    // Out of the physics frame since a pass found nothing left to do; the next update wakes it.
    bool asleep = false;
};

} // namespace pkg::hpbar
