// A stand-in engine running the game's tower scenes: a copy of the game's project with the part
// scenes, the tower scene and the projectile scenes, plus a few broken parts of the tests' own.
#pragma once

#include "classdb/Node3D/Node3D.h"
#include "pkg/hpbar/gohpbar.h"
#include "pkg/scenes/projectile/projectile.h"
#include "pkg/scenes/towers/builder/builder.h"
#include "pkg/scenes/towers/engine.h"
#include "pkg/scenes/towers/info/info.h"
#include "pkg/scenes/towers/tower/tower.h"
#include "pkg/special/goshield.h"
#include "pkg/tools/vfx/registered.h"
#include "support/game_world.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace towers_test {

using fakeengine::Object;
using pkg::scenes::towers::builder::GoTowerBuilder;
using pkg::scenes::towers::builder::GoTowerPart;
using pkg::scenes::towers::info::GoTowerInfo;
using pkg::scenes::towers::tower::GoTower;
using pkg::special::GoShield;
using pkg::tower::Tower;

// A tower record over the given part models; an empty model leaves that slot empty.
struct Parts {
    // The defaults describe a tower with its three slots filled, so a test names just what it
    // changes: MakeTower({.range = 3}) still has damage 12.5 and health 100. Range, fire rate,
    // damage and shield go to the head, energy and health to the base.
    std::string head = "heads/head1";
    std::string holder = "holders/holder1";
    std::string base = "bases/base1";
    std::uint32_t range = 7;
    std::uint32_t fire_rate = 2;
    float damage = 12.5F;
    bool shield = false;
    std::uint32_t energy = 40;
    std::uint32_t health = 100;
};

// The stats go with their slot: when head is empty, range, fire_rate, damage and shield are
// dropped with it and SlotHead stays null. CheckErrors is not run here, so a test that needs
// Errors has to call it.
inline std::shared_ptr<Tower> MakeTower(const Parts& parts = {}) {
    auto tower = std::make_shared<Tower>();
    tower->ID = "T1";
    tower->Name = "Spike";
    if (!parts.head.empty()) {
        tower->SlotHead = std::make_shared<pkg::items::ItemHead>();
        tower->SlotHead->Model = parts.head;
        tower->SlotHead->Range = parts.range;
        tower->SlotHead->FireRate = parts.fire_rate;
        tower->SlotHead->Damage = parts.damage;
        tower->SlotHead->IsShield = parts.shield;
    }
    if (!parts.holder.empty()) {
        tower->SlotHolder = std::make_shared<pkg::items::ItemHolder>();
        tower->SlotHolder->Model = parts.holder;
    }
    if (!parts.base.empty()) {
        tower->SlotBase = std::make_shared<pkg::items::ItemBase>();
        tower->SlotBase->Model = parts.base;
        tower->SlotBase->Energy = parts.energy;
        tower->SlotBase->Health = parts.health;
    }
    return tower;
}

class TowerWorld : public support::GameWorld {
protected:
    // A derived fixture that overrides SetUp must call this one first, because the session its
    // scenes run in is started here.
    void SetUp() override {
        fakeengine::Options options;
        options.editor = editor;
        StartGame<pkg::tools::vfx::GoVFX, pkg::scenes::projectile::GoProjectile,
                  pkg::scenes::projectile::GoProjectilePool, pkg::hpbar::GoHPBar, GoShield, GoTower,
                  GoTowerPart, GoTowerInfo, GoTowerBuilder>(
            "towers_test",
            {support::FromGame("scenes/projectiles"), support::FromGame("scenes/towers"),
             support::FromGame("assets/models/towers/parts"),
             support::FromTestData("parts", "assets/models/towers/parts"),
             support::FromTestData("world")},
            std::move(options));
    }

    // A builder node in the tree, its children made on READY.
    GoTowerBuilder& MakeBuilder() {
        // The frame after Add lets READY run, so the returned reference is to a builder that
        // already has its children.
        builder_node = Add("GoTowerBuilder", U"Builder");
        session->frame();
        return ValueOf<GoTowerBuilder>(builder_node);
    }

    // Settles before counting, so the number is taken after that step; a null node counts as 0
    // children.
    std::size_t ChildCount(Object* node) {
        Settle();
        return node == nullptr ? 0 : engine().scene->node(node)->children.size();
    }

    // Read once, in SetUp. A derived fixture has to set it before then, for example in its
    // constructor; a later change does not reach the running engine.
    bool editor = false;
    Object* builder_node = nullptr;
};

using support::Count;
using support::ErrorsBy;
using support::LoggedBy;

// 2^32 - 1, the top of the uint32 range that range and fire_rate use; adding 1 wraps to 0.
constexpr std::uint32_t kLargest = 4294967295u;

// Whether every number of the transform is finite.
inline bool Finite(const gd::Transform3D& transform) {
    // The array takes its length from the transform's size, and the copy by memcpy reads the
    // floats without breaking the aliasing rules. This holds as long as the transform is made of
    // nothing but floats.
    float numbers[sizeof transform / sizeof(float)];
    std::memcpy(numbers, &transform, sizeof numbers);
    for (const float number : numbers) {
        if (!std::isfinite(number)) {
            return false;
        }
    }
    return true;
}

// The tolerance is absolute and applies to each axis alone: with the default, 3.00005 matches 3
// and 3.001 does not. A NaN fails too.
inline void ExpectNear(gd::Vector3 actual, gd::Vector3 expected, float tolerance = 1e-4F) {
    EXPECT_NEAR(actual.X, expected.X, tolerance);
    EXPECT_NEAR(actual.Y, expected.Y, tolerance);
    EXPECT_NEAR(actual.Z, expected.Z, tolerance);
}

} // namespace towers_test
