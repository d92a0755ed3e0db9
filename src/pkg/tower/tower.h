// Towers, their consistency flags, the tower table and attack results.
#pragma once

#include "internal/json/codec.h"
#include "internal/json/time.h"
#include "pkg/data/data.h"
#include "pkg/ids/ids.h"
#include "pkg/items/items.h"
#include "variant/record.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pkg::tower {

// What is wrong with one slot; the base slot adds its two balances.
struct SlotErrors {
    bool Error = false;

    static gd::Fields<SlotErrors> describe();
    friend bool operator==(const SlotErrors&, const SlotErrors&) = default;
};

struct BaseErrors {
    bool Error = false;
    bool Energy = false; // the energy balance fails
    bool Lift = false;   // the lift balance fails

    static gd::Fields<BaseErrors> describe();
    friend bool operator==(const BaseErrors&, const BaseErrors&) = default;
};

struct TowerErrors {
    bool Error = false; // anything below is set: the tower is not ready
    SlotErrors SlotHead;
    SlotErrors SlotHolder;
    BaseErrors SlotBase;

    static gd::Fields<TowerErrors> describe();
    friend bool operator==(const TowerErrors&, const TowerErrors&) = default;
};

struct Tower {
    ids::TowerID ID;
    std::string Name;
    std::int64_t Belt = 0; // belt slot 1 to 6; 0 when on none
    gd::json::Time CreatedAt;
    std::shared_ptr<TowerErrors> Errors;
    std::shared_ptr<items::ItemHead> SlotHead;
    std::shared_ptr<items::ItemHolder> SlotHolder;
    std::shared_ptr<items::ItemBase> SlotBase;

    // Replaces Errors with fresh flags: each empty slot, and with all slots filled each failed
    // balance (base lift against the weights, base energy against the costs, in signed 64-bit
    // arithmetic; exactly 0 passes).
    void CheckErrors();

    static gd::Fields<Tower> describe();
};

// The tower table keyed by tower id; written with the ids in byte order.
using TowersData = std::map<ids::TowerID, std::shared_ptr<Tower>>;

struct AttackTarget {
    bool Died = false;
    data::Vector3XYZ Coordinates;
    float DamageDealt = 0;

    static gd::json::Fields<AttackTarget> describe() {
        return gd::json::Fields<AttackTarget>("AttackTarget")
            .Add("died", &AttackTarget::Died)
            .Add("coordinates", &AttackTarget::Coordinates)
            .Add("damage-dealt", &AttackTarget::DamageDealt);
    }
    friend bool operator==(const AttackTarget&, const AttackTarget&) = default;
};

struct AttackResult {
    bool Fired = false;
    std::vector<AttackTarget> Targets;

    static gd::json::Fields<AttackResult> describe() {
        return gd::json::Fields<AttackResult>("AttackResult")
            .Add("fired", &AttackResult::Fired)
            .Add("targets", &AttackResult::Targets);
    }
    friend bool operator==(const AttackResult&, const AttackResult&) = default;
};

} // namespace pkg::tower
