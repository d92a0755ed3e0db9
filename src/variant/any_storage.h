// Shared storage behind dynamic values: an atomic reference count, an intrusive pointer, and the
// reference-counted element buffer that packed lists share without copying.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

namespace gd {

class Any;
namespace detail {
struct AnyAccess;
}

// Base of every heap block an Any may share. Copies on any thread are safe; the last release
// destroys the block.
class SharedBlock {
public:
    SharedBlock() = default;
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    void Retain() const noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
    void Release() const noexcept {
        if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }
    std::uint32_t References() const noexcept {
        return references_.load(std::memory_order_acquire);
    }

protected:
    virtual ~SharedBlock() = default;

private:
    mutable std::atomic<std::uint32_t> references_{1};
};

// An owning pointer to a shared block.
template <typename T>
class Ref {
public:
    Ref() = default;
    // Takes over one reference that the caller already holds.
    static Ref Adopt(T* block) noexcept {
        Ref ref;
        ref.block_ = block;
        return ref;
    }
    // Adds a reference of its own.
    static Ref Share(T* block) noexcept {
        if (block) {
            block->Retain();
        }
        return Adopt(block);
    }
    template <typename... Args>
    static Ref Make(Args&&... args) {
        return Adopt(new T(std::forward<Args>(args)...));
    }

    Ref(const Ref& other) noexcept : block_(other.block_) {
        if (block_) {
            block_->Retain();
        }
    }
    Ref(Ref&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~Ref() {
        if (block_) {
            block_->Release();
        }
    }

    T* get() const noexcept { return block_; }
    T* operator->() const noexcept { return block_; }
    T& operator*() const noexcept { return *block_; }
    explicit operator bool() const noexcept { return block_ != nullptr; }
    // Gives up the reference without releasing it.
    T* Leak() noexcept { return std::exchange(block_, nullptr); }

private:
    T* block_ = nullptr;
};

// A growable list of T whose storage is shared by every copy of the handle: a change through one
// copy is seen through all. The default handle has no storage (a null list).
template <typename T>
class SharedBuffer {
public:
    using value_type = T;

    struct Block final : SharedBlock {
        std::vector<T> items;
    };

    SharedBuffer() = default;
    SharedBuffer(std::initializer_list<T> items) : SharedBuffer(Make(std::span<const T>(items))) {}

    static SharedBuffer Make(std::span<const T> items) {
        SharedBuffer buffer = Empty();
        buffer.block_->items.assign(items.begin(), items.end());
        return buffer;
    }
    static SharedBuffer Make(std::vector<T>&& items) {
        SharedBuffer buffer = Empty();
        buffer.block_->items = std::move(items);
        return buffer;
    }
    // Non-null storage holding no elements.
    static SharedBuffer Empty() {
        SharedBuffer buffer;
        buffer.block_ = Ref<Block>::Make();
        return buffer;
    }
    static SharedBuffer WithCapacity(std::size_t capacity) {
        SharedBuffer buffer = Empty();
        buffer.block_->items.reserve(capacity);
        return buffer;
    }

    bool IsNull() const noexcept { return !block_; }
    std::size_t size() const noexcept { return block_ ? block_->items.size() : 0; }
    std::size_t capacity() const noexcept { return block_ ? block_->items.capacity() : 0; }
    bool empty() const noexcept { return size() == 0; }
    T* data() noexcept { return block_ ? block_->items.data() : nullptr; }
    const T* data() const noexcept { return block_ ? block_->items.data() : nullptr; }
    std::span<T> span() noexcept { return {data(), size()}; }
    std::span<const T> span() const noexcept { return {data(), size()}; }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + size(); }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size(); }
    T& operator[](std::size_t index) noexcept { return block_->items[index]; }
    const T& operator[](std::size_t index) const noexcept { return block_->items[index]; }

    // Growth gives a null handle storage of its own first.
    void Append(T value) { Storage().push_back(std::move(value)); }
    void Resize(std::size_t length) { Storage().resize(length); }
    void Reserve(std::size_t capacity) { Storage().reserve(capacity); }

    // Whether both handles share one storage (two null handles do not).
    bool SameStorage(const SharedBuffer& other) const noexcept {
        return block_ && block_.get() == other.block_.get();
    }
    // Element-wise comparison, for tests and callers that want value semantics.
    bool Equals(std::span<const T> items) const {
        return std::equal(begin(), end(), items.begin(), items.end());
    }

private:
    friend class Any;
    friend struct detail::AnyAccess;
    explicit SharedBuffer(Ref<Block> block) noexcept : block_(std::move(block)) {}
    std::vector<T>& Storage() {
        if (!block_) {
            block_ = Ref<Block>::Make();
        }
        return block_->items;
    }

    Ref<Block> block_;
};

} // namespace gd
