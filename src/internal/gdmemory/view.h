// The typed array a game handler gets for an engine pointer argument of a virtual: the engine's
// buffer with its length, valid for the callback that lent it.
#pragma once

#include "internal/base/abort.h"
#include "internal/gdmemory/gdmemory.h"
#include "internal/gdmemory/lending.h"
#include "variant/Array/Array.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

namespace gd::gdmemory {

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

// `CountArgument` is the position of the virtual's argument that gives the element count (the
// frames of an audio mix), or -1 when the pointer is to one value the handler fills in.
// `Count` is that argument's type, so the count is read in the engine's own width.
template <typename T, int CountArgument = -1, typename Count = std::int64_t>
class View : public Array::Contains<T> {
public:
    static constexpr int count_argument = CountArgument;
    using CountType = Count;

    View() = default;
    explicit View(Array::Contains<T> array) : Array::Contains<T>(std::move(array)) {}

    // Over `count` elements of engine memory at `address`, lent to the callback running now.
    static View Over(std::uintptr_t address, std::int64_t count) {
        return View(ArrayContains<T>(address, count));
    }
};

template <typename P>
struct IsView : std::false_type {};
template <typename T, int CountArgument, typename Count>
struct IsView<View<T, CountArgument, Count>> : std::true_type {};
template <typename P>
concept MemoryView = IsView<P>::value;

} // namespace gd::gdmemory
