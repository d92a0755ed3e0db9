// The array storage interface, the state word it is handed, and the local-first store.
#pragma once

#include "internal/base/abort.h"
#include "variant/any.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace gd::Array {

// The state word (gd::State, 16 bytes) is passed unchanged to every storage operation; only the
// storage gives it a meaning (engine storage keeps its engine handle in it). The local store
// reads it as two 64-bit float halves.
using State = gd::State;

constexpr State FromHalves(double first, double second) noexcept {
    return {std::bit_cast<std::uint64_t>(first), std::bit_cast<std::uint64_t>(second)};
}
constexpr double FirstHalf(const State& state) noexcept {
    return std::bit_cast<double>(state[0]);
}
constexpr double SecondHalf(const State& state) noexcept {
    return std::bit_cast<double>(state[1]);
}

// The local store's read-only mark: halves 1.0 and 0.0, compared as floats.
inline constexpr State ReadOnlyMark = FromHalves(1.0, 0.0);
constexpr bool IsReadOnlyMark(const State& state) noexcept {
    return FirstHalf(state) == 1.0 && SecondHalf(state) == 0.0;
}

template <typename T>
class LocalFirst;
template <typename T>
class Contains;

// The storage interface every array storage implements: the local store, the views and the
// engine-backed storages. Each operation is handed the array value's state word.
template <typename T>
class Proxy {
public:
    Proxy() = default;
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;
    virtual ~Proxy() = default;

    // The same elements as an untyped array (a view, not a copy).
    virtual Contains<gd::Any> Any(const State& state) const = 0;
    virtual T Index(const State& state, std::int64_t index) const = 0;
    virtual bool IsReadOnly(const State& state) const = 0;
    virtual std::int64_t Len(const State& state) const = 0;
    virtual void MakeReadOnly(const State& state) = 0;
    virtual void Resize(const State& state, std::int64_t size) = 0;
    virtual void SetIndex(const State& state, std::int64_t index, const T& value) = 0;

    // Copies out.size() elements from index `from` in one go where the storage can (a numeric
    // packed array in the engine); false when it cannot and the caller reads element by element.
    virtual bool CopyOut(const State&, std::int64_t, std::span<T>) const { return false; }
    // Writes the elements over those from index `from` in one go where the storage can; false
    // when it cannot and the caller writes element by element.
    virtual bool CopyIn(const State&, std::int64_t, std::span<const T>) { return false; }

    // The local store while its elements are still in its own contiguous buffer, else null:
    // one load instead of a type test lets the algorithms take their std fast paths.
    LocalFirst<T>* Contiguous() const noexcept { return contiguous_; }

protected:
    LocalFirst<T>* contiguous_ = nullptr;
};

[[noreturn]] inline void FailIndex() {
    Fail("index out of range");
}
[[noreturn]] inline void FailReadOnly() {
    Fail("array is read-only");
}

// An index that is not within 0..length-1 stops the call before any element is touched.
inline void CheckIndex(std::int64_t index, std::int64_t length) {
    if (index < 0 || index >= length) {
        FailIndex();
    }
}

// What the untyped view reaches of a local store of any element type.
class UntypedFace {
public:
    virtual ~UntypedFace() = default;
    virtual gd::Any IndexAny(std::int64_t index) const = 0;
    virtual bool IsReadOnly(const State& state) const = 0;
    virtual std::int64_t Len(const State& state) const = 0;
    virtual void MakeReadOnly(const State& state) = 0;
    virtual void Resize(const State& state, std::int64_t size) = 0;
    virtual void SetIndexAny(std::int64_t index, const gd::Any& value) = 0;
    // Re-points the store at untyped storage that already holds its elements.
    virtual void Pass(std::shared_ptr<Proxy<gd::Any>> storage, const State& state) = 0;
    virtual bool HandedOver() const noexcept = 0;
    // Once handed over, the untyped face of the storage the store forwards to.
    virtual Contains<gd::Any> Any(const State& state) const = 0;
};

// A plain list of elements. A list handed out by a local store shares that store's buffer: it
// follows the array while the buffer stays, and keeps the old elements once the store moves on.
template <typename T>
class List {
public:
    List() = default;
    explicit List(std::vector<T> elements)
        : buffer_(std::make_shared<std::vector<T>>(std::move(elements))), length_(buffer_->size()) {
    }
    List(std::shared_ptr<std::vector<T>> buffer, std::size_t length)
        : buffer_(std::move(buffer)), length_(length) {}

    T* data() const noexcept { return buffer_ ? buffer_->data() : nullptr; }
    std::size_t size() const noexcept { return length_; }
    bool empty() const noexcept { return length_ == 0; }
    T* begin() const noexcept { return data(); }
    T* end() const noexcept { return data() + length_; }
    T& operator[](std::size_t at) const noexcept { return data()[at]; }
    std::span<T> span() const noexcept { return {data(), length_}; }
    // Whether the list shares its elements with `other`'s buffer.
    bool SharesWith(const List& other) const noexcept {
        return buffer_ != nullptr && buffer_ == other.buffer_;
    }

private:
    std::shared_ptr<std::vector<T>> buffer_;
    std::size_t length_ = 0;
};

