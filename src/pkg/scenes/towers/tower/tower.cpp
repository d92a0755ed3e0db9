// GoTower's registration, its one-shot set-up and the RPCs the server drives it with.
#include "pkg/scenes/towers/tower/tower.h"

#include "classdb/BoxShape3D/BoxShape3D.h"
#include "internal/json/json.h"
#include "pkg/scenes/towers/engine.h"
#include "variant/Callable/Callable.h"

#include <array>
#include <functional>
#include <string>

namespace pkg::scenes::towers::tower {

namespace {

// Requests the client sends, then what the server calls.
constexpr std::array<std::string_view, 2> kClientRPCs = {"sell", "upgrade"};
constexpr std::array<std::string_view, 4> kServerRPCs = {"upgraded", "attack", "health", "remove"};

} // namespace

// The bytes are viewed as JSON text without a copy, and the view carries its length, so no
// terminator is needed. A read error goes to the caller; Attack logs it and drops the whole
// message.
gd::Result<pkg::tower::AttackResult> DecodeAttack(std::span<const std::uint8_t> bytes) {
    pkg::tower::AttackResult result;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    GD_TRY(gd::json::Read(text, result));
    return result;
}

gd::gdclass::ClassDescription GoTower::describe() {
    auto describe = DescribeNode("GoTower");
    describe.Child("TimerAttack", &GoTower::TimerAttack)
        .Child("Collision", &GoTower::Collision)
        .Child("HPBar", &GoTower::HPBar)
        .Child("ProjectilePool", &GoTower::ProjectilePool)
        .Child("Info", &GoTower::Info)
        .Child("TowerBuilder", &GoTower::TowerBuilder)
        .Child("VFX", &GoTower::VFX,
               gd::gdclass::Children<TowerVFX>()
                   .Child("Shield", &TowerVFX::Shield)
                   .Child("Upgrade", &TowerVFX::Upgrade))
        .Keep(&GoTower::shootFrom);
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoTower::PhysicsProcess);
    nodes::VirtualMethod(describe, "Ready", &GoTower::Ready);
    return describe.Method("Attack", &GoTower::Attack)
        .Method("Health", &GoTower::Health)
        .Method("Init", &GoTower::Init)
        .Method("Remove", &GoTower::Remove)
        .Method("Sell", &GoTower::Sell)
        .Method("Upgrade", &GoTower::Upgrade)
        .Method("Upgraded", &GoTower::Upgraded)
        .Done();
}

// Stores the values and touches no node. It must run before Ready, which applies the transform;
// the physics step waits for a non-null tower.
void GoTower::Init(std::shared_ptr<pkg::tower::Tower> tower_, gd::Transform3D transform,
                   ids::PlayerID owner_) {
    tower = std::move(tower_);
    initTrans = transform;
    owner = std::move(owner_);
}

void GoTower::Ready() {
    for (const std::string_view name : kClientRPCs) {
        RPCConfig(name, rpc::ConfigClient);
    }
    for (const std::string_view name : kServerRPCs) {
        RPCConfig(name, rpc::Config);
    }
    // A zero origin is logged but does not stop the set-up; the transform is applied all the same.
    if (initTrans.Origin == gd::Vector3::Zero) {
        log.Error("initTrans is zero");
    }
    Super().set_global_transform(initTrans);
    if (Info == nullptr) {
        log.Err("Signal.Attach", std::string_view("no info panel"));
        Exit();
        // Returning matters here: the code below dereferences Info.
        return;
    }
    // The panel decides when the radius shows, but the builder owns the ring, so the signal links
    // the two. TowerBuilder is checked inside the callback, each time it runs.
    const gd::ErrorCode::Code attached =
        Info->SignalRadius.Attach(gd::Callable::New(std::function<void(bool)>([this](bool show) {
            if (TowerBuilder != nullptr && !TowerBuilder->TowerRadius.is_null()) {
                TowerBuilder->TowerRadius.set_visible(show);
            }
        })));
    if (attached != gd::ErrorCode::Code::Ok) {
        log.Err("Signal.Attach", gd::ErrorCode::Check(attached).error());
        Exit();
    }
}

