// GoLoader, the online scene's preloader: one hidden instance of each queued scene.
#pragma once

#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace pkg::controller {

// The effect and enemy scenes every online match preloads, in the order they are queued.
inline constexpr std::array<std::string_view, 12> kPreloadScenes = {
    "res://assets/vfx/shield/shield_small.tscn",
    "res://assets/vfx/shield/shield_big.tscn",
    "res://assets/vfx/basic/enemy_explosion_small.tscn",
    "res://assets/vfx/basic/projectile.tscn",
    "res://assets/vfx/basic/tower_radius.tscn",
    "res://assets/models/enemies/arty/arty_visual.tscn",
    "res://assets/models/enemies/ball/ball_visual.tscn",
    "res://assets/models/enemies/drone/drone_res/drone_visual.tscn",
    "res://assets/models/enemies/hover/hover_visual.tscn",
    "res://assets/models/enemies/shard_visual.tscn",
    "res://assets/models/enemies/sniper_visual.tscn",
    "res://assets/models/enemies/tank_visual.tscn",
};

// The folders whose scenes a path from outside may name: models (tower parts, enemy visuals,
// characters, props) and effects, the scenes the built-in queue, the levels and the player ask
// for. An instance of each is made, and its nodes become ready, under the hidden loader; a level,
// the controller, a menu or a screen there would run its game logic (connect again, build a
// hidden menu), so every scene outside these folders is refused.
inline constexpr std::array<std::string_view, 2> kQueueableFolders = {
    "res://assets/models/",
    "res://assets/vfx/",
};

// Whether a path handed in from outside may be queued: a scene file under one of the folders
// above, named without a step up.
bool QueueablePath(std::string_view path) noexcept;

// Loads its queue one threaded request at a time over the physics frames and keeps one instance
// of each scene as its own hidden child, so the engine holds every scene warm for the match.
class GoLoader : public nodes::GoNode3D<GoLoader> {
public:
    static constexpr std::string_view class_name = "GoLoader";
    static gd::gdclass::ClassDescription describe();

    // Hides the loader and queues the built-in scenes.
    void Ready();
    void PhysicsProcess(double delta);
    // Queues a path from the level or the player; an empty, known or refused path does nothing.
    void QueueAdd(const std::string& path);

    bool Done() const noexcept { return done; }
    // Whether the path was queued and whether its scene is loaded.
    bool Queued(std::string_view path) const { return queue.contains(std::string(path)); }
    bool Loaded(std::string_view path) const;

private:
    struct Entry {
        bool loaded = false;
        bool builtin = false; // a built-in scene that fails ends the game; others are skipped
    };
    void add(std::string_view path, bool builtin);
    void start();
    void poll();
    // A load that cannot finish: fatal for a built-in scene, skipped for one from outside.
    void failed(std::string_view message);
    void skipOrEnd();

    logger::Logger log = logger::NewNodeLog("GoLoader");
    bool done = false;
    std::map<std::string, Entry, std::less<>> queue;
    std::string now;
};

} // namespace pkg::controller
