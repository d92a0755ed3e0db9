// Typed view (variants seen as T), untyped view (a local store seen as variants) and their glue.
#pragma once

#include "internal/base/abort.h"
#include "variant/Array/Array.h"
#include "variant/as.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace gd::Array {

namespace detail {

inline bool IsSignedKind(AnyKind kind) noexcept {
    return kind == AnyKind::Int8 || kind == AnyKind::Int16 || kind == AnyKind::Int32 ||
           kind == AnyKind::Int64;
}
inline bool IsUnsignedKind(AnyKind kind) noexcept {
    return kind == AnyKind::Uint8 || kind == AnyKind::Uint16 || kind == AnyKind::Uint32 ||
           kind == AnyKind::Uint64;
}
inline bool IsFloatKind(AnyKind kind) noexcept {
    return kind == AnyKind::Float32 || kind == AnyKind::Float64;
}

[[noreturn]] inline void FailConversion(const gd::Any& held, std::string_view wanted,
                                        std::string_view why) {
    std::string message = "variant conversion: variant is ";
    message += held.HeldName();
    message += why;
    message += wanted;
    Fail(message);
}

} // namespace detail

// An element read through a typed view: the held value when it is exactly a T, an integer that
// fits an integer T, a float for a float T (rounded to its width), or text for a text type.
// Anything else is reported, never cut down or zeroed.
template <typename T>
T ConvertElement(const gd::Any& element) {
    if constexpr (std::is_same_v<T, gd::Any>) {
        return element;
    } else {
        const gd::Any plain = element.Form() == AnyForm::Engine ? element.Interface() : element;
        if (std::optional<T> exact = plain.TryGet<T>()) {
            return std::move(*exact);
        }
        constexpr std::string_view wanted = gd::detail::NameOf<T>();
        const AnyKind kind = plain.Kind();
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            if (detail::IsSignedKind(kind)) {
                const std::int64_t value = plain.Int();
                if (std::in_range<T>(value)) {
                    return static_cast<T>(value);
                }
                detail::FailConversion(plain, wanted, " out of the range of ");
            }
            if (detail::IsUnsignedKind(kind)) {
                const std::uint64_t value = plain.Uint();
                if (std::in_range<T>(value)) {
                    return static_cast<T>(value);
                }
                detail::FailConversion(plain, wanted, " out of the range of ");
            }
        } else if constexpr (std::is_floating_point_v<T>) {
            // Floats take the nearest value of their width, as the engine's own do.
            if (detail::IsFloatKind(kind)) {
                return static_cast<T>(plain.Float64());
            }
        } else if constexpr (std::is_same_v<T, std::string> || gd::detail::TextType<T>) {
            if (gd::detail::HoldsText(plain)) {
                return gd::As<T>(plain);
            }
        }
        detail::FailConversion(plain, wanted, ", not ");
    }
}

// Untyped storage presented as storage of T; reads convert, writes wrap.
template <typename T>
class TypedView final : public Proxy<T> {
public:
    explicit TypedView(std::shared_ptr<Proxy<gd::Any>> untyped) : untyped_(std::move(untyped)) {
        if (!untyped_) {
            Fail("typed view without storage");
        }
    }

    Contains<gd::Any> Any(const State& state) const override { return untyped_->Any(state); }
    T Index(const State& state, std::int64_t index) const override {
        return ConvertElement<T>(untyped_->Index(state, index));
    }
    bool IsReadOnly(const State& state) const override { return untyped_->IsReadOnly(state); }
    std::int64_t Len(const State& state) const override { return untyped_->Len(state); }
    void MakeReadOnly(const State& state) override { untyped_->MakeReadOnly(state); }
    void Resize(const State& state, std::int64_t size) override { untyped_->Resize(state, size); }
    void SetIndex(const State& state, std::int64_t index, const T& value) override {
        untyped_->SetIndex(state, index, gd::Any::New(T(value)));
    }

    const std::shared_ptr<Proxy<gd::Any>>& Untyped() const noexcept { return untyped_; }

private:
    std::shared_ptr<Proxy<gd::Any>> untyped_;
};

// A local store of any element type presented as untyped storage.
class AnyView final : public Proxy<gd::Any> {
public:
    explicit AnyView(std::shared_ptr<UntypedFace> store) : store_(std::move(store)) {}

    Contains<gd::Any> Any(const State&) const override {
        return Contains<gd::Any>(State{}, std::make_shared<AnyView>(store_));
    }
    gd::Any Index(const State&, std::int64_t index) const override {
        return store_->IndexAny(index);
    }
    bool IsReadOnly(const State& state) const override { return store_->IsReadOnly(state); }
    std::int64_t Len(const State& state) const override { return store_->Len(state); }
    void MakeReadOnly(const State& state) override { store_->MakeReadOnly(state); }
    void Resize(const State& state, std::int64_t size) override { store_->Resize(state, size); }
    void SetIndex(const State&, std::int64_t index, const gd::Any& value) override {
        store_->SetIndexAny(index, value);
    }
    void Pass(std::shared_ptr<Proxy<gd::Any>> storage, const State& state) {
        store_->Pass(std::move(storage), state);
    }

    const std::shared_ptr<UntypedFace>& Store() const noexcept { return store_; }

private:
    std::shared_ptr<UntypedFace> store_;
};

template <typename T>
Contains<gd::Any> LocalFirst<T>::Any(const State&) const {
    if (proxy_) {
        return proxy_->Any(state_);
    }
    std::shared_ptr<const LocalFirst> self = this->weak_from_this().lock();
    if (!self) {
        Fail("array storage is not shared");
    }
    auto face = std::const_pointer_cast<LocalFirst>(self);
    return Contains<gd::Any>(State{}, std::make_shared<AnyView>(std::move(face)));
}

