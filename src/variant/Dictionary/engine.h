// Engine dictionary storage (DictionaryProxy): dictionaries whose pairs live in an engine
// Dictionary, and the hand-over of any dictionary to one.
#pragma once

#include "variant/Array/engine.h"
#include "variant/Dictionary/Dictionary.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace gd::Dictionary {

namespace gdx = gd::gdextension;
using gd::Array::Held;

namespace engine {

using Visit = std::function<bool(const gd::Any& key, const gd::Any& value)>;
using KeyLess = std::function<bool(const gd::Any& a, const gd::Any& b)>;

// Keys and values cross as engine variants made for the one call. Writes refuse a read-only
// Dictionary with "dictionary is read-only" before anything changes.
bool Has(gdx::Dictionary dictionary, const gd::Any& key);
bool Erase(gdx::Dictionary dictionary, const gd::Any& key);
void Clear(gdx::Dictionary dictionary);
// The value under `key`, Nil when there is none (no presence test is made).
gd::Any Index(gdx::Dictionary dictionary, const gd::Any& key, bool packed);
void SetIndex(gdx::Dictionary dictionary, const gd::Any& key, const gd::Any& value);
// Visits the pairs of a snapshot of the keys taken now, in the engine's key order, until `visit`
// answers false. A key erased meanwhile is still visited, with a Nil value.
void Walk(gdx::Dictionary dictionary, bool packed_keys, bool packed_values, const Visit& visit);
// Puts the pairs in the order `less` gives the keys, keeping the order of keys it holds equal:
// the same order a local dictionary takes from the same comparison.
void Reorder(gdx::Dictionary dictionary, bool packed_keys, const KeyLess& less);

} // namespace engine

using DictionaryOwner = gd::Array::EngineOwner<gd::Type::Dictionary>;

// Storage in an engine Dictionary. It holds only the owner that keeps the Dictionary alive while
// any dictionary value over it lives; the state word names the Dictionary and is resolved again
// by every operation. Keys and values convert to and from K and V on every access.
template <typename K, typename V>
class DictionaryProxy final : public Proxy<K, V>,
                              public std::enable_shared_from_this<DictionaryProxy<K, V>> {
public:
    using typename Proxy<K, V>::Less;
    static constexpr bool kPackedKeys = !std::is_same_v<K, gd::Any>;
    static constexpr bool kPackedValues = !std::is_same_v<V, gd::Any>;

    explicit DictionaryProxy(std::shared_ptr<const DictionaryOwner> owner)
        : owner_(std::move(owner)) {}

    Map<gd::Any, gd::Any> Any(const State& state) const override {
        if constexpr (std::is_same_v<K, gd::Any> && std::is_same_v<V, gd::Any>) {
            auto self = std::const_pointer_cast<DictionaryProxy>(this->shared_from_this());
            return Map<gd::Any, gd::Any>(state, std::move(self));
        } else {
            return Map<gd::Any, gd::Any>(
                state, std::make_shared<DictionaryProxy<gd::Any, gd::Any>>(owner_));
        }
    }
    void Clear(const State& state) override { engine::Clear(Raw(state)); }
    bool Erase(const State& state, const K& key) override {
        return engine::Erase(Raw(state), gd::Array::ToElement(key));
    }
    bool Has(const State& state, const K& key) const override {
        return engine::Has(Raw(state), gd::Array::ToElement(key));
    }
    std::uint32_t Hash(const State& state) const override {
        gdx::Dictionary raw = Raw(state);
        return static_cast<std::uint32_t>(gd::Array::engine::Hash(&raw));
    }
    V Index(const State& state, const K& key) const override {
        return gd::Array::FromElement<V>(
            engine::Index(Raw(state), gd::Array::ToElement(key), kPackedValues));
    }
    bool IsReadOnly(const State& state) const override {
        gdx::Dictionary raw = Raw(state);
        return gd::Array::engine::IsReadOnly(gd::Type::Dictionary, &raw);
    }
    Iteration<K, V> Iter(const State& state) const override {
        std::shared_ptr<const DictionaryOwner> owner = owner_;
        return Iteration<K, V>([state, owner](const typename Iteration<K, V>::Consumer& consumer) {
            engine::Walk(Raw(state), kPackedKeys, kPackedValues,
                         [&consumer](const gd::Any& key, const gd::Any& value) {
                             return consumer(gd::Array::FromElement<K>(key),
                                             gd::Array::FromElement<V>(value));
                         });
        });
    }
    std::int64_t Len(const State& state) const override {
        gdx::Dictionary raw = Raw(state);
        return gd::Array::engine::Size(gd::Type::Dictionary, &raw);
    }
    std::pair<V, bool> Lookup(const State& state, const K& key) const override {
        const gd::Any wanted = gd::Array::ToElement(key);
        const gdx::Dictionary raw = Raw(state);
        if (!engine::Has(raw, wanted)) {
            return {V{}, false};
        }
        return {gd::Array::FromElement<V>(engine::Index(Raw(state), wanted, kPackedValues)), true};
    }
    void MakeReadOnly(const State& state) override {
        gdx::Dictionary raw = Raw(state);
        gd::Array::engine::MakeReadOnly(gd::Type::Dictionary, &raw);
    }
    void SetIndex(const State& state, const K& key, const V& value) override {
        const gdx::Dictionary raw = Raw(state); // a stale one aborts before the pair is looked at
        engine::SetIndex(raw, gd::Array::ToElement(key), gd::Array::ToElement(value));
    }
    void Sort(const State& state, const Less& less) override {
        engine::Reorder(Raw(state), kPackedKeys, [&less](const gd::Any& a, const gd::Any& b) {
            return less(gd::Array::FromElement<K>(a), gd::Array::FromElement<K>(b));
        });
    }

    const std::shared_ptr<const DictionaryOwner>& Owner() const noexcept { return owner_; }

private:
    static gdx::Dictionary Raw(const State& state) {
        return gdx::Dictionary{gd::Array::Resolve<gd::Type::Dictionary>(state).checksum[0]};
    }

    std::shared_ptr<const DictionaryOwner> owner_;
};

