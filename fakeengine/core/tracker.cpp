// The value registry: lookups by address, quarantine of destroyed storage, the leak list.
#include "core/tracker.h"

#include "core/values.h"

#include <algorithm>
#include <cstdio>
#include <typeinfo>

namespace fakeengine {

namespace {
// Destroyed storage is held back this long so its address is not reused by the next value.
constexpr std::size_t quarantine_size = 4096;

// A boxed payload, a String and a NodePath describe themselves by what their storage keeps,
// which nothing changes once destroyed (a late write is refused as a use after destroy), so
// their text is made only when a late use or a second destroy is reported. Values whose
// destroyer lets go of shared contents (arrays, dictionaries, callables) are described at once.
bool describes_alike_once_destroyed(const Tracked& value) {
    const std::type_info& type = typeid(value);
    return type == typeid(BoxedValue) || type == typeid(StringData) ||
           type == typeid(NodePathData);
}

// What a destroyed value's record says of it: its text kept at destruction, or made now from
// the quarantined storage the address still names.
std::string description_of(const void* address, const std::string& kept) {
    return kept.empty() ? static_cast<const Tracked*>(address)->describe() : kept;
}

} // namespace

Tracked* Tracker::find(const void* address, std::string_view function, std::string_view expected,
                       bool destroying) {
    std::unique_lock lock(mutex_);
    auto found = live_.find(address);
    if (found != live_.end()) {
        return found->second.get();
    }
    auto dead = destroyed_.find(address);
    std::string message;
    if (address == nullptr) {
        message = "null " + std::string(expected);
    } else if (dead != destroyed_.end()) {
        message = (destroying ? "double destroy of " : "use after destroy of ") +
                  description_of(address, dead->second);
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "%p", address);
        message = std::string(expected) + " at " + text + " was never made by the engine";
    }
    lock.unlock();
    fail(function, message);
    return nullptr;
}

void Tracker::wrong_kind(const Tracked* value, std::string_view function,
                         std::string_view expected) {
    fail(function, "expected " + std::string(expected) + ", got " + value->describe());
}

bool Tracker::destroy(const Tracked* value, std::string_view function) {
    std::unique_lock lock(mutex_);
    auto found = live_.find(value);
    if (found == live_.end()) {
        const auto dead = destroyed_.find(value);
        const bool twice = dead != destroyed_.end();
        std::string description = twice ? description_of(value, dead->second) : std::string();
        lock.unlock();
        fail(function, twice ? "double destroy of " + description
                             : "destroy of a value the engine never made");
        return false;
    }
    std::unique_ptr<Tracked> storage = std::move(found->second);
    live_.erase(found);
    destroyed_[storage.get()] =
        describes_alike_once_destroyed(*storage) ? std::string() : storage->describe();
    quarantine_.push_back(std::move(storage));
    if (quarantine_.size() > quarantine_size) {
        destroyed_.erase(quarantine_.front().get());
        quarantine_.pop_front();
    }
    return true;
}

bool Tracker::alive(const void* address) const {
    std::lock_guard lock(mutex_);
    return live_.count(address) != 0;
}

std::vector<std::string> Tracker::leaks() const {
    std::vector<const Tracked*> values;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [address, value] : live_) {
            values.push_back(value.get());
        }
    }
    std::sort(values.begin(), values.end(),
              [](const Tracked* a, const Tracked* b) { return a->serial < b->serial; });
    std::vector<std::string> messages;
    for (const Tracked* value : values) {
        messages.push_back("leaked " + value->describe() + " (made by " + value->made_by + ")");
    }
    return messages;
}

std::size_t Tracker::live_count() const {
    std::lock_guard lock(mutex_);
    return live_.size();
}

void Tracker::clear() {
    std::lock_guard lock(mutex_);
    live_.clear();
    destroyed_.clear();
    quarantine_.clear();
}

} // namespace fakeengine
