// The interning caches of constant text and the conversion of text values to engine values.
#include "internal/strings/strings.h"

#include "internal/cleanup/cleanup.h"
#include "internal/gdextension/adapters.h"
#include "internal/gdextension/engine.h"
#include "internal/strings/proxy.h"
#include "internal/threadsafe/threadcheck.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace gd::strings {
namespace {

namespace gdx = gd::gdextension;

// Looked up by the text's bytes without making a key; keys are copied on insertion, so the
// cache never depends on where the constant lies.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

template <typename Raw>
using Cache = std::unordered_map<std::string, Raw, TextHash, std::equal_to<>>;

// A direct-mapped memo in front of a cache, keyed by where the literal lies: a literal seen
// before costs one compare. Misses fall through to the content-keyed cache.
template <typename Raw>
struct Memo {
    struct Entry {
        const char* bytes = nullptr;
        std::size_t size = 0;
        Raw raw{};
    };
    std::array<Entry, 256> entries{};

    Entry& Slot(const char* bytes) noexcept {
        const auto address = reinterpret_cast<std::uintptr_t>(bytes);
        return entries[((address >> 3) ^ (address >> 11)) & (entries.size() - 1)];
    }
};

// Touched only on the main thread, so no lock.
struct Caches {
    Cache<gdx::String> strings;
    Cache<gdx::StringName> names;
    Cache<gdx::NodePath> nodePaths;
    Memo<gdx::String> stringMemo;
    Memo<gdx::StringName> nameMemo;
    Memo<gdx::NodePath> nodePathMemo;
    bool cleanupRegistered = false;
};

// Made at load, before any entry from the engine can reach it.
Caches caches;

Caches& TheCaches() noexcept {
    return caches;
}

void DestroyRaw(gdx::VariantType type, std::uint64_t raw) noexcept {
    if (raw == 0) {
        return;
    }
    if (gdx::PtrDestructor destroy = gdx::variant_ptr_destructors[type]) {
        destroy(&raw);
    }
}

void DestroyStringName(const std::uint64_t* payload) noexcept {
    DestroyRaw(gdx::variant_type::string_name, payload[0]);
}

// Frees every cached value and empties the caches, so a later start makes them anew.
void ClearCaches() noexcept {
    Caches& caches = TheCaches();
    for (const auto& [text, name] : caches.names) {
        DestroyRaw(gdx::variant_type::string_name, name.raw);
    }
    for (const auto& [text, string] : caches.strings) {
        DestroyRaw(gdx::variant_type::string, string.raw);
    }
    for (const auto& [text, path] : caches.nodePaths) {
        DestroyRaw(gdx::variant_type::node_path, path.raw);
    }
    caches.names.clear();
    caches.strings.clear();
    caches.nodePaths.clear();
    caches.stringMemo = {};
    caches.nameMemo = {};
    caches.nodePathMemo = {};
    caches.cleanupRegistered = false;
}

void EnsureCleanup(Caches& caches) {
    if (!caches.cleanupRegistered) {
        caches.cleanupRegistered = true;
        cleanup::RegisterCleanup(&ClearCaches);
    }
}

// Whether the text may come from, or go into, the cache.
bool Internable(const gd::String::Text& text) noexcept {
    return gd::String::IsConstant(text) && threadsafe::IsMainThread();
}

template <typename Raw, typename Make>
Raw Interned(Cache<Raw>& cache, Memo<Raw>& memo, std::string_view text, Make&& make) {
    auto& slot = memo.Slot(text.data());
    if (slot.bytes == text.data() && slot.size == text.size() && text.data() != nullptr) {
        return slot.raw;
    }
    Raw raw;
    if (auto found = cache.find(text); found != cache.end()) {
        raw = found->second;
    } else {
        EnsureCleanup(TheCaches());
        raw = make(text);
        cache.emplace(std::string(text), raw);
    }
    slot = {text.data(), text.size(), raw};
    return raw;
}

void DestroyString(const std::uint64_t* payload) noexcept {
    DestroyRaw(gdx::variant_type::string, payload[0]);
}

} // namespace

StringHandle InternalString(const gd::String::Unicode& text) {
    if (text.api == &TheStringProxy()) {
        // Already an engine String: it crosses as it is, same slot, checked for staleness.
        return HandleOf(text);
    }
    const std::string_view constant = gd::String::LibraryView(text);
    if (Internable(text)) {
        const gdx::String raw =
            Interned(TheCaches().strings, TheCaches().stringMemo, constant,
                     [](std::string_view bytes) { return gdx::gd_string_decode_utf8(bytes); });
        return pointers::Raw<StringHandle>({raw.raw});
    }
    const gdx::String fresh = gdx::gd_string_decode_utf8(text.String());
    return pointers::New<StringHandle>({fresh.raw}, &DestroyString);
}

StringNameHandle InternalStringName(const gd::String::Name& text) {
    if (text.api == &TheStringNameProxy()) {
        return NameHandleOf(text);
    }
    const std::string_view constant = gd::String::LibraryView(text);
    if (Internable(text)) {
        const gdx::StringName raw =
            Interned(TheCaches().names, TheCaches().nameMemo, constant,
                     [](std::string_view bytes) { return gdx::gd_string_intern_utf8(bytes); });
        return pointers::Raw<StringNameHandle>({raw.raw});
    }
    const gdx::StringName fresh = gdx::gd_string_intern_utf8(text.String());
    return pointers::New<StringNameHandle>({fresh.raw}, &DestroyStringName);
}

NodePathHandle InternalNodePath(const gd::Path::ToNode& path) {
    if (path.api == &TheNodePathProxy()) {
        return PathHandleOf(path);
    }
    const std::string_view constant = gd::String::LibraryView(path);
    if (Internable(path)) {
        const gdx::NodePath raw =
            Interned(TheCaches().nodePaths, TheCaches().nodePathMemo, constant,
                     [](std::string_view bytes) { return NodePathFromText(bytes); });
        return pointers::Raw<NodePathHandle>({raw.raw});
    }
    const gdx::NodePath fresh = NodePathFromText(path.String());
    return pointers::New<NodePathHandle>({fresh.raw}, &DestroyNodePath);
}

StringHandle NewString(std::string_view text) {
    return OwnString(gdx::gd_string_decode_utf8(text));
}

StringNameHandle NewStringName(std::string_view text) {
    return OwnStringName(gdx::gd_string_intern_utf8(text));
}

StringHandle OwnString(gdx::String raw) {
    return pointers::New<StringHandle>({raw.raw}, &DestroyString);
}

StringNameHandle OwnStringName(gdx::StringName raw) {
    return pointers::New<StringNameHandle>({raw.raw}, &DestroyStringName);
}

namespace {
template <typename Handle>
void FreeHandle(const Handle& handle, gdx::VariantType type) noexcept {
    // An untracked handle has no slot to end: End reports it as not live.
    const auto [raw, live] = pointers::End(handle);
    if (live) {
        DestroyRaw(type, raw[0]);
    }
}
} // namespace

void Free(const StringHandle& handle) noexcept {
    FreeHandle(handle, gdx::variant_type::string);
}

void Free(const StringNameHandle& handle) noexcept {
    FreeHandle(handle, gdx::variant_type::string_name);
}

void Free(const NodePathHandle& handle) noexcept {
    FreeHandle(handle, gdx::variant_type::node_path);
}

std::size_t CachedNodePaths() noexcept {
    return TheCaches().nodePaths.size();
}

std::size_t CachedStrings() noexcept {
    return TheCaches().strings.size();
}
std::size_t CachedStringNames() noexcept {
    return TheCaches().names.size();
}

} // namespace gd::strings
