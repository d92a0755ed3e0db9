// The local dictionary store (hash map plus insertion-ordered key list), the typed and untyped
// views, and the map operations that need the store. Dictionary.h ends by including this file, so
// either header may be included first.
#pragma once

#include "variant/Array/heap_sort.h"
#include "variant/Array/views.h"
#include "variant/Dictionary/Dictionary.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gd::Dictionary {

// A key or value read from untyped storage as T; a value that does not fit is reported.
template <typename T>
T Convert(const gd::Any& value) {
    return gd::Array::ConvertElement<T>(value);
}

template <typename T>
gd::Any Wrap(const T& value) {
    if constexpr (std::is_same_v<T, gd::Any>) {
        return value;
    } else {
        return gd::Any::New(T(value));
    }
}

// Untyped storage presented as storage of K and V, converting on every access.
template <typename K, typename V>
class TypedView final : public Proxy<K, V> {
public:
    using typename Proxy<K, V>::Less;

    explicit TypedView(std::shared_ptr<AnyProxy> untyped) : untyped_(std::move(untyped)) {
        if (!untyped_) {
            Fail("typed view without storage");
        }
    }

    Map<gd::Any, gd::Any> Any(const State& state) const override { return untyped_->Any(state); }
    void Clear(const State& state) override { untyped_->Clear(state); }
    bool Erase(const State& state, const K& key) override {
        return untyped_->Erase(state, Wrap(key));
    }
    bool Has(const State& state, const K& key) const override {
        return untyped_->Has(state, Wrap(key));
    }
    std::uint32_t Hash(const State& state) const override { return untyped_->Hash(state); }
    V Index(const State& state, const K& key) const override {
        return Convert<V>(untyped_->Index(state, Wrap(key)));
    }
    bool IsReadOnly(const State& state) const override { return untyped_->IsReadOnly(state); }
    Iteration<K, V> Iter(const State& state) const override {
        Iteration<gd::Any, gd::Any> inner = untyped_->Iter(state);
        return Iteration<K, V>([inner](const typename Iteration<K, V>::Consumer& consumer) {
            inner.Run([&](const gd::Any& key, const gd::Any& value) {
                return consumer(Convert<K>(key), Convert<V>(value));
            });
        });
    }
    std::int64_t Len(const State& state) const override { return untyped_->Len(state); }
    std::pair<V, bool> Lookup(const State& state, const K& key) const override {
        auto [value, found] = untyped_->Lookup(state, Wrap(key));
        return {found ? Convert<V>(value) : V{}, found};
    }
    void MakeReadOnly(const State& state) override { untyped_->MakeReadOnly(state); }
    void SetIndex(const State& state, const K& key, const V& value) override {
        untyped_->SetIndex(state, Wrap(key), Wrap(value));
    }
    void Sort(const State& state, const Less& less) override {
        untyped_->Sort(state, [&less](const gd::Any& a, const gd::Any& b) {
            return less(Convert<K>(a), Convert<K>(b));
        });
    }

    const std::shared_ptr<AnyProxy>& Untyped() const noexcept { return untyped_; }

private:
    std::shared_ptr<AnyProxy> untyped_;
};

// A local store of any key and value types presented as untyped storage.
class AnyView final : public AnyProxy {
public:
    explicit AnyView(std::shared_ptr<UntypedFace> store) : store_(std::move(store)) {
        if (!store_) {
            Fail("untyped view without storage");
        }
    }

    Map<gd::Any, gd::Any> Any(const State&) const override {
        return Map<gd::Any, gd::Any>(State{}, std::make_shared<AnyView>(store_));
    }
    void Clear(const State& state) override { store_->Clear(state); }
    bool Erase(const State&, const gd::Any& key) override { return store_->EraseAny(key); }
    bool Has(const State&, const gd::Any& key) const override { return store_->HasAny(key); }
    std::uint32_t Hash(const State& state) const override { return store_->Hash(state); }
    gd::Any Index(const State&, const gd::Any& key) const override { return store_->IndexAny(key); }
    bool IsReadOnly(const State& state) const override { return store_->IsReadOnly(state); }
    Iteration<gd::Any, gd::Any> Iter(const State&) const override { return store_->IterAny(); }
    std::int64_t Len(const State& state) const override { return store_->Len(state); }
    std::pair<gd::Any, bool> Lookup(const State&, const gd::Any& key) const override {
        return store_->LookupAny(key);
    }
    void MakeReadOnly(const State& state) override { store_->MakeReadOnly(state); }
    void SetIndex(const State&, const gd::Any& key, const gd::Any& value) override {
        store_->SetIndexAny(key, value);
    }
    void Sort(const State&, const Less& less) override { store_->SortAny(less); }

