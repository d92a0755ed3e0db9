// The scripted match: the lobby and the levels, waves of enemies moving along each portal's
// lane, towers firing at them, the core, the players' pawns and stores; every client request
// checked before it changes anything, a refusal logged with its reason instead.
#pragma once

#include "core/server.h"
#include "game/accounts.h"
#include "game/event_log.h"
#include "game/paths.h"
#include "game/scene_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fakeserver::game {

// The levels and difficulty presets a client may ask for.
const std::vector<std::string>& level_names();  // "lobby" first
const std::vector<std::string>& preset_names(); // easy, normal, hard, debug, drones

struct EnemyGroup {
    int element = 0; // index into the portal's spawnable scenes
    int count = 1;
    int every = 10; // ticks between two enemies of the group
    double health = 30;
    double speed = 4;   // units a second along the lane
    double damage = 10; // to the core when it gets there
};

struct LevelPlan {
    int build_max = 3;
    std::vector<std::vector<EnemyGroup>> waves;
    std::vector<std::string> to_load;
    Belongings prize;    // parts each player wins (items only)
    double bounds = 200; // |x| and |z| of a tower's origin at most this
    double core_health = 100;
};

struct Preset {
    double health = 1; // enemy health factor
    double count = 1;  // enemy count factor
    double speed = 1;  // enemy speed factor
};

struct Rules {
    int fire_interval_ms = 200; // least time between two shots of a player
    double shot_damage = 10;
    double shot_radius = 1.5; // enemies this close to a shot's target are hit
    double speed_limit = 20;  // units a second a player may move
    double reach = 60;        // how far from a tower a player may sell or upgrade it
    std::uint32_t upgrade_cost = 50;
    int max_upgrades = 2; // of one placed tower; the client shows the count out of two
    std::uint32_t sell_refund = 20;
    std::uint32_t kill_reward = 5;
    std::uint32_t destroy_refund = 10;
    std::uint32_t item_upgrade_cost = 30;
    int max_towers = 32;         // in a player's store
    int despawn_delay = 10;      // ticks a dead enemy stays
    int lobby_delay = 40;        // ticks from game over back to the lobby
    int sync_every = 1;          // ticks between two enemy position updates
    int enemy_attack_every = 40; // ticks between two attacks of an enemy on a tower
    double enemy_attack_range = 3;
    double enemy_attack_damage = 5;
    int max_history = 50;
    double pawn_health = 100;
    int respawn_delay = 60; // ticks from a pawn's death to its respawn
};

struct ScriptStep {
    std::int64_t tick = 0; // counted from the first player's arrival
    std::string action;    // "levels_change" or "wave_start"
    std::string level;
    std::string preset;
};

struct MatchConfig {
    std::filesystem::path project; // the engine project whose level scenes give the lanes
    std::map<std::string, LevelPlan> levels;
    std::map<std::string, Preset> presets;
    Rules rules;
    std::vector<ScriptStep> script;
    Belongings starter; // what a signed-up account starts with
};

// Reads the match file; paths in it are relative to `base`. False with an error text.
bool read_match(const Json& json, const std::filesystem::path& base, MatchConfig& config,
                std::string& error);

struct Outgoing {
    std::int32_t peer = 0;
    protocol::Message message;
    std::uint8_t channel = 0;
    bool reliable = true;
};

class Match {
public:
    Match(MatchConfig config, EventLog& log, std::uint32_t seed, int tick_ms);

    // Where the server's messages go; each is logged as it leaves.
    std::function<void(const Outgoing&)> sink;
    // Asked to drop a client (repeated garbage).
    std::function<void(std::int32_t)> drop;

    // Reads the lobby; join and tick do it when it has not been done.
    void start();
    void join(std::int32_t peer, Account& account, bool fresh);
    void leave(std::int32_t peer);
    void receive(const Received& received);
    void garbage(std::int32_t peer, const std::string& error);
    void tick();

