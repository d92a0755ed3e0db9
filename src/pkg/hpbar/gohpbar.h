// GoHPBar, the registered health-bar node.
#pragma once

#include "pkg/hpbar/hpbar.h"
#include "pkg/nodes/base.h"

namespace pkg::hpbar {

// Extends Node3D directly: it has none of the node-base operations.
class GoHPBar : public nodes::Paired<GoHPBar, gd::Node3D> {
public:
    static gd::gdclass::ClassDescription describe();

    void Ready();
    void PhysicsProcess(double delta) { bar_.PhysicsProcess(delta); }
    void Update(float health, float maxHealth) { bar_.Update(health, maxHealth); }

private:
    HealthBar bar_;
};

} // namespace pkg::hpbar
