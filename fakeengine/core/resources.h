// Resources of the stand-in engine: ResourceLoader with its cache, text scenes (.tscn) and text
// resources (.tres) loaded into PackedScene and Resource objects, scene instantiation, and the
// project settings.
#pragma once

#include "core/objects.h"
#include "core/tscn.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fakeengine {

class Engine;

// The engine's cache modes of ResourceLoader.load.
namespace cache_mode {
constexpr std::int64_t ignore = 0;
constexpr std::int64_t reuse = 1;
constexpr std::int64_t replace = 2;
constexpr std::int64_t ignore_deep = 3;
constexpr std::int64_t replace_deep = 4;
} // namespace cache_mode

// One node of a packed scene, as its section or the packed node gave it.
struct SceneNode {
    std::string name;
    std::string type;     // empty for an instanced scene
    std::string parent;   // empty for the root, "." for children of the root
    std::string instance; // the ExtResource id of an instanced scene
    std::vector<std::string> groups;
    bool unique = false;
    std::vector<TextProperty> properties;                // from text
    std::vector<std::pair<std::string, Variant>> values; // from pack, owned
    int line = 0;
};

struct SceneConnection {
    std::string signal;
    std::string from;
    std::string to;
    std::string method;
    std::uint32_t flags = 0;
    int line = 0;
};

// What a PackedScene holds: its nodes and connections, and the resources they refer to.
struct SceneData {
    std::string path;
    std::vector<SceneNode> nodes;
    std::vector<SceneConnection> connections;
    std::map<std::string, Variant, std::less<>> external; // ExtResource id -> object, held
    std::map<std::string, Variant, std::less<>> internal; // SubResource id -> object, held
};

class Resources {
public:
    explicit Resources(Engine& engine);
    ~Resources();
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    // Loads the resource at `path` into `result` (an Object variant holding one reference, or
    // nil with the engine's error line). A resource of another type than the hint is given as
    // it is; the caller checks the class.
    void load(std::string_view path, std::string_view type_hint, std::int64_t mode,
              Variant& result);
    bool exists(std::string_view path) const;
    bool has_cached(std::string_view path) const;

    // A new node tree of the packed scene, owned by its root; null with an error line when the
    // scene cannot be made.
    Object* instantiate(Object* packed_scene);
    bool can_instantiate(const Object* packed_scene) const;
    // Packs `root` and the nodes it owns into the packed scene; an engine error code.
    std::int64_t pack(Object* packed_scene, Object* root);
    std::shared_ptr<SceneData> scene_data(const Object* object) const;
    void set_scene_data(const Object* object, std::shared_ptr<SceneData> data);

    // Called by the engine while it destroys `object`.
    void release(Object* object);
    // Drops the settings and unfetched threaded loads, before the engine counts its leaks.
    void shutdown();

    // ---- project settings --------------------------------------------------------------------
    // The setting of that full name ("application/run/main_scene"), or null.
    const Variant* setting(std::string_view name);
    void set_setting(std::string_view name, const Variant& value);
    // The full names of the settings that start with `prefix`, in name order.
    std::vector<std::string> setting_names(std::string_view prefix);
    // Changes whenever a setting is added, replaced or removed, so a look-up may be kept until
    // then.
    std::uint64_t settings_generation() const noexcept { return settings_generation_; }
    // res:// and user:// as folders on disk; any other path is left as it is.
    std::string globalize_path(std::string_view path) const;
    std::string localize_path(std::string_view path) const;
    // The disk path of an engine path that stays inside its folder; nothing otherwise.
    std::optional<std::string> disk_path(std::string_view path) const;

    // Threaded requests, finished at once: the loaded value by path.
    std::map<std::string, Variant, std::less<>> threaded;
    // How threaded requests report: each new request stays in progress for `polls` status polls;
    // a forced status answers for its path instead; the peak of requests pending at once.
    struct ThreadedControl {
        int polls = 0;
        std::map<std::string, std::int64_t, std::less<>> forced;
        std::map<std::string, std::pair<int, int>, std::less<>> polled; // path -> done, total
        std::size_t peak = 0;
    };
    ThreadedControl threaded_control;

    // Errors of the last load, for tests: "FILE:LINE: what".
    std::string last_error;

private:
    bool load_file(const std::string& path, std::string_view type_hint, std::int64_t mode,
                   Variant& result);
    bool load_text(const std::string& path, const std::string& disk, std::int64_t mode,
                   Variant& result);
    bool instantiate_into(const SceneData& data, std::vector<Object*>& made, int depth);
    // Ties an instance's ViewportTexture to the viewport its path names from the instance's
    // root; a path to nothing, or to a node that is no viewport, is the engine's error.
    void bind_viewport_texture(const SceneData& data, Object& texture, Object* root, int line);
    void report(std::string message);
    void load_settings();

    Engine& engine_;
    std::unordered_map<const Object*, std::shared_ptr<SceneData>> scenes_;
    std::map<std::string, std::uint64_t, std::less<>> cache_; // path -> object id, not held
    std::vector<std::string> loading_;                        // paths being loaded, for cycles
    std::map<std::string, Variant, std::less<>> settings_;
    bool settings_loaded_ = false;
    std::uint64_t settings_generation_ = 0;
};

} // namespace fakeengine
