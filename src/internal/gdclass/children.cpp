// Declared child nodes, through the engine's Node methods called with variant arguments.
#include "internal/gdclass/children.h"

#include "classdb/EditorInterface/EditorInterface.h"
#include "classdb/Engine/extra.h"
#include "classdb/Node/Node.h"
#include "classdb/Object/Object.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/engine_calls.h"
#include "internal/gdextension/host.h"
#include "internal/variant.h"
#include "variant/Object/calls.h"
#include "variant/Object/values.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace gd::gdclass {

namespace gdx = gd::gdextension;
using gdx::Host;

namespace {

using convert::Owned;

Owned ObjectVariant(void* object) {
    gdx::Variant out{};
    gdx::ObjectPtr pointer = object;
    gdx::variant_from_type_constructors[gdx::variant_type::object](&out, &pointer);
    return Owned::Adopt(out);
}

Owned BoolVariant(bool value) {
    gdx::Variant out{};
    std::uint8_t bit = value ? 1 : 0;
    gdx::variant_from_type_constructors[gdx::variant_type::boolean](&out, &bit);
    return Owned::Adopt(out);
}

Owned IntVariant(std::int64_t value) {
    gdx::Variant out{};
    gdx::variant_from_type_constructors[gdx::variant_type::integer](&out, &value);
    return Owned::Adopt(out);
}

// Where an engine call is made from: the game class and the member being bound, so a failure
// names both.
struct Site {
    std::string_view class_name;
    std::string_view member;
};

void Warn(const std::string& text);

// The method's entry in its generated wrapper's operation table: the name and hash the engine's
// API description gives it.
template <typename Wrapper>
const internal::MethodEntry& EntryOf(std::string_view method) {
    for (const internal::MethodEntry& entry : Wrapper::methods) {
        if (entry.name == method) {
            return entry;
        }
    }
    Fail(std::string(Wrapper::class_name) + "." + std::string(method) +
         " is not in its class's operation table");
}

// Calls an engine method through variants; the result is the caller's. A method the engine
// lacks or a call it refuses is reported with the class and member and gives Nil.
Owned Call(const Site& site, void* object, const internal::MethodEntry& entry,
           std::initializer_list<const Owned*> arguments) {
    if (object == nullptr) {
        return {};
    }
    const void* bind =
        entry.bind != nullptr
            ? entry.bind
            : gdextension::calls::MethodBind(entry.class_name, entry.name, entry.hash);
    const std::string what = "tarnwick DeclarativeChildren[" + std::string(site.class_name) +
                             "]: " + std::string(site.member) + ": " +
                             std::string(entry.class_name) + "." + std::string(entry.name);
    if (bind == nullptr) {
        Warn(what + " is not known to the engine");
        return {};
    }
    // The engine reads the arguments for the length of the call only; they stay the caller's.
    std::array<gdx::Variant, 4> values{};
    std::size_t count = 0;
    for (const Owned* argument : arguments) {
        values[count++] = argument->raw();
    }
    gdx::Variant made{};
    gdx::CallError error{};
    Host.Objects.Call(object, bind, &made, std::span<const gdx::Variant>(values.data(), count),
                      &error);
    Owned result = Owned::Adopt(made);
    if (error.type != gdx::call_error::ok) {
        Warn(what + " failed: call error " + std::to_string(error.type) + " (argument " +
             std::to_string(error.argument) + ", expected " + std::to_string(error.expected) + ")");
    }
    return result;
}

void* ObjectOf(const gdx::Variant& variant) {
    gdx::Variant copy = variant;
    if (Host.Variants.Type(copy) != gdx::variant_type::object) {
        return nullptr;
    }
    gdx::ObjectPtr out = nullptr;
    gdx::type_from_variant_constructors[gdx::variant_type::object](&out, &copy);
    return out;
}

bool BoolOf(const gdx::Variant& variant) {
    gdx::Variant copy = variant;
    if (Host.Variants.Type(copy) != gdx::variant_type::boolean) {
        return false;
    }
    std::uint8_t out = 0;
    gdx::type_from_variant_constructors[gdx::variant_type::boolean](&out, &copy);
    return out != 0;
}

void* Make(std::string_view engine_class) {
    gdx::StringName name = Host.Strings.Intern.UTF8(engine_class);
    void* object = Host.Objects.Make(name);
    gdx::variant_ptr_destructors[gdx::variant_type::string_name](&name);
    return object;
}

// The engine's construction leaves the post-initialisation notification to its caller.
constexpr std::int64_t postinitialize_notification = 0;

void PostInitialize(const Site& site, void* object) {
    const Owned what(IntVariant(postinitialize_notification));
    const Owned reversed(BoolVariant(false));
    (void)Call(site, object, EntryOf<gd::Object>("notification"), {&what, &reversed});
}

void SetName(const Site& site, void* node, std::string_view name) {
    const Owned text(convert::FromText(gd::Type::String, name));
    (void)Call(site, node, EntryOf<gd::Node>("set_name"), {&text});
}

// In the editor, a node the binding made belongs to the scene being edited.
void OwnByEditedScene(const Site& site, void* node) {
    void* editor = gdextension::calls::Singleton("EditorInterface");
    if (editor == nullptr) {
        return;
    }
    const Owned root(Call(site, editor, EntryOf<gd::EditorInterface>("get_edited_scene_root"), {}));
    if (void* scene_root = ObjectOf(root.raw())) {
        const Owned owner(ObjectVariant(scene_root));
        (void)Call(site, node, EntryOf<gd::Node>("set_owner"), {&owner});
    }
}

// A node the binding made, freed unless it was placed in the scene tree.
class MadeNode {
public:
    explicit MadeNode(void* node) noexcept : node_(node) {}
    MadeNode(const MadeNode&) = delete;
    MadeNode& operator=(const MadeNode&) = delete;
    ~MadeNode() { internal::Free(node_); }
    void* get() const noexcept { return node_; }
    void* Release() noexcept { return std::exchange(node_, nullptr); }

private:
    void* node_;
};

// The engine's usage flag of a property saved with the scene.
constexpr std::int64_t storage_usage = 2;

bool Stored(const object::PropertyInfo& property) noexcept {
    return (property.Usage & storage_usage) != 0;
}

// A global position, rotation or transform is the parents' product: the new node cannot take
// one before it is in the tree, and its local counterpart, carried too, says the same.
bool TreeRelative(std::string_view name) noexcept {
    return name.starts_with("global_");
}

// The old node's stored values that the new node also stores, in the old node's order; a value
// the old node holds as null is left at the new node's own.
void CarryStoredProperties(void* from, void* to) {
    std::vector<std::string> wanted;
    for (object::PropertyInfo& property :
         object::detail::PropertyList(gdreference::RawObject(to))) {
        if (Stored(property) && !TreeRelative(property.Name)) {
            wanted.push_back(std::move(property.Name));
        }
    }
    for (const object::PropertyInfo& property :
         object::detail::PropertyList(gdreference::RawObject(from))) {
        if (!Stored(property) ||
            std::find(wanted.begin(), wanted.end(), property.Name) == wanted.end()) {
            continue;
        }
        const convert::Owned value =
            objectcalls::GetByName(objectcalls::get_method, from, property.Name, nullptr);
        if (Host.Variants.Type(value.raw()) == gdx::variant_type::nil) {
            continue;
        }
        objectcalls::SetByName(objectcalls::set_method, to, property.Name, value.raw());
    }
}

std::string Text(const gdx::Variant& variant) {
    return convert::TextOf(variant);
}

// A node with a game value behind it binds only a member of exactly its game class, so a
// member of an engine class never takes a game node built on that class; any other node binds a
// member of its engine class or a base of it.
bool Takes(const ChildDescription& child, Instance& self, void* node) {
    if (internal::ExtensionInstanceLookup != nullptr) {
        const internal::ExtensionInstance behind = internal::ExtensionInstanceLookup(node);
        if (behind.instance != nullptr && behind.class_name != child.engine_class()) {
            return false;
        }
    }
    return child.take(self, node);
}

} // namespace

