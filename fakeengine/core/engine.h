// The stand-in engine: one per process at a time; the extension interface functions reach it
// through Engine::current().
#pragma once

#include "core/api.h"
#include "core/classdb.h"
#include "core/failures.h"
#include "core/objects.h"
#include "core/tracker.h"
#include "core/values.h"
#include "internal/gdextension/interface.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fakeengine {

class Controls;
class Pictures;
class Video;
class Input;
class Network;
class Resources;
class Scene;
class World;

// A property's value before anything was stored: the engine's documented default, kept as plain
// numbers so no tracked value outlives a test's leak count.
struct PropertyDefault {
    std::uint32_t type = 0; // Bool, Int, Float, Vector3 or Color
    double numbers[4] = {};
};

// Properties a class serves by name beyond its described ones ("parameters/...",
// "shader_parameter/..."); each gives true when it took the name.
struct NamedProperties {
    std::string class_name;
    std::function<bool(Object&, std::string_view, const Variant&)> set;
    std::function<bool(Object&, std::string_view, Variant&)> get;
    // Every name this record serves starts so ("parameters/"); empty when the names have no common
    // start. A name with the start goes to the record without the search of the described
    // properties, for a class none of whose described properties starts so either.
    std::string prefix = {};
};

struct Options {
    std::string api_path;       // the engine API description
    std::string project_dir;    // res://
    std::string user_dir;       // user://; a temporary folder when empty
    std::string scene;          // the scene to run, if any
    std::string main_loop_type; // overrides application/run/main_loop_type of the project
    bool editor = false;        // editor hint on, level 3 runs
    // res:// is served as an exported game's pack: the files are read through the engine as
    // before, but ProjectSettings.globalize_path has no folder to give for them and answers the
    // path without "res://", as the engine does without a resource folder.
    bool packed = false;
    bool headless = true;
    int frames = -1;                         // frames to run; -1 runs until a quit is requested
    std::string input_script;                // events by frame (see Input::load_script)
    std::vector<std::string> command_line;   // the whole command line, program first
    std::vector<std::string> user_arguments; // after "--"
    FailureMode failure_mode = FailureMode::Record;
    std::string dump_classes; // where the registration dump goes after start-up, if anywhere
    // Network stand-ins: ports and host names the game asks for, mapped to local ones
    // (--net-map 4269=5000, --net-host-map game.example=127.0.0.1), ENet's timeout in
    // milliseconds (0: ENet's own), and a pause after each frame so a server can answer.
    std::map<std::int64_t, std::int64_t> net_map;
    std::map<std::string, std::string> net_host_map;
    std::int64_t net_timeout_ms = 0;
    std::int64_t frame_sleep_ms = 0;
    // --net-trace: every RPC, spawn and despawn sent or received is also a printed log line
    // ("net: receive player_init Controller from 1"), so a timeline can wait for it.
    bool net_trace = false;
    // --report-frames: the frames run and why the run ended, one line on standard output at
    // the end ("fakeengine: 812 frames, quit with 0").
    bool report_frames = false;
    // --crash-in Class.method: that method faults whenever it runs, as an engine bug would, so
    // the engine's crash handling can be seen (a pointer call of it is where the fault strikes).
    std::string crash_in;
};

struct LogEntry {
    std::string kind; // "error", "warning", "script error", "print", "printerr", ...
    std::string description;
    std::string message;
    std::string function;
    std::string file;
    std::int32_t line = 0;
};

// The extension the engine loaded: its entry, the records it filled and its current level.
struct LoadedExtension {
    std::string library_path;
    void* handle = nullptr;
    gdx::InitializationFunction entry = nullptr;
    gdx::Initialization initialization{};
    gdx::MainLoopCallbacks main_loop{};
    bool main_loop_registered = false;
    int level = -1; // highest initialised level, -1 before level 0
    gdx::EditorGetClassesUsedCallback classes_used = nullptr;
    std::vector<std::string> editor_plugins;
    std::vector<std::string> documentation;
};

// The stages of a run, so misuse of the order is reported.
enum class Stage { Created, Loaded, Initialized, Started, Finished, Deinitialized, Unloaded };

class Engine;

