// The registry of every engine value the stand-in hands out: alive, destroyed, or never made.
#pragma once

#include "core/failures.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fakeengine {

// One engine value's storage. Each value handed out owns exactly one Tracked record, so a leak,
// a double destroy and a use after destroy can each be named precisely.
class Tracked {
public:
    virtual ~Tracked() = default;
    virtual std::string_view kind() const noexcept = 0;
    virtual std::string describe() const = 0;

    std::uint64_t serial = 0;
    std::string_view made_by; // the interface function that made it, kept by the registry
};

class Tracker {
public:
    template <class T, class... Arguments>
    T* make(std::string_view made_by, Arguments&&... arguments) {
        auto value = std::make_unique<T>(std::forward<Arguments>(arguments)...);
        T* address = value.get();
        std::lock_guard lock(mutex_);
        value->serial = ++serial_;
        value->made_by = intern(made_by);
        ++made_[address->kind()];
        // A destroyed value's record holds its storage, so a new address is never one of them.
        records_.emplace(address, Record{std::move(value), {}, false});
        ++live_;
        return address;
    }

    // The live value at `address` if it is one of type T; otherwise a failure naming `function`.
    template <class T>
    T* check(const void* address, std::string_view function, std::string_view expected,
             bool destroying = false) {
        Tracked* found = find(address, function, expected, destroying);
        if (found == nullptr) {
            return nullptr;
        }
        // Most checks ask for the value's own final type: that needs no walk of the hierarchy.
        if constexpr (std::is_final_v<T>) {
            if (typeid(*found) == typeid(T)) {
                return static_cast<T*>(found);
            }
        }
        T* typed = dynamic_cast<T*>(found);
        if (typed == nullptr) {
            wrong_kind(found, function, expected);
        }
        return typed;
    }

    // Ends a live value's life. Its storage is kept a while so a late use is still recognised.
    bool destroy(const Tracked* value, std::string_view function);

    bool alive(const void* address) const;
    std::vector<std::string> leaks() const;
    std::size_t live_count() const;
    // How many values of a kind ("String", "NodePath", ...) were ever made: what benchmarks of
    // the library's engine traffic count.
    std::size_t made(std::string_view kind) const;
    void clear();

private:
    Tracked* find(const void* address, std::string_view function, std::string_view expected,
                  bool destroying);
    void wrong_kind(const Tracked* value, std::string_view function, std::string_view expected);

    // One value's storage, alive or destroyed. A destroyed value keeps its storage (so its address
    // is not handed out again) and, when it cannot describe itself alike later, its text.
    struct Record {
        std::unique_ptr<Tracked> storage;
        std::string description;
        bool destroyed = false;
    };
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::string_view intern(std::string_view name);

    mutable std::mutex mutex_;
    std::unordered_map<const void*, Record> records_;
    std::size_t live_ = 0;
    // Kinds are the values' own constant names.
    std::unordered_map<std::string_view, std::size_t> made_;
    // Destroyed addresses, oldest first from `oldest_`, bounded: past the bound the oldest
    // record goes and its storage with it.
    std::vector<const void*> quarantine_;
    std::size_t oldest_ = 0;
    std::unordered_set<std::string, NameHash, std::equal_to<>> names_;
    std::string_view last_name_; // one of names_
    std::uint64_t serial_ = 0;
};

} // namespace fakeengine
