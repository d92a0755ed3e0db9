// Engine methods of resources: ResourceLoader, PackedScene, SceneState, ProjectSettings and the
// scene changes of SceneTree.
#include "core/engine.h"
#include "core/resources.h"
#include "core/scene.h"
#include "core/variant_ops.h"

#include <algorithm>

namespace fakeengine {

namespace {

// Registers handlers under a class name and a method name through define_described; a handler
// reads its arguments from the MethodCall, works on the engine's one Resources object and writes
// its answer back to the call. Threaded loading spans three handlers that share the `threaded` map
// and the `polled` counters, both keyed by path: a request stores the value, the status call
// counts polls, and the get hands the value over and forgets the path. The scene change handlers
// do not touch the running tree. They leave a new instance in `pending_scene`, which
// Scene::process swaps in after a non-physics step.
constexpr std::int64_t error_ok = 0;
constexpr std::int64_t error_cant_open = 19;
constexpr std::int64_t error_cant_create = 20;
constexpr std::int64_t error_invalid_parameter = 31;
// These numbers reach the caller as plain integers from load_threaded_get_status, so renumbering
// them changes what scripts see.
constexpr std::int64_t thread_load_invalid_resource = 0;
constexpr std::int64_t thread_load_in_progress = 1;
constexpr std::int64_t thread_load_failed = 2;
constexpr std::int64_t thread_load_loaded = 3;

Resources& resources_of(MethodCall& call) {
    return *call.engine.resources;
}

// A missing argument reads as an empty string, so handlers can ask for optional arguments without
// checking the count first.
std::string text_argument(MethodCall& call, std::size_t index) {
    return call.arguments.size() > index ? to_utf8(call.text(index)) : std::string();
}

// Hands a loaded value (one reference) to the call's result.
void return_loaded(MethodCall& call, Variant& loaded) {
    // The plain assignment takes over the reference without adding one. Clearing the source
    // afterwards keeps a later destroy of it from releasing what the result now holds.
    call.result = loaded;
    loaded = Variant{};
}

// Makes `packed` the scene that replaces the current one at the end of the frame.
std::int64_t change_scene(MethodCall& call, Object* packed) {
    Scene& scene = *call.engine.scene;
    // A null scene and a failed instantiation both end up as a null `next`, and so as the same
    // error. An earlier pending scene is still in place then, because it is dropped only after the
    // new instance exists.
    Object* next = packed != nullptr ? resources_of(call).instantiate(packed) : nullptr;
    if (next == nullptr) {
        return error_cant_create;
    }
    // With two changes in one frame the last one wins. The earlier instance has not been put under
    // the root yet, so nothing else would free it.
    if (scene.pending_scene != nullptr) {
        call.engine.destroy_object(scene.pending_scene, "scene change");
    }
    scene.pending_scene = next;
    return error_ok;
}

void install_loader_methods(Engine& engine) {
    define_described(engine, "ResourceLoader", "load", [](MethodCall& call) {
        Variant loaded{};
        std::int64_t mode = call.arguments.size() > 2 ? call.integer(2) : cache_mode::reuse;
        resources_of(call).load(text_argument(call, 0), text_argument(call, 1), mode, loaded);
        return_loaded(call, loaded);
    });
    define_described(engine, "ResourceLoader", "exists", [](MethodCall& call) {
        call.return_boolean(resources_of(call).exists(text_argument(call, 0)));
    });
    define_described(engine, "ResourceLoader", "has_cached", [](MethodCall& call) {
        call.return_boolean(resources_of(call).has_cached(text_argument(call, 0)));
    });
    // Threaded requests finish at once; their status reports progress for the polls a test
    // chose, and the result waits to be fetched.
    define_described(engine, "ResourceLoader", "load_threaded_request", [](MethodCall& call) {
        Resources& resources = resources_of(call);
        std::string path = text_argument(call, 0);
        std::int64_t mode = call.arguments.size() > 3 ? call.integer(3) : cache_mode::reuse;
        Variant loaded{};
        resources.load(path, text_argument(call, 1), mode, loaded);
        // A path requested before keeps its map slot. The old value is destroyed before the new
        // one is written, so requesting the same path twice still leaves one value to fetch.
        auto [slot, added] = resources.threaded.try_emplace(path, Variant{});
        variant_destroy(slot->second, "ResourceLoader.load_threaded_request");
        slot->second = loaded;
        auto& control = resources.threaded_control;
        // A repeated request starts its poll count again from zero. A negative poll setting is
        // clamped to 0, which makes the first status call report the load as finished.
        control.polled[path] = {0, std::max(0, control.polls)};
        control.peak = std::max(control.peak, resources.threaded.size());
        // The request answers OK even if the load produced nothing. That failure shows up later,
        // when the status call finds a Nil value in the slot.
        call.return_integer(error_ok);
    });
    define_described(engine, "ResourceLoader", "load_threaded_get_status", [](MethodCall& call) {
        Resources& resources = resources_of(call);
        auto& control = resources.threaded_control;
        const std::string path = text_argument(call, 0);
        double progress = 0;
        std::int64_t status = thread_load_invalid_resource;
        auto found = resources.threaded.find(path);
        // A forced status wins over what is stored, even for a path that was not requested, and
        // leaves the progress at 0. It also uses up no poll, since the counter is not touched.
        if (auto forced = control.forced.find(path); forced != control.forced.end()) {
            status = forced->second;
        } else if (found == resources.threaded.end()) {
            status = thread_load_invalid_resource;
        } else if (found->second.type == Nil) {
            status = thread_load_failed;
        } else if (auto& [done, total] = control.polled[path]; done < total) {
            // Poll k of N reports (k - 1) / N: nothing is loaded at the first look.
            progress = static_cast<double>(done) / total;
            // With a total of 2 the first poll reports 0.0 and the second 0.5, both in progress.
            // The third finds `done` equal to `total` and reports 1.0 as loaded.
            ++done;
            status = thread_load_in_progress;
        } else {
            progress = 1.0;
            status = thread_load_loaded;
        }
        // The engine leaves the shared default array alone and writes into a given one.
        if (call.arguments.size() > 1 && call.argument(1).type == ArrayType) {
            ArrayValue* array = array_value(call.argument(1).data, call.method.qualified());
            if (array != nullptr && !array->shared->read_only) {
                auto& elements = array->shared->elements;
                // The array ends up with exactly one element, whatever it held. Surplus values are
                // destroyed before the resize, and the first before it is overwritten, because a
                // dropped Variant does not release its content by itself.
                if (elements.empty()) {
                    elements.push_back(Variant{});
                }
                for (std::size_t i = 1; i < elements.size(); ++i) {
                    variant_destroy(elements[i], call.method.qualified());
                }
                elements.resize(1);
                variant_destroy(elements[0], call.method.qualified());
                variant_set_real(elements[0], progress);
            }
        }
        call.return_integer(status);
    });
    define_described(engine, "ResourceLoader", "load_threaded_get", [](MethodCall& call) {
        Resources& resources = resources_of(call);
        const std::string path = text_argument(call, 0);
        auto found = resources.threaded.find(path);
        if (found == resources.threaded.end()) {
            // The call's result is left unset on this path; the caller learns of the mistake from
            // the log.
            call.engine.scene->report_error(
                "ResourceLoader.load_threaded_get",
                "Attempted to get a resource that was never requested: " + path);
            return;
        }
        // Fetching a pending request waits for it: it completes here.
        return_loaded(call, found->second);
        // The slot is already Nil here, so erasing it releases nothing. Dropping the counters as
        // well means a second fetch of the same path is reported as never requested.
        resources.threaded.erase(found);
        resources.threaded_control.polled.erase(path);
    });
}

void install_scene_resource_methods(Engine& engine) {
    define_described(engine, "PackedScene", "instantiate", [](MethodCall& call) {
        call.return_object(resources_of(call).instantiate(call.self));
    });
    define_described(engine, "PackedScene", "can_instantiate", [](MethodCall& call) {
        call.return_boolean(resources_of(call).can_instantiate(call.self));
    });
    define_described(engine, "PackedScene", "pack", [](MethodCall& call) {
        call.return_integer(resources_of(call).pack(call.self, call.object(0)));
    });
    define_described(engine, "PackedScene", "get_state", [](MethodCall& call) {
        const ClassInfo* cls = call.engine.find_class("SceneState");
        Object* state = call.engine.objects.create(cls);
        // The new state shares the scene's data through the shared pointer, so the data stays
        // alive as long as either of them holds it. A scene without data gives a state whose node
        // count is 0.
        std::shared_ptr<SceneData> data = resources_of(call).scene_data(call.self);
        if (data != nullptr) {
            resources_of(call).set_scene_data(state, std::move(data));
        }
        Variant held{};
        variant_set_object(held, state);
        return_loaded(call, held);
    });
    define_described(engine, "SceneState", "get_node_count", [](MethodCall& call) {
        std::shared_ptr<SceneData> data = resources_of(call).scene_data(call.self);
        call.return_integer(data ? static_cast<std::int64_t>(data->nodes.size()) : 0);
    });
    // One body serves both methods. `type` is captured by value because the loop variable is gone
    // by the time a call arrives.
    for (bool type : {false, true}) {
        define_described(engine, "SceneState", type ? "get_node_type" : "get_node_name",
                         [type](MethodCall& call) {
                             std::shared_ptr<SceneData> data =
                                 resources_of(call).scene_data(call.self);
                             std::int64_t index = call.integer(0);
                             // The index is tested while still signed, so a negative one cannot
                             // turn into a huge size. With three nodes, 0 to 2 are valid; -1 and 3
                             // give an empty name, without an error.
                             if (data == nullptr || index < 0 ||
                                 index >= static_cast<std::int64_t>(data->nodes.size())) {
                                 call.return_name(U"");
                                 return;
                             }
                             const SceneNode& node = data->nodes[static_cast<std::size_t>(index)];
                             call.return_name(from_utf8(type ? node.type : node.name));
                         });
    }
    define_described(engine, "SceneTree", "change_scene_to_packed", [](MethodCall& call) {
        Object* packed = call.object(0);
        // Null is caught here because change_scene would answer it with the "can't create" code
        // instead of "invalid parameter".
        if (packed == nullptr) {
            call.engine.scene->report_error("SceneTree.change_scene_to_packed",
                                            "Can't change to a null scene. Use "
                                            "unload_current_scene() if you wish to unload it.");
            call.return_integer(error_invalid_parameter);
            return;
        }
        call.return_integer(change_scene(call, packed));
    });
    define_described(engine, "SceneTree", "change_scene_to_file", [](MethodCall& call) {
        Variant loaded{};
        std::string path = text_argument(call, 0);
        resources_of(call).load(path, "PackedScene", cache_mode::reuse, loaded);
        Object* packed = variant_object(loaded);
        // A scene that loads but cannot be instantiated counts as one that cannot be opened. The
        // loaded value is released on this path too.
        if (packed == nullptr || !resources_of(call).can_instantiate(packed)) {
            variant_destroy(loaded, "SceneTree.change_scene_to_file");
            call.engine.scene->report_error("SceneTree.change_scene_to_file",
                                            "Condition \"new_scene.is_null()\" is true. Returning: "
                                            "ERR_CANT_OPEN");
            call.return_integer(error_cant_open);
            return;
        }
        call.return_integer(change_scene(call, packed));
        // `packed` is borrowed from `loaded`, so the value is released only after change_scene has
        // made its instance.
        variant_destroy(loaded, "SceneTree.change_scene_to_file");
    });
}

void install_setting_methods(Engine& engine) {
    define_described(engine, "ProjectSettings", "has_setting", [](MethodCall& call) {
        call.return_boolean(resources_of(call).setting(text_argument(call, 0)) != nullptr);
    });
    define_described(engine, "ProjectSettings", "get_setting", [](MethodCall& call) {
        const Variant* value = resources_of(call).setting(text_argument(call, 0));
        // A stored setting wins over the default in the second argument. With neither, the result
        // stays as the call began.
        if (value != nullptr) {
            call.return_variant(*value);
        } else if (call.arguments.size() > 1) {
            call.return_variant(call.argument(1));
        }
    });
    define_described(engine, "ProjectSettings", "set_setting", [](MethodCall& call) {
        resources_of(call).set_setting(text_argument(call, 0), call.argument(1));
    });
    define_described(engine, "ProjectSettings", "globalize_path", [](MethodCall& call) {
        const std::string path = text_argument(call, 0);
        if (call.engine.options.packed && path.starts_with("res://")) {
            return call.return_text(from_utf8(path.substr(6)));
        }
        call.return_text(from_utf8(resources_of(call).globalize_path(path)));
    });
    define_described(engine, "ProjectSettings", "localize_path", [](MethodCall& call) {
        call.return_text(from_utf8(resources_of(call).localize_path(text_argument(call, 0))));
    });
}

} // namespace

void install_resource_methods(Engine& engine) {
    install_loader_methods(engine);
    install_scene_resource_methods(engine);
    install_setting_methods(engine);
}

} // namespace fakeengine
