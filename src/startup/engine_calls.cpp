// Start-up's own engine calls, made straight through the looked-up interface functions.
#include "startup/engine_calls.h"

#include "internal/gdextension/engine.h"
#include "internal/gdextension/values.h"
#include "internal/ring/ring.h"

namespace gd::startup::engine {
namespace {

using gdextension::engine;

// A string name made for one look-up and destroyed after it.
class Name {
public:
    explicit Name(std::string_view text) {
        const std::string copy(text);
        engine.string_name_new_with_latin1_chars(&name_, copy.c_str(), 0);
    }
    ~Name() {
        if (auto destroy =
                gdextension::variant_ptr_destructors[gdextension::variant_type::string_name]) {
            destroy(&name_);
        }
    }
    Name(const Name&) = delete;
    Name& operator=(const Name&) = delete;
    const void* get() const noexcept { return &name_; }

private:
    gdextension::StringName name_;
};

bool Loaded() noexcept {
    return engine.string_name_new_with_latin1_chars != nullptr &&
           engine.object_method_bind_ptrcall != nullptr;
}

} // namespace

void* Singleton(std::string_view name) {
    if (!Loaded() || engine.global_get_singleton == nullptr) {
        return nullptr;
    }
    Name engineName(name);
    return engine.global_get_singleton(engineName.get());
}

const void* MethodBind(std::string_view className, std::string_view method, std::int64_t hash) {
    if (!Loaded() || engine.classdb_get_method_bind == nullptr) {
        return nullptr;
    }
    Name classPart(className);
    Name methodPart(method);
    return engine.classdb_get_method_bind(classPart.get(), methodPart.get(), hash);
}

bool CallBool(const void* method, void* object) {
    if (!Loaded() || method == nullptr || object == nullptr) {
        return false;
    }
    // A call with a result must not overtake the calls buffered before it.
    ring::FlushBeforeCall();
    gdextension::Bool result = 0;
    const void* const* noArguments = nullptr;
    engine.object_method_bind_ptrcall(method, object, noArguments, &result);
    return result != 0;
}

bool IsEditorHint() {
    // Asked a few times per run only; a cached bind could outlive its engine.
    return CallBool(MethodBind("Engine", "is_editor_hint", 36873697), Singleton("Engine"));
}

std::uint64_t ObjectID(const void* object) {
    if (engine.object_get_instance_id == nullptr || object == nullptr) {
        return 0;
    }
    return engine.object_get_instance_id(object);
}

void* ObjectFromID(std::uint64_t id) {
    if (engine.object_get_instance_from_id == nullptr || id == 0) {
        return nullptr;
    }
    return engine.object_get_instance_from_id(id);
}

void FreeObject(void* object) {
    if (object == nullptr || engine.object_destroy == nullptr) {
        return;
    }
    // No buffered call may reach an object after it is gone.
    ring::FlushBeforeCall();
    if (engine.classdb_get_class_tag != nullptr && engine.object_cast_to != nullptr) {
        Name refCounted("RefCounted");
        void* tag = engine.classdb_get_class_tag(refCounted.get());
        if (tag != nullptr && engine.object_cast_to(object, tag) != nullptr) {
            const void* unreference = MethodBind("RefCounted", "unreference", 2240911060);
            if (!CallBool(unreference, object)) {
                return; // others still hold it
            }
        }
    }
    engine.object_destroy(object);
}

} // namespace gd::startup::engine
