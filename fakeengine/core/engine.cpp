// The engine's life: classes from the description, singletons, method binds and their calls,
// the extension's levels and frames, and the leak report at the end.
#include "core/engine.h"

#include "core/builtins.h"
#include "core/controls.h"
#include "core/input.h"
#include "core/net.h"
#include "core/output_tap.h"
#include "core/interface.h"
#include "core/node3d.h"
#include "core/pictures.h"
#include "core/video.h"
#include "core/project.h"
#include "core/resources.h"
#include "core/scene.h"
#include "core/space.h"
#include "core/variant_ops.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <thread>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace fakeengine {

namespace {

std::atomic<Engine*> running_engine{nullptr};

// The variant type an argument or result of the description's type text travels as;
// -2 for "Variant" itself.
int travel_type(std::string_view type) {
    if (type.empty()) {
        return Nil;
    }
    if (type == "Variant") {
        return -2;
    }
    if (type.starts_with("enum::") || type.starts_with("bitfield::")) {
        return Int;
    }
    if (type.starts_with("typedarray::")) {
        return ArrayType;
    }
    if (type.starts_with("typeddictionary::")) {
        return DictionaryType;
    }
    int builtin = variant_type_from_name(type);
    return builtin >= 0 ? builtin : static_cast<int>(ObjectType);
}

} // namespace

Engine* Engine::current() noexcept {
    return running_engine.load();
}

Engine& engine() {
    Engine* running = Engine::current();
    if (running == nullptr) {
        fail("fakeengine", "an engine operation ran with no engine");
        std::abort();
    }
    return *running;
}

Engine::Engine(Options given) : options(std::move(given)) {
    Engine* expected = nullptr;
    if (!running_engine.compare_exchange_strong(expected, this)) {
        fail("Engine", "a second engine was made while one runs");
    }
    failures().set_mode(options.failure_mode);
    failures().clear();
    if (options.api_path.empty()) {
        options.api_path = std::string(GD_FAKEENGINE_API_JSON);
    }
    if (std::string error = api.load(options.api_path); !error.empty()) {
        fail("Engine", error);
    }
    user_dir = options.user_dir;
    if (user_dir.empty()) {
        std::error_code error;
        auto base = std::filesystem::temp_directory_path(error);
        std::string name =
            "fakeengine-user-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
#ifndef _WIN32
        name += "-" + std::to_string(::getpid());
#endif
        user_dir = (base / name).string();
        std::filesystem::create_directories(user_dir, error);
        owns_user_dir_ = true;
    }
    // Every class of the description, parents first by lookup.
    if (const auto* list = api.document().is_object() ? &api.document()["classes"] : nullptr;
        list != nullptr && list->is_array()) {
        for (const auto& source : *list) {
            std::string name = source.at("name").get<std::string>();
            const ApiClass* description = api.find_class(name);
            std::vector<const ApiClass*> chain;
            for (const ApiClass* current = description; current != nullptr;
                 current = current->inherits.empty() ? nullptr
                                                     : api.find_class(current->inherits)) {
                if (find_class(current->name) != nullptr) {
                    break;
                }
                chain.push_back(current);
            }
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                ClassInfo* parent = (*it)->inherits.empty() ? nullptr : find_class((*it)->inherits);
                ClassInfo* added = add_class((*it)->name, parent);
                added->api = *it;
                added->refcounted = (*it)->is_refcounted;
                added->instantiable = (*it)->is_instantiable;
            }
        }
    }
    scene = std::make_unique<Scene>(*this);
    resources = std::make_unique<Resources>(*this);
    input = std::make_unique<Input>(*this);
    world = std::make_unique<World>(*this);
    controls = std::make_unique<Controls>(*this);
    pictures = std::make_unique<Pictures>(*this);
    video = std::make_unique<Video>(*this);
    network = std::make_unique<Network>(*this);
    install_core_methods(*this);
    install_logger_methods(*this);
    install_file_methods(*this);
    install_render_methods(*this);
    install_ui_methods(*this);
    install_editor_methods(*this);
    install_scene_methods(*this);
    install_resource_methods(*this);
    install_signal_methods(*this);
    install_input_methods(*this);
    install_world_methods(*this);
    install_control_methods(*this);
    install_picture_methods(*this);
    install_net_methods(*this);
    // Last: the video log wraps ProjectSettings.set_setting.
    install_video_methods(*this);
    make_singletons();
}

