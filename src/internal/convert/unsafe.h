// Raw typed access to a virtual call's frame: one bitwise copy each way, no engine call, no
// handle work. A Transform3D crosses here as the engine lays it out; the adapters transpose.
#pragma once

#include "internal/base/abort.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace gd::convert {

// The value the address at position `index` of the argument array points at.
template <typename T>
T UnsafeGet(std::uintptr_t frame, std::int64_t index) {
    static_assert(std::is_trivially_copyable_v<T>);
    constexpr std::uintptr_t word = sizeof(void*);
    if (frame == 0 || index < 0 ||
        static_cast<std::uint64_t>(index) >= (UINTPTR_MAX - frame) / word) {
        Fail("runtime error: index out of range");
    }
    const void* address = nullptr;
    std::memcpy(&address,
                reinterpret_cast<const void*>(frame + static_cast<std::uintptr_t>(index) * word),
                word);
    if constexpr (std::is_same_v<T, bool>) {
        // Any non-zero byte is true; reading the byte as bool would be undefined for others.
        std::uint8_t byte = 0;
        std::memcpy(&byte, address, 1);
        return byte != 0;
    } else {
        T value;
        std::memcpy(&value, address, sizeof(T));
        return value;
    }
}

// Copies `value` into the result slot: exactly sizeof(T) bytes (one for a bool).
template <typename T>
void UnsafeSet(std::uintptr_t frame, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if constexpr (std::is_same_v<T, bool>) {
        const std::uint8_t byte = value ? 1 : 0;
        std::memcpy(reinterpret_cast<void*>(frame), &byte, 1);
    } else {
        std::memcpy(reinterpret_cast<void*>(frame), &value, sizeof(T));
    }
}

} // namespace gd::convert
