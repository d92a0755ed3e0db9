// The dictionary storage interface, its iteration value, and the untyped face of a local store.
#pragma once

#include "internal/base/abort.h"
#include "variant/any.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace gd::Dictionary {

// Handed unchanged to every storage operation; only engine storage gives it a meaning.
using State = gd::State;

template <typename K, typename V>
class Map;

// A walk over (key, value) pairs; the consumer returns false to stop it early.
template <typename K, typename V>
class Iteration {
public:
    using Consumer = std::function<bool(const K&, const V&)>;
    Iteration() = default;
    explicit Iteration(std::function<void(const Consumer&)> walk) : walk_(std::move(walk)) {}

    void Run(const Consumer& consumer) const {
        if (walk_) {
            walk_(consumer);
        }
    }

private:
    std::function<void(const Consumer&)> walk_;
};

// The storage interface behind every dictionary: local store, views and engine storage.
template <typename K, typename V>
class Proxy {
public:
    using Less = std::function<bool(const K&, const K&)>;

    Proxy() = default;
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;
    virtual ~Proxy() = default;

    virtual Map<gd::Any, gd::Any> Any(const State& state) const = 0;
    virtual void Clear(const State& state) = 0;
    virtual bool Erase(const State& state, const K& key) = 0;
    virtual bool Has(const State& state, const K& key) const = 0;
    virtual std::uint32_t Hash(const State& state) const = 0;
    virtual V Index(const State& state, const K& key) const = 0;
    virtual bool IsReadOnly(const State& state) const = 0;
    virtual Iteration<K, V> Iter(const State& state) const = 0;
    virtual std::int64_t Len(const State& state) const = 0;
    virtual std::pair<V, bool> Lookup(const State& state, const K& key) const = 0;
    virtual void MakeReadOnly(const State& state) = 0;
    virtual void SetIndex(const State& state, const K& key, const V& value) = 0;
    virtual void Sort(const State& state, const Less& less) = 0;
};

using AnyProxy = Proxy<gd::Any, gd::Any>;

[[noreturn]] inline void FailReadOnly() {
    Fail("dictionary is read-only");
}

// What the untyped view reaches of a local store of any key and value types.
class UntypedFace {
public:
    virtual ~UntypedFace() = default;
    virtual void Clear(const State& state) = 0;
    virtual bool EraseAny(const gd::Any& key) = 0;
    virtual bool HasAny(const gd::Any& key) const = 0;
    virtual std::uint32_t Hash(const State& state) const = 0;
    virtual gd::Any IndexAny(const gd::Any& key) const = 0;
    virtual bool IsReadOnly(const State& state) const = 0;
    virtual Iteration<gd::Any, gd::Any> IterAny() const = 0;
    virtual std::int64_t Len(const State& state) const = 0;
    virtual std::pair<gd::Any, bool> LookupAny(const gd::Any& key) const = 0;
    virtual void MakeReadOnly(const State& state) = 0;
    virtual void SetIndexAny(const gd::Any& key, const gd::Any& value) = 0;
    virtual void SortAny(const AnyProxy::Less& less) = 0;
    // The recorded state word and true once handed over; zero and false while local.
    virtual std::pair<State, bool> Lift() const = 0;
    // Re-points a local store at untyped storage that already holds its entries.
    virtual void Pass(std::shared_ptr<AnyProxy> storage, const State& state) = 0;
    // Once handed over, the untyped face of the storage it forwards to; no storage while local.
    virtual Map<gd::Any, gd::Any> Storage() const = 0;
};

} // namespace gd::Dictionary
