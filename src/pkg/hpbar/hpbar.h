// The health bar over a tower, an enemy or the core: shown for a while after each change.
#pragma once

#include "classdb/Node3D/Node3D.h"
#include "classdb/ProgressBar/ProgressBar.h"
#include "classdb/Sprite3D/Sprite3D.h"
#include "classdb/Timer/Timer.h"

namespace pkg::hpbar {

// What GoHPBar does with its node. Children, bound by name when the node becomes ready: "Timer",
// "Sprite3D", and the bar itself at "Sprite3D/SubViewport/ProgressBar".
class HealthBar {
public:
    void Attach(const gd::Node3D& node) noexcept { node_ = node; }

    // Binds the children and hides the sprite. False, touching nothing, when a child is missing
    // or of another class.
    bool Ready();
    // Keeps the sprite visible exactly while the timer runs.
    void PhysicsProcess(double delta);
    // Exactly 0 health hides the whole bar for good; any other value sets the bar to its
    // percentage of the maximum and restarts the timer.
    void Update(float health, float maxHealth);

private:
    gd::Node3D node_;
    gd::Timer Timer;
    gd::Sprite3D Sprite3D;
    gd::ProgressBar ProgressBar;
};

} // namespace pkg::hpbar