// The storage an array gets inside the library: its own element buffer until it is handed over,
// then a forwarder to the storage it was handed to, with the state word recorded then.
template <typename T>
class LocalFirst final : public Proxy<T>,
                         public UntypedFace,
                         public std::enable_shared_from_this<LocalFirst<T>> {
public:
    LocalFirst() { this->contiguous_ = this; }
    // Takes the list itself; no element is copied.
    explicit LocalFirst(std::vector<T>&& elements)
        : buffer_(std::make_shared<std::vector<T>>(std::move(elements))),
          length_(static_cast<std::int64_t>(buffer_->size())) {
        this->contiguous_ = this;
    }

    Contains<gd::Any> Any(const State& state) const override;
    gd::Any IndexAny(std::int64_t index) const override;
    void SetIndexAny(std::int64_t index, const gd::Any& value) override;
    void Pass(std::shared_ptr<Proxy<gd::Any>> storage, const State& state) override;

    T Index(const State&, std::int64_t index) const override {
        if (proxy_) {
            return proxy_->Index(state_, index);
        }
        return At(index);
    }

    bool IsReadOnly(const State&) const override {
        return proxy_ ? proxy_->IsReadOnly(state_) : IsReadOnlyMark(state_);
    }

    std::int64_t Len(const State&) const override { return proxy_ ? proxy_->Len(state_) : length_; }

    void MakeReadOnly(const State&) override {
        if (proxy_) {
            proxy_->MakeReadOnly(state_);
            return;
        }
        state_ = ReadOnlyMark;
    }

    void Resize(const State&, std::int64_t size) override {
        if (proxy_) {
            proxy_->Resize(state_, size);
            return;
        }
        // A read-only array keeps its length as well as its elements.
        if (IsReadOnlyMark(state_)) {
            FailReadOnly();
        }
        if (size < 0) {
            Fail("negative array length");
        }
        SetLength(size);
    }

    void SetIndex(const State&, std::int64_t index, const T& value) override {
        if (proxy_) {
            proxy_->SetIndex(state_, index, value);
            return;
        }
        T* elements = Writable(); // the read-only test comes before the bounds test
        elements[Checked(index)] = value;
    }

    // Local element access without a virtual call; the caller checked Contiguous().
    const T& At(std::int64_t index) const {
        const std::size_t position = Checked(index); // before the buffer, which may not exist
        return (*buffer_)[position];
    }
    std::int64_t Length() const noexcept { return length_; }
    bool ReadOnly() const noexcept { return IsReadOnlyMark(state_); }
    const T* Elements() const noexcept { return buffer_ ? buffer_->data() : nullptr; }
    // The elements for writing; a read-only store refuses.
    T* Writable() const {
        if (IsReadOnlyMark(state_)) {
            FailReadOnly();
        }
        return buffer_ ? buffer_->data() : nullptr;
    }

    void Push(const T& value) {
        if (IsReadOnlyMark(state_)) {
            FailReadOnly();
        }
        if (!buffer_ || length_ == static_cast<std::int64_t>(buffer_->size())) {
            const T copy = value; // `value` may live in the buffer about to move
            SetLength(length_ + 1);
            (*buffer_)[static_cast<std::size_t>(length_ - 1)] = copy;
            return;
        }
        (*buffer_)[static_cast<std::size_t>(length_++)] = value;
    }

    // The elements as a list. A read-only store hands out a copy, never a writable alias.
    List<T> Share() const {
        if (IsReadOnlyMark(state_)) {
            return List<T>(std::vector<T>(Elements(), Elements() + length_));
        }
        if (!buffer_) {
            return {};
        }
        return List<T>(buffer_, static_cast<std::size_t>(length_));
    }

    bool HandedOver() const noexcept override { return proxy_ != nullptr; }
    const State& RecordedState() const noexcept { return state_; }
    const std::shared_ptr<Proxy<T>>& Storage() const noexcept { return proxy_; }

    // Re-points the store at `storage`, which already holds the elements, under `state`; every
    // holder of the store reaches that storage from now on. The buffer is released.
    void HandOver(std::shared_ptr<Proxy<T>> storage, const State& state) {
        if (!storage || storage.get() == this) {
            Fail("array cannot be handed over to itself");
        }
        proxy_ = std::move(storage);
        state_ = state;
        buffer_.reset();
        length_ = 0;
        this->contiguous_ = nullptr;
    }

private:
    std::size_t Checked(std::int64_t index) const {
        CheckIndex(index, length_);
        return static_cast<std::size_t>(index);
    }

    void SetLength(std::int64_t size) {
        const std::int64_t capacity = buffer_ ? static_cast<std::int64_t>(buffer_->size()) : 0;
        if (size < length_) {
            if constexpr (!std::is_trivially_destructible_v<T>) {
                // Dropped elements let go of what they refer to now, not at the next growth.
                std::fill(buffer_->begin() + size, buffer_->begin() + length_, T{});
            }
        } else if (size > length_ && size <= capacity) {
            std::fill(buffer_->begin() + length_, buffer_->begin() + size, T{});
        } else if (size > capacity) {
            const std::int64_t grown = std::max<std::int64_t>({size, capacity * 2, 4});
            std::shared_ptr<std::vector<T>> fresh;
            try {
                fresh = std::make_shared<std::vector<T>>(static_cast<std::size_t>(grown));
            } catch (const std::bad_alloc&) {
                Fail("array length out of range");
            } catch (const std::length_error&) {
                Fail("array length out of range");
            }
            // A list handed out earlier may still hold the old buffer; then it keeps its copy.
            if (buffer_ && buffer_.use_count() == 1) {
                std::move(buffer_->begin(), buffer_->begin() + length_, fresh->begin());
            } else if (buffer_) {
                std::copy(buffer_->begin(), buffer_->begin() + length_, fresh->begin());
            }
            buffer_ = std::move(fresh);
        }
        length_ = size;
    }

    // The whole vector is the capacity; length_ of it are elements.
    std::shared_ptr<std::vector<T>> buffer_;
    std::int64_t length_ = 0;
    State state_{};
    std::shared_ptr<Proxy<T>> proxy_;
};

} // namespace gd::Array
