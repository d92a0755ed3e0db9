// The typed array value Contains<T>: element access, growth, assignment, slicing, search.
#pragma once

#include "internal/base/abort.h"
#include "variant/Array/proxy.h"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace gd::Array {

template <typename T>
class Sequence;

template <typename T>
class Contains {
public:
    using Element = T;

    Contains() = default;
    // An array around existing storage, as engine results arrive; nothing is copied.
    Contains(const State& state, std::shared_ptr<Proxy<T>> proxy)
        : state_(state), proxy_(std::move(proxy)) {}

    const State& state() const noexcept { return state_; }
    const std::shared_ptr<Proxy<T>>& proxy() const noexcept { return proxy_; }
    bool HasStorage() const noexcept { return proxy_ != nullptr; }

    static const std::type_info& ElemType() noexcept { return typeid(T); }

    // The same elements as an untyped array, as the storage presents them; nothing is copied.
    Contains<gd::Any> Any() const;
    // Adopts `untyped`'s storage through a typed view, with its state word.
    void SetAny(const Contains<gd::Any>& untyped);

    std::int64_t Len() const { return proxy_ ? proxy_->Len(state_) : 0; }

    T Index(std::int64_t index) const {
        if (!proxy_) {
            FailIndex();
        }
        if (const LocalFirst<T>* local = proxy_->Contiguous()) {
            return local->At(index);
        }
        return proxy_->Index(state_, index);
    }

    void SetIndex(std::int64_t index, const T& value) {
        if (!proxy_) {
            FailIndex();
        }
        proxy_->SetIndex(state_, index, value);
    }

    bool IsReadOnly() const { return proxy_ && proxy_->IsReadOnly(state_); }

    void MakeReadOnly() {
        Attach();
        proxy_->MakeReadOnly(state_);
    }

    void Resize(std::int64_t size) {
        if (!proxy_ && size == 0) {
            return;
        }
        Attach();
        proxy_->Resize(state_, size);
    }

    // Iteration over a copy of this value taken now; the length is read again before each step.
    Sequence<T> Iter() const;

    void Append(const T& value) {
        Attach();
        if (LocalFirst<T>* local = proxy_->Contiguous()) {
            local->Push(value);
            return;
        }
        const std::int64_t length = Len();
        const T copy = value;
        Resize(length + 1);
        SetIndex(length, copy);
    }

    void PushBack(const T& value) { Append(value); }

    void PushFront(const T& value) { Insert(0, value); }

    // Appends every element of `other`, read once for its length, so an array appended to
    // itself is appended exactly once.
    void AppendArray(const Contains& other) {
        const std::int64_t count = other.Len();
        if (count == 0) {
            return;
        }
        const std::int64_t length = Len();
        Resize(length + count);
        LocalFirst<T>* local = proxy_->Contiguous();
        const LocalFirst<T>* source = other.proxy_->Contiguous();
        if (local && source) {
            // Fetched after the resize: for a self-append the buffer may just have moved.
            const T* from = source->Elements();
            std::copy(from, from + count, local->Writable() + length);
            return;
        }
        for (std::int64_t i = 0; i < count; ++i) {
            SetIndex(length + i, other.Index(i));
        }
    }

    // Makes this array hold exactly `other`'s elements, in its own storage of whatever kind.
    void Assign(const Contains& other) {
        const std::int64_t count = other.Len();
        if (proxy_ && other.proxy_ == proxy_ && state_ == other.state_) {
            return; // the same elements already
        }
        Resize(count);
        if (count == 0) {
            return;
        }
        LocalFirst<T>* local = proxy_->Contiguous();
        const LocalFirst<T>* source = other.proxy_->Contiguous();
        if (local && source) {
            std::copy(source->Elements(), source->Elements() + count, local->Writable());
            return;
        }
        for (std::int64_t i = 0; i < count; ++i) {
            SetIndex(i, other.Index(i));
        }
    }

