// Where the game's nodes live in the client's tree and which RPC names each of them configures:
// the one table the server builds every path and every RPC id from.
#pragma once

#include "protocol/value.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fakeserver::game {

// The kinds of node the server talks to. A player's root is a `player` on its own client and a
// `replica` on every other client: one path, two configured name sets.
enum class NodeKind {
    controller,
    level,
    enemy,
    core,
    player,
    pawn,
    replica,
    tower,
    shield,
    tower_store,
    item_store,
};

std::string_view node_kind_name(NodeKind kind) noexcept;

// Who sends a name and which peers the client lets call it.
enum class Direction : std::uint8_t {
    to_server = 1,
    to_client = 2,
    both = 3,
    configured = 0, // configured on the client, sent by neither side
};
enum class Mode : std::uint8_t {
    any = 1,       // any peer may call it on the client
    authority = 2, // only the server may call it on the client
};

struct RpcEntry {
    NodeKind node;
    std::string_view name;
    Direction direction;
    Mode mode;
    // The argument types the server takes from a client, and those it sends.
    std::vector<protocol::Type> accepts;
    std::vector<protocol::Type> sends;
};

// Every RPC name the client configures, by node kind.
const std::vector<RpcEntry>& rpc_table();
// The entry of a name on a kind of node, null when that node configures no such name.
const RpcEntry* find_rpc(NodeKind node, std::string_view name) noexcept;
// A node's configured names sorted by code point, as both ends number them.
const std::vector<std::string>& rpc_names(NodeKind node);
// The wire id of a name (its index in the sorted names | 0x8000); -1 when not configured.
std::int64_t rpc_id(NodeKind node, std::string_view name) noexcept;

inline constexpr std::int64_t rpc_id_flag = 0x8000;

// Node paths, relative to the tree's root (the multiplayer serves the whole tree from "/root").
namespace paths {
inline constexpr std::string_view controller = "Controller";
inline constexpr std::string_view players = "Controller/Players";
inline constexpr std::string_view levels = "Controller/Levels";
inline constexpr std::string_view players_spawner = "Controller/MPSpawnPlayers";
inline constexpr std::string_view levels_spawner = "Controller/MPSpawnLevels";
// Below a level.
inline constexpr std::string_view towers_spawner = "MPSpawnTowers";
inline constexpr std::string_view towers = "Spawner"; // where the towers spawner puts towers
inline constexpr std::string_view core = "Core";
// Below a portal.
inline constexpr std::string_view enemies_spawner = "MPSpawn";
inline constexpr std::string_view enemies = "Enemies";
inline constexpr std::string_view waypoints = "Waypoints";
// Below an enemy: the synchronizer of its coordinates and heading.
inline constexpr std::string_view enemy_synchronizer = "MPSync";
inline constexpr std::string_view enemy_coordinates = ".:coordinates";
inline constexpr std::string_view enemy_rotation = ".:rotation_go";
// Below a player.
inline constexpr std::string_view pawn = "Pawn";
inline constexpr std::string_view tower_store = "Inventory/Towers";
inline constexpr std::string_view item_store = "Inventory/Items";
inline constexpr std::string_view player_synchronizer = "MPSyncPlayer";
// Below another client's replica of a player: the synchronizer the server relays a player's
// movement through, and the properties its replication set holds.
inline constexpr std::string_view replica_synchronizer = "MPSync";
inline constexpr std::string_view replica_properties[] = {"Pawn:position", "Pawn:rotation",
                                                          ".:motion"};
// Below a tower.
inline constexpr std::string_view shield = "VFX/Shield";
} // namespace paths

std::string level_path(std::string_view level);
std::string player_path(std::string_view player);
std::string tower_path(std::string_view level, std::string_view tower);
std::string portal_path(std::string_view level, std::string_view portal);
std::string enemy_path(std::string_view level, std::string_view portal, std::string_view enemy);

// What a client-sent path names: the kind of node, and the ids in it.
struct PathMatch {
    NodeKind kind = NodeKind::controller;
    std::string level;
    std::string player;
    std::string tower;
    std::string portal;
    std::string enemy;
};
// Splits a path the server does not know the node of; false for a path outside the table.
bool match_path(std::string_view path, PathMatch& match);

} // namespace fakeserver::game
