// Seeds shared by the targets over the server's JSON: one written record of each kind the server
// sends, made by the library's own writer, and the demo scenario as a person wrote it.
#pragma once

#include "fuzz/fuzz.h"
#include "internal/json/json.h"
#include "pkg/data/data.h"
#include "pkg/items/items.h"
#include "pkg/level/level.h"
#include "pkg/resources/resources.h"
#include "pkg/tower/tower.h"

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace fuzz {

struct ServerRecords {
    std::string auth, player, level, enemy, towerSpawn, attack, items, towers, resources, tower;
};

template <typename Record>
std::string Written(const Record& record) {
    gd::Result<std::string> text = gd::json::Write(record);
    Check(text.ok(), "a seed record cannot be written");
    return text.value();
}

inline ServerRecords MakeServerRecords() {
    using namespace pkg;
    auto head = std::make_shared<items::ItemHead>();
    head->ID = "HEAD1";
    head->Model = "heads/head1";
    head->CreatedAt = gd::json::Time::FromUnix(1767225600, 5);
    head->Damage = 1.5F;
    head->FireRate = 120;
    auto holder = std::make_shared<items::ItemHolder>();
    holder->ID = "HOLDER1";
    holder->Model = "holders/holder1";
    auto base = std::make_shared<items::ItemBase>();
    base->ID = "BASE1";
    base->Model = "bases/base1";
    items::Items parts;
    parts.Heads = {head};
    parts.Holders = {holder};
    parts.Bases = {base};
    auto built = std::make_shared<tower::Tower>();
    built->ID = "TOWER1";
    built->Name = "first";
    built->Belt = 2;
    built->SlotHead = head;
    built->SlotHolder = holder;
    built->SlotBase = base;
    built->CheckErrors();
    level::towerSpawn placed;
    placed.PlayerID = "PLAYER1";
    placed.TowerData = built;
    placed.Transform.Basis.X.X = 1;
    placed.Transform.Basis.Y.Y = 1;
    placed.Transform.Basis.Z.Z = 1;
    placed.Transform.Origin = {4, 0, -2.5F};
    tower::AttackResult attack;
    attack.Fired = true;
    attack.Targets.resize(2);
    attack.Targets[0].Died = true;
    attack.Targets[1].Coordinates = {1, 2, 3};
    return {
        Written(data::Auth{"TOKEN", "login", "pass", true}),
        Written(data::PlayerInit{"PLAYER1", 7}),
        Written(data::LevelSpawnData{"level1", {"res://a.tscn", "res://b.tscn"}}),
        Written(data::EnemySpawnData{"ENEMY1", 1, {1, 2, 3}}),
        Written(placed),
        Written(attack),
        Written(parts),
        Written(tower::TowersData{{"TOWER1", built}}),
        Written(resources::Resources{10, 3}),
        Written(*built),
    };
}

// The demo server's scenario: the part records it hands out, among much else.
inline std::string DemoScenario(std::string_view source_dir) {
    std::ifstream file(std::string(source_dir) + "/game/demo/match.json");
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    Check(!text.empty(), "the demo scenario is missing");
    return text;
}

// The input a target over several kinds of text reads as `text` of the kind numbered `kind`.
inline Bytes KindAndText(std::size_t kind, std::string_view text) {
    Bytes bytes;
    bytes.reserve(text.size() + 1);
    bytes.push_back(static_cast<std::uint8_t>(kind));
    for (const char character : text) {
        bytes.push_back(static_cast<std::uint8_t>(character));
    }
    return bytes;
}

inline void AddJSONTokens(Seeds& seeds) {
    for (std::string_view token : {"{",
                                   "}",
                                   "[",
                                   "]",
                                   ",",
                                   ":",
                                   "\"",
                                   "null",
                                   "true",
                                   "false",
                                   "0",
                                   "-0",
                                   "1e39",
                                   "-1e400",
                                   "18446744073709551616",
                                   "-9223372036854775809",
                                   "4294967296",
                                   "1.5",
                                   "\"\\u0000\"",
                                   "\"\\ud800\"",
                                   "\"../x\"",
                                   "\"CON\"",
                                   "\"2026-01-01T00:00:00Z\"",
                                   "\"10000-01-01T00:00:00Z\"",
                                   "\"id\"",
                                   "\"heads\"",
                                   "\"errors\"",
                                   "\"tower-data\"",
                                   "\"transform\"",
                                   "\"Basis\"",
                                   "\"coords\"",
                                   "\"targets\"",
                                   "\"created-at\"",
                                   "\"slot-head\"",
                                   "\"player-id\""}) {
        seeds.tokens.push_back(FromText(token));
    }
}

// Seeds for a target over several readers: each reader's own record and the demo scenario, each
// behind the byte that picks that reader, then the JSON tokens.
template <std::size_t Count>
Seeds SeedsFor(const std::array<const std::string*, Count>& texts, std::string_view source_dir) {
    Seeds seeds;
    const std::string scenario = DemoScenario(source_dir);
    for (std::size_t kind = 0; kind < Count; ++kind) {
        seeds.inputs.push_back(KindAndText(kind, *texts[kind]));
        seeds.inputs.push_back(KindAndText(kind, scenario));
    }
    AddJSONTokens(seeds);
    return seeds;
}

} // namespace fuzz
