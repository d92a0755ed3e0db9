// Ownership hand-over between library and engine, the one place objects are destroyed, and the
// class test of the generated reference types.
#include "internal/classcall.h"

#include "api/values.h"
#include "classdb/Object/Object.h"
#include "classdb/RefCounted/RefCounted.h"
#include "internal/cleanup/cleanup.h"
#include "internal/convert/convert.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/host.h"
#include "internal/gdextension/shape.h"
#include "internal/strings/proxy.h"
#include "internal/strings/strings.h"
#include "internal/threadsafe/threadcheck.h"
#include "internal/variant.h"
#include "internal/variant_proxy.h"
#include "variant/Callable/Callable.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace gd::internal {

namespace gdx = gd::gdextension;

namespace {

// A StringName made for one look-up and destroyed after it.
class TemporaryName {
public:
    explicit TemporaryName(std::string_view text) : name_(gdx::Host.Strings.Intern.UTF8(text)) {}
    ~TemporaryName() { convert::DestroyNative(gd::Type::StringName, &name_); }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    gdx::StringName Value() const noexcept { return name_; }

private:
    gdx::StringName name_;
};

void* ClassTag(std::string_view class_name, void*& cached) {
    if (cached == nullptr) {
        const TemporaryName name(class_name);
        cached = gdx::Host.Objects.Type(name.Value());
        if (cached != nullptr) {
            // A tag belongs to one load of the engine.
            void** slot = &cached;
            cleanup::RegisterCleanup([slot] { *slot = nullptr; });
        }
    }
    return cached;
}

// RefCounted's class tag, fetched at the first free after each load.
void* refcounted_tag = nullptr;

bool IsRefCounted(gdx::ObjectPtr object) {
    void* tag = ClassTag("RefCounted", refcounted_tag);
    return tag != nullptr && gdx::Host.Objects.Cast(object, tag) != nullptr;
}

// The engine's class name of an object as text; empty while Object's methods are not linked.
std::string ClassNameOf(gdx::ObjectPtr object) {
    try {
        // Read and released at once: a trace may come when no further sweep does.
        return strings::TakeText(Object(gdreference::RawObject(object)).get_class());
    } catch (const Abort&) {
        return {};
    }
}

void Trace(gdx::ObjectPtr object, std::uintptr_t caller, const std::source_location& where) {
    std::printf("%llu\n",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(object)));
    std::fflush(stdout);
    std::fprintf(stderr, "FREE  %s\n", ClassNameOf(object).c_str());
    // The code address, then the file and line the caller handed in; a free that came with no
    // position (an empty one) says so instead of naming a place.
    const char* file = where.file_name();
    if (where.line() != 0 && file != nullptr && *file != '\0') {
        std::printf("%llu %s %u true\n", static_cast<unsigned long long>(caller), file,
                    static_cast<unsigned>(where.line()));
    } else {
        std::printf("%llu ? 0 false\n", static_cast<unsigned long long>(caller));
    }
    std::fflush(stdout);
}

// RefCounted.unreference: by the wrapper table's bind once linked; before the scene level links
// it, the bind is asked for with the table's hash, so a free never depends on the stage. Called
// with the bare pointer: a wrapper reference made around it would ask the engine for the object's
// id once more on every release.
bool Unreference(gdx::ObjectPtr object) {
    static const MethodEntry* const entry = EntryIn(RefCounted::methods, "unreference");
    gdx::MethodForClass bind = entry != nullptr && Linked(*entry) ? entry->bind : nullptr;
    if (bind == nullptr) {
        const TemporaryName class_name("RefCounted");
        const TemporaryName method("unreference");
        bind = gdx::Host.Objects.Method.Lookup(class_name.Value(), method.Value(),
                                               HashIn(RefCounted::methods, "unreference"));
    }
    if (bind == nullptr) {
        Fail("RefCounted.unreference is not known to the engine");
    }
    gdx::Bool reached_zero = 0;
    ring::FlushBeforeCall();
    gdx::Host.Objects.Unsafe.Call(object, bind, &reached_zero, gdx::MakeShape(1, {}), nullptr);
    return reached_zero != 0;
}

void FreeOnMainThread(gdx::ObjectPtr pointer, std::uintptr_t caller,
                      const std::source_location& where) {
    if (IsRefCounted(pointer) && !Unreference(pointer)) {
        return; // the object lives on for its other holders
    }
    if (cleanup::Environment().debugFree) {
        Trace(pointer, caller, where);
    }
    // Calls buffered before may concern this object: they run while it still exists.
    ring::FlushBeforeCall();
    gdx::Host.Objects.Unsafe.Free(pointer);
    // Other references to it, made in this epoch, would still hand over the pointer unasked.
    gdreference::Distrust();
}

} // namespace

gdreference::Object PointerWithOwnershipTransferredToLibrary(gdx::ObjectPtr pointer,
                                                             std::source_location where) {
    return PointerWithOwnershipTransferredToLibrary(pointer, true, where);
}

gdreference::Object PointerWithOwnershipTransferredToLibrary(gdx::ObjectPtr pointer,
                                                             bool may_be_game_instance,
                                                             std::source_location where) {
    if (pointer == nullptr) {
        return {};
    }
    if (may_be_game_instance && ExtensionInstanceLibraryOnly != nullptr) {
        if (const gdreference::Object* own = ExtensionInstanceLibraryOnly(pointer, true, where)) {
            return *own;
        }
    }
    return gdreference::OwnObject(pointer, &ReleaseOwned);
}

