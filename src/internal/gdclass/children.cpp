// Declared child nodes, through the engine's Node methods called with variant arguments.
#include "internal/gdclass/children.h"

#include "internal/convert/engine.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/host.h"
#include "startup/engine_calls.h"

#include <array>
#include <cstdint>
#include <initializer_list>

namespace gd::gdclass {

namespace gdx = gd::gdextension;
using gdx::Host;

namespace {

// A variant the library made and frees.
struct Owned {
    gdx::Variant raw{};
    Owned() = default;
    explicit Owned(gdx::Variant value) : raw(value) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { Host.Variants.Unsafe.Free(raw); }
};

gdx::Variant ObjectVariant(void* object) {
    gdx::Variant out{};
    gdx::ObjectPtr pointer = object;
    gdx::variant_from_type_constructors[gdx::variant_type::object](&out, &pointer);
    return out;
}

gdx::Variant BoolVariant(bool value) {
    gdx::Variant out{};
    std::uint8_t bit = value ? 1 : 0;
    gdx::variant_from_type_constructors[gdx::variant_type::boolean](&out, &bit);
    return out;
}

gdx::Variant IntVariant(std::int64_t value) {
    gdx::Variant out{};
    gdx::variant_from_type_constructors[gdx::variant_type::integer](&out, &value);
    return out;
}

// Calls an engine method through variants; the result is the caller's.
gdx::Variant Call(void* object, std::string_view class_name, std::string_view method,
                  std::int64_t hash, std::initializer_list<const Owned*> arguments) {
    gdx::Variant result{};
    const void* bind = startup::engine::MethodBind(class_name, method, hash);
    if (bind == nullptr || object == nullptr) {
        return result;
    }
    std::array<gdx::ConstVariantPtr, 4> pointers{};
    std::size_t count = 0;
    for (const Owned* argument : arguments) {
        pointers[count++] = &argument->raw;
    }
    gdx::CallError error{};
    gdx::engine.object_method_bind_call(const_cast<void*>(bind), object, pointers.data(),
                                        static_cast<gdx::Int>(count), &result, &error);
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
    void* object = gdx::engine.classdb_construct_object2(&name);
    gdx::variant_ptr_destructors[gdx::variant_type::string_name](&name);
    return object;
}

void SetName(void* node, std::string_view name) {
    const Owned text(convert::FromText(gd::Type::String, name));
    Owned(Call(node, "Node", "set_name", 429208201, {&text}));
}

// In the editor, a node the binding made belongs to the scene being edited.
void OwnByEditedScene(void* node) {
    void* editor = startup::engine::Singleton("EditorInterface");
    if (editor == nullptr) {
        return;
    }
    const Owned root(Call(editor, "EditorInterface", "get_edited_scene_root", 1974285302, {}));
    if (void* scene_root = ObjectOf(root.raw)) {
        const Owned owner(ObjectVariant(scene_root));
        Owned(Call(node, "Node", "set_owner", 1371923182, {&owner}));
    }
}

std::string Text(const gdx::Variant& variant) {
    return convert::TextOf(variant);
}

} // namespace

bool IsA(void* object, std::string_view engine_class) {
    if (object == nullptr) {
        return false;
    }
    gdx::StringName name = Host.Strings.Intern.UTF8(engine_class);
    void* tag = gdx::engine.classdb_get_class_tag(&name);
    gdx::variant_ptr_destructors[gdx::variant_type::string_name](&name);
    return tag != nullptr && gdx::engine.object_cast_to(object, tag) != nullptr;
}

void BindChildren(const std::vector<ChildDescription>& children, Instance& self, void* node,
                  std::string_view class_name, bool in_editor) {
    if (!IsA(node, "Node")) {
        return;
    }
    for (const ChildDescription& child : children) {
        const std::string& path = child.path.empty() ? child.member : child.path;
        const Owned node_path(convert::FromText(gd::Type::NodePath, path));
        const Owned has(Call(node, "Node", "has_node", 1269048458, {&node_path}));
        void* found = nullptr;
        if (BoolOf(has.raw)) {
            const Owned got(Call(node, "Node", "get_node_or_null", 521125593, {&node_path}));
            found = ObjectOf(got.raw);
            if (found != nullptr && child.take(self, found)) {
                continue;
            }
        }
        const std::string engine_class = child.engine_class();
        void* made = Make(engine_class);
        if (made == nullptr) {
            continue; // the class cannot be made here; the engine has said why
        }
        if (!child.take(self, made)) {
            startup::engine::FreeObject(made);
            continue;
        }
        SetName(made, child.member);
        const Owned made_variant(ObjectVariant(made));
        if (found == nullptr) {
            const Owned readable(BoolVariant(true));
            const Owned internal(IntVariant(0));
            Owned(
                Call(node, "Node", "add_child", 3863233950, {&made_variant, &readable, &internal}));
        } else {
            const Owned parent_path(Call(node, "Node", "get_path", 4075236667, {}));
            const Owned previous(Call(found, "Object", "get_class", 201670096, {}));
            const std::string warning = "tarnwick DeclarativeChildren[" + std::string(class_name) +
                                        "]: converting " + Text(parent_path.raw) + "/" +
                                        child.member + " into " + engine_class + " (previously " +
                                        Text(previous.raw) + ")";
            Host.Log.Warning(warning, "", "DeclarativeChildren", __FILE__, __LINE__, false);
            const Owned keep_groups(BoolVariant(true));
            Owned(Call(found, "Node", "replace_by", 2570952461, {&made_variant, &keep_groups}));
            Owned(Call(found, "Node", "queue_free", 3218959716, {}));
        }
        if (in_editor) {
            OwnByEditedScene(made);
        }
    }
}

} // namespace gd::gdclass