Engine::~Engine() {
    if (stage != Stage::Unloaded && stage != Stage::Created) {
        unload();
    }
    for (auto& [name, object] : singletons_) {
        for (auto& [property, value] : object->properties) {
            variant_destroy(value, "engine shutdown");
        }
        object->properties.clear();
        objects.retire(object);
    }
    singletons_.clear();
    {
        std::lock_guard lock(memory_mutex);
        for (auto& [block, size] : blocks) {
            std::free(block);
        }
        blocks.clear();
    }
    objects.clear();
    values.clear();
    names.clear();
    if (owns_user_dir_) {
        std::error_code error;
        std::filesystem::remove_all(user_dir, error);
    }
    running_engine.store(nullptr);
}

void Engine::make_singletons() {
    for (const std::string& name : api.singletons()) {
        const ClassInfo* cls = find_class(name);
        if (cls == nullptr) {
            fail("Engine", "singleton " + name + " has no class in the description");
            continue;
        }
        Object* object = objects.create(cls);
        object->singleton = true;
        singletons_[name] = object;
    }
}

Object* Engine::singleton(std::string_view name) const {
    auto found = singletons_.find(name);
    return found == singletons_.end() ? nullptr : found->second;
}

// ---- classes and method binds
// ---------------------------------------------------------------------

ClassInfo* Engine::find_class(std::string_view name) const {
    auto found = classes_.find(name);
    return found == classes_.end() ? nullptr : found->second.get();
}

ClassInfo* Engine::add_class(std::string name, ClassInfo* parent) {
    auto cls = std::make_unique<ClassInfo>();
    cls->name = name;
    cls->parent = parent;
    if (parent != nullptr) {
        cls->refcounted = parent->refcounted;
    }
    ClassInfo* address = cls.get();
    classes_[std::move(name)] = std::move(cls);
    return address;
}

void Engine::remove_class(std::string_view name) {
    auto found = classes_.find(name);
    if (found == classes_.end()) {
        return;
    }
    // The kept routes by name may lead to the class's binds.
    prefixed_records.clear();
    described_accessors.clear();
    for (auto it = binds_.begin(); it != binds_.end();) {
        if (std::get<0>(it->first) == found->second.get()) {
            bind_addresses_.erase(it->second.get());
            it = binds_.erase(it);
        } else {
            ++it;
        }
    }
    classes_.erase(found);
}

void Engine::define(std::string_view class_name, std::string_view method, Behaviour behaviour) {
    const ApiClass* described = api.find_class(class_name);
    const ApiMethod* found = described != nullptr ? api.find_method(*described, method) : nullptr;
    if (found == nullptr) {
        fail("install methods", "the description has no method " + std::string(class_name) + "." +
                                    std::string(method));
        return;
    }
    behaviours_[{std::string(class_name), std::string(method), found->hash}] = std::move(behaviour);
}

void Engine::define(std::string_view class_name, std::string_view method, std::uint32_t hash,
                    Behaviour behaviour) {
    const ApiClass* described = api.find_class(class_name);
    const ApiMethod* found = described != nullptr ? api.find_method(*described, method) : nullptr;
    if (found != nullptr && found->hash != hash) {
        fail("install methods", std::string(class_name) + "." + std::string(method) +
                                    " defined under hash " + std::to_string(hash) +
                                    ", its signature gives " + std::to_string(found->hash));
        return;
    }
    behaviours_[{std::string(class_name), std::string(method), hash}] = std::move(behaviour);
}

const MethodBind* Engine::method_bind(std::string_view class_name, std::string_view method,
                                      std::int64_t hash, std::string_view function) {
    ClassInfo* cls = find_class(class_name);
    if (cls == nullptr) {
        fail(function, "unknown class \"" + std::string(class_name) + "\"");
        return nullptr;
    }
    auto wanted = static_cast<std::uint32_t>(hash);
    auto key = std::make_tuple(static_cast<const ClassInfo*>(cls), std::string(method), wanted);
    if (auto found = binds_.find(key); found != binds_.end()) {
        return found->second.get();
    }
    // The class that declares the method, searched up the chain.
    const ApiMethod* description = nullptr;
    const ClassInfo* owner = nullptr;
    Behaviour behaviour;
    for (const ClassInfo* current = cls; current != nullptr; current = current->parent) {
        auto defined = behaviours_.find({current->name, std::string(method), wanted});
        if (current->api != nullptr) {
            for (const ApiMethod& candidate : current->api->methods) {
                if (candidate.name == method) {
                    description = &candidate;
                    break;
                }
            }
        }
        if (defined != behaviours_.end()) {
            behaviour = defined->second;
            owner = current;
            break;
        }
        if (description != nullptr) {
            owner = current;
            break;
        }
    }
    if (owner == nullptr) {
        fail(function, "unknown method " + std::string(class_name) + "." + std::string(method));
        return nullptr;
    }
    if (!behaviour && description != nullptr && description->hash != wanted) {
        fail(function, "method " + owner->name + "." + std::string(method) + " has hash " +
                           std::to_string(description->hash) + ", not " + std::to_string(hash));
        return nullptr;
    }
    auto bind = std::make_unique<MethodBind>();
    bind->owner = owner;
    bind->name = std::string(method);
    bind->hash = wanted;
    bind->description = description;
    bind->behaviour = std::move(behaviour);
    bind->full_name = owner->name + "." + bind->name;
    bind_addresses_.insert(bind.get());
    const MethodBind* address = bind.get();
    binds_[key] = std::move(bind);
    return address;
}