// Writes the full registration dump of every extension class, each with the engine virtuals it
// answers, to `path` ("-" for standard output); an error text when it cannot be written.
std::string write_class_dump(Engine& engine, const std::string& path);

class Engine {
public:
    explicit Engine(Options options);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine* current() noexcept;

    // ---- the extension's life -----------------------------------------------------------------
    // Opens the library and finds its entry; an error text on failure.
    std::string open_library(const std::string& path, const std::string& entry_symbol);
    // Closes the library open_library opened, if any.
    void close_library() noexcept;
    // Calls the entry; false (and a failure) when it refuses.
    bool call_entry(gdx::InitializationFunction entry, std::string library_path = {});
    void initialize(); // levels 0..2, and 3 in the editor
    void initialize_level(int level);
    void start();        // main loop made, startup callback
    bool iterate();      // one frame; true when the run should end
    void finish();       // shutdown callback, main loop freed
    void deinitialize(); // levels down
    void unload();       // closes the library
    // Runs the whole sequence; the exit status of the host executable.
    int run();

    std::vector<std::string> leak_report() const;
    void record_log(LogEntry entry);
    // A line the game wrote to standard output itself (kind "stdout"), kept without printing.
    void record_output_line(std::string line);
    std::vector<LogEntry> log_entries() const;
    // Loggers registered by OS.add_logger, each held by a reference of the engine's; every error
    // and warning is reported to each through its _log_error.
    void add_logger(Object* logger);
    void remove_logger(Object* logger);
    void release_loggers();

    // ---- classes and methods ------------------------------------------------------------------
    ClassInfo* find_class(std::string_view name) const;
    ClassInfo* add_class(std::string name, ClassInfo* parent);
    void remove_class(std::string_view name);
    // A behaviour for a method of the description, found by the hash the engine computes from
    // the method's signature.
    void define(std::string_view class_name, std::string_view method, Behaviour behaviour);
    // The same under a stated hash, which must be the one the signature gives.
    void define(std::string_view class_name, std::string_view method, std::uint32_t hash,
                Behaviour behaviour);
    const MethodBind* method_bind(std::string_view class_name, std::string_view method,
                                  std::int64_t hash, std::string_view function);
    const MethodBind* check_method_bind(const void* address, std::string_view function) const;
    // Calls a bind in variant form; arguments already checked to be alive.
    void call(const MethodBind& bind, Object* self, std::span<const Variant* const> arguments,
              Variant& result, gdx::CallError& error);
    Object* singleton(std::string_view name) const;
    // A game class's instance is told whether its creator expects the post-initialisation
    // notification from it (the engine's own creation does; classdb_construct_object2 does not).
    Object* construct(const ClassInfo& cls, std::string_view function,
                      bool notify_postinitialize = true);
    void destroy_object(Object* object, std::string_view function);

    // ---- properties by name ------------------------------------------------------------------
    void set_default(std::string_view class_name, std::string_view property, PropertyDefault value);
    // The default of the property for the object's class or its nearest parent declaring one.
    bool property_default(const ClassInfo* cls, std::string_view property, Variant& result) const;
    // Object.set and Object.get by name: the described setter or getter (so behaviour runs), then
    // the named properties; false when nothing took the name.
    bool set_by_name(Object& object, std::string_view name, const Variant& value);
    bool get_by_name(Object& object, std::string_view name, Variant& result);
    std::vector<NamedProperties> named_properties;
    // The record with a name start that serves an engine class first, when no described property
    // of the class starts so: its names reach it directly. Null for the other classes.
    const NamedProperties* prefixed_record(const ClassInfo* native);
    std::unordered_map<const ClassInfo*, std::size_t> prefixed_records; // index, or none
    // The bind of a described property's setter or getter on an engine class, found once: the
    // description and the binds stay while the class does. Null, and asked again each time, when
    // the accessor is missing or refused (so each time reports it).
    const MethodBind* described_accessor(const ClassInfo* native, const ClassInfo* declaring,
                                         const ApiProperty& property, bool setter,
                                         std::string_view function);
    std::map<std::tuple<const ClassInfo*, const ApiProperty*, bool>, const MethodBind*>
        described_accessors;

