// The probe extension: one node class, Probe, registered through the engine's interface, whose
// instances write down each notification, virtual call and call of its method "hit".
#include "core/interface.h"
#include "fixture.h"

#include <cstring>

namespace scene_test {

namespace {

namespace fn = gd::gdextension::function;

gdx::InterfaceGetProcAddress lookup = nullptr;
// The token identifies this extension to the engine and goes back with each register and
// unregister call.
gdx::ClassLibraryPtr library = nullptr;
// The two probe classes: Probe (a Node) and ProbeTree (a SceneTree, for the main loop).
struct ProbeClass {
    // Raw storage for an engine string name, which is one pointer to a name entry; hence the eight
    // aligned bytes. initialize() fills it and deinitialize() releases it.
    alignas(8) unsigned char name[8];
    alignas(8) unsigned char base[8];
};
// The addresses of these two objects serve as the class user data, so create() and virtual_data()
// tell the classes apart by comparing pointers.
ProbeClass probe_node;
ProbeClass probe_tree;
alignas(8) unsigned char hit_name[8];

// Made in create() and deleted in free_instance(); the engine holds the pointer in between and
// hands it to the callbacks.
struct Instance {
    Object* object;
    std::string name; // as last seen, for the report of its end
};

// Looks the function up by name on each use. Nothing checks that F fits the name, so the two must
// be kept in step by hand, and ProbeEntry() must have stored the lookup first.
template <class F>
F get(const char* name) {
    return reinterpret_cast<F>(lookup(name));
}

// Refreshes the stored name while the scene still has a state for the node and falls back on the
// last one seen otherwise. That is how a node whose state is already gone can still be reported as
// "D:freed".
std::string name_of(Instance* instance) {
    const fakeengine::NodeState* state =
        fakeengine::Engine::current()->scene->find(instance->object);
    if (state != nullptr) {
        instance->name = fakeengine::to_utf8(state->name);
    }
    return instance->name;
}

// Constructs the native base object first, then binds the Instance to it under the extension
// class's name. The engine gets the object back, not the Instance.
void* create(void* class_data, gdx::Bool) {
    auto* cls = static_cast<ProbeClass*>(class_data);
    void* object = get<fn::classdb_construct_object2>("classdb_construct_object2")(cls->base);
    // A ProbeTree is no node and has no node name to look up, so it is reported as "tree"; a Probe
    // stays "?" until its state is first found.
    auto* instance = new Instance{static_cast<Object*>(object), cls == &probe_tree ? "tree" : "?"};
    get<fn::object_set_instance>("object_set_instance")(object, cls->name, instance);
    return object;
}

// Marks the current input event handled the way game code does, through the viewport.
void handle_input() {
    fakeengine::Engine& engine = *fakeengine::Engine::current();
    Object* root = engine.scene->root();
    const fakeengine::ApiMethod* method =
        engine.api.find_method(*root->cls->native()->api, "set_input_as_handled");
    // The bind is asked for under Viewport, which declares the method, although the root is a
    // Window. The hash comes from the API description, so none is written down here.
    const fakeengine::MethodBind* bind =
        engine.method_bind("Viewport", "set_input_as_handled", method->hash, "probe");
    Variant result{};
    gdx::CallError error{};
    engine.call(*bind, root, {}, result, error);
}

void free_instance(void*, void* instance) {
    // The event has to be made before the delete, because the name is stored in the instance.
    Events().push_back(name_of(static_cast<Instance*>(instance)) + ":freed");
    delete static_cast<Instance*>(instance);
}

void notification(void* instance, std::int32_t what, gdx::Bool) {
    Events().push_back(name_of(static_cast<Instance*>(instance)) + ":" + std::to_string(what));
}

// The virtual's own name is its call data, so the call can write it down.
const char* const virtual_names[] = {"_ready",          "_enter_tree",      "_exit_tree",
                                     "_process",        "_physics_process", "_input",
                                     "_shortcut_input", "_unhandled_input"};

// Answers whether a class overrides a virtual: null means it does not, and other data comes back
// to call_virtual() with each call. The flags are read at the time of the question, so changing
// one later does not alter an answer already given.
void* virtual_data(void* class_data, gdx::ConstStringNamePtr name, std::uint32_t) {
    std::string text = fakeengine::name_utf8(name, "probe");
    if (class_data == &probe_tree) {
        return nullptr;
    }
    for (const char* candidate : virtual_names) {
        if (text != candidate) {
            continue;
        }
        if ((text == "_process" && !Virtuals().process) ||
            (text == "_physics_process" && !Virtuals().physics_process) ||
            (text == "_input" && !Virtuals().input) ||
            (text == "_shortcut_input" && !Virtuals().shortcut_input) ||
            (text == "_unhandled_input" && !Virtuals().unhandled_input)) {
            return nullptr;
        }
        // Returns the literal from the table, which lives as long as the program, and not the
        // local text. The cast only satisfies the interface; call_virtual() just reads it.
        return const_cast<char*>(candidate);
    }
    return nullptr;
}

void call_virtual(void* instance, gdx::ConstStringNamePtr, void* data,
                  const gdx::ConstTypePtr* arguments, gdx::TypePtr) {
    std::string event =
        name_of(static_cast<Instance*>(instance)) + ":" + static_cast<const char*>(data);
    std::string_view called = static_cast<const char*>(data);
    // Input virtuals get one argument, a pointer to the object pointer. The others are kept out of
    // this branch because _process passes a number and _ready passes nothing.
    if (called.find("input") != std::string_view::npos) {
        Object* input = *static_cast<Object* const*>(arguments[0]);
        event += "(" + input->cls->name + ")";
    }
    Events().push_back(event);
    // With handle_at "Always", the event "Always:_input(InputEventMouseMotion)" starts with
    // "Always:_input(" and is marked handled. The bracket is added for input virtuals alone, so
    // "Always:_process" cannot match. The event is recorded first, so the handling node still
    // shows in the log.
    if (!Virtuals().handle_at.empty() &&
        event.starts_with(Virtuals().handle_at + ":" + std::string(called) + "(")) {
        handle_input();
    }
}

// Joins the arguments with commas: 5 and "fire" give "D:hit(5,fire)", and no arguments give
// "D:hit()".
void call_hit(void*, void* instance, const gdx::ConstVariantPtr* arguments, gdx::Int count,
              gdx::VariantPtr, gdx::CallError* error) {
    std::string event = name_of(static_cast<Instance*>(instance)) + ":hit(";
    for (gdx::Int i = 0; i < count; ++i) {
        event += (i ? "," : "") + fakeengine::to_utf8(fakeengine::variant_stringify(
                                      fakeengine::as_variant(arguments[i]), "probe"));
    }
    Events().push_back(event + ")");
    error->type = gdx::call_error::ok;
}

void initialize(void*, gdx::InitializationLevel level) {
    // The engine calls this for more than one level; acting at the scene level alone registers the
    // classes once, when Node and SceneTree are there to derive from.
    if (level != gdx::initialization_level::scene) {
        return;
    }
    fakeengine::name_make(probe_node.name, U"Probe");
    fakeengine::name_make(probe_node.base, U"Node");
    fakeengine::name_make(probe_tree.name, U"ProbeTree");
    fakeengine::name_make(probe_tree.base, U"SceneTree");
    fakeengine::name_make(hit_name, U"hit");
    for (ProbeClass* cls : {&probe_node, &probe_tree}) {
        gdx::ClassCreationInfo5 info{};
        info.is_exposed = 1;
        info.create_instance = &create;
        info.free_instance = &free_instance;
        info.notification = &notification;
        info.get_virtual_call_data = &virtual_data;
        info.call_virtual_with_data = &call_virtual;
        // Comes back as the class_data argument of create() and virtual_data().
        info.class_user_data = cls;
        get<fn::classdb_register_extension_class5>("classdb_register_extension_class5")(
            library, cls->name, cls->base, &info);
    }
    gdx::ClassMethodInfo method{};
    method.name = hit_name;
    method.call = &call_hit;
    // vararg lets callers pass any number of arguments, which call_hit() receives with their
    // count.
    method.method_flags = gdx::method_flag::normal | gdx::method_flag::vararg;
    get<fn::classdb_register_extension_class_method>("classdb_register_extension_class_method")(
        library, probe_node.name, &method);
}

void deinitialize(void*, gdx::InitializationLevel level) {
    if (level != gdx::initialization_level::scene) {
        return;
    }
    for (ProbeClass* cls : {&probe_tree, &probe_node}) {
        get<fn::classdb_unregister_extension_class>("classdb_unregister_extension_class")(
            library, cls->name);
    }
    // The names go last, since the unregister calls above still read them.
    for (void* name : {static_cast<void*>(probe_node.name), static_cast<void*>(probe_node.base),
                       static_cast<void*>(probe_tree.name), static_cast<void*>(probe_tree.base),
                       static_cast<void*>(hit_name)}) {
        fakeengine::Engine::current()->names.release(*static_cast<fakeengine::NameEntry**>(name),
                                                     "probe");
    }
}

} // namespace

// One log for the whole program, written by the probe's callbacks and read by the tests. It grows
// until somebody clears it.
std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}

ProbeVirtuals& Virtuals() {
    static ProbeVirtuals virtuals;
    return virtuals;
}

// The extension's entry point. It only stores what the later callbacks need and names them; the
// classes are registered when the engine calls initialize() for the scene level. Returning 1
// reports success.
gdx::Bool ProbeEntry(gdx::InterfaceGetProcAddress get_proc_address, gdx::ClassLibraryPtr token,
                     gdx::Initialization* initialization) {
    lookup = get_proc_address;
    library = token;
    initialization->minimum_initialization_level = gdx::initialization_level::scene;
    initialization->initialize = &initialize;
    initialization->deinitialize = &deinitialize;
    return 1;
}

} // namespace scene_test
