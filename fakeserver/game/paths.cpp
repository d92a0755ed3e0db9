// The node paths and the sixty RPC names the client configures, with their directions, modes
// and argument types.
#include "game/paths.h"

#include <algorithm>
#include <array>

namespace fakeserver::game {

namespace {

using protocol::Type;
// Directions are named from the server's side: `in` is a request a client sends, `out` is what the
// server sends. `none` marks a name that neither side sends but that still needs a row, because it
// takes up an index in the sorted list the ids come from.
constexpr Direction in = Direction::to_server;
constexpr Direction out = Direction::to_client;
constexpr Direction both = Direction::both;
constexpr Direction none = Direction::configured;
constexpr Mode any = Mode::any;
constexpr Mode auth = Mode::authority;

// Each row gives node, name, direction, mode, the types accepted from a client and the types sent.
// Row order is free, since rpc_names sorts and find_rpc scans, but the set of names is not: adding
// or removing one shifts the id of every name that sorts after it on the same kind of node.
std::vector<RpcEntry> make_table() {
    const std::vector<Type> bytes = {Type::PackedByteArray};
    return {
        // The match controller.
        {NodeKind::controller, "respawn", in, any, {}, {}},
        {NodeKind::controller, "levels_change", in, any, {Type::String, Type::String}, {}},
        {NodeKind::controller,
         "player_init",
         out,
         auth,
         {},
         {Type::String, Type::String, Type::String}},
        {NodeKind::controller,
         "towers_place",
         in,
         any,
         {Type::String, Type::Transform3D, Type::Float},
         {}},
        {NodeKind::controller, "history", both, any, {}, {Type::PackedStringArray}},
        // The level.
        {NodeKind::level, "wave_start", in, any, {}, {}},
        {NodeKind::level, "wave_end", out, auth, {}, {}},
        {NodeKind::level, "game_over", out, auth, {}, {Type::Bool, Type::PackedByteArray}},
        {NodeKind::level, "get_info_level", in, any, {}, {}},
        {NodeKind::level, "info_level", out, auth, {}, {Type::Int, Type::Int}},
        {NodeKind::level, "info_wave", out, auth, {}, {Type::Int, Type::Int, Type::Int}},
        {NodeKind::level, "info_build", out, auth, {}, {Type::Int, Type::Int}},
        // Enemies and the core.
        {NodeKind::enemy, "hit", out, auth, {}, {Type::Float, Type::Float, Type::Float}},
        {NodeKind::enemy, "die", out, auth, {}, {}},
        {NodeKind::enemy, "attack", out, auth, {}, {Type::Vector3}},
        {NodeKind::core, "health", out, auth, {}, {Type::Float, Type::Float}},
        // The local player's root and pawn.
        {NodeKind::player, "shoot", in, any, {Type::Vector3}, {}},
        {NodeKind::pawn, "health", out, auth, {}, {Type::Int, Type::Int}},
        {NodeKind::pawn, "die", out, any, {}, {}},
        {NodeKind::pawn, "respawn", out, any, {}, {Type::Transform3D}},
        // Another client's player, as the replica configures it.
        {NodeKind::replica, "health", none, auth, {}, {}},
        {NodeKind::replica, "set_mp_auth", none, auth, {}, {}},
        {NodeKind::replica, "jump", none, any, {}, {}},
        {NodeKind::replica, "shoot", none, any, {}, {}},
        {NodeKind::replica, "die", none, any, {}, {}},
        {NodeKind::replica, "respawn", out, any, {}, {Type::Transform3D}},
        {NodeKind::replica, "towers_get", none, any, {}, {}},
        {NodeKind::replica, "towers_init", out, any, {}, bytes},
        {NodeKind::replica, "towers_create", none, any, {}, {}},
        {NodeKind::replica, "towers_rename", none, any, {}, {}},
        {NodeKind::replica, "towers_created", none, any, {}, {}},
        {NodeKind::replica, "towers_delete", none, any, {}, {}},
        {NodeKind::replica, "towers_fill_slot", none, any, {}, {}},
        {NodeKind::replica, "towers_free_slot", none, any, {}, {}},
        {NodeKind::replica, "towers_fill_belt_slot", none, any, {}, {}},
        {NodeKind::replica, "towers_free_belt_slot", none, any, {}, {}},
        {NodeKind::replica, "items_get", none, any, {}, {}},
        {NodeKind::replica, "items_init", out, any, {}, bytes},
        // A placed tower and its shield.
        {NodeKind::tower, "sell", in, any, {}, {}},
        {NodeKind::tower, "upgrade", in, any, {}, {}},
        {NodeKind::tower, "upgraded", out, auth, {}, {}},
        {NodeKind::tower, "attack", out, auth, {}, bytes},
        {NodeKind::tower, "health", out, auth, {}, {Type::Float, Type::Float}},
        {NodeKind::tower, "remove", out, auth, {}, {}},
        {NodeKind::shield, "hit", out, auth, {}, {Type::Vector3}},
        // The tower store.
        {NodeKind::tower_store, "fetch", in, any, {}, {}},
        {NodeKind::tower_store, "fetch_resp", out, auth, {}, bytes},
        {NodeKind::tower_store, "create", in, any, {}, {}},
        {NodeKind::tower_store, "created", out, any, {}, {Type::String, Type::String}},
        {NodeKind::tower_store, "delete", in, any, {Type::String}, {}},
        {NodeKind::tower_store, "rename", in, any, {Type::String, Type::String}, {}},
        {NodeKind::tower_store, "set_belt", in, any, {Type::String, Type::Int}, {}},
        {NodeKind::tower_store, "free_belt", in, any, {Type::Int}, {}},
        {NodeKind::tower_store, "set_slot", in, any, {Type::String, Type::String}, {}},
        {NodeKind::tower_store, "free_slot", in, any, {Type::String, Type::Int}, {}},
        // The item store.
        {NodeKind::item_store, "fetch", in, any, {}, {}},
        {NodeKind::item_store, "fetch_resp", out, auth, {}, bytes},
        {NodeKind::item_store, "resources", out, auth, {}, bytes},
        {NodeKind::item_store, "destroy", in, any, {Type::String}, {}},
        {NodeKind::item_store, "upgrade", in, any, {Type::String}, {}},
    };
}

// Eleven, counted from the last enumerator. A kind added after item_store would index past the
// arrays sized by this, so this line has to follow the end of NodeKind.
constexpr std::size_t kind_count = static_cast<std::size_t>(NodeKind::item_store) + 1;

// Cuts a path at each slash and keeps empty parts, so "a//b" gives "a", "", "b" and match_path can
// refuse it. The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // `<=` rather than `<`: with "a/" the second round starts at 2, the size of the text, and adds
    // the final empty part. An empty path likewise gives one empty part instead of none.
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        parts.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

// True when the parts from index `from` to the end are exactly the segments of `tail`. With five
// parts, from = 3 and "Inventory/Towers", the sizes agree as 5 = 3 + 2 and the last two parts are
// compared.
bool same(const std::vector<std::string_view>& parts, std::size_t from, std::string_view tail) {
    const std::vector<std::string_view> wanted = split(tail);
    // Must come before std::equal, which takes no end for its second range and would read past
    // `parts` if the path were shorter.
    if (parts.size() != from + wanted.size()) {
        return false;
    }
    return std::equal(wanted.begin(), wanted.end(), parts.begin() + static_cast<long>(from));
}

} // namespace

std::string_view node_kind_name(NodeKind kind) noexcept {
    // Indexed by the enum's value, so the order must be that of NodeKind. A name left out would
    // leave an empty view at the end without a compile error.
    static constexpr std::array<std::string_view, kind_count> names = {
        "controller", "level", "enemy",  "core",        "player",     "pawn",
        "replica",    "tower", "shield", "tower_store", "item_store",
    };
    return names[static_cast<std::size_t>(kind)];
}

// Built on the first call and kept until the program ends, so the pointers find_rpc returns stay
// valid.
const std::vector<RpcEntry>& rpc_table() {
    static const std::vector<RpcEntry> table = make_table();
    return table;
}

// The kind is part of the key because names repeat across kinds: "health" is on the core, the
// pawn, the replica and the tower, with differing argument types.
const RpcEntry* find_rpc(NodeKind node, std::string_view name) noexcept {
    for (const RpcEntry& entry : rpc_table()) {
        if (entry.node == node && entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

// Lists names of every direction, the `none` ones included, because leaving one out would number
// the rest differently from the client. Sorted once, on the first call; a kind's list holds only
// its own names, so ids start again from 0 for each kind.
const std::vector<std::string>& rpc_names(NodeKind node) {
    static const std::array<std::vector<std::string>, kind_count> sorted = [] {
        std::array<std::vector<std::string>, kind_count> made;
        for (const RpcEntry& entry : rpc_table()) {
            made[static_cast<std::size_t>(entry.node)].emplace_back(entry.name);
        }
        // Byte order of UTF-8 is code-point order.
        for (std::vector<std::string>& names : made) {
            std::sort(names.begin(), names.end());
        }
        return made;
    }();
    return sorted[static_cast<std::size_t>(node)];
}

// The enemy's names sort as "attack", "die", "hit", so "hit" has index 2 and id 0x8002. The OR
// acts as an addition while the index stays below 0x8000, and -1 cannot be mistaken for an id, as
// those are positive.
std::int64_t rpc_id(NodeKind node, std::string_view name) noexcept {
    const std::vector<std::string>& names = rpc_names(node);
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) {
        return -1;
    }
    return (found - names.begin()) | rpc_id_flag;
}

// The path builders join their ids as given, without a check. An id containing a slash would add a
// segment, and match_path would then read the result as something else.
std::string level_path(std::string_view level) {
    return std::string(paths::levels) + "/" + std::string(level);
}

std::string player_path(std::string_view player) {
    return std::string(paths::players) + "/" + std::string(player);
}

// The counterpart of the tower branch in match_path: level "lobby" and tower "t1" give
// "Controller/Levels/lobby/Spawner/t1", five segments with the id last.
std::string tower_path(std::string_view level, std::string_view tower) {
    return level_path(level) + "/" + std::string(paths::towers) + "/" + std::string(tower);
}

// A portal sits directly below its level. match_path has no kind for the portal itself, only for
// the enemies under it.
std::string portal_path(std::string_view level, std::string_view portal) {
    return level_path(level) + "/" + std::string(portal);
}

std::string enemy_path(std::string_view level, std::string_view portal, std::string_view enemy) {
    return portal_path(level, portal) + "/" + std::string(paths::enemies) + "/" +
           std::string(enemy);
}

// Judges only the shape of a path; whether the level, player or tower exists is for the caller to
// look up. Read `match` only after true, since a refused path can leave some ids filled in. A
// player's root comes out as `player`, never as `replica`, because both have the same path.
bool match_path(std::string_view path, PathMatch& match) {
    const std::vector<std::string_view> parts = split(path);
    for (std::string_view part : parts) {
        // Refuses leading, trailing and doubled slashes as well as relative steps, so an accepted
        // node has just one spelling.
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
    }
    match = {};
    if (parts.size() == 1 && parts[0] == paths::controller) {
        match.kind = NodeKind::controller;
        return true;
    }
    // Also guarantees that parts[1] and parts[2] exist for the code below; "Controller/Players"
    // alone names no kind of node.
    if (parts.size() < 3 || parts[0] != paths::controller) {
        return false;
    }
    if (parts[1] == "Players") {
        match.player = std::string(parts[2]);
        if (parts.size() == 3) {
            match.kind = NodeKind::player;
            return true;
        }
        const std::pair<std::string_view, NodeKind> below[] = {
            {paths::pawn, NodeKind::pawn},
            {paths::tower_store, NodeKind::tower_store},
            {paths::item_store, NodeKind::item_store},
        };
        // A tail may span several segments, which is why it goes through `same` instead of being
        // compared with parts[3].
        for (const auto& [tail, kind] : below) {
            if (same(parts, 3, tail)) {
                match.kind = kind;
                return true;
            }
        }
        return false;
    }
    if (parts[1] != "Levels") {
        return false;
    }
    match.level = std::string(parts[2]);
    if (parts.size() == 3) {
        match.kind = NodeKind::level;
        return true;
    }
    if (same(parts, 3, paths::core)) {
        match.kind = NodeKind::core;
        return true;
    }
    // Decided before the enemy branch, and every way out of this block returns, so a path under
    // "Spawner" is never taken for a portal's.
    if (parts.size() >= 5 && parts[3] == paths::towers) {
        match.tower = std::string(parts[4]);
        if (parts.size() == 5) {
            match.kind = NodeKind::tower;
            return true;
        }
        if (same(parts, 5, paths::shield)) {
            match.kind = NodeKind::shield;
            return true;
        }
        return false;
    }
    // Exactly six segments, as in "Controller/Levels/L/P/Enemies/e1". Nodes below an enemy, such
    // as its synchronizer, are longer and match nothing.
    if (parts.size() == 6 && parts[4] == paths::enemies) {
        match.portal = std::string(parts[3]);
        match.enemy = std::string(parts[5]);
        match.kind = NodeKind::enemy;
        return true;
    }
    return false;
}

} // namespace fakeserver::game
