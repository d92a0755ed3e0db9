// GoTower, a placed tower: the server drives it by RPC, the client builds and shows it.
#pragma once

#include "classdb/CollisionShape3D/CollisionShape3D.h"
#include "classdb/Timer/Timer.h"
#include "pkg/hpbar/gohpbar.h"
#include "pkg/ids/ids.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/scenes/projectile/projectile.h"
#include "pkg/scenes/towers/builder/builder.h"
#include "pkg/scenes/towers/info/info.h"
#include "pkg/special/goshield.h"
#include "pkg/tools/vfx/registered.h"
#include "pkg/tower/tower.h"
#include "variant/Transform3D/Transform3D.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace pkg::scenes::towers::tower {

// Reads an attack message into a fresh record; the error carries the reader's text.
gd::Result<pkg::tower::AttackResult> DecodeAttack(std::span<const std::uint8_t> bytes);

// The holder of the tower's effects.
struct TowerVFX : gd::Node3D {
    special::GoShield* Shield = nullptr;
    tools::vfx::GoVFX* Upgrade = nullptr;
};

class GoTower : public nodes::GoStaticBody3D<GoTower> {
public:
    static constexpr std::string_view class_name = "GoTower";

    static gd::gdclass::ClassDescription describe();

    // Before the node enters the tree: keeps the record, the placement and the owner.
    void Init(std::shared_ptr<pkg::tower::Tower> tower, gd::Transform3D transform,
              ids::PlayerID owner);
    // Registers the RPCs, places the tower and wires its ring to the info panel.
    void Ready();
    // The one-shot set-up, retried every frame until the model stands and the box is sized.
    void PhysicsProcess(double delta);
    void Sell();
    void Upgrade();
    void Upgraded();
    // One projectile per target, the model turned to each, the statistics counted.
    void Attack(const std::vector<std::uint8_t>& data);
    void Health(float health, float total);
    void Remove();

    int Upgrades() const noexcept { return upgrades; }
    bool Standing() const noexcept { return standing; }

    gd::Timer TimerAttack; // declared by the scene; the tower does not use it
    gd::CollisionShape3D Collision;
    hpbar::GoHPBar* HPBar = nullptr;
    projectile::GoProjectilePool* ProjectilePool = nullptr;
    info::GoTowerInfo* Info = nullptr;
    builder::GoTowerBuilder* TowerBuilder = nullptr;
    TowerVFX VFX;

private:
    // Sends a request without arguments; a send error is logged with `operation`.
    void Request(std::string_view method, std::string_view operation);

    logger::Logger log = logger::NewNodeLog("GoTower");
    gd::Transform3D initTrans;
    gd::Node3D shootFrom;
    std::shared_ptr<pkg::tower::Tower> tower;
    ids::PlayerID owner;
    int upgrades = 0;
    bool standing = false;        // the set-up completed
    bool collisionLogged = false; // "Collision is not BoxShape3D.Instance" once per tower
};

} // namespace pkg::scenes::towers::tower
