// The server's copy of a player's belongings: parts, towers and resources, with the JSON forms
// the client reads and the checks the server makes before it trusts a request.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fakeserver::game {

using Json = nlohmann::ordered_json;

enum class ItemKind : int { head = 1, holder = 2, base = 3 };

// One part. Which fields mean something depends on the kind; the JSON writes only the kind's.
struct Item {
    ItemKind kind = ItemKind::head;
    std::string id;
    std::string model;
    std::string created_at;
    std::string used; // the tower it is mounted on
    std::uint32_t quality = 0;
    std::uint32_t energy_cost = 0; // head, holder
    float damage = 0;              // head
    std::uint32_t fire_rate = 0;   // head: shots a minute
    std::uint32_t range = 0;       // head
    std::uint32_t rotation = 0;    // holder
    std::uint32_t weight = 0;      // head, holder
    bool shield = false;           // head
    bool immune = false;           // head
    std::uint32_t energy = 0;      // base
    std::uint32_t health = 0;      // base
    std::uint32_t lift = 0;        // base
    bool walled = false;           // base

    friend bool operator==(const Item&, const Item&) = default;
};

struct TowerErrors {
    bool error = false;
    bool head = false;
    bool holder = false;
    bool base = false;
    bool energy = false;
    bool lift = false;
    friend bool operator==(const TowerErrors&, const TowerErrors&) = default;
};

struct Tower {
    std::string id;
    std::string name;
    int belt = 0;
    std::string created_at;
    TowerErrors errors;
    std::string head; // item ids, empty when the slot is empty
    std::string holder;
    std::string base;
    friend bool operator==(const Tower&, const Tower&) = default;
};

struct Resources {
    std::uint32_t credits = 0;
    std::uint32_t green = 0;
    friend bool operator==(const Resources&, const Resources&) = default;
};

// A player's parts and towers, kept in the order they were made.
struct Belongings {
    std::vector<Item> items;
    std::vector<Tower> towers;
    Resources resources;

    Item* item(std::string_view id);
    const Item* item(std::string_view id) const;
    Tower* tower(std::string_view id);
    const Tower* tower(std::string_view id) const;
    // The tower's flags from its parts: every slot filled, lift and energy not overdrawn.
    TowerErrors check_errors(const Tower& tower) const;
    friend bool operator==(const Belongings&, const Belongings&) = default;
};

// The JSON the client reads: Items, TowersData, Resources, one Tower.
Json items_json(const Belongings& belongings);
Json towers_json(const Belongings& belongings);
Json tower_json(const Belongings& belongings, const Tower& tower);
Json resources_json(const Resources& resources);
Json item_json(const Item& item);

// Reads the forms above (as the accounts file holds them); an error text for anything else.
std::optional<Item> read_item(const Json& json, ItemKind kind, std::string& error);
bool read_belongings(const Json& json, Belongings& belongings, std::string& error);

// The identifier rule shared with the client: 1 to 64 characters of A-Z, a-z, 0-9, '-' and
// '_', and none of the names Windows keeps for devices. An error text, empty when valid.
std::string validate_id(std::string_view id);

} // namespace fakeserver::game
