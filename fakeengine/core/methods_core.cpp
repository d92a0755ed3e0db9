// Engine methods with behaviour for the core classes: Object, RefCounted, OS, Engine,
// GodotInstance and the MainLoop.
#include "core/builtins.h"
#include "core/engine.h"
#include "core/space.h"
#include "core/variant_ops.h"

#include <thread>

namespace fakeengine {

namespace {

std::uint64_t thread_id() {
    static thread_local const std::uint64_t id =
        std::hash<std::thread::id>{}(std::this_thread::get_id()) | 1u;
    return id;
}

std::uint64_t main_thread = 0;

void return_strings(MethodCall& call, const std::vector<std::string>& texts) {
    Variant result{};
    result.type = PackedStringArray;
    packed_make(PackedStringArray, result.data, call.method.qualified());
    PackedData* data = packed_data(PackedStringArray, result.data, call.method.qualified());
    data->bytes.resize(texts.size() * data->element_size);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        string_make(data->at(i), from_utf8(texts[i]), call.method.qualified());
    }
    call.result = result;
}

// A property name argument in UTF-8. The engine declares it StringName, whose interned entry
// already holds that text; any other text is converted into `storage`. Engine::call has checked
// every argument before the method runs (a freed or never-made name stops the call there), and
// the caller holds it for the whole call, so a name's word is its live entry here.
std::string_view property_name(const MethodCall& call, std::string& storage) {
    const Variant& value = call.argument(0);
    if (value.type == StringNameType) {
        const auto* entry = read_pointer<const NameEntry>(value.data);
        return entry != nullptr ? std::string_view(entry->utf8) : std::string_view();
    }
    storage = to_utf8(call.text(0));
    return storage;
}

} // namespace

