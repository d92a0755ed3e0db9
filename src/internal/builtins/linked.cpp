// Builtin method pointers by type, in atomic slots that a clean-up empties at unload.
#include "internal/builtins/linked.h"

#include "internal/base/abort.h"
#include "internal/cleanup/cleanup.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/host.h"
#include "internal/linking/linking.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>

namespace gd::builtins {
namespace {

namespace gdx = gd::gdextension;

constexpr auto kMethodCount = static_cast<std::size_t>(Method::Count);

constexpr std::array<std::string_view, kMethodCount> kNames = {
    "size",      "resize",     "keys",         "get_argument_count",  "length",
    "substr",    "casecmp_to", "get_method",   "get_bound_arguments", "call_deferred",
    "duplicate", "sort",       "is_read_only", "make_read_only",      "has",
    "erase",     "clear",      "hash",
};

// Every size of a container, every text length and slice reads one of these. A later start may
// hand out other pointers, so a clean-up forgets them at unload.
struct Slots {
    std::array<std::array<std::atomic<gdx::PtrBuiltInMethod>, kMethodCount>,
               gdx::variant_type_count>
        found{};
    // Taken only to link a method not linked yet, so two first uses ask the engine once.
    std::mutex linking;
    bool cleanupRegistered = false;
};

Slots& TheSlots() {
    static Slots slots;
    return slots;
}

void Forget() noexcept {
    Slots& stale = TheSlots();
    std::lock_guard forget(stale.linking);
    for (auto& methods : stale.found) {
        for (auto& slot : methods) {
            slot.store(nullptr, std::memory_order_relaxed);
        }
    }
    stale.cleanupRegistered = false;
}

std::atomic<gdx::PtrBuiltInMethod>& SlotOf(Slots& slots, gd::Type type, Method method) {
    const auto row = static_cast<std::size_t>(type);
    const auto column = static_cast<std::size_t>(method);
    if (row >= slots.found.size() || column >= kMethodCount) {
        Fail("gd.Variant: no builtin method " + std::to_string(column) + " of type " +
             std::to_string(row));
    }
    return slots.found[row][column];
}

[[gnu::noinline]] gdx::PtrBuiltInMethod Link(gd::Type type, Method method) {
    Slots& slots = TheSlots();
    std::lock_guard guard(slots.linking);
    std::atomic<gdx::PtrBuiltInMethod>& slot = SlotOf(slots, type, method);
    if (const gdx::PtrBuiltInMethod linked = slot.load(std::memory_order_relaxed)) {
        return linked;
    }
    const std::string_view name = NameOf(method);
    gdx::PtrBuiltInMethod found = nullptr;
    const std::int64_t hash = linking::BuiltinMethodHash(convert::EngineName(type), name);
    if (hash != 0) {
        gdx::StringName engine_name = gdx::Host.Strings.Intern.UTF8(name);
        found = gdx::Host.Builtin.Types.Method(convert::Number(type), engine_name, hash);
        convert::DestroyNative(gd::Type::StringName, &engine_name);
    }
    if (found == nullptr) {
        Fail("gd.Variant: the engine has no " + std::string(convert::EngineName(type)) + "." +
             std::string(name));
    }
    if (!slots.cleanupRegistered) {
        slots.cleanupRegistered = true;
        cleanup::RegisterCleanup(&Forget);
    }
    slot.store(found, std::memory_order_release);
    return found;
}

} // namespace

std::string_view NameOf(Method method) noexcept {
    const auto index = static_cast<std::size_t>(method);
    return index < kNames.size() ? kNames[index] : std::string_view{};
}

gdx::PtrBuiltInMethod Linked(gd::Type type, Method method) {
    const gdx::PtrBuiltInMethod linked =
        SlotOf(TheSlots(), type, method).load(std::memory_order_acquire);
    return linked != nullptr ? linked : Link(type, method);
}

} // namespace gd::builtins
