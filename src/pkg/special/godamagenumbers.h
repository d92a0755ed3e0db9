// GoDamageNumbers, the number that rises from a hit enemy and frees itself.
#pragma once

#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "variant/Vector3/Vector3.h"

#include <optional>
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
    // Where the number is under its parent and which way is world up there. Only the number
    // moves itself, so its position is kept here instead of read back from the engine each
    // frame; a parent that moves or turns about Y still carries it, as its local position does.
    struct Placement {
        gd::Vector3 local;
        gd::Vector3 up; // one world unit up, in the parent's space
    };
    // The placement read from the engine: nothing when the parent's space has no inverse (a
    // zero scale), and the number then rises by reading its global position back each frame.
    std::optional<Placement> ReadPlacement() const;

    std::optional<Placement> placed;
    bool placementRead = false;
    logger::Logger log = logger::NewNodeLog("GoDamageNumbers");
};

} // namespace pkg::special