// Storage of kind P and the state word under which it holds a dictionary's pairs.
template <typename P>
using Handed = gd::Array::Handed<P>;

// A fresh, empty, writable engine Dictionary as storage of K and V.
template <typename K, typename V>
Handed<DictionaryProxy<K, V>> NewDictionaryProxy() {
    std::shared_ptr<const DictionaryOwner> owner = DictionaryOwner::Empty();
    const State state = owner->state();
    return {std::make_shared<DictionaryProxy<K, V>>(std::move(owner)), state};
}

// The dictionary's pairs in storage of kind P. A dictionary without storage gives fresh storage
// and stays without; storage of kind P is returned as it is, also when a local store was handed
// over to it before, so a second hand-over neither copies nor diverges. A local store is copied in
// its own order, read-only mark last, and then forwards to the new storage; a failed copy leaves it
// as it was. Any other storage aborts with "array is already proxied".
template <typename P, typename K, typename V, typename Alloc>
Handed<P> As(const Map<K, V>& map, Alloc&& alloc) {
    const std::shared_ptr<Proxy<K, V>>& proxy = map.proxy();
    if (!proxy) {
        return alloc();
    }
    if (std::shared_ptr<P> same = std::dynamic_pointer_cast<P>(proxy)) {
        return {std::move(same), map.state()};
    }
    if (auto* local = dynamic_cast<LocalFirst<K, V>*>(proxy.get())) {
        if (local->HandedOver()) {
            if (std::shared_ptr<P> same = std::dynamic_pointer_cast<P>(local->Forwarded())) {
                return {std::move(same), local->RecordedState()};
            }
        }
        Handed<P> fresh = alloc();
        local->Iter(State{}).Run([&fresh](const K& key, const V& value) {
            fresh.storage->SetIndex(fresh.state, key, value);
            return true;
        });
        if (local->IsReadOnly(State{})) {
            fresh.storage->MakeReadOnly(fresh.state);
        }
        local->HandOver(fresh.storage, fresh.state);
        return fresh;
    }
    if constexpr (std::is_same_v<K, gd::Any> && std::is_same_v<V, gd::Any>) {
        if (auto* view = dynamic_cast<AnyView*>(proxy.get())) {
            if (auto [state, handed] = view->Lift(); handed) {
                const Map<gd::Any, gd::Any> lifted = view->Storage();
                if (std::shared_ptr<P> same = std::dynamic_pointer_cast<P>(lifted.proxy())) {
                    return {std::move(same), lifted.state()};
                }
                Fail("array is already proxied");
            }
            Handed<P> fresh = alloc();
            view->Iter(State{}).Run([&fresh](const gd::Any& key, const gd::Any& value) {
                fresh.storage->SetIndex(fresh.state, key, value);
                return true;
            });
            if (view->IsReadOnly(State{})) {
                fresh.storage->MakeReadOnly(fresh.state);
            }
            view->Pass(fresh.storage, fresh.state);
            return fresh;
        }
    }
    Fail("array is already proxied");
}

// The dictionary value over existing storage and its state word; nothing is checked or copied.
template <typename K, typename V>
Map<K, V> Through(std::shared_ptr<Proxy<K, V>> proxy, const State& state) {
    return Map<K, V>(state, std::move(proxy));
}

// The engine Dictionary that holds the dictionary's pairs from now on (see As). Valid while the
// result's `keep` is held.
template <typename K, typename V>
Held<gd::Type::Dictionary> InternalDictionary(const Map<K, V>& map) {
    Handed<DictionaryProxy<K, V>> handed =
        As<DictionaryProxy<K, V>>(map, [] { return NewDictionaryProxy<K, V>(); });
    return {gd::Array::Resolve<gd::Type::Dictionary>(handed.state), std::move(handed.storage)};
}

// Puts `value` (which the caller hands over) into an engine result slot that holds a Dictionary
// the engine constructed, destroying that one.
inline void UnsafeReplaceDictionary(void* frame, gdx::Dictionary value) noexcept {
    gd::Array::engine::Destroy(gd::Type::Dictionary, frame);
    *static_cast<gdx::Dictionary*>(frame) = value;
}

// A dictionary over an engine Dictionary the engine handed in, sharing it.
template <typename K, typename V>
Map<K, V> DictionaryFromEngine(gdx::Dictionary raw) {
    std::shared_ptr<const DictionaryOwner> owner = DictionaryOwner::Copy(&raw);
    const State state = owner->state();
    return Through<K, V>(std::make_shared<DictionaryProxy<K, V>>(std::move(owner)), state);
}

// A new, empty dictionary in a fresh engine Dictionary.
template <typename K, typename V>
Map<K, V> NewEngineMap() {
    Handed<DictionaryProxy<K, V>> handed = NewDictionaryProxy<K, V>();
    return Through<K, V>(handed.storage, handed.state);
}

} // namespace gd::Dictionary