    bool online(const Account& account) const;
    std::int64_t tick_count() const noexcept { return tick_; }
    const std::string& level() const noexcept { return level_.name; }
    bool wave_running() const noexcept { return level_.wave_running; }
    // Everything the match holds, as one text: a refused request leaves it unchanged.
    std::string snapshot() const;
    // The lane of a level's portal in global coordinates (empty when unknown).
    std::vector<Vec3> lane(std::string_view level, std::string_view portal) const;
    std::vector<std::string> portals(std::string_view level) const;

private:
    struct Player {
        std::int32_t peer = 0;
        Account* account = nullptr;
        std::int64_t last_shot = -1000000;
        std::optional<Vec3> position;
        std::int64_t last_sync = 0;
        int builds = 0;
        int upgrades = 0;
        std::vector<std::string> history;
        double health = 0;
        bool dead = false;
        std::int64_t respawn_at = -1;
        // Where the pawn stood when the server respawned it, until a sync of another place.
        std::optional<Vec3> left_at;
    };
    struct Portal {
        std::string name;
        std::vector<Vec3> lane;
        std::size_t scenes = 0; // spawnable scene count
    };
    struct Enemy {
        std::string id;
        std::size_t portal = 0;
        int element = 0;
        double distance = 0;
        Vec3 position{};
        double rotation = 0;
        double health = 0;
        double total = 0;
        double speed = 0;
        double damage = 0;
        bool dead = false;
        std::int64_t despawn_at = 0;
        std::int64_t next_attack = 0;
    };
    struct Pending {
        std::int64_t at = 0;
        std::size_t portal = 0;
        EnemyGroup group;
    };
    struct PlacedTower {
        std::string id;
        std::string owner; // player id
        Transform transform;
        double health = 100;
        double total = 100;
        int upgrades = 0;
        std::int64_t next_shot = 0;
        bool shield = false;
        double damage = 0;
        double range = 0;
        int interval = 0; // ticks between two shots
    };
    struct LevelState {
        std::string name;
        std::string preset;
        std::vector<Portal> portals;
        Transform respawn;
        double core_health = 0;
        double core_total = 0;
        int waves_done = 0;
        bool wave_running = false;
        std::vector<Pending> pending;
        std::vector<Enemy> enemies;
        std::vector<PlacedTower> towers;
        std::set<std::string> removed;
        std::int64_t back_to_lobby = -1;
        std::int64_t sequence = 0;
    };

    // Sending, logged.
    void send(std::int32_t peer, protocol::Message message, std::uint8_t channel, bool reliable);
    void rpc(std::int32_t peer, const std::string& path, NodeKind kind, std::string_view name,
             std::vector<protocol::Value> arguments);
    void rpc_all(const std::string& path, NodeKind kind, std::string_view name,
                 std::vector<protocol::Value> arguments);
    void spawn(std::int32_t peer, std::string_view spawner, std::string_view name,
               const Json& data);
    void despawn(std::int32_t peer, std::string_view spawner, std::string_view name);
    void refuse(std::int32_t peer, std::string_view reason, std::string_view path,
                std::string_view method, std::string_view detail = {});

    Player* player_of(std::int32_t peer);
    const Player* player_by_id(std::string_view id) const;
    const LevelPlan& plan() const;
    const Preset& preset() const;

    // Joining and the level.
    void spawn_world_for(Player& player);
    void respawn(Player& player);
    void change_level(const std::string& name, const std::string& preset);
    void load_level(LevelState& level, const std::string& name);

    // The match clock.
    void start_wave();
    void spawn_enemy(const Pending& pending);
    void move_enemies();
    void fire_towers();
    void enemies_attack();
    // An enemy's attack on a pawn; a pawn out of health dies and respawns later.
    void hurt_player(Player& player, double damage);
    void respawn_the_dead();
    void relay_movement(const Player& player, const protocol::Message& sync);
    void end_wave_if_done();
    void damage_enemy(Enemy& enemy, double damage, const std::string& by);
    void remove_tower(std::size_t index);

    // Requests, after the generic checks.
    void handle_rpc(const Received& received, const PathMatch& match, const RpcEntry& entry);
    void handle_sync(const Received& received);
    void tower_store(Player& player, const Received& received, std::string_view method);
    void item_store(Player& player, const Received& received, std::string_view method);
    void send_towers(Player& player);
    void send_items(Player& player);
    void add_history(Player& player, std::string line);

    std::string level_json(const LevelState& level) const;
    Json tower_spawn_json(const PlacedTower& tower) const;
    std::string fresh_id();

    MatchConfig config_;
    EventLog& log_;
    std::uint64_t random_;
    int tick_ms_;
    std::int64_t tick_ = 0;
    bool started_ = false;
    std::int64_t script_start_ = -1;
    std::size_t script_next_ = 0;
    std::vector<Player> players_;
    LevelState level_;
    std::map<std::int32_t, int> garbage_;
};

} // namespace fakeserver::game