// Set-up spread over several steps: the first starts the build, later ones wait for it, and the
// one that finds it finished fits the collision box and switches physics processing off.
void GoTower::PhysicsProcess(double) {
    if (TowerBuilder == nullptr || tower == nullptr) {
        return;
    }
    if (!TowerBuilder->IsInitDone()) {
        // While the builder is still at work the step just waits, so Init is not called a second
        // time.
        if (TowerBuilder->IsProcess()) {
            return;
        }
        TowerBuilder->Init(tower, false, false);
        if (Info != nullptr) {
            Info->Init(tower);
            Info->SetInfo(0);
        }
        return;
    }
    const gd::StaticBody3D self = Super();
    if (ProjectilePool != nullptr) {
        ProjectilePool->SetCollEx(self);
    }
    // Set before the box check, so Attack can fire even while the collision shape is still
    // missing.
    shootFrom = TowerBuilder->GetShootFrom();
    auto [box, matched] = Collision.is_null()
                              ? std::pair<gd::BoxShape3D, bool>{}
                              : gd::Object::As<gd::BoxShape3D>(Collision.get_shape());
    if (!matched) {
        // Tried again every frame; said once, not sixty times a second.
        if (!collisionLogged) {
            log.Error("Collision is not BoxShape3D.Instance");
            collisionLogged = true;
        }
        return;
    }
    TowerBuilder->DisableCollisions();
    const auto [base, holder, head] = TowerBuilder->GetCollisionSize();
    // The same sum and 0.1 margin as the placement ghost, so the tower fills the space the ghost
    // was checked for. A base of 3 x 0.4 x 3, a holder 0.5 high and a head 1 high give a box of
    // 3.1 x 2.0 x 3.1, centred at Y = 1.0.
    const float height = base.Y + (head.Y + holder.Y) + 0.1F;
    box.set_size(gd::Vector3{base.X + 0.1F, height, base.Z + 0.1F});
    gd::Vector3 position = Collision.get_position();
    position.Y = height / 2;
    Collision.set_position(position);
    if (VFX.Shield != nullptr) {
        VFX.Shield->Super().set_position(position);
        if (tower->SlotHead != nullptr && tower->SlotHead->IsShield) {
            VFX.Shield->SetSize(tower->SlotHead->Range);
        }
    }
    if (Info != nullptr) {
        // The full height, not half of it, puts the panel at the top of the box.
        Info->Super().set_position(gd::Vector3{0, height, 0});
    }
    // Reached only when every part above is fitted; until then the early returns keep the step
    // running and trying again.
    self.set_physics_process(false);
    standing = true;
}

// A request that cannot be sent is logged and not repeated; the caller is not told.
void GoTower::Request(std::string_view method, std::string_view operation) {
    if (const gd::Result<void> sent = Super().rpc(method); !sent) {
        log.Err(operation, sent.error());
    }
}

// Nothing changes locally: the tower stays up until Remove is called.
void GoTower::Sell() {
    Request("sell", "RPC Sell");
}

void GoTower::Upgrade() {
    Request("upgrade", "RPC upgrade");
}

// The count goes up here, when the server confirms, and not in Upgrade, so a refused request
// leaves the figures unchanged.
void GoTower::Upgraded() {
    ++upgrades;
    if (Info != nullptr) {
        Info->SetInfo(upgrades);
    }
    if (VFX.Upgrade != nullptr) {
        VFX.Upgrade->Play();
    }
}

void GoTower::Attack(const std::vector<std::uint8_t>& data) {
    gd::Result<pkg::tower::AttackResult> decoded = DecodeAttack(data);
    if (!decoded) {
        log.Err("json.Unmarshal", decoded.error());
        return;
    }
    // Before the set-up, or with no head, there is no muzzle: nothing flies, the rest is shown.
    const bool armed = !shootFrom.is_null() && ProjectilePool != nullptr;
    // One message can carry several targets; each gets its own shot, animation and damage entry,
    // and a kill is added only for those that died.
    for (const pkg::tower::AttackTarget& target : decoded.value().Targets) {
        const gd::Vector3 at{target.Coordinates.X, target.Coordinates.Y, target.Coordinates.Z};
        if (armed) {
            ProjectilePool->Shoot(shootFrom.get_global_position(), at);
        }
        if (TowerBuilder != nullptr) {
            TowerBuilder->AnimateAttack(at);
        }
        if (Info != nullptr) {
            Info->AddStatDamage(target.DamageDealt);
            if (target.Died) {
                Info->AddStatKill();
            }
        }
    }
    // Refreshed once after the loop, when the totals include every target.
    if (Info != nullptr) {
        Info->SetInfo(upgrades);
    }
}

void GoTower::Health(float health, float total) {
    if (HPBar != nullptr) {
        HPBar->Update(health, total);
    }
    // The bar is updated first, so it already shows the empty state when the tower is taken down.
    if (health == 0) {
        Remove();
    }
}

// Takes the tower out of play without freeing the node: its collision goes and its model, effects
// and panel are hidden. Health at zero and the server's own call can both lead here; a second run
// sets the same values again.
void GoTower::Remove() {
    if (!Collision.is_null()) {
        Collision.set_disabled(true);
    }
    Super().set_collision_layer(0);
    if (TowerBuilder != nullptr) {
        TowerBuilder->Super().hide();
    }
    if (!VFX.is_null()) {
        VFX.hide();
    }
    if (Info != nullptr) {
        Info->Super().hide();
    }
}

} // namespace pkg::scenes::towers::tower
