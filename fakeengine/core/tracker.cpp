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
    return type == typeid(BoxedValue) || type == typeid(StringData) || type == typeid(NodePathData);
}

// What a destroyed value's record says of it: its text kept at destruction, or made now from
// the quarantined storage the address still names.
std::string description_of(const void* address, const std::string& kept) {
    return kept.empty() ? static_cast<const Tracked*>(address)->describe() : kept;
}

} // namespace

std::string_view Tracker::intern(std::string_view name) {
    // Values come in runs made by one function: the last name is compared before any look-up.
    if (name == last_name_) {
        return last_name_;
    }
    auto found = names_.find(name);
    if (found == names_.end()) {
        found = names_.emplace(name).first;
    }
    last_name_ = *found;
    return last_name_;
}

Tracked* Tracker::find(const void* address, std::string_view function, std::string_view expected,
                       bool destroying) {
    std::unique_lock lock(mutex_);
    const auto found = records_.find(address);
    if (found != records_.end() && !found->second.destroyed) {
        return found->second.storage.get();
    }
    std::string message;
    if (address == nullptr) {
        message = "null " + std::string(expected);
    } else if (found != records_.end()) {
        message = (destroying ? "double destroy of " : "use after destroy of ") +
                  description_of(address, found->second.description);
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
    const auto found = records_.find(value);
    if (found == records_.end() || found->second.destroyed) {
        const bool twice = found != records_.end();
        std::string description =
            twice ? description_of(value, found->second.description) : std::string();
        lock.unlock();
        fail(function, twice ? "double destroy of " + description
                             : "destroy of a value the engine never made");
        return false;
    }
    Record& record = found->second;
    record.destroyed = true;
    if (!describes_alike_once_destroyed(*record.storage)) {
        record.description = record.storage->describe();
    }
    --live_;
    if (quarantine_.size() < quarantine_size) {
        quarantine_.push_back(value);
    } else {
        // The oldest destroyed value goes, storage and all; this one takes its place in the ring.
        records_.erase(quarantine_[oldest_]);
        quarantine_[oldest_] = value;
        oldest_ = (oldest_ + 1) % quarantine_size;
    }
    return true;
}

bool Tracker::alive(const void* address) const {
    std::lock_guard lock(mutex_);
    const auto found = records_.find(address);
    return found != records_.end() && !found->second.destroyed;
}

std::vector<std::string> Tracker::leaks() const {
    std::vector<const Tracked*> values;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [address, record] : records_) {
            if (!record.destroyed) {
                values.push_back(record.storage.get());
            }
        }
    }
    std::sort(values.begin(), values.end(),
              [](const Tracked* a, const Tracked* b) { return a->serial < b->serial; });
    std::vector<std::string> messages;
    for (const Tracked* value : values) {
        messages.push_back("leaked " + value->describe() + " (made by " +
                           std::string(value->made_by) + ")");
    }
    return messages;
}

std::size_t Tracker::made(std::string_view kind) const {
    std::lock_guard lock(mutex_);
    const auto found = made_.find(kind);
    return found == made_.end() ? 0 : found->second;
}

std::size_t Tracker::live_count() const {
    std::lock_guard lock(mutex_);
    return live_;
}

void Tracker::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
    live_ = 0;
    quarantine_.clear();
    oldest_ = 0;
}

} // namespace fakeengine
