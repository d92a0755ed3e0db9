// Views of engine-owned memory handed to a callback: reads and writes go through the engine's
// memory operations, and a view refuses access anywhere but inside the callback it was lent to.
#pragma once

#include "internal/abort.h"
#include "internal/gdextension/host.h"
#include "internal/gdmemory/lending.h"
#include "variant/Array/Array.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <type_traits>

namespace gd::gdmemory {

// The engine's stereo audio frame.
struct AudioFrame {
    float Left;
    float Right;
};
static_assert(sizeof(AudioFrame) == 8);

// Copies bytes into engine memory (8, 4, 2, then 1 at a time) and returns the destination.
std::uintptr_t CopyIntoEngine(std::size_t count, const void* source, std::uintptr_t destination);

// Fills the buffer from engine memory (4, 2, then 1 at a time), then releases the engine block.
void CopyBufferToLibrary(std::uintptr_t address, std::span<std::uint8_t> buffer);

// Reads bytes out of engine memory without releasing it.
void CopyFromEngine(std::uintptr_t address, std::span<std::uint8_t> buffer);

template <typename T>
class EnginePointerBackedArray final : public Array::Proxy<T> {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    EnginePointerBackedArray(std::uintptr_t address, std::int64_t count) noexcept
        : ptr_(address), cap_(count), loan_(CurrentLoan()) {}

    Array::Contains<gd::Any> Any(const Array::State&) const override {
        Fail("gdmemory.Array does not support being converted to Array.Any, report a bug?");
    }
    T Index(const Array::State&, std::int64_t index) const override {
        const std::uintptr_t at = Address(index);
        T value;
        CopyFromEngine(at, std::span(reinterpret_cast<std::uint8_t*>(&value), sizeof(T)));
        return value;
    }
    bool IsReadOnly(const Array::State&) const override { return false; }
    std::int64_t Len(const Array::State&) const override { return cap_; }
    void MakeReadOnly(const Array::State&) override {
        Fail("cannot make engine.Pointer backed array read only");
    }
    void Resize(const Array::State&, std::int64_t) override {
        Fail("gdmemory: cannot resize engine.Pointer backed array");
    }
    void SetIndex(const Array::State&, std::int64_t index, const T& value) override {
        CopyIntoEngine(sizeof(T), &value, Address(index));
    }

private:
    std::uintptr_t Address(std::int64_t index) const {
        if (!StillLent(loan_)) {
            Fail("Engine memory-backed array invalidated");
        }
        if (index < 0 || index >= cap_) {
            Fail("out of bounds");
        }
        if (ptr_ == 0) {
            Fail("nil pointer dereference");
        }
        return ptr_ + static_cast<std::uintptr_t>(index) * sizeof(T);
    }

    std::uintptr_t ptr_;
    std::int64_t cap_;
    Loan loan_;
};

// A typed array over count elements of engine memory at address, valid until the innermost
// callback open on this thread returns, and only on this thread.
template <typename T>
Array::Contains<T> ArrayContains(std::uintptr_t address, std::int64_t count) {
    if (count < 0) {
        Fail("gdmemory: negative element count " + std::to_string(count));
    }
    return Array::Contains<T>(Array::State{},
                              std::make_shared<EnginePointerBackedArray<T>>(address, count));
}

} // namespace gd::gdmemory
