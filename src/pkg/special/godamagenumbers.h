// GoDamageNumbers, the number that rises from a hit enemy and frees itself.
#pragma once

#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "variant/Vector3/Vector3.h"

#include <string>
#include <string_view>

namespace pkg::special {

// The label's text for a damage: the nearest whole number, ties to even; NaN and infinities
// as the C formatter writes them.
std::string DamageText(float damage);

class GoDamageNumbers : public nodes::GoNode3D<GoDamageNumbers> {
public:
    static constexpr std::string_view class_name = "GoDamageNumbers";

    static gd::gdclass::ClassDescription describe();

    // Gives a lifetime or rise at or below zero its default; a scene's own values stay.
    void Ready();
    // Writes the damage into "%UI"/"%Label" and places the node 2 above `start`. Without the
    // label it logs "no node" and the number still expires on time.
    void Run(float damage, gd::Vector3 start);
    // Counts the lifetime down and frees the node at 0; otherwise rises by Speed.
    void PhysicsProcess(double delta);

    float TTL = 0;   // seconds left
    float Speed = 0; // rise per physics frame, in world units

private:
    logger::Logger log = logger::NewNodeLog("GoDamageNumbers");
};

} // namespace pkg::special
