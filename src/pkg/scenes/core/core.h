// GoCore, the structure the players defend: its health bar, and its end once the server says so.
#pragma once

#include "classdb/CollisionShape3D/CollisionShape3D.h"
#include "classdb/StaticBody3D/StaticBody3D.h"
#include "pkg/hpbar/gohpbar.h"
#include "pkg/nodes/base.h"

#include <string_view>

namespace pkg::scenes::core {

// Alive while the server reports health above zero; then hidden and out of the collisions at
// once, and freed on the first physics frame more than a second later. Extends StaticBody3D
// directly: it has none of the node-base operations.
class GoCore : public nodes::Paired<GoCore, gd::StaticBody3D> {
public:
    static constexpr std::string_view class_name = "GoCore";
    static gd::gdclass::ClassDescription describe();

    // Lets only the server call "health".
    void Ready();
    // Ignored once dead; a health of zero or below destroys the core.
    void Health(float health, float total);
    // Counts the time since destruction and frees the core once it is above one second.
    void PhysicsProcess(double delta);

    bool Dead() const noexcept { return dead; }
    float DeadTimer() const noexcept { return deadTimer; }

    gd::CollisionShape3D Collision;
    hpbar::GoHPBar* HPBar = nullptr;

private:
    void die();

    bool dead = false;
    float deadTimer = 0; // seconds since destruction, in the 32-bit steps the server's clock takes
    bool freed = false;  // the free is asked for once
};

} // namespace pkg::scenes::core