void install_core_methods(Engine& engine) {
    main_thread = thread_id();
    engine.define("OS", "get_main_thread_id", [](MethodCall& call) {
        call.return_integer(static_cast<std::int64_t>(main_thread));
    });
    engine.define("OS", "get_thread_caller_id", [](MethodCall& call) {
        call.return_integer(static_cast<std::int64_t>(thread_id()));
    });
    engine.define("OS", "get_cmdline_args", [](MethodCall& call) {
        std::vector<std::string> arguments;
        const auto& line = call.engine.options.command_line;
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (line[i] == "--") {
                break;
            }
            arguments.push_back(line[i]);
        }
        return_strings(call, arguments);
    });
    engine.define("OS", "get_cmdline_user_args", [](MethodCall& call) {
        return_strings(call, call.engine.options.user_arguments);
    });
    engine.define("OS", "get_name", [](MethodCall& call) {
#ifdef _WIN32
        call.return_text(U"Windows");
#else
        call.return_text(U"Linux");
#endif
    });
    engine.define("OS", "get_user_data_dir",
                  [](MethodCall& call) { call.return_text(from_utf8(call.engine.user_dir)); });
    engine.define("Engine", "is_editor_hint",
                  [](MethodCall& call) { call.return_boolean(call.engine.options.editor); });
    engine.define("Engine", "get_main_loop",
                  [](MethodCall& call) { call.return_object(call.engine.main_loop); });
    engine.define("SceneTree", "quit", [](MethodCall& call) {
        call.engine.quit_requested = true;
        call.engine.exit_code =
            call.arguments.empty() ? 0 : static_cast<std::int32_t>(call.integer(0));
    });
    engine.define("SceneTree", "get_frame",
                  [](MethodCall& call) { call.return_integer(call.engine.frame); });
    engine.define("Engine", "get_process_frames",
                  [](MethodCall& call) { call.return_integer(call.engine.frame); });
    engine.define("Object", "get_class",
                  [](MethodCall& call) { call.return_text(from_utf8(call.self->cls->name)); });
    engine.define("Object", "is_class", [](MethodCall& call) {
        std::string wanted = to_utf8(call.text(0));
        bool found = false;
        for (const ClassInfo* cls = call.self->cls; cls != nullptr; cls = cls->parent) {
            found = found || cls->name == wanted;
        }
        call.return_boolean(found);
    });
    engine.define("Object", "get_instance_id", [](MethodCall& call) {
        call.return_integer(static_cast<std::int64_t>(call.self->id));
    });
    engine.define("Object", "to_string", [](MethodCall& call) {
        Variant self{};
        variant_set_object(self, call.self);
        call.return_text(variant_stringify(self, "Object.to_string"));
        variant_destroy(self, "Object.to_string");
    });
    engine.define("Object", "set_meta", [](MethodCall& call) {
        Variant& slot = call.self->meta[to_utf8(call.text(0))];
        variant_destroy(slot, "Object.set_meta");
        variant_copy(slot, call.argument(1), "Object.set_meta");
    });
    engine.define("Object", "get_meta", [](MethodCall& call) {
        auto found = call.self->meta.find(to_utf8(call.text(0)));
        if (found != call.self->meta.end()) {
            call.return_variant(found->second);
        } else if (call.arguments.size() > 1) {
            call.return_variant(call.argument(1));
        }
    });
    engine.define("Object", "has_meta", [](MethodCall& call) {
        call.return_boolean(call.self->meta.count(to_utf8(call.text(0))) != 0);
    });
    engine.define("Object", "has_method", [](MethodCall& call) {
        std::string name = to_utf8(call.text(0));
        bool found = false;
        for (const ClassInfo* cls = call.self->cls; cls != nullptr && !found; cls = cls->parent) {
            if (cls->extension != nullptr) {
                found = cls->extension->find_method(name) != nullptr;
            } else if (cls->api != nullptr) {
                found = call.engine.api.find_method(*cls->api, name) != nullptr;
                break;
            }
        }
        call.return_boolean(found);
    });
    engine.define("Object", "set", [](MethodCall& call) {
        const Variant& name = call.argument(0);
        Object& self = *call.self;
        if (self.instance != nullptr && self.instance_class->extension->info.set != nullptr &&
            self.instance_class->extension->info.set(self.instance, name.data, &call.argument(1))) {
            return;
        }
        std::string storage;
        const std::string_view key = property_name(call, storage);
        if (call.engine.set_by_name(self, key, call.argument(1))) {
            return;
        }
        auto found = self.properties.find(key);
        if (found == self.properties.end()) {
            found = self.properties.emplace(std::string(key), Variant{}).first;
        }
        Variant& slot = found->second;
        variant_destroy(slot, "Object.set");
        variant_copy(slot, call.argument(1), "Object.set");
        if (call.engine.world) {
            call.engine.world->space().changed(&self);
        }
    });
    engine.define("Object", "get", [](MethodCall& call) {
        const Variant& name = call.argument(0);
        Object& self = *call.self;
        if (self.instance != nullptr && self.instance_class->extension->info.get != nullptr) {
            Variant result{};
            if (self.instance_class->extension->info.get(self.instance, name.data, &result)) {
                call.result = result;
                return;
            }
        }
        std::string storage;
        const std::string_view key = property_name(call, storage);
        if (call.engine.get_by_name(self, key, call.result)) {
            return;
        }
        auto found = self.properties.find(key);
        if (found != self.properties.end()) {
            call.return_variant(found->second);
        }
    });
    engine.define("Object", "call_deferred", [](MethodCall& call) {
        constexpr std::string_view function = "Object.call_deferred";
        if (call.arguments.empty()) {
            fail(function, "no method name");
            return;
        }
        TwoWords callable;
        NameEntry* method = call.engine.names.intern(call.text(0), false);
        callable_make_method(&callable, call.self->id, method, function);
        call.engine.names.release(method, function);
        call.engine.defer(&callable, call.arguments.subspan(1), function);
        native_destroy(CallableType, &callable, function);
    });
    engine.define("Object", "is_queued_for_deletion",
                  [](MethodCall& call) { call.return_boolean(false); });
    // Singletons registered at run time; the engine's own ones cannot be replaced or removed.
    engine.define("Engine", "register_singleton", [](MethodCall& call) {
        constexpr std::string_view function = "Engine.register_singleton";
        const std::string name = to_utf8(call.text(0));
        Object* object = call.object(1);
        if (object == nullptr || call.engine.singleton(name) != nullptr ||
            call.engine.registered_singletons.count(name) != 0) {
            fail(function, "no object, or the singleton " + name + " exists already");
            return;
        }
        call.engine.registered_singletons.emplace(name, object->id);
    });
    engine.define("Engine", "unregister_singleton", [](MethodCall& call) {
        const std::string name = to_utf8(call.text(0));
        if (call.engine.registered_singletons.erase(name) == 0) {
            fail("Engine.unregister_singleton", "no singleton " + name + " was registered");
        }
    });
    engine.define("Engine", "has_singleton", [](MethodCall& call) {
        const std::string name = to_utf8(call.text(0));
        call.return_boolean(call.engine.singleton(name) != nullptr ||
                            call.engine.registered_singletons.count(name) != 0);
    });
    engine.define("Engine", "get_singleton", [](MethodCall& call) {
        const std::string name = to_utf8(call.text(0));
        const auto found = call.engine.registered_singletons.find(name);
        call.return_object(found != call.engine.registered_singletons.end()
                               ? call.engine.objects.find(found->second)
                               : call.engine.singleton(name));
    });
    engine.define("RefCounted", "init_ref", [](MethodCall& call) {
        object_reference(call.self);
        call.return_boolean(true);
    });
    engine.define("RefCounted", "reference", [](MethodCall& call) {
        call.self->initial_reference = false;
        ++call.self->references;
        call.return_boolean(true);
    });
    engine.define("RefCounted", "unreference", [](MethodCall& call) {
        call.self->initial_reference = false;
        call.return_boolean(--call.self->references <= 0);
    });
    engine.define("RefCounted", "get_reference_count",
                  [](MethodCall& call) { call.return_integer(call.self->references); });
    engine.define("GodotInstance", "start", [](MethodCall& call) {
        call.engine.start();
        call.return_boolean(call.engine.stage == Stage::Started);
    });
    engine.define("GodotInstance", "is_started", [](MethodCall& call) {
        call.return_boolean(call.engine.stage == Stage::Started);
    });
    engine.define("GodotInstance", "iteration",
                  [](MethodCall& call) { call.return_boolean(call.engine.iterate()); });
}

} // namespace fakeengine
