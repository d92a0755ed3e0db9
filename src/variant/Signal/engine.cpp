// Engine Signal handles and the signal implementation that works on them in the engine.
#include "variant/Signal/engine.h"

#include "internal/base/abort.h"
#include "internal/cleanup/cleanup.h"
#include "internal/convert/convert.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/host.h"
#include "internal/linking/linking.h"
#include "internal/ring/ring.h"
#include "internal/threadsafe/threadcheck.h"
#include "variant/Callable/engine.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

namespace gd::Signal {

namespace {

namespace gdx = gd::gdextension;

// The builtin methods of Signal this file calls.
enum class Method : std::size_t { Emit, Connect, Disconnect, GetName, GetConnections, GetObject };
constexpr std::array<std::string_view, 6> kMethodNames = {
    "emit", "connect", "disconnect", "get_name", "get_connections", "get_object",
};

// The linked pointers, each taken from the linking tables on first use instead of by name on
// every call. They belong to one load of the engine: a clean-up forgets them at unload, so the
// next start takes them again. Readers take the atomics without the lock; the lock only orders
// the booking of the clean-up.
struct Linked {
    std::array<std::atomic<gdx::PtrBuiltInMethod>, kMethodNames.size()> methods{};
    std::mutex lock;
    bool cleanup = false;
};

Linked& TheLinked() {
    static Linked linked;
    return linked;
}

void Forget() {
    Linked& linked = TheLinked();
    std::lock_guard guard(linked.lock);
    for (auto& slot : linked.methods) {
        slot.store(nullptr, std::memory_order_relaxed);
    }
    linked.cleanup = false;
}

gdx::PtrBuiltInMethod LinkedMethod(Method method) {
    Linked& linked = TheLinked();
    std::atomic<gdx::PtrBuiltInMethod>& slot = linked.methods[static_cast<std::size_t>(method)];
    if (const gdx::PtrBuiltInMethod kept = slot.load(std::memory_order_acquire)) {
        return kept;
    }
    const std::string_view name = kMethodNames[static_cast<std::size_t>(method)];
    const gdx::PtrBuiltInMethod found = gd::linking::BuiltinMethod("Signal", name);
    if (found == nullptr) {
        gd::Fail("Signal." + std::string(name) + " is not linked: the engine has no such method");
    }
    {
        std::lock_guard guard(linked.lock);
        if (!linked.cleanup) {
            linked.cleanup = true;
            gd::cleanup::RegisterCleanup(&Forget);
        }
    }
    slot.store(found, std::memory_order_release);
    return found;
}

// A builtin method of Signal, called on the raw value; the main thread's ring goes out first so
// the engine sees earlier buffered calls before this one.
void CallMethod(Method method, const Handle::Raw& raw, void* result, gdx::Shape shape,
                const void* frame) {
    const gdx::PtrBuiltInMethod linked = LinkedMethod(method);
    if (gd::threadsafe::IsMainThread()) {
        gd::ring::Main().Flush();
    }
    Handle::Raw base = raw;
    gdx::Host.Builtin.Types.Unsafe.Call(base.data(), linked, result, shape, frame);
}

void DestroySignal(const std::uint64_t* payload) noexcept {
    std::array<std::uint64_t, 2> raw{payload[0], payload[1]};
    gd::convert::DestroyNative(gd::Type::Signal, raw.data());
}

Handle::Raw Load(const State& state) {
    return gd::pointers::Load<Handle>({state.first, state.second}).checksum;
}

// The most values an emission carries: the shape has room for fourteen after the receiver.
constexpr std::size_t kMostValues = 14;

gdx::Shape EmitShape(std::size_t count) noexcept {
    gdx::Shape shape = 0x70;
    for (std::size_t index = 0; index < count; ++index) {
        shape |= gdx::Shape{9} << (4 * (2 + index));
    }
    return shape;
}

void EmitNow(const State& state, std::span<const gd::Any> values) {
    if (values.size() > kMostValues) {
        gd::Fail("Signal.Emit: " + std::to_string(values.size()) +
                 " values, but an engine signal carries at most 14");
    }
    const Handle::Raw raw = Load(state);
    std::array<gd::convert::Owned, kMostValues> owned;
    // The engine reads the values for the call only; they stay owned here.
    std::array<gdx::Variant, kMostValues> lent{};
    for (std::size_t index = 0; index < values.size(); ++index) {
        owned[index] = gd::convert::PutAny(values[index]);
        lent[index] = owned[index].raw();
    }
    CallMethod(Method::Emit, raw, nullptr, EmitShape(values.size()), lent.data());
}

gd::convert::Owned NameKey(std::string_view key) {
    return gd::convert::FromText(gd::Type::StringName, key);
}

// One connection dictionary of the engine as a Consumer: "callable" and "flags", others unread.
Consumer ConsumerOf(gdx::Variant& dictionary) {
    Consumer consumer;
    const gd::convert::Owned callableKey = NameKey("callable");
    const gd::convert::Owned flagsKey = NameKey("flags");
    const gdx::Variant callable = gd::convert::EntryAt(dictionary, callableKey.raw());
    const gdx::Variant flags = gd::convert::EntryAt(dictionary, flagsKey.raw());
    if (gd::convert::TypeOf(callable) != gd::Type::Nil) {
        auto raw = gd::convert::ToNative<gdx::Callable>(gd::Type::Callable, callable);
        try {
            consumer.Callable = gd::Callable::FromEngine(raw);
        } catch (...) {
            gd::convert::DestroyNative(gd::Type::Callable, &raw);
            throw;
        }
        gd::convert::DestroyNative(gd::Type::Callable, &raw);
    }
    if (gd::convert::TypeOf(flags) != gd::Type::Nil) {
        consumer.flags = gd::convert::ToNative<std::int64_t>(gd::Type::Int, flags);
    }
    return consumer;
}

} // namespace

Handle NewSignalOf(void* object, const gd::strings::StringNameHandle& name) {
    const gdx::PtrConstructor constructor = gd::linking::BuiltinConstructor("Signal", 2);
    if (constructor == nullptr) {
        gd::Fail("Signal constructor 2 is not linked: the engine has no such constructor");
    }
    struct {
        void* object;
        std::uint64_t name;
    } frame{object, gd::pointers::Get(name)[0]};
    Handle::Raw raw{};
    gdx::Host.Builtin.Types.Unsafe.Make(constructor, raw.data(), 0x447, &frame);
    return gd::pointers::New<Handle>(raw, &DestroySignal);
}

void Free(const Handle& handle) noexcept {
    if (handle.sentinal == 0 && handle.revision == 0) {
        return;
    }
    auto [raw, live] = gd::pointers::End(handle);
    if (live) {
        DestroySignal(raw.data());
    }
}

namespace {

const std::shared_ptr<SignalProxy>& TheProxy() {
    static const auto proxy = std::make_shared<SignalProxy>();
    return proxy;
}

} // namespace

Handle InternalSignal(const Any& signal) {
    auto [proxy, state] = Proxy<SignalProxy>(
        signal, [](const SignalProxy&, const State&) { return true; },
        []() -> std::pair<std::shared_ptr<SignalProxy>, State> {
            gd::Fail("NewSignalProxy: not implemented");
        });
    (void)proxy;
    return gd::pointers::Load<Handle>({state.first, state.second});
}

Any FromHandle(const Handle& handle) {
    if (handle.sentinal == 0 && handle.revision == 0) {
        return Nil;
    }
    return Any(TheProxy(), State{handle.sentinal, handle.revision});
}

Any Of(void* object, const gd::String::Name& name) {
    return FromHandle(NewSignalOf(object, gd::strings::InternalStringName(name)));
}

gd::ErrorCode::Code SignalProxy::Attach(const State& state, const gd::Callable::Function& function,
                                        Flags flags) {
    const Handle::Raw raw = Load(state);
    if (function.IsNil()) {
        // The zero callable names nothing the engine could call.
        return gd::ErrorCode::Code::InvalidParameter;
    }
    const gd::Callable::EngineCallable callable = gd::Callable::NewComparableCallable(function);
    struct {
        gdx::Callable callable;
        std::int64_t flags;
    } frame{callable.raw(), flags};
    std::int64_t result = 0;
    CallMethod(Method::Connect, raw, &result, 0x4774, &frame);
    return static_cast<gd::ErrorCode::Code>(static_cast<std::uint8_t>(result));
}

void SignalProxy::Remove(const State& state, const gd::Callable::Function& function) {
    const Handle::Raw raw = Load(state);
    if (function.IsNil()) {
        return;
    }
    const gd::Callable::EngineCallable callable = gd::Callable::NewComparableCallable(function);
    const gdx::Callable frame = callable.raw();
    CallMethod(Method::Disconnect, raw, nullptr, 0x770, &frame);
}

void SignalProxy::Emit(const State& state, std::span<const gd::Any> values) {
    if (!gd::threadsafe::IsMainThread()) {
        // The engine is reached from the main thread only: the emission waits for the next
        // drain, with its own copy of the values.
        gd::Callable::Defer(gd::Callable::New(
            [state, copied = std::vector<gd::Any>(values.begin(), values.end())] {
                EmitNow(state, copied);
            },
            "deferred signal emission"));
        return;
    }
    EmitNow(state, values);
}

Walk SignalProxy::Consumers(const State& state) {
    (void)Load(state);
    // The walk keeps the handle, not the engine value: the sweep may release the handle before
    // the walk runs, and the walk must then refuse it instead of handing the engine a freed value.
    return [state](const Visitor& visit) {
        const Handle::Raw raw = Load(state);
        gdx::Array list{};
        CallMethod(Method::GetConnections, raw, &list, 0x74, nullptr);
        gd::convert::Owned array = gd::convert::FromNative(gd::Type::Array, list);
        gd::convert::DestroyNative(gd::Type::Array, &list);
        for (std::int64_t index = 0; index < gd::convert::SizeOf(gd::Type::Array, array.raw());
             ++index) {
            gdx::Variant entry = gd::convert::ElementAt(array.raw(), index);
            if (gd::convert::TypeOf(entry) != gd::Type::Dictionary) {
                gd::Fail("failed type assertion: a signal connection is not a Dictionary");
            }
            if (!visit(ConsumerOf(entry))) {
                return;
            }
        }
    };
}

gd::String::Unicode SignalProxy::Name(const State& state) {
    const Handle::Raw raw = Load(state);
    gdx::StringName name{};
    CallMethod(Method::GetName, raw, &name, 0x74, nullptr);
    const gd::convert::Owned holder = gd::convert::FromNative(gd::Type::StringName, name);
    gd::convert::DestroyNative(gd::Type::StringName, &name);
    return gd::String::FromOwned(gd::convert::TextOf(holder.raw()));
}

gd::Any SignalProxy::Emitter(const State& state) {
    const Handle::Raw raw = Load(state);
    void* object = nullptr;
    CallMethod(Method::GetObject, raw, &object, 0x74, nullptr);
    return gd::Any::New(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object)));
}

} // namespace gd::Signal
