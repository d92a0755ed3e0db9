// Packed arrays of numbers, vectors and colours (Array<T>), with their raw-byte form.
#pragma once

#include "internal/base/abort.h"
#include "variant/Array/Array.h"
#include "variant/Array/algorithms.h"
#include "variant/Color/Color.h"
#include "variant/Vector2/Vector2.h"
#include "variant/Vector3/Vector3.h"
#include "variant/Vector4/Vector4.h"

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace gd::Packed {

class Bytes;

// The nine element types a packed array exists for.
template <typename T>
concept Element = std::same_as<T, std::uint8_t> || std::same_as<T, std::int32_t> ||
    std::same_as<T, std::int64_t> || std::same_as<T, float> || std::same_as<T, double> ||
    std::same_as<T, Vector2> || std::same_as<T, Vector3> || std::same_as<T, Vector4> ||
    std::same_as<T, Color>;

namespace detail {

// Vectors and colours compare component-wise by IEEE equality (NaN equals nothing, -0 == +0).
template <typename T>
bool Equal(const T& a, const T& b) noexcept {
    if constexpr (std::same_as<T, Vector2>) {
        return a.X == b.X && a.Y == b.Y;
    } else if constexpr (std::same_as<T, Vector3>) {
        return a.X == b.X && a.Y == b.Y && a.Z == b.Z;
    } else if constexpr (std::same_as<T, Vector4>) {
        return a.X == b.X && a.Y == b.Y && a.Z == b.Z && a.W == b.W;
    } else if constexpr (std::same_as<T, Color>) {
        return a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A;
    } else {
        return a == b;
    }
}

// The element's bytes in memory order: little-endian numbers, components in declaration order.
template <typename T>
void AppendLittleEndian(const T& value, std::uint8_t* out) noexcept {
    if constexpr (std::is_arithmetic_v<T>) {
        using Bits =
            std::conditional_t<sizeof(T) == 1, std::uint8_t,
                               std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
        const Bits bits = std::bit_cast<Bits>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
    } else if constexpr (std::same_as<T, Vector2>) {
        AppendLittleEndian(value.X, out);
        AppendLittleEndian(value.Y, out + 4);
    } else if constexpr (std::same_as<T, Vector3>) {
        AppendLittleEndian(value.X, out);
        AppendLittleEndian(value.Y, out + 4);
        AppendLittleEndian(value.Z, out + 8);
    } else if constexpr (std::same_as<T, Vector4>) {
        AppendLittleEndian(value.X, out);
        AppendLittleEndian(value.Y, out + 4);
        AppendLittleEndian(value.Z, out + 8);
        AppendLittleEndian(value.W, out + 12);
    } else {
        AppendLittleEndian(value.R, out);
        AppendLittleEndian(value.G, out + 4);
        AppendLittleEndian(value.B, out + 8);
        AppendLittleEndian(value.A, out + 12);
    }
}

} // namespace detail

// Bytes per element in the raw-byte form.
template <Element T>
inline constexpr std::int64_t ElementSize = std::is_arithmetic_v<T>    ? sizeof(T)
                                            : std::same_as<T, Vector2> ? 8
                                            : std::same_as<T, Vector3> ? 12
                                                                       : 16;

// A packed array: the typed array value under another name, sharing storage between copies.
template <Element T>
class Array {
public:
    using Generic = gd::Array::Contains<T>;

    Array() = default;
    // Takes over a typed array's state word and storage; nothing is copied.
    explicit Array(Generic generic) : generic_(std::move(generic)) {}

    const Generic& AsContains() const noexcept { return generic_; }
    const gd::Array::State& state() const noexcept { return generic_.state(); }
    const std::shared_ptr<gd::Array::Proxy<T>>& proxy() const noexcept { return generic_.proxy(); }
    bool HasStorage() const noexcept { return generic_.HasStorage(); }

    T Index(std::int64_t index) const { return generic_.Index(index); }
    void SetIndex(std::int64_t index, const T& value) { generic_.SetIndex(index, value); }
    std::int64_t Len() const { return generic_.Len(); }
    bool IsEmpty() const { return gd::Array::IsEmpty(generic_); }
    gd::Array::Sequence<T> Iter() const { return generic_.Iter(); }

    // Calls `consumer(element)` in index order until it answers false; the length is read again
    // before each step, so it sees changes made while it runs.
    template <typename Consumer>
    void Values(Consumer&& consumer) const {
        const Generic copy = generic_;
        for (std::int64_t i = 0; i < copy.Len(); ++i) {
            if (!consumer(copy.Index(i))) {
                return;
            }
        }
    }

    void Append(const T& value) { generic_.Append(value); }
    void AppendArray(const Array& other) { generic_.AppendArray(other.generic_); }
    void Clear() const { gd::Array::Clear(generic_); }
    void Fill(const T& value) const { gd::Array::Fill(generic_, value); }
    void Insert(std::int64_t index, const T& value) { generic_.Insert(index, value); }
    void RemoveAt(std::int64_t index) const { gd::Array::Remove(generic_, index); }
    void Resize(std::int64_t size) { generic_.Resize(size); }
    void Reverse() const { gd::Array::Reverse(generic_); }
    bool IsReadOnly() const { return generic_.IsReadOnly(); }
    void MakeReadOnly() { generic_.MakeReadOnly(); }

    Array Duplicate() const { return Array(gd::Array::Duplicate(generic_)); }
    Array Slice(std::int64_t begin, std::int64_t end) const {
        return Array(gd::Array::Slice(generic_, begin, end));
    }

    // Searches compare by element equality; for vectors and colours component by component.
    std::int64_t Count(const T& value) const {
        if constexpr (std::is_arithmetic_v<T>) {
            return gd::Array::Count(generic_, value);
        } else {
            std::int64_t count = 0;
            const std::int64_t length = Len();
            for (std::int64_t i = 0; i < length; ++i) {
                count += detail::Equal(Index(i), value) ? 1 : 0;
            }
            return count;
        }
    }
    std::int64_t Find(const T& value) const {
        if constexpr (std::is_arithmetic_v<T>) {
            return gd::Array::Find(generic_, value);
        } else {
            const std::int64_t length = Len();
            for (std::int64_t i = 0; i < length; ++i) {
                if (detail::Equal(Index(i), value)) {
                    return i;
                }
            }
            return -1;
        }
    }
    std::int64_t FindLast(const T& value) const {
        if constexpr (std::is_arithmetic_v<T>) {
            return gd::Array::FindLast(generic_, value);
        } else {
            for (std::int64_t i = Len() - 1; i >= 0; --i) {
                if (detail::Equal(Index(i), value)) {
                    return i;
                }
            }
            return -1;
        }
    }
    bool Has(const T& value) const { return Find(value) != -1; }

    // Removes the first element equal to `value`; false when there is none.
    bool Erase(const T& value) {
        for (std::int64_t i = 0; i < Len(); ++i) {
            if (detail::Equal(Index(i), value)) {
                gd::Array::Remove(generic_, i);
                return true;
            }
        }
        return false;
    }

    // The elements as raw little-endian bytes in a new local byte array (defined with Bytes).
    Packed::Bytes Bytes() const;

private:
    Generic generic_;
};

// A packed array around `elements`, in a new local store that takes the list itself.
template <Element T>
Array<T> New(std::vector<T> elements) {
    return Array<T>(gd::Array::New<T>(std::move(elements)));
}

} // namespace gd::Packed

// Bytes, and the raw-byte form of every packed array, which needs it complete.
#include "variant/Packed/bytes.h"
