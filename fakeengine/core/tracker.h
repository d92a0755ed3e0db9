// The registry of every engine value the stand-in hands out: alive, destroyed, or never made.
#pragma once

#include "core/failures.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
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
    std::string made_by; // the interface function that made it
};

class Tracker {
public:
    template <class T, class... Arguments>
    T* make(std::string_view made_by, Arguments&&... arguments) {
        auto value = std::make_unique<T>(std::forward<Arguments>(arguments)...);
        T* address = value.get();
        std::lock_guard lock(mutex_);
        value->serial = ++serial_;
        value->made_by = std::string(made_by);
        live_.emplace(address, std::move(value));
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
    void clear();

private:
    Tracked* find(const void* address, std::string_view function, std::string_view expected,
                  bool destroying);
    void wrong_kind(const Tracked* value, std::string_view function, std::string_view expected);

    mutable std::mutex mutex_;
    std::unordered_map<const void*, std::unique_ptr<Tracked>> live_;
    std::unordered_map<const void*, std::string> destroyed_; // address -> description, bounded
    std::deque<std::unique_ptr<Tracked>> quarantine_;
    std::uint64_t serial_ = 0;
};

} // namespace fakeengine