template <typename T>
gd::Any LocalFirst<T>::IndexAny(std::int64_t index) const {
    return gd::Any::New(Index(state_, index));
}

template <typename T>
void LocalFirst<T>::SetIndexAny(std::int64_t index, const gd::Any& value) {
    if constexpr (std::is_same_v<T, gd::Any>) {
        // A store of variants takes the variant as it is.
        SetIndex(state_, index, value);
    } else {
        std::optional<T> exact = value.Interface().TryGet<T>();
        if (!exact) {
            std::string message = "array element type mismatch: variant holds ";
            message += value.IsNil() ? std::string_view("nothing") : value.HeldName();
            message += ", the array holds ";
            message += gd::detail::NameOf<T>();
            Fail(message);
        }
        SetIndex(state_, index, *exact);
    }
}

template <typename T>
void LocalFirst<T>::Pass(std::shared_ptr<Proxy<gd::Any>> storage, const State& state) {
    if (proxy_) {
        Fail("array is already proxied");
    }
    HandOver(std::make_shared<TypedView<T>>(std::move(storage)), state);
}

template <typename T>
Contains<gd::Any> Contains<T>::Any() const {
    return proxy_ ? proxy_->Any(state_) : Contains<gd::Any>{};
}

template <typename T>
void Contains<T>::SetAny(const Contains<gd::Any>& untyped) {
    if (!untyped.proxy()) {
        // Nothing to view: the array reads as empty, without storage.
        proxy_.reset();
        state_ = State{};
        return;
    }
    if constexpr (std::is_same_v<T, gd::Any>) {
        *this = untyped;
    } else {
        proxy_ = std::make_shared<TypedView<T>>(untyped.proxy());
        state_ = untyped.state();
    }
}

// Storage of kind P and the state word under which it holds an array's elements.
template <typename P>
struct Handed {
    std::shared_ptr<P> storage;
    State state{};
};

namespace detail {

// `storage` itself when it is of kind P, else what P makes of it without copying (for storage
// kinds that can name the same elements through another storage), else null.
template <typename P, typename T>
std::shared_ptr<P> SameStorage(const std::shared_ptr<Proxy<T>>& storage) {
    if (std::shared_ptr<P> same = std::dynamic_pointer_cast<P>(storage)) {
        return same;
    }
    if constexpr (requires { P::Adopt(storage); }) {
        return P::Adopt(storage);
    }
    return nullptr;
}

} // namespace detail

// The array's elements in storage of kind P, made by `alloc` and filled when they live anywhere
// else. An array without storage gives fresh storage and stays without. Storage already of kind P
// is returned as it is, also when a local store was handed over to it earlier, so a second
// hand-over neither copies nor lets two engine values diverge. A local store is copied in index
// order, read-only mark last, and then forwards to the new storage; a failed copy leaves it as it
// was. Any other storage aborts with "array is already proxied".
template <typename P, typename T, typename Alloc>
Handed<P> As(const Contains<T>& array, Alloc&& alloc) {
    const std::shared_ptr<Proxy<T>>& proxy = array.proxy();
    if (!proxy) {
        return alloc();
    }
    if (std::shared_ptr<P> same = std::dynamic_pointer_cast<P>(proxy)) {
        return {std::move(same), array.state()};
    }
    if (auto* local = dynamic_cast<LocalFirst<T>*>(proxy.get())) {
        if (local->HandedOver()) {
            if (std::shared_ptr<P> same = detail::SameStorage<P>(local->Storage())) {
                return {std::move(same), local->RecordedState()};
            }
        }
        Handed<P> fresh = alloc();
        const std::int64_t length = local->Len(State{});
        fresh.storage->Resize(fresh.state, length);
        // Elements still in the local buffer go in one block where the storage can take one.
        const T* local_elements = local->HandedOver() ? nullptr : local->Elements();
        const bool copied =
            length > 0 && local_elements != nullptr &&
            fresh.storage->CopyIn(
                fresh.state, 0,
                std::span<const T>(local_elements, static_cast<std::size_t>(length)));
        if (!copied) {
            for (std::int64_t i = 0; i < length; ++i) {
                fresh.storage->SetIndex(fresh.state, i, local->Index(State{}, i));
            }
        }
        if (local->IsReadOnly(State{})) {
            fresh.storage->MakeReadOnly(fresh.state);
        }
        local->HandOver(fresh.storage, fresh.state);
        return fresh;
    }
    if constexpr (std::is_same_v<T, gd::Any>) {
        if (auto* view = dynamic_cast<AnyView*>(proxy.get())) {
            UntypedFace& store = *view->Store();
            if (store.HandedOver()) {
                const Contains<gd::Any> lifted = store.Any(State{});
                if (std::shared_ptr<P> same = std::dynamic_pointer_cast<P>(lifted.proxy())) {
                    return {std::move(same), lifted.state()};
                }
                Fail("array is already proxied");
            }
            Handed<P> fresh = alloc();
            fresh.storage->Resize(fresh.state, store.Len(State{}));
            for (std::int64_t i = 0; i < store.Len(State{}); ++i) {
                fresh.storage->SetIndex(fresh.state, i, store.IndexAny(i));
            }
            if (store.IsReadOnly(State{})) {
                fresh.storage->MakeReadOnly(fresh.state);
            }
            store.Pass(fresh.storage, fresh.state);
            return fresh;
        }
    }
    Fail("array is already proxied");
}

// The array value over existing storage and its state word; nothing is checked or copied.
template <typename T>
Contains<T> Through(std::shared_ptr<Proxy<T>> proxy, const State& state) {
    return Contains<T>(state, std::move(proxy));
}

} // namespace gd::Array
