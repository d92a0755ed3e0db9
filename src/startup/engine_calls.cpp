// Start-up's own engine look-ups: the singletons and ids through Host, the editor test through
// the Engine wrapper.
#include "startup/engine_calls.h"

#include "classdb/Engine/Engine.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/host.h"
#include "internal/ring/ring.h"

namespace gd::startup::engine {
namespace {

namespace gdx = gd::gdextension;

// A load records the engine's version only once it has found every interface function it needs,
// and a refused load records none: so a version means each Host operation has its engine side.
bool Loaded() noexcept {
    return gdx::Host.Version.Major() != 0;
}

} // namespace

void* Singleton(std::string_view name) {
    if (!Loaded()) {
        return nullptr;
    }
    gdx::StringName engineName = gdx::Host.Strings.Intern.UTF8(name);
    void* found = gdx::Host.Objects.Global(engineName);
    convert::DestroyNative(gd::Type::StringName, &engineName);
    return found;
}

const void* MethodBind(std::string_view className, std::string_view method, std::int64_t hash) {
    if (!Loaded()) {
        return nullptr;
    }
    gdx::StringName classPart = gdx::Host.Strings.Intern.UTF8(className);
    gdx::StringName methodPart = gdx::Host.Strings.Intern.UTF8(method);
    const void* bind = gdx::Host.Objects.Method.Lookup(classPart, methodPart, hash);
    convert::DestroyNative(gd::Type::StringName, &methodPart);
    convert::DestroyNative(gd::Type::StringName, &classPart);
    return bind;
}

bool CallBool(const void* method, void* object) {
    if (!Loaded() || method == nullptr || object == nullptr) {
        return false;
    }
    gdx::Bool result = 0;
    ring::FlushBeforeCall();
    gdx::Host.Objects.Unsafe.Call(object, method, &result, gdx::MakeShape(1, {}), nullptr);
    return result != 0;
}

bool IsEditorHint() {
    const internal::MethodEntry* entry = internal::EntryIn(gd::Engine::methods, "is_editor_hint");
    if (!Loaded() || entry == nullptr || entry->bind == nullptr) {
        return false;
    }
    void* singleton = Singleton("Engine");
    if (singleton == nullptr) {
        return false;
    }
    return gd::Engine(gdreference::RawObject(singleton)).is_editor_hint();
}

std::uint64_t ObjectID(const void* object) {
    if (!Loaded() || object == nullptr) {
        return 0;
    }
    gdx::ObjectID id{};
    gdx::Host.Objects.ID.Get(const_cast<void*>(object), &id);
    return static_cast<std::uint64_t>(id);
}

void* ObjectFromID(std::uint64_t id) {
    if (!Loaded() || id == 0) {
        return nullptr;
    }
    return gdx::Host.Objects.Lookup(static_cast<gdx::ObjectID>(id));
}

void FreeObject(void* object) {
    internal::Free(object);
}

} // namespace gd::startup::engine