gdx::ObjectPtr PointerWithOwnershipTransferredToGodot(const gdreference::Object& reference,
                                                      std::source_location where) {
    auto [pointer, owned] = gdreference::EndObject(reference);
    if (!owned) {
        Fail(kIllegalTransfer);
    }
    if (pointer == nullptr) {
        return nullptr;
    }
    if (ExtensionInstanceLibraryOnly != nullptr) {
        (void)ExtensionInstanceLibraryOnly(pointer, false, where);
    }
    return pointer;
}

void HandOverInVariant(const gdreference::Object& reference, std::source_location where) {
    gdx::ObjectPtr pointer = gdreference::GetObject(reference);
    if (pointer != nullptr && !IsRefCounted(pointer)) {
        (void)GiveToEngine(reference, where);
    }
}

gdx::ObjectPtr GiveToEngine(const gdreference::Object& reference, std::source_location where) {
    auto [pointer, owned] = gdreference::EndObject(reference);
    if (pointer != nullptr && owned && ExtensionInstanceLibraryOnly != nullptr) {
        (void)ExtensionInstanceLibraryOnly(pointer, false, where);
    }
    return pointer;
}

void Free(gdx::ObjectPtr pointer, std::source_location where) {
    if (pointer == nullptr) {
        return;
    }
    const auto caller = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    // Before the first frame records it, the engine's own answer tells the main thread.
    if (!threadsafe::IsMainThread() && !gdx::Host.Threads.Main()) {
        // Objects are destroyed on the main thread only, after the calls it buffered; the
        // object is found again by its id, so one the engine deleted meanwhile is left alone.
        gdx::ObjectID id{};
        gdx::Host.Objects.ID.Get(pointer, &id);
        Callable::Defer(Callable::New(
            [id, caller, where] {
                if (gdx::ObjectPtr object = gdx::Host.Objects.Lookup(id)) {
                    FreeOnMainThread(object, caller, where);
                }
            },
            "gd::internal::Free"));
        return;
    }
    FreeOnMainThread(pointer, caller, where);
}

void ReleaseOwned(gdx::ObjectPtr pointer) {
    Free(pointer, std::source_location::current());
}

void FailUnlinked(const MethodEntry& entry) {
    std::string message(entry.class_name);
    message += '.';
    message += entry.name;
    message += " is not linked to the engine";
    Fail(message);
}

void CallBeforeLink(gdx::MethodBindPtr method, gdx::ObjectPtr, const void* const*, void*) {
    // Only the bind comes here: the entry that holds it names the method.
    for (const std::span<MethodEntry> table : MethodRegistry::Get().Snapshot()) {
        for (const MethodEntry& entry : table) {
            if (entry.bind == method) {
                FailUnlinked(entry);
            }
        }
    }
    Fail("an engine method was called before the engine is linked");
}

void FlushLiveCalls() {
    ring::Main().FlushLive([](std::uint64_t id) -> void* { return gdx::Host.Objects.Lookup(id); });
}

void ObjectFree(const gdreference::Object& reference, std::source_location where) {
    auto [pointer, owned] = gdreference::EndObject(reference);
    if (owned) {
        Free(pointer, where);
    }
}

void DeferCall(std::function<void()> call, std::string_view name) {
    Callable::Defer(Callable::New(std::move(call), name));
}

std::pair<void*, std::string_view> FindExtensionInstance(gdx::ObjectPtr object) {
    if (ExtensionInstanceLookup == nullptr || object == nullptr) {
        return {nullptr, {}};
    }
    const ExtensionInstance found = ExtensionInstanceLookup(object);
    return {found.instance, found.class_name};
}

bool TestClass(std::string_view class_name, void*& cached, const gdreference::Object& from) {
    gdx::ObjectPtr object = gdreference::GetObject(from);
    if (object == nullptr) {
        return false;
    }
    void* tag = ClassTag(class_name, cached);
    return tag != nullptr && gdx::Host.Objects.Cast(object, tag) != nullptr;
}

gdx::Variant CallVariants(const MethodEntry& entry, gdx::ObjectPtr object,
                          std::span<const gdx::Variant> arguments, gdx::CallError& error) {
    error = gdx::CallError{};
    // Calls buffered in the ring were made earlier and must reach the engine first.
    ring::FlushBeforeCall();
    // The result comes back by value from the adapter that owns the engine's result slot, so no
    // wrapper keeps a slot of its own.
    return gdx::gd_object_call_24(object, entry.bind, arguments, &error);
}

Error VariantCallError(const MethodEntry& entry, const gdx::CallError& error) {
    std::string message(entry.class_name);
    message += '.';
    message += entry.name;
    message += ": ";
    message += gdx::CallErrorText(error);
    message += " (argument ";
    message += std::to_string(error.argument);
    message += ')';
    return Error(std::move(message));
}

gdx::Variant AnyArgument(const gd::Any& value) {
    // A variant the library already holds crosses as it is, without a copy.
    if (value.Engine() == &VariantProxy::Instance()) {
        return VariantProxy::Resolve(value.Local()).Resolve();
    }
    return InternalVariant(value).Resolve();
}

gd::Any AnyResult(const gdx::Variant& returned) {
    if (convert::IsNil(returned)) {
        return {};
    }
    return Variant::Own(convert::Owned::Adopt(returned)).Interface();
}

} // namespace gd::internal