    Options options;
    Tracker values;
    NameTable names;
    ObjectRegistry objects;
    Api api;
    LoadedExtension extension;
    ExtensionClasses extension_classes;
    // The extension classes unregistered so far, in the order they went.
    std::vector<std::string> unregistered_classes;
    std::unique_ptr<Scene> scene;         // the node tree
    std::unique_ptr<Resources> resources; // the loader, its cache and the project settings
    std::unique_ptr<Input> input;         // the input map, action state and scripted events
    std::unique_ptr<World> world;         // 3D nodes, spaces, paths, animation and sound records
    std::unique_ptr<Controls> controls;   // focus, hover and the player's actions on controls
    std::unique_ptr<Pictures> pictures;   // viewports drawn each frame, their textures, saved PNGs
    std::unique_ptr<Video> video;         // video settings and the log of their changes
    std::unique_ptr<Network> network;     // the multiplayer peers, RPCs and replication
    // Blocks handed out by mem_alloc, with their sizes.
    std::mutex memory_mutex;
    std::unordered_map<void*, std::size_t> blocks;
    Stage stage = Stage::Created;
    Object* main_loop = nullptr;
    std::int64_t frame = 0;
    // Engine texts the extension had encoded as UTF-8 (string_to_utf8_chars calls): what a
    // callback costs in name conversions.
    std::atomic<std::uint64_t> texts_encoded{0};
    // Engine.register_singleton: the objects registered by name, by id.
    std::map<std::string, std::uint64_t, std::less<>> registered_singletons;
    bool quit_requested = false;
    std::int32_t exit_code = 0;
    std::string user_dir;
    double frame_delta = 1.0 / 60.0;
    // Resource ids of physics objects, viewports and the like: one counter, never reused.
    std::uint64_t make_rid() noexcept { return ++rid_counter_; }

    // Calls deferred to the end of the frame's processing: a Callable and its arguments.
    struct DeferredCall {
        Variant callable;
        std::vector<Variant> arguments;
    };
    void defer(const void* callable, std::span<const Variant* const> arguments,
               std::string_view function);
    // Runs the queued calls in order; calls deferred meanwhile run in the same flush.
    void flush_deferred();
    // What the engine's crash handler does on a fatal fault: names the fault, sends its main loop
    // the crash notification (2012) and ends the process with a failure status, no clean-up.
    [[noreturn]] void crash(std::string_view where);
    std::vector<DeferredCall> deferred;

private:
    void make_singletons();
    void add_main_scene(); // the project's (or given) scene under the root
    bool serve_property(const MethodBind& bind, MethodCall& call);

    std::map<std::string, std::unique_ptr<ClassInfo>, std::less<>> classes_;
    std::map<std::tuple<std::string, std::string, std::uint32_t>, Behaviour> behaviours_;
    std::map<std::tuple<const ClassInfo*, std::string, std::uint32_t>, std::unique_ptr<MethodBind>>
        binds_;
    std::unordered_set<const void*> bind_addresses_;
    std::map<std::pair<std::string, std::string>, PropertyDefault, std::less<>> defaults_;
    std::map<std::string, Object*, std::less<>> singletons_;
    mutable std::mutex log_mutex_;
    std::vector<LogEntry> log_;
    void report_to_loggers(const LogEntry& entry);
    std::mutex loggers_mutex_;
    std::vector<Object*> loggers_;
    bool owns_user_dir_ = false;
    std::uint64_t rid_counter_ = 0;
};

// The running engine, for interface functions and value operations that reach it with no object
// at hand; one that runs with no engine fails and ends the process, as nothing can be checked.
Engine& engine();

// Installers of the hand-written method behaviours, one per source file.
void install_core_methods(Engine& engine);
void install_logger_methods(Engine& engine);
void install_file_methods(Engine& engine);
void install_render_methods(Engine& engine);
void install_ui_methods(Engine& engine);
void install_editor_methods(Engine& engine);
void install_scene_methods(Engine& engine);
void install_resource_methods(Engine& engine);
void install_signal_methods(Engine& engine);
void install_input_methods(Engine& engine);
void install_world_methods(Engine& engine);
void install_picture_methods(Engine& engine);
void install_video_methods(Engine& engine);
void install_net_methods(Engine& engine);

} // namespace fakeengine
