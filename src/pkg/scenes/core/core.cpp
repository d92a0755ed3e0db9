// GoCore's registration, its health and its removal after destruction.
#include "pkg/scenes/core/core.h"

#include "pkg/nodes/nodes.h"
#include "pkg/rpc/rpc.h"

namespace pkg::scenes::core {

gd::gdclass::ClassDescription GoCore::describe() {
    gd::gdclass::Describe<GoCore> describe("GoCore", "StaticBody3D");
    describe.Child("Collision", &GoCore::Collision).Child("HPBar", &GoCore::HPBar);
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoCore::PhysicsProcess);
    nodes::VirtualMethod(describe, "Ready", &GoCore::Ready);
    return describe.Method("Health", &GoCore::Health).Done();
}

void GoCore::Ready() {
    nodes::RPCConfig(Super(), "health", rpc::Config);
}

void GoCore::Health(float health, float total) {
    // A health message arriving after destruction must neither change the bar nor revive the core.
    if (dead) {
        return;
    }
    // The bar is updated before the death check, so it also receives the final value.
    if (HPBar != nullptr) {
        HPBar->Update(health, total);
    }
    if (health <= 0) {
        die();
    }
}

void GoCore::die() {
    if (dead) {
        return;
    }
    // This flag also starts the countdown in PhysicsProcess, which does nothing while the core is
    // alive.
    dead = true;
    if (!Collision.is_null()) {
        Collision.set_disabled(true);
    }
    Super().hide();
}

// The limit is strict: with steps of 0.25 the fourth reaches exactly 1.0 and the core stays, and
// the fifth frees it.
void GoCore::PhysicsProcess(double delta) {
    if (!dead || freed) {
        return;
    }
    deadTimer += static_cast<float>(delta);
    if (deadTimer > 1.0F) {
        freed = true;
        Super().queue_free();
    }
}

} // namespace pkg::scenes::core
