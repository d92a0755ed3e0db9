// The three kinds of tower part, the player's item lists and the search over them.
#pragma once

#include "internal/base/result.h"
#include "internal/json/codec.h"
#include "internal/json/time.h"
#include "pkg/ids/ids.h"
#include "variant/record.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pkg::items {

// The kind follows from the record type and the list holding it; it is not part of the JSON.
enum class ItemType : std::uint8_t {
    ItemTypeHead = 1,
    ItemTypeHolder = 2,
    ItemTypeBase = 3,
};
inline constexpr ItemType ItemTypeHead = ItemType::ItemTypeHead;
inline constexpr ItemType ItemTypeHolder = ItemType::ItemTypeHolder;
inline constexpr ItemType ItemTypeBase = ItemType::ItemTypeBase;

struct ItemHead {
    ids::ItemID ID;
    std::string Model; // part scene below the parts folder, e.g. "heads/head1"
    gd::json::Time CreatedAt;
    ids::TowerID Used; // the tower holding the part; empty when free
    std::uint32_t Quality = 0;
    std::uint32_t EnergyCost = 0;
    float Damage = 0;
    std::uint32_t FireRate = 0; // shots per minute
    std::uint32_t Range = 0;
    std::uint32_t Weight = 0;
    bool IsShield = false;
    bool IsImmune = false;

    std::string GetTooltip() const;
    ItemType GetType() const noexcept { return ItemTypeHead; }
    void SetUsed(ids::TowerID tower) { Used = std::move(tower); }

    static gd::Fields<ItemHead> describe();
    friend bool operator==(const ItemHead&, const ItemHead&) = default;
};

struct ItemHolder {
    ids::ItemID ID;
    std::string Model;
    gd::json::Time CreatedAt;
    ids::TowerID Used;
    std::uint32_t Quality = 0;
    std::uint32_t EnergyCost = 0;
    std::uint32_t Rotation = 0;
    std::uint32_t Weight = 0;

    std::string GetTooltip() const;
    ItemType GetType() const noexcept { return ItemTypeHolder; }
    void SetUsed(ids::TowerID tower) { Used = std::move(tower); }

    static gd::Fields<ItemHolder> describe();
    friend bool operator==(const ItemHolder&, const ItemHolder&) = default;
};

struct ItemBase {
    ids::ItemID ID;
    std::string Model;
    gd::json::Time CreatedAt;
    ids::TowerID Used;
    std::uint32_t Quality = 0;
    std::uint32_t Energy = 0; // energy the base supplies
    std::uint32_t Health = 0;
    std::uint32_t Lift = 0; // weight the base can carry
    bool Walled = false;    // may also stand on walls

    std::string GetTooltip() const;
    ItemType GetType() const noexcept { return ItemTypeBase; }
    void SetUsed(ids::TowerID tower) { Used = std::move(tower); }

    static gd::Fields<ItemBase> describe();
    friend bool operator==(const ItemBase&, const ItemBase&) = default;
};

// One part of any kind. It refers to the stored record (shared, not copied), so SetUsed
// changes the record in its list.
class Item {
public:
    explicit Item(std::shared_ptr<ItemHead> head) noexcept : part_(std::move(head)) {}
    explicit Item(std::shared_ptr<ItemHolder> holder) noexcept : part_(std::move(holder)) {}
    explicit Item(std::shared_ptr<ItemBase> base) noexcept : part_(std::move(base)) {}

    std::string GetTooltip() const;
    ItemType GetType() const noexcept;
    void SetUsed(ids::TowerID tower);

    // The common fields, whatever the kind.
    const ids::ItemID& ID() const noexcept;
    const std::string& Model() const noexcept;

    // The record itself, or null when the item is of another kind.
    std::shared_ptr<ItemHead> Head() const noexcept;
    std::shared_ptr<ItemHolder> Holder() const noexcept;
    std::shared_ptr<ItemBase> Base() const noexcept;

private:
    std::variant<std::shared_ptr<ItemHead>, std::shared_ptr<ItemHolder>, std::shared_ptr<ItemBase>>
        part_;
};

struct Items {
    std::vector<std::shared_ptr<ItemHead>> Heads;
    std::vector<std::shared_ptr<ItemHolder>> Holders;
    std::vector<std::shared_ptr<ItemBase>> Bases;

    // The first record whose ID equals `id` exactly: heads first, then holders, then bases.
    // Null entries (a null in a list the server sent) are passed over.
    gd::Result<Item> GetByID(std::string_view id) const;

    static gd::Fields<Items> describe();
};

// A model name is used to build scene and picture paths: accepted are a plain name or one
// kind folder ("heads", "holders", "bases") and a name, in the characters ids use plus '.'.
gd::Result<void> ValidateModel(std::string_view model);

} // namespace pkg::items
