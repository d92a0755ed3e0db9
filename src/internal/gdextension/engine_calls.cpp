// The hand-made engine look-ups: the singletons, binds and ids through Host.
#include "internal/gdextension/engine_calls.h"

#include "internal/gdextension/engine.h"
#include "internal/gdextension/host.h"
#include "internal/ring/ring.h"

namespace gd::gdextension::calls {
namespace {

// A load records the engine's version only once it has found every interface function it needs,
// and a refused load records none: so a version means each Host operation has its engine side.
bool Loaded() noexcept {
    return Host.Version.Major() != 0;
}

void DestroyName(StringName& name) noexcept {
    if (PtrDestructor destroy = variant_ptr_destructors[variant_type::string_name]) {
        destroy(&name);
    }
}

} // namespace

void* Singleton(std::string_view name) {
    if (!Loaded()) {
        return nullptr;
    }
    StringName engineName = Host.Strings.Intern.UTF8(name);
    void* found = Host.Objects.Global(engineName);
    DestroyName(engineName);
    return found;
}

const void* MethodBind(std::string_view className, std::string_view method, std::int64_t hash) {
    if (!Loaded()) {
        return nullptr;
    }
    StringName classPart = Host.Strings.Intern.UTF8(className);
    StringName methodPart = Host.Strings.Intern.UTF8(method);
    const void* bind = Host.Objects.Method.Lookup(classPart, methodPart, hash);
    DestroyName(methodPart);
    DestroyName(classPart);
    return bind;
}

bool CallBool(const void* method, void* object) {
    if (!Loaded() || method == nullptr || object == nullptr) {
        return false;
    }
    Bool result = 0;
    ring::FlushBeforeCall();
    Host.Objects.Unsafe.Call(object, method, &result, MakeShape(1, {}), nullptr);
    return result != 0;
}

std::uint64_t ObjectID(const void* object) {
    if (!Loaded() || object == nullptr) {
        return 0;
    }
    gdextension::ObjectID id{};
    Host.Objects.ID.Get(const_cast<void*>(object), &id);
    return static_cast<std::uint64_t>(id);
}

void* ObjectFromID(std::uint64_t id) {
    if (!Loaded() || id == 0) {
        return nullptr;
    }
    return Host.Objects.Lookup(static_cast<gdextension::ObjectID>(id));
}

} // namespace gd::gdextension::calls