const MethodBind* Engine::check_method_bind(const void* address, std::string_view function) const {
    if (bind_addresses_.count(address) != 0) {
        return static_cast<const MethodBind*>(address);
    }
    fail(function, address == nullptr ? "null method bind" : "method bind was never handed out");
    return nullptr;
}

bool Engine::serve_property(const MethodBind& bind, MethodCall& call) {
    for (const ClassInfo* current = call.self->cls; current != nullptr; current = current->parent) {
        if (current->api == nullptr) {
            continue;
        }
        for (const ApiProperty& property : current->api->properties) {
            bool indexed = property.index >= 0;
            std::size_t getter_arguments = indexed ? 1 : 0;
            if (indexed && (call.arguments.empty() || call.integer(0) != property.index)) {
                continue;
            }
            if (property.getter == bind.name && call.arguments.size() == getter_arguments) {
                auto found = call.self->properties.find(property.name);
                if (found != call.self->properties.end()) {
                    variant_copy(call.result, found->second, bind.qualified());
                } else if (property_default(call.self->cls, property.name, call.result)) {
                } else if (bind.description != nullptr) {
                    int travel = travel_type(bind.description->return_type);
                    auto type = static_cast<std::uint32_t>(travel);
                    if (travel > 0 && type != ObjectType) {
                        unsigned char zero[64] = {};
                        if (native_size(type) > 16 || type == Bool || type == Int ||
                            type == Float || (type >= Vector2 && type <= Color) || type == RID) {
                            variant_from_native(call.result, type, zero, bind.qualified());
                        } else {
                            call.result.type = type;
                            native_default(call.result.type, call.result.data, bind.qualified());
                        }
                    }
                }
                return true;
            }
            if (property.setter == bind.name && call.arguments.size() == getter_arguments + 1) {
                Variant& slot = call.self->properties[property.name];
                variant_destroy(slot, bind.qualified());
                variant_copy(slot, *call.arguments.back(), bind.qualified());
                if (world) {
                    world->space().changed(call.self, property.name);
                }
                return true;
            }
        }
    }
    return false;
}

void Engine::set_default(std::string_view class_name, std::string_view property,
                         PropertyDefault value) {
    defaults_[{std::string(class_name), std::string(property)}] = value;
}

bool Engine::property_default(const ClassInfo* cls, std::string_view property,
                              Variant& result) const {
    for (const ClassInfo* current = cls; current != nullptr; current = current->parent) {
        auto found = defaults_.find(std::make_pair(current->name, std::string(property)));
        if (found == defaults_.end()) {
            continue;
        }
        const PropertyDefault& value = found->second;
        switch (value.type) {
        case Bool:
            variant_set_boolean(result, value.numbers[0] != 0);
            return true;
        case Int:
            variant_set_integer(result, static_cast<std::int64_t>(value.numbers[0]));
            return true;
        case Float:
            variant_set_real(result, value.numbers[0]);
            return true;
        default: {
            float components[4] = {};
            for (int i = 0; i < 4; ++i) {
                components[i] = static_cast<float>(value.numbers[i]);
            }
            variant_from_native(result, value.type, components, "property default");
            return true;
        }
        }
    }
    return false;
}