    // Puts `value` at `position`, -n..n for length n: negative counts from the end, n appends.
    void Insert(std::int64_t position, const T& value) {
        const std::int64_t length = Len();
        const std::int64_t index = position < 0 ? position + length : position;
        if (index < 0 || index > length) {
            FailIndex();
        }
        if (IsReadOnly()) {
            FailReadOnly();
        }
        const T copy = value;
        Resize(length + 1);
        if (LocalFirst<T>* local = proxy_->Contiguous()) {
            T* elements = local->Writable();
            std::move_backward(elements + index, elements + length, elements + length + 1);
            elements[index] = copy;
            return;
        }
        for (std::int64_t i = length; i > index; --i) {
            SetIndex(i, Index(i - 1));
        }
        SetIndex(index, copy);
    }

    // The elements as a plain list: a writable local array hands out its own buffer, anything
    // else (read-only, handed over, engine-backed, viewed) a fresh copy.
    List<T> Slice() const {
        if (!proxy_) {
            return {};
        }
        if (const LocalFirst<T>* local = proxy_->Contiguous()) {
            return local->Share();
        }
        const std::int64_t length = Len();
        if constexpr (std::is_trivially_copyable_v<T>) {
            // Engine storage that can hand out a range does it in one copy.
            std::vector<T> block(static_cast<std::size_t>(length));
            if (proxy_->CopyOut(state_, 0, std::span<T>(block))) {
                return List<T>(std::move(block));
            }
        }
        std::vector<T> elements;
        elements.reserve(static_cast<std::size_t>(length));
        for (std::int64_t i = 0; i < length; ++i) {
            elements.push_back(Index(i));
        }
        return List<T>(std::move(elements));
    }

    // The first index whose element is not less than `value` (before) or is greater than it
    // (after), probing as a halving search; the array is not checked for order.
    template <typename Less>
    std::int64_t BinarySearchFunc(Less&& less, const T& value, bool before) const {
        std::int64_t low = 0;
        std::int64_t high = Len();
        const LocalFirst<T>* local = proxy_ ? proxy_->Contiguous() : nullptr;
        while (low < high) {
            const std::int64_t middle = low + (high - low) / 2;
            const T& element = local ? local->Elements()[middle] : Index(middle);
            if (before ? less(element, value) : !less(value, element)) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return low;
    }

private:
    // Storage arrives with the first operation that needs it.
    void Attach() {
        if (!proxy_) {
            proxy_ = std::make_shared<LocalFirst<T>>();
        }
    }

    State state_{};
    std::shared_ptr<Proxy<T>> proxy_;
};

// A run over (index, element) pairs of the array as it was when Iter was called.
template <typename T>
class Sequence {
public:
    explicit Sequence(Contains<T> array) : array_(std::move(array)) {}

    // Calls `consumer(index, element)` until it answers false or the elements run out.
    template <typename Consumer>
    void operator()(Consumer&& consumer) const {
        for (std::int64_t i = 0; i < array_.Len(); ++i) {
            if (!consumer(i, array_.Index(i))) {
                return;
            }
        }
    }

private:
    Contains<T> array_;
};

template <typename T>
Sequence<T> Contains<T>::Iter() const {
    return Sequence<T>(*this);
}

// A new array whose local store takes `elements` itself, without copying.
template <typename T>
Contains<T> New(std::vector<T> elements = {}) {
    return Contains<T>(State{}, std::make_shared<LocalFirst<T>>(std::move(elements)));
}

template <typename T>
Contains<T> New(std::initializer_list<T> elements) {
    return New<T>(std::vector<T>(elements));
}

// The untyped array without storage, passed where an engine method's array argument is left out.
inline const Contains<gd::Any> Nil{};

// The face every typed array offers whatever its element type; the variant layer maps such a
// type to the engine's Array.
template <typename A>
concept Interface = requires(const A& array) {
    { array.Any() } -> std::same_as<Contains<gd::Any>>;
    { A::ElemType() } -> std::same_as<const std::type_info&>;
};

// What a mutable typed array adds: adopting an untyped array's storage.
template <typename A>
concept Pointer = Interface<A> && requires(A& array, const Contains<gd::Any>& untyped) {
    array.SetAny(untyped);
};

} // namespace gd::Array

#include "variant/Array/views.h"

namespace gd::Array {

// Compiled once in Array.cpp.
extern template class Contains<gd::Any>;
extern template class Contains<std::uint8_t>;
extern template class Contains<std::int32_t>;
extern template class Contains<std::int64_t>;
extern template class Contains<float>;
extern template class Contains<double>;

} // namespace gd::Array
