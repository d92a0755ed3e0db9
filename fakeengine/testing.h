// The stand-in engine in a test's own process: load the library (linked in, or by path), step
// levels and frames, call engine callbacks in a chosen order, read back registrations, logs,
// failures and leaks.
#pragma once

#include "core/controls.h"
#include "core/engine.h"
#include "core/input.h"
#include "core/interface.h"
#include "core/net.h"
#include "core/node3d.h"
#include "core/pictures.h"
#include "core/resources.h"
#include "core/scene.h"
#include "core/variant_ops.h"
#include "core/video.h"

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fakeengine::testing {

class Session {
public:
    explicit Session(Options options = {}) : engine_(with_record_mode(std::move(options))) {}
    ~Session() {
        if (engine_.stage != Stage::Created && engine_.stage != Stage::Unloaded) {
            engine_.unload();
        }
    }

    Engine& engine() noexcept { return engine_; }

    // The library linked into this process: pass its entry function.
    bool load(gd::gdextension::InitializationFunction entry, std::string library_path = {}) {
        return engine_.call_entry(entry, std::move(library_path));
    }
    // A library on disk, opened like the host executable opens it; an error text on failure.
    std::string load_library(const std::string& path,
                             const std::string& entry_symbol = "gd_extension_init") {
        return engine_.open_library(path, entry_symbol);
    }

    // The steps of a run, each callable on its own so a test can stop between them.
    void initialize() { engine_.initialize(); }
    void initialize_level(int level) { engine_.initialize_level(level); }
    void start() { engine_.start(); }
    bool frame() { return engine_.iterate(); }
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine_.iterate();
        }
    }
    void finish() { engine_.finish(); }
    void deinitialize() { engine_.deinitialize(); }
    void unload() { engine_.unload(); }
    // Everything from levels up to unload, with `count` frames between.
    void run(int count) {
        initialize();
        start();
        frames(count);
        finish();
        deinitialize();
        unload();
    }

    // Engine callbacks reached directly, in whatever order a test needs.
    void call_initialize(int level) {
        const auto& init = engine_.extension.initialization;
        if (init.initialize != nullptr) {
            init.initialize(init.user_data, level);
        }
    }
    void call_deinitialize(int level) {
        const auto& init = engine_.extension.initialization;
        if (init.deinitialize != nullptr) {
            init.deinitialize(init.user_data, level);
        }
    }
    void call_startup() {
        if (engine_.extension.main_loop.startup != nullptr) {
            engine_.extension.main_loop.startup();
        }
    }
    void call_frame() {
        if (engine_.extension.main_loop.frame != nullptr) {
            engine_.extension.main_loop.frame();
        }
    }
    void call_shutdown() {
        if (engine_.extension.main_loop.shutdown != nullptr) {
            engine_.extension.main_loop.shutdown();
        }
    }

    // What the library registered and reported.
    std::vector<std::string> registered_classes() const {
        return engine_.extension_classes.names();
    }
    const ExtensionClass* registered_class(std::string_view name) {
        return engine_.extension_classes.find(name);
    }
    // The canonical text of everything the library registered (see ExtensionClasses::dump).
    std::string registration_dump(DumpDetail detail = DumpDetail::types) const {
        return engine_.extension_classes.dump(detail);
    }
    // Editor plugins added and not removed, and documentation handed to the editor, in order.
    std::vector<std::string> editor_plugins() const { return engine_.extension.editor_plugins; }
    std::vector<std::string> editor_documentation() const {
        return engine_.extension.documentation;
    }
    std::vector<LogEntry> log() const { return engine_.log_entries(); }
    std::vector<std::string> failures() const { return fakeengine::failures().messages(); }
    std::vector<std::string> leaks() const { return engine_.leak_report(); }
    // Engine String, StringName and NodePath values made since the start, by anyone.
    std::size_t texts_made() const {
        return engine_.values.made("String") + engine_.values.made("NodePath") +
               engine_.names.made();
    }
    void clear_failures() { fakeengine::failures().clear(); }

    // The scene tree as the engine holds it.
    // One node a line, indented two spaces a level: "name (Class) owner=name groups=a,b unique
    // internal=front|back queued"; from the root window unless another node is given.
    std::string tree_dump(const Object* from = nullptr) const { return engine_.scene->dump(from); }
    Object* root() const { return engine_.scene->root(); }
    Object* current_scene() const { return engine_.scene->current_scene; }
    // The node at an absolute path ("/root/Main/Player"), or null.
    Object* node_at(std::u32string_view path) const {
        return root() != nullptr ? engine_.scene->resolve(root(), path) : nullptr;
    }
    // Whether SceneTree.quit was called (or the main loop asked to end), and its exit code.
    bool quit_requested() const { return engine_.quit_requested; }
    std::int32_t exit_code() const { return engine_.exit_code; }
    // Every AnimationPlayer.play and play_backwards, in call order.
    const std::vector<PlayedAnimation>& animations() const { return engine_.scene->animations; }
    // Gives a hand-built AnimationPlayer one unnamed library holding the named animations,
    // stored as the scene loader stores a scene's `libraries`, so its plays are checked the same.
    void give_animations(Object* player, const std::vector<std::string>& names) {
        constexpr std::string_view function = "give_animations";
        const ClassInfo* animation_class = engine_.find_class("Animation");
        const ClassInfo* library_class = engine_.find_class("AnimationLibrary");
        if (player == nullptr || animation_class == nullptr || library_class == nullptr) {
            fail(function, "needs a player and the Animation and AnimationLibrary classes");
            return;
        }
        Variant animations{};
        animations.type = DictionaryType;
        dictionary_make(animations.data, function);
        DictionaryValue* entries = dictionary_value(animations.data, function);
        for (const std::string& name : names) {
            Object* animation = engine_.construct(*animation_class, function);
            Variant resource_name{};
            variant_set_text(resource_name, from_utf8(name), function);
            set_loaded_property(*animation, "resource_name", resource_name);
            variant_destroy(resource_name, function);
            Variant key{};
            variant_set_text(key, from_utf8(name), function);
            Variant held{};
            variant_set_object(held, animation);
            entries->shared->entries.emplace_back(key, held);
        }
        Object* library = engine_.construct(*library_class, function);
        Variant library_held{};
        variant_set_object(library_held, library);
        set_loaded_property(*library, "_data", animations);
        variant_destroy(animations, function);
        Variant libraries{};
        libraries.type = DictionaryType;
        dictionary_make(libraries.data, function);
        Variant unnamed{};
        variant_set_text(unnamed, std::u32string(), function);
        DictionaryValue* list = dictionary_value(libraries.data, function);
        list->shared->entries.emplace_back(unnamed, library_held);
        set_loaded_property(*player, "libraries", libraries);
        variant_destroy(libraries, function);
    }

    // Each move_and_collide, move_and_slide and apply_floor_snap: frame, node, call, arguments,
    // positions and result or contact flags, in call order.
    const std::vector<PhysicsLogEntry>& physics_log() const {
        return engine_.world->physics_records();
    }
    // The record keeps at least the last half of its limit (PhysicsLog::default_limit unless
    // set); the entries it dropped to stay within it are counted here.
    std::size_t physics_log_dropped() const { return engine_.world->physics_log.dropped(); }
    void set_physics_log_limit(std::size_t limit) { engine_.world->physics_log.limit = limit; }
    // Every AudioStreamPlayer.play inside the tree: frame, player, stream, start position.
    const std::vector<SoundEntry>& sounds() const { return engine_.world->sounds; }
    // Every AnimationTree parameter write by name: frame, tree, parameter, value as text.
    const std::vector<AnimationParameterEntry>& animation_parameters() const {
        return engine_.world->animation_writes();
    }

    // Threaded loads: each new request stays in progress for `polls` status polls; a status can
    // be forced for a path (0 invalid, 1 in progress, 2 failed, 3 loaded); the most requests
    // pending at once.
    void set_threaded_polls(int polls) { engine_.resources->threaded_control.polls = polls; }
    void force_threaded_status(const std::string& path, std::int64_t status) {
        engine_.resources->threaded_control.forced[path] = status;
    }
    std::size_t threaded_peak() const { return engine_.resources->threaded_control.peak; }

    // ---- multiplayer ---------------------------------------------------------------------------
    // Every Node.rpc and rpc_id: frame, node path, method, arguments, target and result.
    const std::vector<RpcCall>& rpc_calls() const { return engine_.network->calls; }
    // Every RPC and replication message sent or received.
    const std::vector<NetLogEntry>& net_log() const { return engine_.network->log; }
    // Every multiplayer, spawner and synchronizer signal emitted, as "name(arguments)".
    const std::vector<std::string>& net_signals() const { return engine_.network->signals; }
    // A call arriving from `from_peer` as a server's call would: the node's configuration, its
    // mode against the sender (with the engine's refusal line), then the call.
    void deliver_rpc(Object* node, std::string_view method,
                     std::initializer_list<const Variant*> arguments = {},
                     std::int32_t from_peer = 1) {
        engine_.network->receive_rpc(node, method, -1,
                                     std::span(arguments.begin(), arguments.size()), from_peer);
    }
    // Replaces the tree's peer by an ENet peer with that status (connection::*) and that
    // round-trip statistic, with no host behind it; connecting makes every send fail.
    Object* install_enet_peer(std::int64_t status, std::int64_t round_trip = 0) {
        return engine_.network->install_enet_peer(status, round_trip);
    }
    // Runs frames until `done` holds or the wall-clock deadline passes; whether it held.
    bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds deadline,
                      std::chrono::milliseconds pause = std::chrono::milliseconds(1)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            engine_.iterate();
            std::this_thread::sleep_for(pause);
        }
        return true;
    }

    // Calls an engine method by name through the method bind the library would get, with the
    // hash the description gives; the result is the caller's to destroy. A method the
    // description lacks or a refused call is a recorded failure and gives Nil.
    Variant call(Object* self, std::string_view method,
                 std::initializer_list<const Variant*> arguments = {}) {
        Variant result{};
        const ClassInfo* native = self != nullptr ? self->cls->native() : nullptr;
        const ApiMethod* description =
            native != nullptr ? engine_.api.find_method(*native->api, method) : nullptr;
        if (description == nullptr) {
            fail("testing call", "no described method " + std::string(method));
            return result;
        }
        const MethodBind* bind =
            engine_.method_bind(native->name, method, description->hash, "testing call");
        if (bind == nullptr) {
            return result;
        }
        gd::gdextension::CallError error{};
        engine_.call(*bind, self, std::span(arguments.begin(), arguments.size()), result, error);
        if (error.type != gd::gdextension::call_error::ok) {
            fail("testing call", bind->qualified() + " refused the call");
        }
        return result;
    }

    // The player's actions on a control, given as a node or as a timeline path ("/root/...",
    // "%Name", or from the current scene); each gives whether it was accepted and records a
    // failure naming the refusal otherwise.
    bool press(Object* control) { return accepted("press", controls().press(control)); }
    bool toggle(Object* control) { return accepted("toggle", controls().toggle(control)); }
    bool focus(Object* control) { return accepted("focus", controls().focus(control)); }
    bool select(Object* control, std::int64_t index) {
        return accepted("select", controls().select(control, index));
    }
    bool slide(Object* control, double value) {
        return accepted("slide", controls().slide(control, value));
    }
    bool type_text(Object* control, std::u32string_view text) {
        return accepted("type_text", controls().type_text(control, text));
    }
    bool hover(Object* control) { return accepted("hover", controls().hover(control)); }
    // Plays the timeline from the next frame on; its refused or unmet steps are failures.
    void play(Timeline timeline) { engine_.input->play(std::move(timeline)); }
    // One input event now, as the engine receives it; false for a null or non-event object.
    bool send(Object* event) {
        const ClassInfo* event_class = engine_.find_class("InputEvent");
        if (event == nullptr || event_class == nullptr || !event->cls->is_a(event_class)) {
            fail("testing send", "no InputEvent to send");
            return false;
        }
        engine_.input->send(*event);
        return true;
    }
    // Every change of Input.mouse_mode: frame, mode.
    const std::vector<std::pair<std::int64_t, std::int64_t>>& mouse_modes() const {
        return engine_.input->mouse_modes;
    }

    // Every video call and property change: frame, call, arguments, in call order.
    const std::vector<VideoCall>& video_log() const { return engine_.video->log; }
    // The video state by window, viewport RID and renderer, one value a line.
    std::string video_dump() const { return engine_.video->dump(); }

    // Every Image.save_png that wrote its file, in call order.
    const std::vector<SavedImage>& saved_images() const { return engine_.pictures->saved; }
    // The picture an object carries (a viewport's last drawing, a texture, an image, a button's
    // icon, a texture rectangle's texture), or nothing.
    std::optional<std::uint64_t> digest_of(const Object* object) const {
        return engine_.pictures->digest_of(object);
    }

    // The node a timeline path names; null, with a recorded failure, when none or several do.
    Object* target(std::u32string_view path) {
        std::string why;
        Object* found = controls().find_target(path, why);
        if (found == nullptr) {
            fail("testing target", why);
        }
        return found;
    }

    // The interface function of that name, as the library gets it.
    template <class F>
    F function(const char* name) {
        return reinterpret_cast<F>(get_proc_address(name));
    }

private:
    Controls& controls() { return *engine_.controls; }
    static bool accepted(const char* action, const std::string& refusal) {
        if (refusal.empty()) {
            return true;
        }
        fail(std::string("testing ") + action, refusal);
        return false;
    }
    static Options with_record_mode(Options options) {
        options.failure_mode = FailureMode::Record;
        return options;
    }

    Engine engine_;
};

} // namespace fakeengine::testing