namespace {

// Whether the class is `class_name` or derives from it. Walking the class's own chain compares a
// few short names where a look-up of the class would search every class by name.
bool is_named_class(const ClassInfo* cls, std::string_view class_name) noexcept {
    for (; cls != nullptr; cls = cls->parent) {
        if (cls->name == class_name) {
            return true;
        }
    }
    return false;
}

bool is_named(const Object& object, std::string_view class_name) noexcept {
    return is_named_class(object.cls, class_name);
}

// Whether a property the class or a parent describes has a name starting with `prefix`.
bool describes_prefix(const ClassInfo* native, std::string_view prefix) noexcept {
    for (const ClassInfo* cls = native; cls != nullptr; cls = cls->parent) {
        if (cls->api == nullptr) {
            continue;
        }
        for (const ApiProperty& property : cls->api->properties) {
            if (std::string_view(property.name).starts_with(prefix)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

const NamedProperties* Engine::prefixed_record(const ClassInfo* native) {
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    auto [found, made] = prefixed_records.try_emplace(native, none);
    if (made) {
        for (std::size_t index = 0; index < named_properties.size(); ++index) {
            const NamedProperties& named = named_properties[index];
            if (!is_named_class(native, named.class_name)) {
                continue;
            }
            // The first record serving the class is the one the full search would ask first.
            if (!named.prefix.empty() && !describes_prefix(native, named.prefix)) {
                found->second = index;
            }
            break;
        }
    }
    // Records only go on the end, so a kept index stays right; a class kept without one takes
    // the full search.
    return found->second < named_properties.size() ? &named_properties[found->second] : nullptr;
}

const MethodBind* Engine::described_accessor(const ClassInfo* native, const ClassInfo* declaring,
                                             const ApiProperty& property, bool setter,
                                             std::string_view function) {
    const auto key = std::make_tuple(native, &property, setter);
    if (const auto kept = described_accessors.find(key); kept != described_accessors.end()) {
        return kept->second;
    }
    const std::string& accessor = setter ? property.setter : property.getter;
    const ApiMethod* method = api.find_method(*declaring->api, accessor);
    const MethodBind* bind =
        method != nullptr ? method_bind(native->name, accessor, method->hash, function) : nullptr;
    if (bind != nullptr) {
        described_accessors.emplace(key, bind);
    }
    return bind;
}

bool Engine::set_by_name(Object& object, std::string_view name, const Variant& value) {
    constexpr std::string_view function = "Object.set";
    const ClassInfo* native = object.cls->native();
    if (const NamedProperties* direct = prefixed_record(native); direct != nullptr && direct->set &&
                                                                 name.starts_with(direct->prefix) &&
                                                                 direct->set(object, name, value)) {
        return true;
    }
    auto [cls, property] = native->described_property(name);
    if (property != nullptr && !property->setter.empty()) {
        const MethodBind* bind = described_accessor(native, cls, *property, true, function);
        if (bind != nullptr) {
            const Variant* arguments[] = {&value};
            Variant ignored{};
            gdx::CallError error{};
            call(*bind, &object, arguments, ignored, error);
            variant_destroy(ignored, function);
            return true;
        }
    }
    for (const NamedProperties& named : named_properties) {
        if (named.set && is_named(object, named.class_name) && named.set(object, name, value)) {
            return true;
        }
    }
    return false;
}

bool Engine::get_by_name(Object& object, std::string_view name, Variant& result) {
    constexpr std::string_view function = "Object.get";
    const ClassInfo* native = object.cls->native();
    if (const NamedProperties* direct = prefixed_record(native);
        direct != nullptr && direct->get && name.starts_with(direct->prefix) &&
        direct->get(object, name, result)) {
        return true;
    }
    auto [cls, property] = native->described_property(name);
    if (property != nullptr && !property->getter.empty()) {
        const MethodBind* bind = described_accessor(native, cls, *property, false, function);
        if (bind != nullptr) {
            gdx::CallError error{};
            call(*bind, &object, {}, result, error);
            return true;
        }
    }
    for (const NamedProperties& named : named_properties) {
        if (named.get && is_named(object, named.class_name) && named.get(object, name, result)) {
            return true;
        }
    }
    return false;
}

void Engine::call(const MethodBind& bind, Object* self, std::span<const Variant* const> arguments,
                  Variant& result, gdx::CallError& error) {
    result = Variant{};
    error = {};
    const std::string& name = bind.qualified();
    bool is_static = bind.description != nullptr && bind.description->is_static;
    if (!is_static) {
        if (self == nullptr) {
            fail(name, "called on a null object");
            error.type = gdx::call_error::instance_is_null;
            return;
        }
        if (!self->cls->is_a(bind.owner)) {
            fail(name, "called on " + self->describe() + ", which is not a " + bind.owner->name);
            error.type = gdx::call_error::invalid_method;
            return;
        }
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!variant_check(*arguments[i], name)) {
            error.type = gdx::call_error::invalid_argument;
            error.argument = static_cast<std::int32_t>(i);
            return;
        }
    }
    if (bind.description != nullptr) {
        std::size_t required = bind.description->required_arguments();
        std::size_t most = bind.description->arguments.size();
        if (arguments.size() < required) {
            fail(name, "wrong argument count " + std::to_string(arguments.size()) +
                           ", needs at least " + std::to_string(required));
            error.type = gdx::call_error::too_few_arguments;
            error.expected = static_cast<std::int32_t>(required);
            return;
        }
        if (!bind.description->is_vararg && arguments.size() > most) {
            fail(name, "wrong argument count " + std::to_string(arguments.size()) +
                           ", takes at most " + std::to_string(most));
            error.type = gdx::call_error::too_many_arguments;
            error.expected = static_cast<std::int32_t>(most);
            return;
        }
    }
    MethodCall call{*this, self, bind, arguments};
    if (bind.behaviour) {
        bind.behaviour(call);
    } else if (self == nullptr || !serve_property(bind, call)) {
        not_implemented(name);
        error.type = gdx::call_error::invalid_method;
        return;
    }
    result = call.result;
    error = call.error;
}

Object* Engine::construct(const ClassInfo& cls, std::string_view function,
                          bool notify_postinitialize) {
    if (cls.extension != nullptr) {
        const gdx::ClassCreationInfo5& info = cls.extension->info;
        if (info.is_abstract || info.is_virtual || info.create_instance == nullptr) {
            fail(function, "class " + cls.name + " cannot be instantiated");
            return nullptr;
        }
        void* made = info.create_instance(info.class_user_data, notify_postinitialize ? 1 : 0);
        Object* object = objects.check(made, function);
        if (object != nullptr && object->instance_class != &cls) {
            fail(function, "create_instance of " + cls.name + " gave " + object->describe() +
                               " without its instance");
        }
        return object;
    }
    if (cls.api != nullptr && !cls.instantiable && singleton(cls.name) == nullptr) {
        // The engine still lets extensions build on abstract native bases; only direct
        // construction of a class the description marks as not instantiable is refused.
    }
    return objects.create(&cls);
}

void Engine::destroy_object(Object* object, std::string_view function) {
    if (object == nullptr) {
        return;
    }
    if (object->singleton) {
        fail(function, "destroy of the singleton " + object->cls->name);
        return;
    }
    if (object->instance != nullptr) {
        notify_instance(*object, 1, true); // predelete
    }
    // A node leaves its parent and the tree, and its children go with it.
    scene->release(object);
    network->release(object);
    resources->release(object);
    world->release(object);
    pictures->release(object);
    if (object->instance != nullptr && object->instance_class != nullptr &&
        object->instance_class->extension != nullptr) {
        const gdx::ClassCreationInfo5& info = object->instance_class->extension->info;
        void* instance = object->instance;
        object->instance = nullptr;
        if (info.free_instance != nullptr) {
            info.free_instance(info.class_user_data, instance);
        }
    }
    std::vector<Object::Binding> bindings = std::move(object->bindings);
    object->bindings.clear();
    for (const Object::Binding& binding : bindings) {
        if (binding.callbacks != nullptr && binding.callbacks->free != nullptr) {
            binding.callbacks->free(binding.token, object, binding.binding);
        }
    }
    for (auto& [name, value] : object->properties) {
        variant_destroy(value, function);
    }
    for (auto& [name, value] : object->meta) {
        variant_destroy(value, function);
    }
    for (Connection& connection : object->connections) {
        names.release(connection.signal, function);
        variant_destroy(connection.callable, function);
    }
    object->properties.clear();
    object->meta.clear();
    object->connections.clear();
    objects.retire(object);
}

void Engine::defer(const void* callable, std::span<const Variant* const> arguments,
                   std::string_view function) {
    DeferredCall call;
    variant_from_native(call.callable, CallableType, callable, function);
    for (const Variant* argument : arguments) {
        Variant copy;
        variant_copy(copy, *argument, function);
        call.arguments.push_back(copy);
    }
    deferred.push_back(std::move(call));
}

void Engine::flush_deferred() {
    constexpr std::string_view function = "deferred call";
    for (std::size_t i = 0; i < deferred.size(); ++i) {
        DeferredCall call = std::move(deferred[i]);
        std::vector<const Variant*> pointers;
        for (const Variant& argument : call.arguments) {
            pointers.push_back(&argument);
        }
        Variant result{};
        gdx::CallError error{};
        callable_call(call.callable.data, pointers.data(),
                      static_cast<std::int64_t>(pointers.size()), result, error, function);
        variant_destroy(result, function);
        variant_destroy(call.callable, function);
        for (Variant& argument : call.arguments) {
            variant_destroy(argument, function);
        }
    }
    deferred.clear();
}

// ---- logs
// -----------------------------------------------------------------------------------------

void Engine::record_log(LogEntry entry) {
    std::FILE* stream =
        (entry.kind == "print" || entry.kind == "print_rich" || entry.kind == "print_verbose")
            ? stdout
            : stderr;
    if (entry.kind == "print" || entry.kind == "print_rich" || entry.kind == "printerr" ||
        entry.kind == "print_verbose") {
        std::fprintf(stream, "%s\n", entry.message.c_str());
    } else {
        std::fprintf(stream, "%s: %s%s%s\n   at: %s (%s:%d)\n", entry.kind.c_str(),
                     entry.description.c_str(), entry.message.empty() ? "" : " ",
                     entry.message.c_str(), entry.function.c_str(), entry.file.c_str(), entry.line);
    }
    std::fflush(stream);
    report_to_loggers(entry);
    std::lock_guard lock(log_mutex_);
    log_.push_back(std::move(entry));
}

void Engine::record_output_line(std::string line) {
    LogEntry entry;
    entry.kind = "stdout";
    entry.message = std::move(line);
    std::lock_guard lock(log_mutex_);
    log_.push_back(std::move(entry));
}

std::vector<LogEntry> Engine::log_entries() const {
    std::lock_guard lock(log_mutex_);
    return log_;
}

// ---- the extension's life
// -------------------------------------------------------------------------

std::string Engine::open_library(const std::string& path, const std::string& entry_symbol) {
#ifdef _WIN32
    // The path is UTF-8 like every path the engine is given; Windows takes it in UTF-16.
    std::filesystem::path file(std::u8string(path.begin(), path.end()));
    file.make_preferred(); // a relative path with forward slashes may not load
    HMODULE module = ::LoadLibraryW(file.c_str());
    if (module == nullptr) {
        return "cannot load " + path + ": Windows error " + std::to_string(::GetLastError());
    }
    FARPROC found = ::GetProcAddress(module, entry_symbol.c_str());
    void* symbol = nullptr;
    std::memcpy(&symbol, &found, sizeof symbol);
    void* handle = module;
#else
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        return "cannot load " + path + ": " + (error ? error : "unknown error");
    }
    void* symbol = ::dlsym(handle, entry_symbol.c_str());
#endif
    extension.handle = handle;
    if (symbol == nullptr) {
        close_library();
        return "the library " + path + " has no entry symbol " + entry_symbol;
    }
    gdx::InitializationFunction entry;
    std::memcpy(&entry, &symbol, sizeof entry);
    if (!call_entry(entry, path)) {
        return "the entry " + entry_symbol + " of " + path + " refused to initialise";
    }
    return {};
}

void Engine::close_library() noexcept {
    if (extension.handle == nullptr) {
        return;
    }
#ifdef _WIN32
    ::FreeLibrary(static_cast<HMODULE>(extension.handle));
#else
    ::dlclose(extension.handle);
#endif
    extension.handle = nullptr;
}

bool Engine::call_entry(gdx::InitializationFunction entry, std::string library_path) {
    if (stage != Stage::Created) {
        fail("call_entry", "an extension is already loaded");
        return false;
    }
    extension.entry = entry;
    extension.library_path = std::move(library_path);
    gdx::Initialization initialization{};
    gdx::Bool accepted = entry(&get_proc_address, &extension, &initialization);
    extension.initialization = initialization;
    if (!accepted) {
        fail("call_entry", "the extension entry returned false");
        return false;
    }
    if (initialization.initialize == nullptr) {
        fail("call_entry", "the extension left the initialize function null");
    }
    stage = Stage::Loaded;
    return true;
}

void Engine::initialize_level(int level) {
    if (level != extension.level + 1) {
        fail("initialize", "level " + std::to_string(level) + " out of order (at " +
                               std::to_string(extension.level) + ")");
        return;
    }
    extension.level = level;
    if (level >= extension.initialization.minimum_initialization_level &&
        extension.initialization.initialize != nullptr) {
        extension.initialization.initialize(extension.initialization.user_data, level);
    }
}

void Engine::initialize() {
    if (stage != Stage::Loaded) {
        fail("initialize", "no extension loaded");
        return;
    }
    int highest =
        options.editor ? gdx::initialization_level::editor : gdx::initialization_level::scene;
    for (int level = extension.level + 1; level <= highest; ++level) {
        initialize_level(level);
    }
    stage = Stage::Initialized;
}

void Engine::crash(std::string_view where) {
    std::fprintf(stderr, "fakeengine: crashed in %.*s\n", static_cast<int>(where.size()),
                 where.data());
    std::fflush(stderr);
    constexpr std::int32_t crash_notification = 2012;
    if (main_loop != nullptr) {
        notify_instance(*main_loop, crash_notification, false);
    }
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(134);
}

void Engine::start() {
    if (stage != Stage::Initialized) {
        fail("start", "the engine is not initialised");
        return;
    }
    std::string type =
        options.main_loop_type.empty()
            ? project_setting(options.project_dir, "application", "run/main_loop_type")
            : options.main_loop_type;
    if (type.empty()) {
        type = "SceneTree";
    }
    ClassInfo* cls = find_class(type);
    ClassInfo* base = find_class("MainLoop");
    if (cls == nullptr || base == nullptr || !cls->is_a(base)) {
        fail("start", "main loop type \"" + type + "\" is not a MainLoop class");
    } else {
        main_loop = construct(*cls, "start");
        if (main_loop != nullptr) {
            main_loop->engine_owned = true;
        }
    }
    const ClassInfo* tree_class = find_class("SceneTree");
    bool is_tree =
        main_loop != nullptr && tree_class != nullptr && main_loop->cls->is_a(tree_class);
    if (is_tree) {
        scene->attach_tree(main_loop);
    }
    stage = Stage::Started;
    if (!options.input_script.empty()) {
        if (std::string error = input->load_script(options.input_script); !error.empty()) {
            scene->report_error("Input", error);
        }
    }
    if (extension.main_loop_registered && extension.main_loop.startup != nullptr) {
        extension.main_loop.startup();
    }
    if (is_tree) {
        add_main_scene();
    }
    if (main_loop != nullptr) {
        call_virtual(*main_loop, "_initialize", nullptr, nullptr);
    }
    if (is_tree) {
        // The root and everything under it enter the tree once the main loop is initialised.
        scene->start_tree();
    }
}

void Engine::add_main_scene() {
    // The editor opens the project instead of running it: no scene of the project runs there.
    if (options.editor) {
        return;
    }
    std::string path = options.scene;
    if (path.empty()) {
        if (const Variant* setting = resources->setting("application/run/main_scene");
            setting != nullptr && setting->type == StringType) {
            path = to_utf8(string_text(setting->data, "start"));
        }
    }
    if (path.empty()) {
        return;
    }
    path = resources->localize_path(path);
    Variant loaded{};
    resources->load(path, "PackedScene", 1, loaded);
    Object* packed = variant_object(loaded);
    Object* node = packed != nullptr ? resources->instantiate(packed) : nullptr;
    variant_destroy(loaded, "start");
    if (node == nullptr) {
        scene->report_error("start", "Failed loading scene: " + path + ".");
        return;
    }
    scene->add_child(scene->root(), node, false, 0);
    scene->current_scene = node;
}

bool Engine::iterate() {
    if (stage != Stage::Started) {
        fail("iteration", "the engine is not started");
        return true;
    }
    ++frame;
    // Input arrives before the frame's processing, as the engine flushes its buffered events.
    input->dispatch(frame);
    if (main_loop != nullptr) {
        // One physics step, then the process step; each frees its queued nodes at its end.
        double delta = frame_delta;
        const void* arguments[] = {&delta};
        struct Step {
            const char* virtual_name;
            bool physics;
        };
        for (Step step : {Step{"_physics_process", true}, Step{"_process", false}}) {
            bool physics = step.physics;
            std::uint8_t end = 0;
            if (physics) {
                world->begin_physics_step();
            }
            if (!physics) {
                // The multiplayer reads its peers before anything of the process step runs.
                network->poll();
            }
            call_virtual(*main_loop, step.virtual_name, arguments, &end);
            quit_requested = quit_requested || end != 0;
            flush_deferred();
            scene->process(physics, delta);
            flush_deferred();
            scene->flush_delete_queue();
            if (!physics) {
                world->end_process_step();
            }
        }
    }
    flush_deferred();
    // Canvas items asked to redraw are drawn once everything in the frame has run.
    controls->draw_pending();
    // The frame's pictures are drawn once everything in it has run.
    pictures->draw_frame();
    if (extension.main_loop_registered && extension.main_loop.frame != nullptr) {
        extension.main_loop.frame();
    }
    if (options.frames >= 0 && frame >= options.frames) {
        return true;
    }
    return quit_requested;
}

void Engine::finish() {
    if (stage != Stage::Started) {
        return;
    }
    // Loggers are objects of the library's classes: they go while the library still runs.
    release_loggers();
    // A scripted wait still open when the run ends was never met.
    input->finish();
    // The tree goes first: every node leaves it and the root frees what is left under it.
    scene->detach_tree();
    network->shutdown();
    if (main_loop != nullptr) {
        call_virtual(*main_loop, "_finalize", nullptr, nullptr);
    }
    if (extension.main_loop_registered && extension.main_loop.shutdown != nullptr) {
        extension.main_loop.shutdown();
    }
    // Calls still queued at shutdown are dropped unrun, as the engine drops them.
    for (DeferredCall& call : deferred) {
        variant_destroy(call.callable, "shutdown");
        for (Variant& argument : call.arguments) {
            variant_destroy(argument, "shutdown");
        }
    }
    deferred.clear();
    if (main_loop != nullptr) {
        Object* loop = main_loop;
        main_loop = nullptr;
        destroy_object(loop, "main loop shutdown");
    }
    stage = Stage::Finished;
}

void Engine::deinitialize() {
    if (stage == Stage::Started) {
        finish();
    }
    release_loggers();
    for (int level = extension.level; level >= 0; --level) {
        extension.level = level - 1;
        if (level >= extension.initialization.minimum_initialization_level &&
            extension.initialization.deinitialize != nullptr) {
            extension.initialization.deinitialize(extension.initialization.user_data, level);
        }
    }
    if (stage != Stage::Created) {
        stage = Stage::Deinitialized;
    }
}

void Engine::unload() {
    if (stage != Stage::Deinitialized && stage != Stage::Created && stage != Stage::Unloaded) {
        deinitialize();
    }
    close_library();
    resources->shutdown();
    world->shutdown();
    pictures->shutdown();
    stage = Stage::Unloaded;
}

std::vector<std::string> Engine::leak_report() const {
    std::vector<std::string> report = values.leaks();
    for (std::string& name : names.leaks()) {
        report.push_back(std::move(name));
    }
    for (std::string& host : network->leaks()) {
        report.push_back(std::move(host));
    }
    for (const Object* object : objects.live()) {
        if (!object->singleton && !object->engine_owned) {
            report.push_back("leaked " + object->describe());
        }
    }
    std::lock_guard lock(const_cast<std::mutex&>(memory_mutex));
    for (const auto& [block, size] : blocks) {
        report.push_back("leaked " + std::to_string(size) + "-byte block from mem_alloc");
    }
    return report;
}

int Engine::run() {
    // A timeline waits for the game's own lines too, which it writes to standard output.
    OutputTap tap;
    if (!options.input_script.empty()) {
        tap.start([this](std::string line) { record_output_line(std::move(line)); });
    }
    initialize();
    start();
    if (!options.dump_classes.empty()) {
        if (std::string error = write_class_dump(*this, options.dump_classes); !error.empty()) {
            fail("--dump-classes", error);
        }
    }
    while (stage == Stage::Started && !iterate()) {
        // A pause between frames, so a server on the other end has time to answer.
        if (options.frame_sleep_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(options.frame_sleep_ms));
        }
    }
    finish();
    if (options.report_frames) {
        std::printf("fakeengine: %lld frames, %s %d\n", static_cast<long long>(frame),
                    quit_requested ? "quit with" : "frame limit, exit code", exit_code);
        std::fflush(stdout);
    }
    deinitialize();
    unload();
    std::vector<std::string> leaks = leak_report();
    for (const std::string& leak : leaks) {
        std::fprintf(stderr, "fakeengine: %s\n", leak.c_str());
    }
    std::size_t failed = failures().count();
    if (!leaks.empty() || failed != 0) {
        std::fprintf(stderr, "fakeengine: %zu failures, %zu leaks\n", failed, leaks.size());
        return 1;
    }
    return exit_code;
}

} // namespace fakeengine
