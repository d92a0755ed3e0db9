// Containers shared between engine threads: a copy-on-write list, a locked stack, a handle table
// whose lookups never lock, and a concurrent map.
#pragma once

#include "internal/base/abort.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gd::threadsafe {

// A list that readers see whole and unchanged while writers replace it. Readers announce
// themselves in a counter; a superseded list is freed only by a writer that, after publishing its
// replacement, sees no reader left, so no reader can still hold it.
template <typename T>
class Slice {
public:
    Slice() = default;
    Slice(const Slice&) = delete;
    Slice& operator=(const Slice&) = delete;
    ~Slice() { delete data_.load(); }

    // Adds the value at the end and returns its index.
    std::size_t Append(T value) {
        std::lock_guard lock(writers_);
        const List* old = data_.load();
        const std::size_t length = old ? old->size() : 0;
        auto fresh = std::make_unique<List>();
        fresh->reserve(length + 1);
        if (old) {
            fresh->assign(old->begin(), old->end());
        }
        fresh->push_back(std::move(value));
        Publish(std::move(fresh));
        return length;
    }

    void SetIndex(std::size_t index, T value) {
        std::lock_guard lock(writers_);
        const List* old = data_.load();
        if (!old || index >= old->size()) {
            OutOfRange(index, old ? old->size() : 0);
        }
        auto fresh = std::make_unique<List>(*old);
        (*fresh)[index] = std::move(value);
        Publish(std::move(fresh));
    }

    T Index(std::size_t index) const {
        ReadGuard guard(*this);
        const List* list = data_.load();
        if (!list || index >= list->size()) {
            OutOfRange(index, list ? list->size() : 0);
        }
        return (*list)[index];
    }

    std::size_t Len() const {
        ReadGuard guard(*this);
        const List* list = data_.load();
        return list ? list->size() : 0;
    }

    // Calls consumer(index, value) over one snapshot in index order until it returns false.
    template <typename Consumer>
    void Values(Consumer&& consumer) const {
        ReadGuard guard(*this);
        const List* list = data_.load();
        if (!list) {
            return;
        }
        for (std::size_t index = 0; index < list->size(); ++index) {
            if (!consumer(index, (*list)[index])) {
                return;
            }
        }
    }

private:
    using List = std::vector<T>;

    struct ReadGuard {
        explicit ReadGuard(const Slice& slice) noexcept : owner(slice) {
            owner.readers_.fetch_add(1);
        }
        ~ReadGuard() { owner.readers_.fetch_sub(1); }
        const Slice& owner;
    };

    [[noreturn]] static void OutOfRange(std::size_t index, std::size_t length) {
        Fail("index out of range [" + std::to_string(index) + "] with length " +
             std::to_string(length));
    }

    // Called with writers_ held.
    void Publish(std::unique_ptr<List> fresh) {
        List* old = data_.exchange(fresh.release());
        if (old) {
            retired_.emplace_back(old);
        }
        // Sequentially consistent: a reader that registers after this load reads the new list.
        if (readers_.load() == 0) {
            retired_.clear();
        }
    }

    std::atomic<List*> data_{nullptr};
    mutable std::atomic<std::int64_t> readers_{0};
    std::mutex writers_;
    std::vector<std::unique_ptr<List>> retired_;
};

// A last-in first-out stack behind one mutex.
template <typename T>
class Queue {
public:
    void Push(T value) {
        std::lock_guard lock(mutex_);
        slice_.push_back(std::move(value));
    }

    // The most recently pushed value, or {zero, false} when empty.
    std::pair<T, bool> Pop() {
        std::lock_guard lock(mutex_);
        if (slice_.empty()) {
            return {T{}, false};
        }
        T value = std::move(slice_.back());
        slice_.pop_back();
        return {std::move(value), true};
    }

private:
    std::mutex mutex_;
    std::vector<T> slice_;
};

// Values named by small dense handles from 1 up; handle h names element h - 1. The engine hands
// these handles back as user data, from any thread.
template <typename T, typename H = std::uintptr_t>
class Handles {
public:
    H New(T value) {
        auto [handle, found] = reuse_.Pop();
        if (found) {
            slice_.SetIndex(static_cast<std::size_t>(handle) - 1, std::move(value));
            return handle;
        }
        return static_cast<H>(slice_.Append(std::move(value)) + 1);
    }