void SendPostInitialize(void* object, std::string_view class_name) {
    PostInitialize(Site{class_name, "post-initialisation"}, object);
}

bool IsA(void* object, std::string_view engine_class) {
    if (object == nullptr) {
        return false;
    }
    gdx::StringName name = Host.Strings.Intern.UTF8(engine_class);
    void* tag = Host.Objects.Type(name);
    gdx::variant_ptr_destructors[gdx::variant_type::string_name](&name);
    return tag != nullptr && Host.Objects.Cast(object, tag) != nullptr;
}

void* HeldObject(const gdreference::Object& reference) {
    // Every reference checks itself, a raw one by the id it recorded; a bare pointer without
    // an id is the game's word.
    return gdreference::GetObject(reference);
}

namespace {

void Warn(const std::string& text) {
    classdb::Engine::RaiseWarning(text);
}

// A composite member: the scene's node of exactly the embedded game class, or a warning.
void* BindComposite(const ChildDescription& child, Instance& self, void* parent,
                    const std::string& path, std::string_view class_name) {
    const std::string field = "classdb: composite-binding field " + child.member;
    const Site site{class_name, child.member};
    const Owned node_path(convert::FromText(gd::Type::NodePath, path));
    const Owned has(Call(site, parent, EntryOf<gd::Node>("has_node"), {&node_path}));
    const Owned got(BoolOf(has.raw())
                        ? Call(site, parent, EntryOf<gd::Node>("get_node_or_null"), {&node_path})
                        : Owned{});
    void* found = ObjectOf(got.raw());
    if (found == nullptr) {
        Warn(field + " expects scene child " + path + " but none was found; skipping");
        return nullptr;
    }
    const internal::ExtensionInstance behind = internal::ExtensionInstanceLookup != nullptr
                                                   ? internal::ExtensionInstanceLookup(found)
                                                   : internal::ExtensionInstance{};
    if (behind.instance == nullptr) {
        return nullptr; // no game node: not the composite's business
    }
    // Game types are named by their engine class, as pointers.
    const std::string embedded = child.engine_class();
    if (behind.class_name != embedded || !child.take(self, found)) {
        Warn(field + " has embedded *" + embedded + " but scene node " + path + " is *" +
             std::string(behind.class_name));
        return nullptr;
    }
    return found;
}

// Binds one member under `parent`; gives the node the member now holds, or null when it holds
// none.
void* BindChild(const ChildDescription& child, Instance& self, void* parent,
                std::string_view class_name, bool in_editor) {
    if (child.path == "-") {
        return nullptr;
    }
    const std::string& path = child.path.empty() ? child.member : child.path;
    const Site site{class_name, child.member};
    if (child.composite) {
        return BindComposite(child, self, parent, path, class_name);
    }
    const Owned node_path(convert::FromText(gd::Type::NodePath, path));
    const Owned has(Call(site, parent, EntryOf<gd::Node>("has_node"), {&node_path}));
    void* found = nullptr;
    if (BoolOf(has.raw())) {
        const Owned got(Call(site, parent, EntryOf<gd::Node>("get_node_or_null"), {&node_path}));
        found = ObjectOf(got.raw());
        if (found != nullptr && Takes(child, self, found)) {
            return found;
        }
    }
    const std::string engine_class = child.engine_class();
    if (found != nullptr) {
        const Owned parent_path(Call(site, parent, EntryOf<gd::Node>("get_path"), {}));
        const Owned previous(Call(site, found, EntryOf<gd::Object>("get_class"), {}));
        const std::string warning = "tarnwick DeclarativeChildren[" + std::string(class_name) +
                                    "]: converting " + Text(parent_path.raw()) + "/" +
                                    child.member + " into " + engine_class + " (previously " +
                                    Text(previous.raw()) + ")";
        Warn(warning);
    }
    // The member's own node when the game gave it one, else a new one the guard frees unless
    // the engine places it.
    void* held = child.held ? child.held(self) : nullptr;
    MadeNode made(held == nullptr ? Make(engine_class) : nullptr);
    void* node = held != nullptr ? held : made.get();
    if (node == nullptr) {
        return nullptr; // the class cannot be made here; the engine has said why
    }
    if (made.get() != nullptr) {
        PostInitialize(site, node);
    }
    // Named after the member even when it was found at a longer path.
    SetName(site, node, child.member);
    const Owned node_variant(ObjectVariant(node));
    if (found == nullptr) {
        const Owned readable(BoolVariant(true));
        const Owned internal(IntVariant(child.internal ? 1 : 0)); // at the front
        (void)Call(site, parent, EntryOf<gd::Node>("add_child"),
                   {&node_variant, &readable, &internal});
    } else {
        CarryStoredProperties(found, node);
        // The engine moves the children over and keeps the place in the parent, the owner
        // and, asked to, the groups; the name and the stored values were the library's part.
        const Owned keep_groups(BoolVariant(true));
        (void)Call(site, found, EntryOf<gd::Node>("replace_by"), {&node_variant, &keep_groups});
        (void)Call(site, found, EntryOf<gd::Node>("queue_free"), {});
    }
    // A node the engine refused to place is freed with the guard, and the member is left.
    const Owned placed_in(Call(site, node, EntryOf<gd::Node>("get_parent"), {}));
    if (ObjectOf(placed_in.raw()) == nullptr) {
        return nullptr;
    }
    // From here the scene tree owns the node. The member takes it only now, so an abort
    // above never leaves the member pointing at a node that was freed.
    made.Release();
    if (node == held && child.give) {
        child.give(self);
    }
    if (in_editor) {
        OwnByEditedScene(site, node);
    }
    if (!child.take(self, node)) {
        Host.Log.Error("the node made for " + child.member + " is not a " + engine_class, "",
                       "DeclarativeChildren", __FILE__, __LINE__, false);
        return nullptr;
    }
    return node;
}

} // namespace

void BindChildren(const std::vector<ChildDescription>& children, Instance& self, void* node,
                  std::string_view class_name, bool in_editor) {
    if (!IsA(node, "Node")) {
        return;
    }
    // Depth first: each member's own members right after the member, under its node.
    for (const ChildDescription& child : children) {
        void* bound = BindChild(child, self, node, class_name, in_editor);
        if (bound != nullptr && !child.children.empty()) {
            BindChildren(child.children, self, bound, class_name, in_editor);
        }
    }
}

} // namespace gd::gdclass