    // The hand-over hooks of the store behind the view.
    std::pair<State, bool> Lift() const { return store_->Lift(); }
    void Pass(std::shared_ptr<AnyProxy> storage, const State& state) {
        store_->Pass(std::move(storage), state);
    }
    Map<gd::Any, gd::Any> Storage() const { return store_->Storage(); }

private:
    std::shared_ptr<UntypedFace> store_;
};

// The storage a dictionary gets inside the library: entries in a hash map, keys in insertion
// order, a read-only mark; after the hand-over, a forwarder to the storage it was handed to.
template <typename K, typename V>
class LocalFirst final : public Proxy<K, V>,
                         public UntypedFace,
                         public std::enable_shared_from_this<LocalFirst<K, V>> {
public:
    using typename Proxy<K, V>::Less;

    Map<gd::Any, gd::Any> Any(const State&) const override {
        auto self = std::const_pointer_cast<LocalFirst>(this->shared_from_this());
        return Map<gd::Any, gd::Any>(state_, std::make_shared<AnyView>(std::move(self)));
    }

    void Clear(const State&) override {
        if (proxy_) {
            proxy_->Clear(state_);
            return;
        }
        Writable();
        order_.clear(); // keeps its capacity
        value_.clear();
    }

    bool Erase(const State&, const K& key) override {
        if (proxy_) {
            return proxy_->Erase(state_, key);
        }
        Writable();
        value_.erase(key);
        const auto found = std::find(order_.begin(), order_.end(), key);
        if (found == order_.end()) {
            return false;
        }
        order_.erase(found);
        return true;
    }

    bool Has(const State&, const K& key) const override {
        return proxy_ ? proxy_->Has(state_, key) : value_.contains(key);
    }

    std::uint32_t Hash(const State&) const override { return proxy_ ? proxy_->Hash(state_) : 0; }

    V Index(const State&, const K& key) const override {
        if (proxy_) {
            return proxy_->Index(state_, key);
        }
        const auto found = value_.find(key);
        return found == value_.end() ? V{} : found->second;
    }

    bool IsReadOnly(const State&) const override {
        return proxy_ ? proxy_->IsReadOnly(state_) : fixed_;
    }

    Iteration<K, V> Iter(const State&) const override {
        if (proxy_) {
            return proxy_->Iter(state_);
        }
        auto self = this->shared_from_this();
        return Iteration<K, V>([self](const typename Iteration<K, V>::Consumer& consumer) {
            if (self->proxy_) {
                self->proxy_->Iter(self->state_).Run(consumer);
                return;
            }
            // The key list of this moment; the consumer may change the store meanwhile.
            const std::vector<K> keys = self->order_;
            for (const K& key : keys) {
                if (!consumer(key, self->Index(State{}, key))) {
                    return;
                }
            }
        });
    }

    std::int64_t Len(const State&) const override {
        return proxy_ ? proxy_->Len(state_) : static_cast<std::int64_t>(order_.size());
    }

    std::pair<V, bool> Lookup(const State&, const K& key) const override {
        if (proxy_) {
            return proxy_->Lookup(state_, key);
        }
        const auto found = value_.find(key);
        if (found == value_.end()) {
            return {V{}, false};
        }
        return {found->second, true};
    }

    void MakeReadOnly(const State&) override {
        if (proxy_) {
            proxy_->MakeReadOnly(state_);
            return;
        }
        fixed_ = true;
    }

    void SetIndex(const State&, const K& key, const V& value) override {
        if (proxy_) {
            proxy_->SetIndex(state_, key, value);
            return;
        }
        Writable();
        auto [place, added] = value_.try_emplace(key, value);
        if (added) {
            try {
                order_.push_back(key);
            } catch (...) {
                value_.erase(place); // map and key list stay in step
                throw;
            }
        } else {
            place->second = value;
        }
    }

    // Stable, so keys the comparison treats as equal keep their insertion order and the result
    // is the same on every run, and the same as engine storage gives. The comparison is the
    // caller's: whatever it answers, every key stays once in the list. Reordering is a change,
    // so a read-only dictionary refuses it.
    void Sort(const State&, const Less& less) override {
        if (proxy_) {
            proxy_->Sort(state_, less);
            return;
        }
        Writable();
        const std::vector<std::size_t> positions =
            gd::Array::StableOrder(order_.size(), [&](std::size_t a, std::size_t b) {
                return less(order_[a], order_[b]);
            });
        std::vector<K> sorted;
        sorted.reserve(order_.size());
        for (const std::size_t position : positions) {
            sorted.push_back(std::move(order_[position]));
        }
        order_ = std::move(sorted);
    }

    // The untyped entry points.
    bool EraseAny(const gd::Any& key) override { return Erase(State{}, Convert<K>(key)); }
    bool HasAny(const gd::Any& key) const override { return Has(State{}, Convert<K>(key)); }
    gd::Any IndexAny(const gd::Any& key) const override {
        return Wrap(Index(State{}, Convert<K>(key)));
    }
    Iteration<gd::Any, gd::Any> IterAny() const override {
        Iteration<K, V> inner = Iter(State{});
        return Iteration<gd::Any, gd::Any>(
            [inner](const Iteration<gd::Any, gd::Any>::Consumer& consumer) {
                inner.Run(
                    [&](const K& key, const V& value) { return consumer(Wrap(key), Wrap(value)); });
            });
    }
    std::pair<gd::Any, bool> LookupAny(const gd::Any& key) const override {
        auto [value, found] = Lookup(State{}, Convert<K>(key));
        return {found ? Wrap(value) : gd::Any{}, found};
    }
    void SetIndexAny(const gd::Any& key, const gd::Any& value) override {
        SetIndex(State{}, Convert<K>(key), Convert<V>(value));
    }
    void SortAny(const AnyProxy::Less& less) override {
        Sort(State{}, [&less](const K& a, const K& b) { return less(Wrap(a), Wrap(b)); });
    }

    std::pair<State, bool> Lift() const override {
        return proxy_ ? std::pair{state_, true} : std::pair{State{}, false};
    }

    void Pass(std::shared_ptr<AnyProxy> storage, const State& state) override {
        if (proxy_) {
            Fail("dictionary is already handed over");
        }
        if (!storage) {
            Fail("dictionary cannot be handed over to no storage");
        }
        if constexpr (std::is_same_v<K, gd::Any> && std::is_same_v<V, gd::Any>) {
            proxy_ = std::move(storage);
        } else {
            proxy_ = std::make_shared<TypedView<K, V>>(std::move(storage));
        }
        state_ = state;
        order_ = {};
        value_ = {};
    }

    Map<gd::Any, gd::Any> Storage() const override {
        return proxy_ ? proxy_->Any(state_) : Map<gd::Any, gd::Any>{};
    }

    // Re-points the store at `storage`, which already holds its pairs, under `state`; every holder
    // of the store reaches that storage from now on, and the local pairs are dropped.
    void HandOver(std::shared_ptr<Proxy<K, V>> storage, const State& state) {
        if (!storage || storage.get() == this) {
            Fail("dictionary cannot be handed over to itself");
        }
        proxy_ = std::move(storage);
        state_ = state;
        order_ = {};
        value_ = {};
    }

    bool HandedOver() const noexcept { return proxy_ != nullptr; }
    const State& RecordedState() const noexcept { return state_; }
    const std::shared_ptr<Proxy<K, V>>& Forwarded() const noexcept { return proxy_; }

private:
    void Writable() const {
        if (fixed_) {
            FailReadOnly();
        }
    }

    std::vector<K> order_;
    std::unordered_map<K, V> value_;
    bool fixed_ = false;
    std::shared_ptr<Proxy<K, V>> proxy_;
    State state_{};
};

} // namespace gd::Dictionary

