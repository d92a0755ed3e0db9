// GoHPBar, the registered health-bar node.
#pragma once

#include "pkg/hpbar/hpbar.h"
#include "pkg/nodes/base.h"

namespace pkg::hpbar {

class GoHPBar : public nodes::GoNode3D<GoHPBar> {
public:
    static gd::gdclass::ClassDescription describe();

    void Ready();
    void PhysicsProcess(double delta) { bar_.PhysicsProcess(delta); }
    void Update(float health, float maxHealth) { bar_.Update(health, maxHealth); }

private:
    HealthBar bar_;
};

} // namespace pkg::hpbar
