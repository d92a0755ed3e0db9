// The match: joining, the level and its waves, enemies, towers and the core on the match
// clock, and every client request checked before it is applied.
#include "game/match.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace fakeserver::game {

namespace {

using protocol::Type;
using protocol::Value;

constexpr std::uint8_t rpc_channel = 4;    // user channel 2 of the presets
constexpr std::uint8_t config_channel = 0; // spawns and despawns
constexpr std::uint8_t sync_channel = 2;   // the default unreliable channel
// Counted in bytes, not characters; text_fits() applies it to client arguments.
constexpr std::size_t max_text = 64;
// Two synced positions this close are the same place.
constexpr double kSamePlace = 1e-3;

Value text(std::string value) {
    return Value::from_string(std::move(value));
}

// Records travel as JSON text inside a byte array, in spawns and in the remote calls that carry
// belongings.
Value bytes_of(const Json& json) {
    const std::string dumped = json.dump();
    return Value::from_bytes({dumped.begin(), dumped.end()});
}

Value vector3(const Vec3& point) {
    return Value::from_reals(Type::Vector3, {point[0], point[1], point[2]});
}

// Twelve numbers: the nine of the basis row by row, then the origin. The towers_place request is
// read back in the same layout, with the origin at indexes 9 to 11.
Value transform3d(const Transform& transform) {
    std::vector<double> reals(transform.basis.begin(), transform.basis.end());
    reals.insert(reals.end(), transform.origin.begin(), transform.origin.end());
    return Value::from_reals(Type::Transform3D, std::move(reals));
}

// Keeps three decimals, so 1.23456 becomes 1.235. Positions sent to clients pass through here; the
// match keeps its own unrounded.
double rounded(double value) {
    return std::round(value * 1000.0) / 1000.0;
}

Json xyz(const Vec3& point) {
    return Json{{"x", rounded(point[0])}, {"y", rounded(point[1])}, {"z", rounded(point[2])}};
}

double distance(const Vec3& a, const Vec3& b) {
    const double x = a[0] - b[0];
    const double y = a[1] - b[1];
    const double z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

// A NaN makes every ordered comparison false, so it would pass checks such as the speed limit
// unnoticed. Arrays are walked recursively, so a bad number nested in one is found too.
bool finite(const Value& value) {
    if (value.type == Type::Float && !std::isfinite(value.real)) {
        return false;
    }
    for (double real : value.reals) {
        if (!std::isfinite(real)) {
            return false;
        }
    }
    for (const Value& item : value.items) {
        if (!finite(item)) {
            return false;
        }
    }
    return true;
}

// Covers both a single text and each entry of a text list.
bool text_fits(const Value& value) {
    if (value.text.size() > max_text) {
        return false;
    }
    for (const std::string& one : value.texts) {
        if (one.size() > max_text) {
            return false;
        }
    }
    return true;
}

// Rows of a rotation: unit length and at right angles to each other.
bool orthonormal(const std::vector<double>& reals) {
    // Takes each pair of rows once, including a row with itself: the dot product must be 1 for the
    // same row and 0 for two different ones, within a thousandth. The caller must supply at least
    // nine numbers.
    for (int row = 0; row < 3; ++row) {
        for (int other = row; other < 3; ++other) {
            double dot = 0;
            for (int column = 0; column < 3; ++column) {
                dot += reals[row * 3 + column] * reals[other * 3 + column];
            }
            if (std::abs(dot - (row == other ? 1.0 : 0.0)) > 1e-3) {
                return false;
            }
        }
    }
    return true;
}

// Takes seconds of match time, not of the wall clock, so a repeated run stamps the same values.
// The day wraps after 28: 90061 seconds give day 02 at 01:01:01.
std::string timestamp(std::int64_t seconds) {
    char text[32];
    const long long day = seconds / 86400 % 28;
    std::snprintf(text, sizeof text, "2026-01-%02lldT%02lld:%02lld:%02lldZ", day + 1,
                  static_cast<long long>(seconds / 3600 % 24),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

// Fields left out keep the defaults of EnemyGroup. A field of the wrong type throws, and
// read_match() turns that into its error text.
bool read_group(const Json& json, EnemyGroup& group, std::string& error) {
    if (!json.is_object()) {
        error = "an enemy group is not an object";
        return false;
    }
    group.element = json.value("element", group.element);
    group.count = json.value("count", group.count);
    group.every = json.value("every", group.every);
    group.health = json.value("health", group.health);
    group.speed = json.value("speed", group.speed);
    group.damage = json.value("damage", group.damage);
    // The negated comparisons also reject NaN, which the plain opposites would let through. A
    // count and an interval of at least one keep start_wave() moving forward in time.
    if (group.element < 0 || group.count < 1 || group.count > 1000 || group.every < 1 ||
        !(group.health > 0) || !(group.speed > 0) || !(group.damage >= 0)) {
        error = "an enemy group out of range";
        return false;
    }
    return true;
}

} // namespace

// This is a closed list: the match file may configure these levels but not add any. Each name is
// also the name of a scene file, which load_level() builds its path from.
const std::vector<std::string>& level_names() {
    static const std::vector<std::string> names = {"lobby",  "level1", "level5",
                                                   "level7", "level8", "level9"};
    return names;
}

const std::vector<std::string>& preset_names() {
    static const std::vector<std::string> names = {"easy", "normal", "hard", "debug", "drones"};
    return names;
}

// Starts from defaults and lays the file over them, so an empty object gives a usable
// configuration. When it returns false the configuration may be half filled and should not be
// used.
bool read_match(const Json& json, const std::filesystem::path& base, MatchConfig& config,
                std::string& error) {
    config = {};
    if (!json.is_object()) {
        error = "the match file is not an object";
        return false;
    }
    // The project path is relative to the base directory; joining an absolute path replaces the
    // base altogether.
    config.project = base / json.value("project", std::string("."));
    // Each known level and preset gets an entry even when the file does not mention it. plan() and
    // preset() rely on that, as they look names up with at(), which throws on a missing one.
    for (const std::string& name : level_names()) {
        config.levels[name] = {};
    }
    // No tower can be placed in the lobby by default; a "build_max" for it in the file, read
    // below, can change that.
    config.levels["lobby"].build_max = 0;
    for (const std::string& name : preset_names()) {
        config.presets[name] = {};
    }
    try {
        if (const auto levels = json.find("levels"); levels != json.end()) {
            for (const auto& [name, entry] : levels->items()) {
                if (config.levels.count(name) == 0) {
                    error = "the match file names the unknown level " + name;
                    return false;
                }
                LevelPlan& plan = config.levels[name];
                plan.build_max = entry.value("build_max", plan.build_max);
                plan.bounds = entry.value("bounds", plan.bounds);
                plan.core_health = entry.value("core_health", plan.core_health);
                plan.to_load = entry.value("to_load", plan.to_load);
                // A wave is a list of groups, and the waves are kept in file order. start_wave()
                // uses the number of waves already done as the index into this list.
                for (const Json& wave : entry.value("waves", Json::array())) {
                    std::vector<EnemyGroup> groups;
                    for (const Json& group : wave) {
                        EnemyGroup made;
                        if (!read_group(group, made, error)) {
                            return false;
                        }
                        groups.push_back(made);
                    }
                    plan.waves.push_back(std::move(groups));
                }
                if (const auto prize = entry.find("prize"); prize != entry.end()) {
                    // Wrapped in an object with an "items" key so that the reader for belongings
                    // can be reused for a bare list of parts.
                    if (!read_belongings(Json{{"items", *prize}}, plan.prize, error)) {
                        return false;
                    }
                }
            }
        }
        if (const auto presets = json.find("presets"); presets != json.end()) {
            for (const auto& [name, entry] : presets->items()) {
                if (config.presets.count(name) == 0) {
                    error = "the match file names the unknown preset " + name;
                    return false;
                }
                Preset& preset = config.presets[name];
                // These are multipliers on the values of each enemy group, applied in start_wave()
                // and spawn_enemy().
                preset.health = entry.value("health", preset.health);
                preset.count = entry.value("count", preset.count);
                preset.speed = entry.value("speed", preset.speed);
            }
        }
        if (const auto rules = json.find("rules"); rules != json.end()) {
            Rules& made = config.rules;
            made.fire_interval_ms = rules->value("fire_interval_ms", made.fire_interval_ms);
            made.shot_damage = rules->value("shot_damage", made.shot_damage);
            made.speed_limit = rules->value("speed_limit", made.speed_limit);
            made.reach = rules->value("reach", made.reach);
            made.upgrade_cost = rules->value("upgrade_cost", made.upgrade_cost);
            made.max_upgrades = std::max(0, rules->value("max_upgrades", made.max_upgrades));
            made.sell_refund = rules->value("sell_refund", made.sell_refund);
            made.kill_reward = rules->value("kill_reward", made.kill_reward);
            made.lobby_delay = rules->value("lobby_delay", made.lobby_delay);
            // Must not fall below one, because move_enemies() takes the tick modulo this value and
            // a zero would divide by zero.
            made.sync_every = std::max(1, rules->value("sync_every", made.sync_every));
            made.enemy_attack_every =
                std::max(1, rules->value("enemy_attack_every", made.enemy_attack_every));
            made.enemy_attack_range = rules->value("enemy_attack_range", made.enemy_attack_range);
            made.enemy_attack_damage =
                rules->value("enemy_attack_damage", made.enemy_attack_damage);
            // At least one, so that a pawn which has just respawned is not already at zero health.
            made.pawn_health = std::max(1.0, rules->value("pawn_health", made.pawn_health));
            made.respawn_delay = std::max(1, rules->value("respawn_delay", made.respawn_delay));
        }
        // The tick and the action are required: at() throws when one is missing. Level and preset
        // names are not checked here but when the step runs.
        for (const Json& step : json.value("script", Json::array())) {
            ScriptStep made;
            made.tick = step.at("tick").get<std::int64_t>();
            made.action = step.at("do").get<std::string>();
            made.level = step.value("level", std::string());
            made.preset = step.value("preset", std::string("easy"));
            if (made.action != "levels_change" && made.action != "wave_start") {
                error = "the script step " + made.action + " is unknown";
                return false;
            }
            config.script.push_back(std::move(made));
        }
        // tick() runs the steps from the front and stops at the first one not yet due, so they
        // must be in time order. A stable sort keeps steps of the same tick in file order, such as
        // a level change before its wave.
        std::stable_sort(config.script.begin(), config.script.end(),
                         [](const ScriptStep& a, const ScriptStep& b) { return a.tick < b.tick; });
        if (const auto starter = json.find("starter"); starter != json.end()) {
            if (!read_belongings(*starter, config.starter, error)) {
                return false;
            }
        }
    } catch (const Json::exception& failure) {
        // Missing keys and values of the wrong type inside the block above arrive here, so a bad
        // file yields an error text and not an exception in the caller.
        error = std::string("the match file: ") + failure.what();
        return false;
    }
    return true;
}

// The seed is spread over 64 bits, and the added constant keeps seed 0 from giving the all-zero
// state, in which the generator of fresh_id() would stay for good. The tick length is at least one
// millisecond.
Match::Match(MatchConfig config, EventLog& log, std::uint32_t seed, int tick_ms)
    : config_(std::move(config)), log_(log),
      random_(std::uint64_t{seed} * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull),
      tick_ms_(std::max(1, tick_ms)) {
    // Names the lobby without reading its scene, so plan() and preset() already work before
    // start() has run.
    level_.name = "lobby";
    level_.preset = "easy";
}

void Match::start() {
    // The lobby is read when the match first runs, so nothing is logged before the server
    // has said where it listens.
    if (!started_) {
        started_ = true;
        load_level(level_, "lobby");
        // Has to follow load_level(), which resets the whole level state including the preset.
        level_.preset = "easy";
    }
}

// Draws from the seeded generator of the match, so the same seed and the same requests in the same
// order give the same ids. Each character advances the state once and takes its low five bits.
std::string Match::fresh_id() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string id;
    for (int index = 0; index < 26; ++index) {
        random_ ^= random_ << 13;
        random_ ^= random_ >> 7;
        random_ ^= random_ << 17;
        id += alphabet[random_ % 32];
    }
    return id;
}

// ---- sending -------------------------------------------------------------------------------

void Match::send(std::int32_t peer, protocol::Message message, std::uint8_t channel,
                 bool reliable) {
    // The server is peer 1 in the protocol; receive() accepts requests addressed to that same
    // number.
    message.source = 1;
    message.target = peer;
    // Logged before the message is moved into the sink. Without a sink the match still runs, and
    // the log shows what it would have sent.
    log_.message(tick_, "out", peer, channel, reliable, message);
    if (sink) {
        sink({peer, std::move(message), channel, reliable});
    }
}

void Match::rpc(std::int32_t peer, const std::string& path, NodeKind kind, std::string_view name,
                std::vector<Value> arguments) {
    protocol::Message message;
    message.kind = protocol::Kind::Rpc;
    message.path = path;
    // The numeric id depends on the kind of node as well as on the method name, so the caller must
    // pass the kind that the receiving client has at this path. A player's node, for instance, is
    // a replica on every other client.
    message.id = rpc_id(kind, name);
    message.name = std::string(name);
    message.arguments = std::move(arguments);
    send(peer, std::move(message), rpc_channel, true);
}

void Match::rpc_all(const std::string& path, NodeKind kind, std::string_view name,
                    std::vector<Value> arguments) {
    // Each recipient gets its own message with a copy of the arguments. With no players nothing is
    // sent or logged.
    for (const Player& player : players_) {
        rpc(player.peer, path, kind, name, arguments);
    }
}

void Match::spawn(std::int32_t peer, std::string_view spawner, std::string_view name,
                  const Json& data) {
    protocol::Message message;
    message.kind = protocol::Kind::Spawn;
    message.path = std::string(spawner);
    message.name = std::string(name);
    message.data = bytes_of(data);
    // Spawns and despawns share one reliable channel. ENet keeps order only within a channel, so
    // this is what stops the removal of a node from overtaking its creation.
    send(peer, std::move(message), config_channel, true);
}

void Match::despawn(std::int32_t peer, std::string_view spawner, std::string_view name) {
    protocol::Message message;
    message.kind = protocol::Kind::Despawn;
    message.path = std::string(spawner);
    message.name = std::string(name);
    send(peer, std::move(message), config_channel, true);
}

void Match::refuse(std::int32_t peer, std::string_view reason, std::string_view path,
                   std::string_view method, std::string_view detail) {
    log_.refusal(tick_, peer, reason, path, method, detail);
}

// ---- players and the level -------------------------------------------------------------------

Match::Player* Match::player_of(std::int32_t peer) {
    // Null for a peer that has not joined or has left. The pointer must not be kept across
    // leave(), which erases the entry.
    for (Player& player : players_) {
        if (player.peer == peer) {
            return &player;
        }
    }
    return nullptr;
}

const Match::Player* Match::player_by_id(std::string_view id) const {
    // Looks among those playing now, not among all accounts, so null can also mean that the player
    // is offline.
    for (const Player& player : players_) {
        if (player.account->player_id == id) {
            return &player;
        }
    }
    return nullptr;
}

bool Match::online(const Account& account) const {
    return player_by_id(account.player_id) != nullptr;
}

const LevelPlan& Match::plan() const {
    return config_.levels.at(level_.name);
}

const Preset& Match::preset() const {
    return config_.presets.at(level_.preset);
}

void Match::load_level(LevelState& level, const std::string& name) {
    // Resets everything, including towers, enemies, pending spawns and the return to the lobby.
    // Name and core health are set before the scene is read, so they hold even when reading fails.
    level = {};
    level.name = name;
    level.core_total = level.core_health = config_.levels.at(name).core_health;
    SceneFile scene;
    std::string error;
    if (!read_scene(config_.project, "res://levels/" + name + ".tscn", scene, error)) {
        // The match still runs without the scene: no portals, so no enemies.
        log_.event(tick_, "level_scene_unread", Json{{"level", name}, {"error", error}});
        return;
    }
    // The marker is optional; a level without one keeps the default respawn transform.
    if (scene.find("RespawnMarker") != nullptr) {
        level.respawn = scene.transform_from_root("RespawnMarker");
    }
    for (const SceneNode& node : scene.nodes) {
        // Only portals directly under the scene root count. A slash in the path means that the
        // node sits deeper.
        if (node.type != "GoPortal" || node.path.find('/') != std::string::npos) {
            continue;
        }
        // A hidden portal frees itself on the client.
        if (!node.visible) {
            continue;
        }
        const std::string waypoints = node.path + "/" + std::string(paths::waypoints);
        const SceneNode* path = scene.find(waypoints);
        const SceneNode* spawner =
            scene.find(node.path + "/" + std::string(paths::enemies_spawner));
        // A portal without a usable lane is left out. spawn_enemy() and move_enemies() take the
        // first and last point of a lane without checking, so a lane must have at least one point.
        if (path == nullptr || !path->has_curve || path->curve_points.empty()) {
            continue;
        }
        Portal portal;
        portal.name = node.path;
        // Curve points are relative to the path node. They are carried into level space here, so
        // that they can be compared with the positions of towers and pawns.
        const Transform to_global = scene.transform_from_root(waypoints);
        for (const Vec3& point : path->curve_points) {
            portal.lane.push_back(to_global.apply(point));
        }
        // Zero when the portal has no spawner, which makes spawn_enemy() turn away each enemy
        // meant for it.
        portal.scenes = spawner != nullptr ? spawner->spawnable_scenes.size() : 0;
        level.portals.push_back(std::move(portal));
    }
}

std::vector<Vec3> Match::lane(std::string_view level, std::string_view portal) const {
    // Loads the level into a local state, so the running level is untouched. The cast is needed
    // because load_level() is not const. The scene is read anew on each call, and an unknown level
    // name throws.
    LevelState state;
    const_cast<Match*>(this)->load_level(state, std::string(level));
    for (const Portal& one : state.portals) {
        if (one.name == portal) {
            return one.lane;
        }
    }
    return {};
}

std::vector<std::string> Match::portals(std::string_view level) const {
    LevelState state;
    const_cast<Match*>(this)->load_level(state, std::string(level));
    std::vector<std::string> names;
    for (const Portal& one : state.portals) {
        names.push_back(one.name);
    }
    return names;
}

std::string Match::level_json(const LevelState& level) const {
    return Json{{"name", level.name}, {"to-load", config_.levels.at(level.name).to_load}}.dump();
}

// The record of the tower belongs to its owner's account and is reached through the players
// online. When the owner has left, the tower is still described, but with null as its data.
Json Match::tower_spawn_json(const PlacedTower& tower) const {
    const Account* owner = nullptr;
    if (const Player* player = player_by_id(tower.owner); player != nullptr) {
        owner = player->account;
    }
    Json data = Json::object();
    data["player-id"] = tower.owner;
    const Tower* record = owner != nullptr ? owner->belongings.tower(tower.id) : nullptr;
    data["tower-data"] = record != nullptr ? tower_json(owner->belongings, *record) : Json(nullptr);
    const auto& basis = tower.transform.basis;
    // The basis is stored row by row, while the client expects axes, which are its columns: axis 0
    // takes the elements 0, 3 and 6.
    auto axis = [&](int column) {
        return Json{{"X", basis[column]}, {"Y", basis[3 + column]}, {"Z", basis[6 + column]}};
    };
    data["transform"] = {
        {"Basis", {{"X", axis(0)}, {"Y", axis(1)}, {"Z", axis(2)}}},
        {"Origin",
         {{"X", tower.transform.origin[0]},
          {"Y", tower.transform.origin[1]},
          {"Z", tower.transform.origin[2]}}},
    };
    return data;
}

void Match::respawn(Player& player) {
    const std::string path = player_path(player.account->player_id);
    // Remembers the old place before it is forgotten. handle_sync() uses it to recognise movement
    // messages that the client sent before it learned of the respawn.
    player.left_at = player.position;
    // With no known position the next accepted sync is not measured for speed, as the jump to the
    // respawn point would look far too fast.
    player.position.reset();
    player.health = config_.rules.pawn_health;
    player.dead = false;
    player.respawn_at = -1;
    const auto full = static_cast<std::int64_t>(config_.rules.pawn_health);
    // The player's own client has a pawn and is told its place and health; the other clients have
    // a replica at the player's path and are told the place alone.
    rpc(player.peer, path + "/" + std::string(paths::pawn), NodeKind::pawn, "respawn",
        {transform3d(level_.respawn)});
    rpc(player.peer, path + "/" + std::string(paths::pawn), NodeKind::pawn, "health",
        {Value::from_int(full), Value::from_int(full)});
    for (const Player& other : players_) {
        if (other.peer != player.peer) {
            rpc(other.peer, path, NodeKind::replica, "respawn", {transform3d(level_.respawn)});
        }
    }
}

// Brings a newcomer up to date in order of dependence: the level, then the players, towers and
// enemies in it, then the details of the replicas. The player must already be in players_, as
// join() arranges, because the loop below also spawns the newcomer's own node.
void Match::spawn_world_for(Player& player) {
    const std::int32_t peer = player.peer;
    Json level = Json::parse(level_json(level_));
    spawn(peer, paths::levels_spawner, level_.name, level);
    auto player_data = [](const Player& one) {
        return Json{{"p", one.account->player_id}, {"e", one.peer}};
    };
    for (const Player& other : players_) {
        spawn(peer, paths::players_spawner, other.account->player_id, player_data(other));
        // The other direction: those already playing learn of the newcomer. The newcomer itself
        // was served by the line above and is skipped here, or its node would be spawned twice.
        if (other.peer != peer) {
            spawn(other.peer, paths::players_spawner, player.account->player_id,
                  player_data(player));
        }
    }
    const std::string towers_spawner =
        level_path(level_.name) + "/" + std::string(paths::towers_spawner);
    for (const PlacedTower& tower : level_.towers) {
        spawn(peer, towers_spawner, tower.id, tower_spawn_json(tower));
    }
    for (const Enemy& enemy : level_.enemies) {
        // A dead enemy is just waiting to be despawned, so a newcomer is not shown it.
        if (!enemy.dead) {
            const std::string spawner =
                portal_path(level_.name, level_.portals[enemy.portal].name) + "/" +
                std::string(paths::enemies_spawner);
            // Uses the current position, not the start of the lane, so an enemy halfway along
            // appears where it is.
            spawn(peer, spawner, enemy.id,
                  Json{{"id", enemy.id},
                       {"element-id", enemy.element},
                       {"coords", xyz(enemy.position)}});
        }
    }
    // Every other player's replica learns its towers and parts, both ways.
    for (const Player& other : players_) {
        if (other.peer == peer) {
            continue;
        }
        const std::string other_path = player_path(other.account->player_id);
        rpc(peer, other_path, NodeKind::replica, "towers_init",
            {bytes_of(towers_json(other.account->belongings))});
        rpc(peer, other_path, NodeKind::replica, "items_init",
            {bytes_of(items_json(other.account->belongings))});
        const std::string own_path = player_path(player.account->player_id);
        rpc(other.peer, own_path, NodeKind::replica, "towers_init",
            {bytes_of(towers_json(player.account->belongings))});
        rpc(other.peer, own_path, NodeKind::replica, "items_init",
            {bytes_of(items_json(player.account->belongings))});
    }
    // The lobby gets no core message; elsewhere the newcomer needs the present health, which may
    // already be below the total.
    if (level_.name != "lobby") {
        rpc(peer, level_path(level_.name) + "/" + std::string(paths::core), NodeKind::core,
            "health",
            {Value::from_float(level_.core_health), Value::from_float(level_.core_total)});
    }
    // Comes last, after the level and the player's node have been queued. It also tells the other
    // clients where to put the new replica.
    respawn(player);
}

// The account is kept by pointer, so it must outlive the player's stay. Changes to its belongings
// during the match are made on the account directly.
void Match::join(std::int32_t peer, Account& account, bool fresh) {
    // A client may join before the first tick, and the level has to be loaded before it can be
    // sent.
    start();
    if (player_of(peer) != nullptr) {
        return;
    }
    Player player;
    player.peer = peer;
    player.account = &account;
    players_.push_back(std::move(player));
    Player& joined = players_.back();
    log_.event(tick_, "join", Json{{"peer", peer}, {"player", account.player_id}});
    // The script clock starts with the first player ever to join, not with the server. Later joins
    // do not restart it.
    if (script_start_ < 0) {
        script_start_ = tick_;
    }
    // Only a password login or a sign-up needs this: it hands the client its new token. A client
    // that came with a token already has one.
    if (fresh) {
        rpc(peer, std::string(paths::controller), NodeKind::controller, "player_init",
            {text(account.token), text(account.name), text(account.player_id)});
    }
    spawn_world_for(joined);
}

void Match::leave(std::int32_t peer) {
    Player* player = player_of(peer);
    if (player == nullptr) {
        return;
    }
    // Copied first, because erasing the player below leaves the pointer dangling.
    const std::string id = player->account->player_id;
    std::erase_if(players_, [peer](const Player& one) { return one.peer == peer; });
    garbage_.erase(peer);
    log_.event(tick_, "leave", Json{{"peer", peer}, {"player", id}});
    // The one who left is already out of the list, so only the remaining clients are told. Towers
    // the player placed stay in the level.
    for (const Player& other : players_) {
        despawn(other.peer, paths::players_spawner, id);
    }
}

void Match::change_level(const std::string& name, const std::string& asked_preset) {
    // A copy: the preset may be the current level's own, which loading replaces.
    const std::string preset_name = asked_preset;
    // Must run before loading, while level_.name still names the level the clients have.
    for (const Player& player : players_) {
        despawn(player.peer, paths::levels_spawner, level_.name);
    }
    load_level(level_, name);
    level_.preset = preset_name;
    log_.event(tick_, "level",
               Json{{"level", name}, {"preset", preset_name}, {"portals", level_.portals.size()}});
    for (Player& player : players_) {
        // The counters belong to one level. The towers they counted went away with the old level
        // state, so the build limit starts afresh.
        player.builds = 0;
        player.upgrades = 0;
        spawn(player.peer, paths::levels_spawner, level_.name, Json::parse(level_json(level_)));
    }
    // A second loop, so that each client has been sent the new level before any respawn. respawn()
    // also writes to the other players, who would otherwise hear of it ahead of their level.
    for (Player& player : players_) {
        respawn(player);
    }
}

// Keeps the newest lines up to max_history and drops the oldest. One line is added per call, so
// removing one is enough.
void Match::add_history(Player& player, std::string line) {
    player.history.push_back(std::move(line));
    if (player.history.size() > static_cast<std::size_t>(config_.rules.max_history)) {
        player.history.erase(player.history.begin());
    }
}

// ---- the match clock ----------------------------------------------------------------------------

void Match::start_wave() {
    // The caller must have checked that a wave is left: waves_done is used as an index without a
    // check. Both tick() and the wave_start request do so.
    const LevelPlan& level = plan();
    const std::vector<EnemyGroup>& groups =
        level.waves[static_cast<std::size_t>(level_.waves_done)];
    std::int64_t total = 0;
    std::size_t portal = 0;
    // Nothing spawns in the tick that starts the wave when a client asked for it; the first enemy
    // is due one tick later.
    std::int64_t at = tick_ + 1;
    for (const EnemyGroup& group : groups) {
        // Rounded to the nearest whole number and never below one: 5 enemies at a factor of 1.5
        // make 8, and 3 at 0.1 still make 1.
        const int count = std::max(1, static_cast<int>(std::lround(group.count * preset().count)));
        // Without portals no enemy is queued and the announced total is zero, so the wave ends at
        // the next end_wave_if_done().
        for (int index = 0; index < count && !level_.portals.empty(); ++index) {
            Pending pending;
            // Enemies are dealt to the portals in turn, and the turn goes on from group to group.
            // With a start at 101, three enemies and an interval of 20, they come at 101, 121 and
            // 141, and the next group starts at 161.
            pending.at = at + static_cast<std::int64_t>(index) * group.every;
            pending.portal = portal++ % level_.portals.size();
            pending.group = group;
            level_.pending.push_back(pending);
            ++total;
        }
        at += static_cast<std::int64_t>(count) * group.every;
    }
    // tick() looks only at the front of this list, so it must be ordered by time.
    std::stable_sort(level_.pending.begin(), level_.pending.end(),
                     [](const Pending& a, const Pending& b) { return a.at < b.at; });
    level_.wave_running = true;
    // The arguments are the number of waves in the level, the number of this one counted from 1,
    // and how many enemies are queued for it.
    rpc_all(level_path(level_.name), NodeKind::level, "info_wave",
            {Value::from_int(static_cast<std::int64_t>(level.waves.size())),
             Value::from_int(level_.waves_done + 1), Value::from_int(total)});
    for (Player& player : players_) {
        add_history(player, "wave " + std::to_string(level_.waves_done + 1) + " of " + level_.name +
                                " started");
    }
}

void Match::spawn_enemy(const Pending& pending) {
    const Portal& portal = level_.portals[pending.portal];
    // The element is an index into the spawnable scenes of the portal. An index the client has no
    // scene for is logged and skipped, so the wave goes on without that enemy.
    if (portal.scenes == 0 || static_cast<std::size_t>(pending.group.element) >= portal.scenes) {
        log_.event(tick_, "enemy_kind_missing",
                   Json{{"portal", portal.name}, {"element", pending.group.element}});
        return;
    }
    Enemy enemy;
    enemy.id = fresh_id();
    enemy.portal = pending.portal;
    enemy.element = pending.group.element;
    enemy.position = portal.lane.front();
    // The preset scales health and speed but not damage: 100 health with a factor of 1.5 gives
    // 150.
    enemy.total = enemy.health = pending.group.health * preset().health;
    enemy.speed = pending.group.speed * preset().speed;
    enemy.damage = pending.group.damage;
    // A new enemy waits a full interval before its first attack.
    enemy.next_attack = tick_ + config_.rules.enemy_attack_every;
    const std::string spawner =
        portal_path(level_.name, portal.name) + "/" + std::string(paths::enemies_spawner);
    for (const Player& player : players_) {
        spawn(
            player.peer, spawner, enemy.id,
            Json{{"id", enemy.id}, {"element-id", enemy.element}, {"coords", xyz(enemy.position)}});
    }
    level_.enemies.push_back(std::move(enemy));
}

void Match::move_enemies() {
    // Converts the tick length to seconds, as speeds are in units a second: with ticks of 50 ms a
    // speed of 2 moves an enemy 0.1 units.
    const double step = static_cast<double>(tick_ms_) / 1000.0;
    std::vector<std::string> arrived;
    for (Enemy& enemy : level_.enemies) {
        if (enemy.dead) {
            continue;
        }
        const std::vector<Vec3>& lane = level_.portals[enemy.portal].lane;
        // The distance travelled is what the match keeps; the position is worked out from it each
        // tick. On segments of 4 and 6 units, a distance of 7 leaves 3 for the second one, which
        // is a share of 0.5, its middle.
        enemy.distance += enemy.speed * step;
        double left = enemy.distance;
        bool placed = false;
        for (std::size_t index = 0; index + 1 < lane.size(); ++index) {
            const double length = distance(lane[index], lane[index + 1]);
            // The test for a positive length skips repeated points, which would divide zero by
            // zero below.
            if (left <= length && length > 0) {
                const double share = left / length;
                for (int axis = 0; axis < 3; ++axis) {
                    enemy.position[static_cast<std::size_t>(axis)] =
                        lane[index][static_cast<std::size_t>(axis)] +
                        (lane[index + 1][static_cast<std::size_t>(axis)] -
                         lane[index][static_cast<std::size_t>(axis)]) *
                            share;
                }
                // The heading around the vertical axis, from the x and z parts of the segment:
                // zero when moving along positive z, a quarter turn along positive x.
                enemy.rotation = std::atan2(lane[index + 1][0] - lane[index][0],
                                            lane[index + 1][2] - lane[index][2]);
                placed = true;
                break;
            }
            left -= length;
        }
        // Past the last segment, or on a lane of a single point, the enemy has arrived. Its id is
        // noted and it is removed later, because erasing here would break the loop over the
        // enemies.
        if (!placed) {
            enemy.position = lane.back();
            arrived.push_back(enemy.id);
        }
    }
    // One message a frame carries every enemy's update.
    if (tick_ % config_.rules.sync_every == 0) {
        protocol::Message batch;
        batch.kind = protocol::Kind::SyncBatch;
        for (const Enemy& enemy : level_.enemies) {
            if (enemy.dead) {
                continue;
            }
            protocol::Message sync;
            sync.kind = protocol::Kind::Sync;
            sync.path = enemy_path(level_.name, level_.portals[enemy.portal].name, enemy.id) + "/" +
                        std::string(paths::enemy_synchronizer);
            // One counter serves all the enemies of the level, so each sync, also within a batch,
            // has a higher number than the one before.
            sync.sequence = ++level_.sequence;
            sync.state = {
                {std::string(paths::enemy_coordinates),
                 vector3({rounded(enemy.position[0]), rounded(enemy.position[1]),
                          rounded(enemy.position[2])})},
                {std::string(paths::enemy_rotation), Value::from_float(rounded(enemy.rotation))},
            };
            batch.batch.push_back(std::move(sync));
        }
        if (!batch.batch.empty()) {
            for (const Player& player : players_) {
                // Sent unreliably: a lost batch is made good by the next one, which carries full
                // positions and not differences.
                send(player.peer, batch, sync_channel, false);
            }
        }
    }
    // Enemies at the end of their lane hit the core and are gone.
    for (const std::string& id : arrived) {
        // Looked up by id, since indexes shift as enemies are erased. It is always found: nothing
        // between the collection above and this loop removes an enemy.
        auto found = std::find_if(level_.enemies.begin(), level_.enemies.end(),
                                  [&](const Enemy& enemy) { return enemy.id == id; });
        // Damage and spawner path are read out before the erase, which ends the life of the enemy
        // they come from.
        const double damage = found->damage;
        const std::string spawner = portal_path(level_.name, level_.portals[found->portal].name) +
                                    "/" + std::string(paths::enemies_spawner);
        level_.enemies.erase(found);
        for (const Player& player : players_) {
            despawn(player.peer, spawner, id);
        }
        level_.core_health = std::max(0.0, level_.core_health - damage);
        rpc_all(level_path(level_.name) + "/" + std::string(paths::core), NodeKind::core, "health",
                {Value::from_float(level_.core_health), Value::from_float(level_.core_total)});
        // Several enemies can arrive in the same tick. The return to the lobby is set by the first
        // one to bring the core to zero and keeps the loss from being announced again.
        if (level_.core_health <= 0 && level_.back_to_lobby < 0) {
            // With the queue empty and the wave stopped, no more enemies come and
            // end_wave_if_done() cannot turn the loss into a win during the delay.
            level_.pending.clear();
            level_.wave_running = false;
            level_.back_to_lobby = tick_ + config_.rules.lobby_delay;
            rpc_all(level_path(level_.name), NodeKind::level, "game_over",
                    {Value::from_bool(false), Value::from_bytes({})});
            for (Player& player : players_) {
                add_history(player, level_.name + " lost");
            }
            log_.event(tick_, "game_over", Json{{"win", false}});
        }
    }
}

// Shared by towers and player shots; the caller passes a living enemy. The enemy is marked dead
// but not erased, so callers may go on looping over the list.
void Match::damage_enemy(Enemy& enemy, double damage, const std::string& by) {
    enemy.health = std::max(0.0, enemy.health - damage);
    const std::string path = enemy_path(level_.name, level_.portals[enemy.portal].name, enemy.id);
    rpc_all(path, NodeKind::enemy, "hit",
            {Value::from_float(damage), Value::from_float(enemy.health),
             Value::from_float(enemy.total)});
    if (enemy.health > 0) {
        return;
    }
    // The entry stays until despawn_at, when tick() sends the despawn and removes it. Until then
    // this flag keeps it from moving, attacking, being hit again or holding up the end of the
    // wave.
    enemy.dead = true;
    enemy.despawn_at = tick_ + config_.rules.despawn_delay;
    rpc_all(path, NodeKind::enemy, "die", {});
    // The reward goes to the player behind the shot or the tower. If the owner of a tower has
    // left, nobody matches and no credits are paid.
    for (Player& player : players_) {
        if (player.account->player_id == by) {
            player.account->belongings.resources.credits += config_.rules.kill_reward;
            rpc(player.peer, player_path(by) + "/" + std::string(paths::item_store),
                NodeKind::item_store, "resources",
                {bytes_of(resources_json(player.account->belongings.resources))});
        }
    }
}

void Match::fire_towers() {
    for (PlacedTower& tower : level_.towers) {
        // An interval of zero marks a tower that does not fire, which towers_place sets for a head
        // with no fire rate.
        if (tower.interval <= 0 || tower.next_shot > tick_) {
            continue;
        }
        Enemy* target = nullptr;
        // Starting from the range makes the search do both jobs: whatever is farther away is
        // ignored, and each hit narrows the circle. At equal distance the later enemy in the list
        // is taken.
        double nearest = tower.range;
        for (Enemy& enemy : level_.enemies) {
            const double away = distance(enemy.position, tower.transform.origin);
            if (!enemy.dead && away <= nearest) {
                nearest = away;
                target = &enemy;
            }
        }
        if (target == nullptr) {
            continue;
        }
        tower.next_shot = tick_ + tower.interval;
        // The report gives the damage that counted: 30 against 12 health left is shown as 12, with
        // "died" true. It is worked out before damage_enemy() lowers the health.
        const double dealt = std::min(tower.damage, target->health);
        const bool died = target->health - tower.damage <= 0;
        const Json result = {
            {"fired", true},
            {"targets", Json::array({Json{{"died", died},
                                          {"coordinates", xyz(target->position)},
                                          {"damage-dealt", rounded(dealt)}}})},
        };
        rpc_all(tower_path(level_.name, tower.id), NodeKind::tower, "attack", {bytes_of(result)});
        damage_enemy(*target, tower.damage, tower.owner);
    }
}

void Match::remove_tower(std::size_t index) {
    // A copy, because the erase on the next line would leave a reference pointing at another tower
    // or past the end. References and iterators held by callers are invalid after this call too.
    const PlacedTower tower = level_.towers[index];
    level_.towers.erase(level_.towers.begin() + static_cast<long>(index));
    // Lets receive() answer a late request for this tower with "tower_removed" instead of
    // "unknown_path".
    level_.removed.insert(tower.id);
    // Gives the owner the build back, whether the tower was sold or destroyed.
    for (Player& player : players_) {
        if (player.account->player_id == tower.owner && player.builds > 0) {
            --player.builds;
        }
    }
    rpc_all(tower_path(level_.name, tower.id), NodeKind::tower, "remove", {});
    for (const Player& player : players_) {
        despawn(player.peer, level_path(level_.name) + "/" + std::string(paths::towers_spawner),
                tower.id);
    }
}

void Match::enemies_attack() {
    for (Enemy& enemy : level_.enemies) {
        if (enemy.dead || enemy.next_attack > tick_) {
            continue;
        }
        // Set even when nothing turns out to be in reach, so an enemy looks for a target once an
        // interval and not each tick.
        enemy.next_attack = tick_ + config_.rules.enemy_attack_every;
        // The size of the list stands for no target, as no tower has that index.
        std::size_t target = level_.towers.size();
        double nearest = config_.rules.enemy_attack_range;
        for (std::size_t index = 0; index < level_.towers.size(); ++index) {
            const double away = distance(enemy.position, level_.towers[index].transform.origin);
            if (away <= nearest) {
                nearest = away;
                target = index;
            }
        }
        if (target == level_.towers.size()) {
            // No tower in reach: the nearest living pawn is attacked instead.
            Player* victim = nullptr;
            for (Player& player : players_) {
                // A pawn has no position between a respawn and its first accepted sync, and it
                // cannot be attacked until then.
                if (player.dead || !player.position) {
                    continue;
                }
                // No tower was found, so nearest still holds the full attack range here and the
                // same narrowing search works for pawns.
                const double away = distance(enemy.position, *player.position);
                if (away <= nearest) {
                    nearest = away;
                    victim = &player;
                }
            }
            if (victim != nullptr) {
                const Vec3 aim = {(*victim->position)[0], (*victim->position)[1] + 1,
                                  (*victim->position)[2]};
                rpc_all(enemy_path(level_.name, level_.portals[enemy.portal].name, enemy.id),
                        NodeKind::enemy, "attack", {vector3(aim)});
                hurt_player(*victim, config_.rules.enemy_attack_damage);
            }
            continue;
        }
        PlacedTower& tower = level_.towers[target];
        // The attack is aimed one unit above the origin of the tower, as it is for pawns.
        const Vec3 aim = {tower.transform.origin[0], tower.transform.origin[1] + 1,
                          tower.transform.origin[2]};
        rpc_all(enemy_path(level_.name, level_.portals[enemy.portal].name, enemy.id),
                NodeKind::enemy, "attack", {vector3(aim)});
        tower.health = std::max(0.0, tower.health - config_.rules.enemy_attack_damage);
        // The shield only changes what is shown: the full damage has already been taken from the
        // tower's health above.
        if (tower.shield) {
            rpc_all(tower_path(level_.name, tower.id) + "/" + std::string(paths::shield),
                    NodeKind::shield, "hit", {vector3(enemy.position)});
        }
        rpc_all(tower_path(level_.name, tower.id), NodeKind::tower, "health",
                {Value::from_float(tower.health), Value::from_float(tower.total)});
        // Comes last, because removing the tower ends the life of the reference used above.
        if (tower.health <= 0) {
            remove_tower(target);
        }
    }
}

void Match::hurt_player(Player& player, double damage) {
    player.health = std::max(0.0, player.health - damage);
    const std::string pawn =
        player_path(player.account->player_id) + "/" + std::string(paths::pawn);
    // Rounded up, so 0.4 health is shown as 1 and the client sees 0 only when the pawn is really
    // dead.
    rpc(player.peer, pawn, NodeKind::pawn, "health",
        {Value::from_int(static_cast<std::int64_t>(std::ceil(player.health))),
         Value::from_int(static_cast<std::int64_t>(config_.rules.pawn_health))});
    if (player.health > 0) {
        return;
    }
    // Only the pawn hears of its death: the replicas configure "die" without a handler.
    player.dead = true;
    // respawn_the_dead() watches this tick. Until then the dead flag stops the player from
    // shooting and enemies from choosing the pawn.
    player.respawn_at = tick_ + config_.rules.respawn_delay;
    rpc(player.peer, pawn, NodeKind::pawn, "die", {});
    add_history(player, "died on " + level_.name);
    log_.event(tick_, "died", Json{{"player", player.account->player_id}});
}

void Match::respawn_the_dead() {
    for (Player& player : players_) {
        if (player.dead && player.respawn_at <= tick_) {
            respawn(player);
        }
    }
}

void Match::end_wave_if_done() {
    // Enemies still to come keep the wave open even while the field is empty.
    if (!level_.wave_running || !level_.pending.empty()) {
        return;
    }
    for (const Enemy& enemy : level_.enemies) {
        // Enemies that are dead but not yet despawned do not hold up the end.
        if (!enemy.dead) {
            return;
        }
    }
    level_.wave_running = false;
    ++level_.waves_done;
    const std::string path = level_path(level_.name);
    rpc_all(path, NodeKind::level, "wave_end", {});
    for (Player& player : players_) {
        rpc(player.peer, path, NodeKind::level, "info_build",
            {Value::from_int(player.builds), Value::from_int(player.upgrades)});
    }
    // Further waves do not follow by themselves; the next one waits for a request or a script
    // step.
    if (static_cast<std::size_t>(level_.waves_done) < plan().waves.size()) {
        return;
    }
    // The last wave is won: every player gets the prize, fresh parts of their own.
    for (Player& player : players_) {
        Belongings prize;
        // The loop variable is a copy, so the plan stays unchanged. Each player gets parts with
        // ids of their own, in no tower, and the same parts go both into the account and into the
        // message.
        for (Item item : plan().prize.items) {
            item.id = fresh_id();
            item.used.clear();
            item.created_at = timestamp(tick_ * tick_ms_ / 1000);
            prize.items.push_back(item);
            player.account->belongings.items.push_back(item);
        }
        rpc(player.peer, path, NodeKind::level, "game_over",
            {Value::from_bool(true), bytes_of(items_json(prize))});
        add_history(player, level_.name + " won");
    }
    log_.event(tick_, "game_over", Json{{"win", true}});
    // Besides timing the return, a value of zero or more makes later wave_start requests fail with
    // "match_over".
    level_.back_to_lobby = tick_ + config_.rules.lobby_delay;
}

// One step of the match clock. The order matters: due script steps and spawns first, then
// movement, towers, enemy attacks, respawns, clean-up, and the end of the wave last.
void Match::tick() {
    start();
    ++tick_;
    // Nothing runs before the first join, as the start is negative until then. Step ticks count
    // from that join: joined at 40, a step at 100 runs at 140. Several steps due at once run in
    // the same tick.
    while (script_start_ >= 0 && script_next_ < config_.script.size() &&
           script_start_ + config_.script[script_next_].tick <= tick_) {
        // The index moves on before the step is tried, so a step that cannot be carried out is
        // dropped and not tried again.
        const ScriptStep& step = config_.script[script_next_++];
        log_.event(tick_, "script", Json{{"do", step.action}, {"level", step.level}});
        if (step.action == "levels_change" && config_.levels.count(step.level) != 0 &&
            config_.presets.count(step.preset) != 0) {
            change_level(step.level, step.preset);
        } else if (step.action == "wave_start" && level_.name != "lobby" && !level_.wave_running &&
                   level_.back_to_lobby < 0 &&
                   static_cast<std::size_t>(level_.waves_done) < plan().waves.size()) {
            start_wave();
        }
    }
    if (level_.back_to_lobby >= 0 && tick_ >= level_.back_to_lobby) {
        change_level("lobby", level_.preset);
        // The new level starts with its first full tick; the rest of this one belonged to the
        // level just left.
        return;
    }
    while (!level_.pending.empty() && level_.pending.front().at <= tick_) {
        // Copied and taken off the queue before it is used, so the entry is gone whether or not
        // the enemy can be spawned.
        const Pending pending = level_.pending.front();
        level_.pending.erase(level_.pending.begin());
        spawn_enemy(pending);
    }
    // Towers aim at the positions of this tick, and an enemy they kill is dead before
    // enemies_attack() runs, so it does not strike back.
    move_enemies();
    fire_towers();
    enemies_attack();
    respawn_the_dead();
    for (std::size_t index = 0; index < level_.enemies.size();) {
        const Enemy& enemy = level_.enemies[index];
        if (enemy.dead && enemy.despawn_at <= tick_) {
            const std::string spawner =
                portal_path(level_.name, level_.portals[enemy.portal].name) + "/" +
                std::string(paths::enemies_spawner);
            for (const Player& player : players_) {
                despawn(player.peer, spawner, enemy.id);
            }
            level_.enemies.erase(level_.enemies.begin() + static_cast<long>(index));
        } else {
            // Moves on only when nothing was erased; after an erase the next enemy sits at the
            // same index.
            ++index;
        }
    }
    // After movement and fire, so a wave whose last enemy falls or arrives in this tick ends in
    // the same one.
    end_wave_if_done();
}

// ---- requests -----------------------------------------------------------------------------------

void Match::garbage(std::int32_t peer, const std::string& error) {
    refuse(peer, "garbage", "", "", error);
}

// The gate for everything a client sends during play. It checks the sender, the kind, the address,
// the node and the method, then ownership and arguments, and refuses at the first failure.
// Handlers behind it rely on these checks and do not repeat them.
void Match::receive(const Received& received) {
    const protocol::Message& message = received.message;
    // Logged before any check, so a refused message appears too, followed by the line with its
    // refusal.
    log_.message(tick_, "in", received.peer, received.channel, received.reliable, message);
    Player* player = player_of(received.peer);
    if (player == nullptr) {
        refuse(received.peer, "not_playing", message.path, message.name);
        return;
    }
    if (message.kind == protocol::Kind::Sync) {
        handle_sync(received);
        return;
    }
    // Apart from movement, clients may only make calls. Spawns, despawns and the like are for the
    // server to send.
    if (message.kind != protocol::Kind::Rpc) {
        refuse(received.peer, "not_allowed", message.path, protocol::kind_name(message.kind));
        return;
    }
    // A client's rpc() to every peer (0) reaches the server as one of them, and so does one to
    // everyone but another client; the server relays nothing, so only a call that leaves it
    // out (-1) or names another client is refused.
    const bool for_server =
        message.target == 1 || message.target == 0 || (message.target < 0 && message.target != -1);
    if (!for_server) {
        refuse(received.peer, "relay", message.path, message.name,
               "addressed to " + std::to_string(message.target));
        return;
    }
    PathMatch match;
    if (!match_path(message.path, match)) {
        refuse(received.peer, "unknown_path", message.path, message.name);
        return;
    }
    const std::string& own = player->account->player_id;
    // Another player's root is a replica on the sender's client.
    if (match.kind == NodeKind::player && match.player != own) {
        // The kind decides which methods exist and which ids they have, so it must be settled
        // before the lookup below.
        match.kind = NodeKind::replica;
    }
    const RpcEntry* entry = find_rpc(match.kind, message.name);
    if (entry == nullptr) {
        refuse(received.peer, "unknown_method", message.path, message.name,
               std::string(node_kind_name(match.kind)));
        return;
    }
    // The id must be the one that belongs to this method on this kind of node; a right name with a
    // foreign id is refused.
    if (message.id != rpc_id(match.kind, message.name)) {
        refuse(received.peer, "unknown_id", message.path, message.name,
               "id " + std::to_string(message.id));
        return;
    }
    // The method exists but is not one that clients call on the server. The two reasons tell calls
    // reserved for the authority from those that merely go the other way.
    if (entry->direction != Direction::to_server && entry->direction != Direction::both) {
        refuse(received.peer, entry->mode == Mode::authority ? "auth_only" : "not_server_bound",
               message.path, message.name);
        return;
    }
    // The node must be there, and be the sender's.
    if (!match.player.empty()) {
        if (match.player != own) {
            // Tells a real player's node from one that does not exist: the id of someone online
            // gives "not_owner", any other "unknown_path".
            refuse(received.peer,
                   player_by_id(match.player) != nullptr ? "not_owner" : "unknown_path",
                   message.path, message.name);
            return;
        }
    }
    // A request sent just before a level change may still name the old level and is turned away
    // here.
    if (!match.level.empty() && match.level != level_.name) {
        refuse(received.peer, "unknown_path", message.path, message.name, "not the level");
        return;
    }
    if (match.kind == NodeKind::tower) {
        const auto placed =
            std::find_if(level_.towers.begin(), level_.towers.end(),
                         [&](const PlacedTower& one) { return one.id == match.tower; });
        if (placed == level_.towers.end()) {
            refuse(received.peer,
                   level_.removed.count(match.tower) != 0 ? "tower_removed" : "unknown_path",
                   message.path, message.name);
            return;
        }
        if (placed->owner != own) {
            refuse(received.peer, "not_owner", message.path, message.name);
            return;
        }
    }
    // Handlers index into the arguments directly, so the count must be exact before one of them
    // runs.
    if (message.arguments.size() != entry->accepts.size()) {
        refuse(received.peer, "argument_count", message.path, message.name,
               std::to_string(message.arguments.size()) + " arguments, not " +
                   std::to_string(entry->accepts.size()));
        return;
    }
    for (std::size_t index = 0; index < message.arguments.size(); ++index) {
        const Value& argument = message.arguments[index];
        // Types must match exactly and nothing is converted: an integer where a float is expected
        // is refused. This is also what lets handlers read the matching field of a value without
        // asking.
        if (argument.type != entry->accepts[index]) {
            refuse(received.peer, "argument_type", message.path, message.name,
                   "argument " + std::to_string(index + 1) + " is " +
                       std::string(protocol::type_name(argument.type)));
            return;
        }
        if (!finite(argument)) {
            refuse(received.peer, "not_finite", message.path, message.name,
                   "argument " + std::to_string(index + 1));
            return;
        }
        if (!text_fits(argument)) {
            refuse(received.peer, "text_too_long", message.path, message.name,
                   "argument " + std::to_string(index + 1));
            return;
        }
    }
    handle_rpc(received, match, *entry);
}

void Match::handle_sync(const Received& received) {
    const protocol::Message& message = received.message;
    // Dereferenced without a check, because receive() has already found the player.
    Player& player = *player_of(received.peer);
    const std::string own =
        player_path(player.account->player_id) + "/" + std::string(paths::player_synchronizer);
    if (message.path != own) {
        PathMatch match;
        // Cuts off the last part of the path to get the node the synchronizer sits under. If that
        // is a player who is online, the sender tried to move somebody else.
        const std::string parent = message.path.substr(0, message.path.rfind('/'));
        const bool other = match_path(parent, match) && match.kind == NodeKind::player &&
                           player_by_id(match.player) != nullptr;
        refuse(received.peer, other ? "not_owner" : "unknown_path", message.path, "sync");
        return;
    }
    std::optional<Vec3> position;
    for (const auto& [path, value] : message.state) {
        // One bad number refuses the whole message before anything is stored or passed on.
        if (!finite(value)) {
            refuse(received.peer, "not_finite", message.path, "sync", path);
            return;
        }
        if (value.type == Type::Vector3 && path.ends_with("position")) {
            position = Vec3{value.reals[0], value.reals[1], value.reals[2]};
        }
    }
    // A sync may carry only other properties, such as a turn without a step. There is nothing to
    // check for speed, so it is passed on as it is.
    if (!position) {
        relay_movement(player, message);
        return;
    }
    if (player.left_at) {
        // Syncs the client sent before it took the respawn repeat where the pawn stood: no move.
        if (distance(*player.left_at, *position) < kSamePlace) {
            return;
        }
        // The first position that differs shows that the client has taken the respawn, so the
        // filter is switched off and the position becomes the new starting point.
        player.left_at.reset();
    }
    if (player.position) {
        // At least one tick, so two syncs in the same tick do not divide by zero. Ten ticks of 50
        // ms are half a second, and 4 units in that time are a speed of 8.
        const double seconds =
            static_cast<double>(std::max<std::int64_t>(1, tick_ - player.last_sync)) * tick_ms_ /
            1000.0;
        const double speed = distance(*player.position, *position) / seconds;
        if (speed > config_.rules.speed_limit) {
            refuse(received.peer, "speed_limit", message.path, "sync",
                   std::to_string(static_cast<long long>(speed)) + " units a second");
            // Position and time stay at the last accepted sync, so the next one is measured from
            // there over a longer time. A client that was held up can therefore catch up.
            return;
        }
    }
    player.position = position;
    player.last_sync = tick_;
    relay_movement(player, message);
}

void Match::relay_movement(const Player& player, const protocol::Message& sync) {
    protocol::Message relayed;
    relayed.kind = protocol::Kind::Sync;
    // The same movement goes out under another path: the sender writes to the synchronizer of its
    // own player, and the others hold a replica with a synchronizer of its own.
    relayed.path =
        player_path(player.account->player_id) + "/" + std::string(paths::replica_synchronizer);
    // The sender's own number is kept, so the order of its updates can still be told on the other
    // clients.
    relayed.sequence = sync.sequence;
    // Only what the replica's replication set holds: anything else would be an unknown
    // property on the other clients.
    for (const auto& [path, value] : sync.state) {
        if (std::find(std::begin(paths::replica_properties), std::end(paths::replica_properties),
                      path) != std::end(paths::replica_properties)) {
            relayed.state.emplace_back(path, value);
        }
    }
    if (relayed.state.empty()) {
        return;
    }
    for (const Player& other : players_) {
        if (other.peer != player.peer) {
            send(other.peer, relayed, sync_channel, false);
        }
    }
}

// Carries out a call that receive() has passed: the argument count and types match the entry, the
// sender owns the node, and a named tower is standing. What remains here are the rules of the
// game.
void Match::handle_rpc(const Received& received, const PathMatch& match, const RpcEntry& entry) {
    const protocol::Message& message = received.message;
    const std::int32_t peer = received.peer;
    Player& player = *player_of(peer);
    const std::vector<Value>& arguments = message.arguments;
    const std::string_view name = entry.name;
    auto refused = [&](std::string_view reason, std::string_view detail = {}) {
        refuse(peer, reason, message.path, message.name, detail);
    };
    switch (match.kind) {
    case NodeKind::controller:
        if (name == "respawn") {
            respawn(player);
        } else if (name == "history") {
            Value lines;
            lines.type = Type::PackedStringArray;
            lines.texts = player.history;
            rpc(peer, std::string(paths::controller), NodeKind::controller, "history", {lines});
        } else if (name == "levels_change") {
            const std::string& level = arguments[0].text;
            const std::string& preset = arguments[1].text;
            if (config_.levels.count(level) == 0) {
                refused("unknown_level", level);
            } else if (config_.presets.count(preset) == 0) {
                refused("unknown_preset", preset);
            } else {
                // Noted while the player asks, before the change itself, which affects everyone in
                // the match.
                add_history(player, "asked for " + level + " (" + preset + ")");
                change_level(level, preset);
            }
        } else if (name == "towers_place") {
            const std::string& id = arguments[0].text;
            const std::vector<double>& reals = arguments[1].reals;
            const double height = arguments[2].real;
            Belongings& belongings = player.account->belongings;
            const Tower* tower = belongings.tower(id);
            // The lookup above may run on a malformed id, as its result is not used before this
            // check and the null check that follows.
            if (std::string why = validate_id(id); !why.empty()) {
                refused("invalid_id", why);
            } else if (tower == nullptr) {
                refused("tower_not_owned", id);
            } else if (std::any_of(level_.towers.begin(), level_.towers.end(),
                                   [&](const PlacedTower& one) { return one.id == id; })) {
                refused("tower_placed", id);
            } else if (belongings.check_errors(*tower).error) {
                refused("tower_not_ready", id);
            } else if (player.builds >= plan().build_max) {
                refused("build_limit", std::to_string(plan().build_max));
            } else if (!orthonormal(reals)) {
                refused("bad_transform", "basis not orthonormal");
            } else if (std::abs(reals[9]) > plan().bounds || std::abs(reals[10]) > plan().bounds ||
                       std::abs(reals[11]) > plan().bounds) {
                refused("off_level");
            } else if (!(height > 0 && height <= 10)) {
                refused("collision_height");
            } else {
                PlacedTower placed;
                placed.id = id;
                placed.owner = player.account->player_id;
                std::copy(reals.begin(), reals.begin() + 9, placed.transform.basis.begin());
                placed.transform.origin = {reals[9], reals[10], reals[11]};
                const Item* head = belongings.item(tower->head);
                const Item* base = belongings.item(tower->base);
                // A base without health of its own gives the tower 100.
                placed.total = placed.health = base->health > 0 ? base->health : 100;
                // The values are copied from the parts at this moment, so upgrading a part later
                // does not change a tower that already stands.
                placed.damage = head->damage;
                placed.range = head->range;
                placed.shield = head->shield;
                // The fire rate is in shots a minute, turned into ticks between shots: a rate of
                // 120 with ticks of 50 ms gives 60000 / 6000, so 10 ticks. The minimum of one
                // keeps a very fast head from becoming 0, which means that it never fires.
                placed.interval =
                    head->fire_rate == 0
                        ? 0
                        : std::max(1, static_cast<int>(60000 / (head->fire_rate * tick_ms_)));
                placed.next_shot = tick_ + 1;
                level_.towers.push_back(placed);
                ++player.builds;
                // Sent to the owner too: its client gets the tower from this spawn like all the
                // others.
                for (const Player& other : players_) {
                    spawn(other.peer,
                          level_path(level_.name) + "/" + std::string(paths::towers_spawner), id,
                          tower_spawn_json(placed));
                }
                rpc(peer, level_path(level_.name), NodeKind::level, "info_build",
                    {Value::from_int(player.builds), Value::from_int(player.upgrades)});
                add_history(player, "placed " + tower->name);
            }
        }
        return;
    case NodeKind::level:
        if (name == "get_info_level") {
            rpc(peer, level_path(level_.name), NodeKind::level, "info_level",
                {Value::from_int(plan().build_max),
                 Value::from_int(static_cast<std::int64_t>(plan().waves.size()))});
            rpc(peer, level_path(level_.name), NodeKind::level, "info_build",
                {Value::from_int(player.builds), Value::from_int(player.upgrades)});
        } else if (name == "wave_start") {
            // These refusals guarantee what start_wave() needs: a level with a wave left and none
            // running. Between the end of a match and the return to the lobby the answer is
            // "match_over".
            if (level_.name == "lobby") {
                refused("wave_in_lobby");
            } else if (level_.wave_running) {
                refused("wave_running");
            } else if (level_.back_to_lobby >= 0 ||
                       static_cast<std::size_t>(level_.waves_done) >= plan().waves.size()) {
                refused("match_over");
            } else {
                start_wave();
            }
        }
        return;
    case NodeKind::player: {
        // "shoot": at most one shot per fire interval; enemies near the target are hit.
        if (player.dead) {
            refused("dead");
            return;
        }
        // The time since the last shot is counted in whole ticks: for an interval of 200 ms and
        // ticks of 50 ms, four ticks must have passed.
        if (static_cast<double>(tick_ - player.last_shot) * tick_ms_ <
            config_.rules.fire_interval_ms) {
            refused("fire_rate");
            return;
        }
        const Vec3 target = {arguments[0].reals[0], arguments[0].reals[1], arguments[0].reals[2]};
        if (player.position && distance(*player.position, target) > config_.rules.reach * 2) {
            refused("out_of_range");
            return;
        }
        // Set for a miss as well, so shooting at nothing also uses up the interval.
        player.last_shot = tick_;
        for (Enemy& enemy : level_.enemies) {
            if (!enemy.dead && distance(enemy.position, target) <= config_.rules.shot_radius) {
                damage_enemy(enemy, config_.rules.shot_damage, player.account->player_id);
                // One shot hurts one enemy at most: the first living one in the list within the
                // radius, which need not be the nearest.
                break;
            }
        }
        return;
    }
    case NodeKind::tower: {
        // receive() has already made sure that this tower stands and belongs to the sender, so the
        // search succeeds.
        const auto placed =
            std::find_if(level_.towers.begin(), level_.towers.end(),
                         [&](const PlacedTower& one) { return one.id == match.tower; });
        const std::size_t index = static_cast<std::size_t>(placed - level_.towers.begin());
        if (player.position &&
            distance(*player.position, placed->transform.origin) > config_.rules.reach) {
            refused("out_of_range");
            return;
        }
        Resources& resources = player.account->belongings.resources;
        const std::string store =
            player_path(player.account->player_id) + "/" + std::string(paths::item_store);
        if (name == "sell") {
            resources.credits += config_.rules.sell_refund;
            // Ends the life of the iterator to the tower, which must not be used after this. It
            // also lowers the build count, so the info_build message below reports the new number.
            remove_tower(index);
            rpc(peer, store, NodeKind::item_store, "resources",
                {bytes_of(resources_json(resources))});
            rpc(peer, level_path(level_.name), NodeKind::level, "info_build",
                {Value::from_int(player.builds), Value::from_int(player.upgrades)});
            add_history(player, "sold a tower");
        } else if (name == "upgrade") {
            if (placed->upgrades >= config_.rules.max_upgrades) {
                refused("max_upgrades", placed->id);
                return;
            }
            // Each upgrade costs one more base price than the one before: with a base of 100 the
            // steps cost 100, 200 and 300.
            const std::uint32_t cost =
                config_.rules.upgrade_cost * static_cast<std::uint32_t>(placed->upgrades + 1);
            // Checked before subtracting, so the credits cannot drop below zero.
            if (resources.credits < cost) {
                refused("no_resources", std::to_string(cost) + " credits");
                return;
            }
            resources.credits -= cost;
            ++placed->upgrades;
            // The increases build on each other: 20 damage becomes 25 and then 31.25.
            placed->damage *= 1.25;
            ++player.upgrades;
            rpc_all(tower_path(level_.name, placed->id), NodeKind::tower, "upgraded", {});
            rpc(peer, store, NodeKind::item_store, "resources",
                {bytes_of(resources_json(resources))});
            rpc(peer, level_path(level_.name), NodeKind::level, "info_build",
                {Value::from_int(player.builds), Value::from_int(player.upgrades)});
            add_history(player, "upgraded a tower");
        }
        return;
    }
    case NodeKind::tower_store:
        tower_store(player, received, name);
        return;
    case NodeKind::item_store:
        item_store(player, received, name);
        return;
    default:
        return;
    }
}

void Match::send_towers(Player& player) {
    rpc(player.peer, player_path(player.account->player_id) + "/" + std::string(paths::tower_store),
        NodeKind::tower_store, "fetch_resp", {bytes_of(towers_json(player.account->belongings))});
}

// Credits go along with the parts, because the actions in item_store() that end here change both.
void Match::send_items(Player& player) {
    const std::string path =
        player_path(player.account->player_id) + "/" + std::string(paths::item_store);
    rpc(player.peer, path, NodeKind::item_store, "fetch_resp",
        {bytes_of(items_json(player.account->belongings))});
    rpc(player.peer, path, NodeKind::item_store, "resources",
        {bytes_of(resources_json(player.account->belongings.resources))});
}

void Match::tower_store(Player& player, const Received& received, std::string_view method) {
    const protocol::Message& message = received.message;
    const std::vector<Value>& arguments = message.arguments;
    Belongings& belongings = player.account->belongings;
    // The client has already applied these locally: a refusal sends the true table back.
    auto refused = [&](std::string_view reason, std::string_view detail = {}) {
        refuse(received.peer, reason, message.path, message.name, detail);
        send_towers(player);
        // A slot change touches the parts as well as the tower, so the client needs both tables to
        // undo what it did.
        if (method == "set_slot" || method == "free_slot") {
            send_items(player);
        }
    };
    auto placed = [&](std::string_view id) {
        return std::any_of(level_.towers.begin(), level_.towers.end(),
                           [&](const PlacedTower& one) { return one.id == id; });
    };
    if (method == "fetch") {
        send_towers(player);
        return;
    }
    if (method == "create") {
        if (belongings.towers.size() >= static_cast<std::size_t>(config_.rules.max_towers)) {
            // Calls refuse() directly and not the helper above, so this refusal goes out without
            // the table.
            refuse(received.peer, "tower_limit", message.path, message.name);
            return;
        }
        Tower tower;
        tower.id = fresh_id();
        tower.name = "Tower " + std::to_string(belongings.towers.size() + 1);
        tower.created_at = timestamp(tick_ * tick_ms_ / 1000);
        // The new tower has no parts yet, and its record states that from the start, so each later
        // fetch shows what is missing.
        tower.errors = belongings.check_errors(tower);
        belongings.towers.push_back(tower);
        rpc(received.peer, message.path, NodeKind::tower_store, "created",
            {text(tower.id), text(tower.name)});
        return;
    }
    // Handled before the shared checks below, because its first argument is a belt position and
    // not a tower id.
    if (method == "free_belt") {
        const std::int64_t slot = arguments[0].integer;
        if (slot < 1 || slot > 6) {
            refused("belt_slot", std::to_string(slot));
            return;
        }
        for (Tower& tower : belongings.towers) {
            if (tower.belt == slot) {
                // Zero means that the tower is not on the belt. Freeing a position that is already
                // empty changes nothing and is not refused.
                tower.belt = 0;
                tower.errors = belongings.check_errors(tower);
                break;
            }
        }
        return;
    }
    // All the methods from here on have the id of an existing tower as their first argument, so it
    // is checked once for them all.
    const std::string& id = arguments[0].text;
    if (std::string why = validate_id(id); !why.empty()) {
        refused("invalid_id", why);
        return;
    }
    Tower* tower = belongings.tower(id);
    if (tower == nullptr) {
        refused("unknown_tower", id);
        return;
    }
    if (method == "rename") {
        // A control character (a NUL above all) would be cut or shown as nothing by the engine's
        // text, so the name stored would not be the one the player sees.
        const std::string& name = arguments[1].text;
        if (name.empty() || std::any_of(name.begin(), name.end(), [](char letter) {
                // The cast matters where char is signed: the bytes of an accented letter would be
                // negative, count as below 0x20 and get the name refused.
                const auto code = static_cast<unsigned char>(letter);
                return code < 0x20 || code == 0x7f;
            })) {
            refused("invalid_name");
            return;
        }
        tower->name = arguments[1].text;
    } else if (method == "delete") {
        // A standing tower still needs its record, which tower_spawn_json() sends to newcomers.
        if (placed(id)) {
            refused("tower_placed", id);
            return;
        }
        // The parts go back to being free, otherwise they would stay bound to a tower that no
        // longer exists and could be neither used nor destroyed.
        for (const std::string* slot : {&tower->head, &tower->holder, &tower->base}) {
            if (Item* item = slot->empty() ? nullptr : belongings.item(*slot); item != nullptr) {
                item->used.clear();
            }
        }
        std::erase_if(belongings.towers, [&](const Tower& one) { return one.id == id; });
    } else if (method == "set_belt") {
        const std::int64_t slot = arguments[1].integer;
        if (slot < 1 || slot > 6) {
            refused("belt_slot", std::to_string(slot));
            return;
        }
        if (belongings.check_errors(*tower).error) {
            refused("tower_not_ready", id);
            return;
        }
        tower->errors = belongings.check_errors(*tower);
        // A position holds one tower, so the one there now gives way. If it is this same tower,
        // the assignment after the loop puts it back.
        for (Tower& other : belongings.towers) {
            if (other.belt == slot) {
                other.belt = 0;
                break;
            }
        }
        tower->belt = static_cast<int>(slot);
    } else if (method == "set_slot") {
        const std::string& item_id = arguments[1].text;
        if (std::string why = validate_id(item_id); !why.empty()) {
            refused("invalid_id", why);
            return;
        }
        Item* item = belongings.item(item_id);
        if (item == nullptr) {
            refused("unknown_item", item_id);
            return;
        }
        // A part already in this same tower passes, so repeating a request does no harm.
        if (!item->used.empty() && item->used != id) {
            refused("item_used", item->used);
            return;
        }
        if (placed(id)) {
            refused("tower_placed", id);
            return;
        }
        // The kind of the part decides where it goes; the client does not choose the place, so a
        // base cannot end up as a head.
        std::string& slot = item->kind == ItemKind::head     ? tower->head
                            : item->kind == ItemKind::holder ? tower->holder
                                                             : tower->base;
        // The old part is freed before the new one is marked. Setting the same part again
        // therefore clears its mark first and then restores it.
        if (Item* previous = slot.empty() ? nullptr : belongings.item(slot); previous != nullptr) {
            previous->used.clear();
        }
        slot = item_id;
        item->used = id;
        tower->errors = belongings.check_errors(*tower);
    } else if (method == "free_slot") {
        const std::int64_t kind = arguments[1].integer;
        if (kind < 1 || kind > 3) {
            refused("slot_kind", std::to_string(kind));
            return;
        }
        if (placed(id)) {
            refused("tower_placed", id);
            return;
        }
        // The numbers follow the order head, holder, base. The reference lets the lines below
        // treat all three alike.
        std::string& slot = kind == 1 ? tower->head : kind == 2 ? tower->holder : tower->base;
        if (Item* previous = slot.empty() ? nullptr : belongings.item(slot); previous != nullptr) {
            previous->used.clear();
        }
        slot.clear();
        tower->errors = belongings.check_errors(*tower);
    }
}

void Match::item_store(Player& player, const Received& received, std::string_view method) {
    const protocol::Message& message = received.message;
    Belongings& belongings = player.account->belongings;
    auto refused = [&](std::string_view reason, std::string_view detail = {}) {
        refuse(received.peer, reason, message.path, message.name, detail);
    };
    // Answered before the id is read, since the other methods take a part's id as their first
    // argument and this one does not.
    if (method == "fetch") {
        send_items(player);
        return;
    }
    const std::string& id = message.arguments[0].text;
    if (std::string why = validate_id(id); !why.empty()) {
        refused("invalid_id", why);
        return;
    }
    Item* item = belongings.item(id);
    if (item == nullptr) {
        refused("unknown_item", id);
        return;
    }
    if (method == "destroy") {
        // A part in a tower has to be taken out first, otherwise the tower would keep the id of a
        // part that is gone.
        if (!item->used.empty()) {
            refused("item_used", item->used);
            return;
        }
        belongings.resources.credits += config_.rules.destroy_refund;
        // The pointer to the part is dead after this line; what follows works on the belongings
        // alone.
        std::erase_if(belongings.items, [&](const Item& one) { return one.id == id; });
    } else if (method == "upgrade") {
        // The price rises with the quality reached: from quality 0 it is the base price, from
        // quality 1 twice that.
        const std::uint32_t cost = config_.rules.item_upgrade_cost * (item->quality + 1);
        if (belongings.resources.credits < cost) {
            refused("no_resources", std::to_string(cost) + " credits");
            return;
        }
        belongings.resources.credits -= cost;
        ++item->quality;
        // Grows by a tenth of the current value, so the steps add up: 10 becomes 11 and then 12.1.
        item->damage = static_cast<float>(rounded(item->damage * 1.1));
        item->health += item->health / 10;
    }
    // Reached only when a change went through; the refusals above return without sending the
    // tables.
    send_items(player);
}

// Puts the players, the level and the generator into one text, so two matches can be compared by
// comparing strings.
std::string Match::snapshot() const {
    Json state = Json::object();
    Json players = Json::array();
    for (const Player& player : players_) {
        players.push_back({
            {"peer", player.peer},
            {"player", player.account->player_id},
            {"last_shot", player.last_shot},
            {"position", player.position ? Json(*player.position) : Json(nullptr)},
            {"last_sync", player.last_sync},
            {"builds", player.builds},
            {"upgrades", player.upgrades},
            {"history", player.history},
            {"health", player.health},
            {"dead", player.dead},
            {"respawn_at", player.respawn_at},
            {"towers", towers_json(player.account->belongings)},
            {"items", items_json(player.account->belongings)},
            {"resources", resources_json(player.account->belongings.resources)},
        });
    }
    state["players"] = std::move(players);
    Json enemies = Json::array();
    for (const Enemy& enemy : level_.enemies) {
        // Enemies and towers are written as plain lists, so the order of the values is their only
        // label and has to stay the same for snapshots to be comparable.
        enemies.push_back({enemy.id, enemy.distance, enemy.health, enemy.dead, enemy.next_attack});
    }
    Json towers = Json::array();
    for (const PlacedTower& tower : level_.towers) {
        towers.push_back({tower.id, tower.owner, tower.health, tower.upgrades, tower.damage,
                          tower.next_shot, tower.transform.origin});
    }
    state["level"] = {
        {"name", level_.name},
        {"preset", level_.preset},
        {"core", level_.core_health},
        {"waves_done", level_.waves_done},
        {"wave_running", level_.wave_running},
        {"pending", level_.pending.size()},
        {"enemies", std::move(enemies)},
        {"towers", std::move(towers)},
        {"removed", level_.removed},
        {"back_to_lobby", level_.back_to_lobby},
    };
    // Included because it shows how many ids have been drawn: two matches that look alike but
    // differ here would give different ids from now on.
    state["random"] = random_;
    return state.dump();
}

} // namespace fakeserver::game