    void Del(H handle) {
        if (handle == H{}) {
            return;
        }
        slice_.SetIndex(static_cast<std::size_t>(handle) - 1, T{});
        reuse_.Push(handle);
    }

    T Get(H handle) const {
        if (handle == H{}) {
            return T{};
        }
        return slice_.Index(static_cast<std::size_t>(handle) - 1);
    }

    // Calls consumer(value) for every element of one snapshot in handle order, deleted ones
    // (zero values) included, until it returns false.
    template <typename Consumer>
    void All(Consumer&& consumer) const {
        slice_.Values([&](std::size_t, const T& value) { return consumer(value); });
    }

private:
    Slice<T> slice_;
    Queue<H> reuse_;
};

// A map any thread may read and write. Its entries lie together in one list, so a walk over all
// of them reads memory in order; a removal moves the last entry into the freed place.
template <typename K, typename V, typename Hash = std::hash<K>>
class Map {
public:
    using Entry = std::pair<K, V>;

    std::pair<V, bool> Lookup(const K& key) const {
        std::shared_lock lock(mutex_);
        const auto found = index_.find(key);
        if (found == index_.end()) {
            return {V{}, false};
        }
        return {entries_[found->second].second, true};
    }

    // Adds the key or replaces its value.
    void Insert(const K& key, V value) {
        // A replaced value ends after the lock is released, as a removed one does.
        [[maybe_unused]] V replaced;
        std::unique_lock lock(mutex_);
        const auto [slot, added] = index_.try_emplace(key, entries_.size());
        if (!added) {
            replaced = std::exchange(entries_[slot->second].second, std::move(value));
            return;
        }
        try {
            entries_.emplace_back(key, std::move(value));
        } catch (...) {
            index_.erase(slot);
            throw;
        }
    }

    // Adds the key unless it is there already; true when it was added.
    bool InsertNew(const K& key, V value) {
        std::unique_lock lock(mutex_);
        const auto [slot, added] = index_.try_emplace(key, entries_.size());
        if (!added) {
            return false;
        }
        try {
            entries_.emplace_back(key, std::move(value));
        } catch (...) {
            index_.erase(slot);
            throw;
        }
        return true;
    }

    void Remove(const K& key) {
        // The value ends after the lock is released: its destructor may use the map.
        [[maybe_unused]] V removed;
        std::unique_lock lock(mutex_);
        const auto found = index_.find(key);
        if (found == index_.end()) {
            return;
        }
        const std::size_t slot = found->second;
        index_.erase(found);
        removed = std::move(entries_[slot].second);
        if (slot + 1 != entries_.size()) {
            entries_[slot] = std::move(entries_.back());
            index_.find(entries_[slot].first)->second = slot;
        }
        entries_.pop_back();
    }

    std::size_t Len() const {
        std::shared_lock lock(mutex_);
        return entries_.size();
    }

    // Calls consumer(key, value) over a snapshot until it returns false, so the consumer may
    // change the map without deadlocking.
    template <typename Consumer>
    void Iter(Consumer&& consumer) const {
        std::vector<Entry> snapshot;
        {
            std::shared_lock lock(mutex_);
            snapshot = entries_;
        }
        for (const auto& [key, value] : snapshot) {
            if (!consumer(key, value)) {
                return;
            }
        }
    }

    // Hands consumer(entries) every entry at once, read in place under the reader lock: no copy
    // is made, and an Insert or Remove on any thread waits until the consumer returns, so what
    // the entries point at stays alive while it reads them. The consumer must not change the map.
    template <typename Consumer>
    void Visit(Consumer&& consumer) const {
        std::shared_lock lock(mutex_);
        consumer(std::span<const Entry>(entries_));
    }

private:
    mutable std::shared_mutex mutex_;
    std::vector<Entry> entries_;
    std::unordered_map<K, std::size_t, Hash> index_;
};

} // namespace gd::threadsafe
