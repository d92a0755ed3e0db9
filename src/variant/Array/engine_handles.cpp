// Builtin constructors and methods of the engine containers, looked up once per engine start.
#include "variant/Array/engine_handles.h"

#include "internal/builtins/linked.h"
#include "internal/cleanup/cleanup.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/host.h"
#include "internal/ring/ring.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

namespace gd::Array::engine {

namespace {

// The shared builtin slots under this file's names for them.
constexpr std::array<builtins::Method, static_cast<std::size_t>(Builtin::Count)> kMethods = {
    builtins::Method::Size,         builtins::Method::Resize, builtins::Method::IsReadOnly,
    builtins::Method::MakeReadOnly, builtins::Method::Has,    builtins::Method::Erase,
    builtins::Method::Clear,        builtins::Method::Keys,   builtins::Method::Hash,
};

constexpr std::size_t kTypes = gdx::variant_type_count;

// Constructors belong to one load of the engine; a clean-up forgets them at unload so the next
// start asks again. Readers take the atomics without the lock; the lock only orders the clean-up.
struct Cache {
    std::array<std::array<std::atomic<gdx::PtrConstructor>, 2>, kTypes> constructors{};
    std::mutex lock;
    bool cleanup = false;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

void Forget() {
    Cache& cache = TheCache();
    std::lock_guard guard(cache.lock);
    for (auto& row : cache.constructors) {
        for (auto& slot : row) {
            slot.store(nullptr, std::memory_order_relaxed);
        }
    }
    cache.cleanup = false;
}

void BookCleanup(Cache& cache) {
    std::lock_guard guard(cache.lock);
    if (!cache.cleanup) {
        cache.cleanup = true;
        cleanup::RegisterCleanup(&Forget);
    }
}

std::size_t Row(gd::Type type) {
    const auto row = static_cast<std::size_t>(type);
    if (row == 0 || row >= kTypes) {
        Fail("no engine container of type " + std::to_string(static_cast<std::int64_t>(type)));
    }
    return row;
}

// The function in `slot`, asked of the engine on first use; `ask` aborts when the engine has none.
template <typename Pointer, typename Ask>
Pointer Cached(Cache& cache, std::atomic<Pointer>& slot, Ask ask) {
    if (Pointer found = slot.load(std::memory_order_acquire)) {
        return found;
    }
    const Pointer found = ask();
    BookCleanup(cache);
    slot.store(found, std::memory_order_release);
    return found;
}

gdx::PtrBuiltInMethod Method(gd::Type type, Builtin method) {
    return builtins::Linked(type, kMethods[static_cast<std::size_t>(method)]);
}

gdx::PtrConstructor Constructor(gd::Type type, int index) {
    Cache& cache = TheCache();
    return Cached(cache, cache.constructors[Row(type)][static_cast<std::size_t>(index)], [&] {
        const gdx::PtrConstructor found =
            gdx::Host.Builtin.Types.Constructor(convert::Number(type), index);
        if (found == nullptr) {
            Fail("the engine has no constructor " + std::to_string(index) + " of " +
                 std::string(gd::TypeName(type)));
        }
        return found;
    });
}

// One builtin call with up to one argument; buffered calls reach the engine first.
void Call(gd::Type type, Builtin method, void* base, const void* argument, void* result) {
    gdx::PtrBuiltInMethod function = Method(type, method);
    ring::FlushBeforeCall();
    const gdx::ConstTypePtr arguments[1] = {argument};
    function(base, argument ? arguments : nullptr, result, argument ? 1 : 0);
}

} // namespace

void Construct(gd::Type type, void* out) {
    Constructor(type, 0)(out, nullptr);
}

void CopyConstruct(gd::Type type, void* out, const void* from) {
    const gdx::ConstTypePtr arguments[1] = {from};
    Constructor(type, 1)(out, arguments);
}

void Destroy(gd::Type type, void* native) noexcept {
    convert::DestroyNative(type, native);
}

std::int64_t Size(gd::Type type, void* base) {
    std::int64_t size = 0;
    Call(type, Builtin::Size, base, nullptr, &size);
    return size;
}

std::int64_t Resize(gd::Type type, void* base, std::int64_t size) {
    std::int64_t status = 0;
    Call(type, Builtin::Resize, base, &size, &status);
    return status;
}

bool IsReadOnly(gd::Type type, void* base) {
    std::uint8_t answer = 0;
    Call(type, Builtin::IsReadOnly, base, nullptr, &answer);
    return answer != 0;
}

void MakeReadOnly(gd::Type type, void* base) {
    Call(type, Builtin::MakeReadOnly, base, nullptr, nullptr);
}

bool Has(void* base, const void* key) {
    std::uint8_t answer = 0;
    Call(gd::Type::Dictionary, Builtin::Has, base, key, &answer);
    return answer != 0;
}

bool Erase(void* base, const void* key) {
    std::uint8_t answer = 0;
    Call(gd::Type::Dictionary, Builtin::Erase, base, key, &answer);
    return answer != 0;
}

void Clear(void* base) {
    Call(gd::Type::Dictionary, Builtin::Clear, base, nullptr, nullptr);
}

gdx::Array Keys(void* base) {
    gdx::Array keys;
    Call(gd::Type::Dictionary, Builtin::Keys, base, nullptr, &keys);
    return keys;
}

std::int64_t Hash(void* base) {
    std::int64_t hash = 0;
    Call(gd::Type::Dictionary, Builtin::Hash, base, nullptr, &hash);
    return hash;
}

} // namespace gd::Array::engine