namespace gd::Dictionary {

// A dictionary on a new, empty local store with a zero state word.
template <typename K, typename V>
Map<K, V> New() {
    return Map<K, V>(State{}, std::make_shared<LocalFirst<K, V>>());
}

template <typename K, typename V>
Proxy<K, V>& Map<K, V>::Storage_() {
    if (!proxy_) {
        *this = New<K, V>();
    }
    return *proxy_;
}

namespace detail {
template <typename T>
constexpr bool kIsMap = false;
template <typename K, typename V>
constexpr bool kIsMap<Map<K, V>> = true;
template <typename T>
constexpr bool kIsArray = false;
template <typename E>
constexpr bool kIsArray<gd::Array::Contains<E>> = true;
} // namespace detail

template <typename T>
bool DeepEqual(const T& a, const T& b) {
    if constexpr (detail::kIsMap<T> || detail::kIsArray<T>) {
        return DeepEqual(gd::Any::New(a), gd::Any::New(b));
    } else {
        return a == b;
    }
}

template <typename K, typename V>
void Map<K, V>::SetAny(const Map<gd::Any, gd::Any>& untyped) {
    proxy_ = untyped.proxy() ? std::make_shared<TypedView<K, V>>(untyped.proxy()) : nullptr;
    state_ = untyped.state();
}

} // namespace gd::Dictionary
