// The dictionary value Map<K, V>: a state word plus shared storage, local first.
#pragma once

#include "variant/Dictionary/proxy.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace gd::Dictionary {

template <typename K, typename V>
class LocalFirst;

// Structural deep equality: the same dynamic type and equal contents, following boxed values,
// packed lists by their elements, engine-backed values through their plain value, and
// dictionaries and arrays element by element. Never aborts on a value that has no equality of
// its own when it is one of these containers.
bool DeepEqual(const gd::Any& a, const gd::Any& b);
template <typename T>
bool DeepEqual(const T& a, const T& b);

template <typename K, typename V>
class Map {
public:
    using Storage = std::shared_ptr<Proxy<K, V>>;

    Map() = default;
    Map(const State& state, Storage storage) : state_(state), proxy_(std::move(storage)) {}

    const State& state() const noexcept { return state_; }
    const Storage& proxy() const noexcept { return proxy_; }

    Map<gd::Any, gd::Any> Any() const {
        return proxy_ ? proxy_->Any(state_) : Map<gd::Any, gd::Any>{};
    }
    V Index(const K& key) const { return proxy_ ? proxy_->Index(state_, key) : V{}; }
    void SetIndex(const K& key, const V& value) { Storage_().SetIndex(state_, key, value); }
    bool Erase(const K& key) const { return proxy_ && proxy_->Erase(state_, key); }
    // Storage's Clear; a dictionary without storage has nothing to clear.
    void Clear() const {
        if (proxy_) {
            proxy_->Clear(state_);
        }
    }
    // The stored value and true, or the zero value and false.
    std::pair<V, bool> Lookup(const K& key) const {
        return proxy_ ? proxy_->Lookup(state_, key) : std::pair<V, bool>{V{}, false};
    }
    bool Has(const K& key) const { return proxy_ && proxy_->Has(state_, key); }

    bool HasAll(std::span<const K> keys) const {
        if (keys.empty()) {
            return true;
        }
        if (!proxy_) {
            return false;
        }
        return std::all_of(keys.begin(), keys.end(),
                           [&](const K& key) { return proxy_->Has(state_, key); });
    }

    V GetOrAdd(const K& key, const V& value) {
        Proxy<K, V>& storage = Storage_();
        auto [stored, found] = storage.Lookup(state_, key);
        if (found) {
            return stored;
        }
        storage.SetIndex(state_, key, value);
        return value;
    }

    std::uint32_t Hash() const { return proxy_ ? proxy_->Hash(state_) : 0; }
    bool IsEmpty() const { return Len() == 0; }
    bool IsReadOnly() const { return proxy_ && proxy_->IsReadOnly(state_); }
    std::int64_t Len() const { return proxy_ ? proxy_->Len(state_) : 0; }
    Iteration<K, V> Iter() const { return proxy_ ? proxy_->Iter(state_) : Iteration<K, V>{}; }

    std::vector<K> Keys() const {
        std::vector<K> keys;
        Iter().Run([&](const K& key, const V&) {
            keys.push_back(key);
            return true;
        });
        return keys;
    }

    std::vector<V> Values() const {
        std::vector<V> values;
        values.reserve(static_cast<std::size_t>(Len()));
        Iter().Run([&](const K&, const V& value) {
            values.push_back(value);
            return true;
        });
        return values;
    }

    void MakeReadOnly() { Storage_().MakeReadOnly(state_); }

    // Adds the other's keys that this one lacks; present keys keep their values.
    void Merge(const Map& other) {
        Proxy<K, V>& storage = Storage_();
        // Taken first, so merging a dictionary into itself walks a settled list.
        const std::vector<std::pair<K, V>> pairs = other.Pairs();
        for (const auto& [key, value] : pairs) {
            if (!storage.Has(state_, key)) {
                storage.SetIndex(state_, key, value);
            }
        }
    }

    // Stores every pair of the other; keys only this one has stay.
    void Assign(const Map& other) {
        Proxy<K, V>& storage = Storage_();
        const std::vector<std::pair<K, V>> pairs = other.Pairs();
        for (const auto& [key, value] : pairs) {
            storage.SetIndex(state_, key, value);
        }
    }

    // Same keys with equal values, under the structural equality of DeepEqual (a dictionary
    // that holds itself included). Lengths are compared first, so a dictionary with extra keys
    // is unequal in both directions.
    bool RecursivelyEqualTo(const Map& other) const {
        if (!proxy_ || !other.proxy_) {
            return !proxy_ && !other.proxy_;
        }
        return DeepEqual(gd::Any::New(*this), gd::Any::New(other));
    }

    // Adopts the storage of an untyped dictionary through a typed view; no entry is copied.
    void SetAny(const Map<gd::Any, gd::Any>& untyped);

    // Orders the keys by `less`; equal keys keep their relative order.
    void Sort(const typename Proxy<K, V>::Less& less) const {
        if (proxy_) {
            proxy_->Sort(state_, less);
        }
    }

private:
    Proxy<K, V>& Storage_();

    std::vector<std::pair<K, V>> Pairs() const {
        std::vector<std::pair<K, V>> pairs;
        pairs.reserve(static_cast<std::size_t>(Len()));
        Iter().Run([&](const K& key, const V& value) {
            pairs.emplace_back(key, value);
            return true;
        });
        return pairs;
    }

    State state_{};
    Storage proxy_;
};

// The zero dictionary of Any keys and values.
inline const Map<gd::Any, gd::Any> Nil{};

} // namespace gd::Dictionary

// The local store, and what is built on it, follow the map they store.
#include "variant/Dictionary/local.h"
