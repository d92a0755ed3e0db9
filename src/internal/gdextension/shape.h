// Call signatures: the 64-bit Shape word of size codes, SizeOf, and the call-error texts.
#pragma once

#include "internal/base/abort.h"
#include "internal/base/result.h"
#include "internal/gdextension/types.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace gd::gdextension {

// Sixteen 4-bit codes: the lowest describes the result, the next fifteen the arguments in order,
// ended by the first zero.
using Shape = std::uint64_t;

inline constexpr int shape_positions = 16;

struct SizeCode {
    std::uint8_t size;
    std::uint8_t alignment;
};

// Size and alignment per code; code 0 has neither, codes 14 and 15 are invalid.
inline constexpr SizeCode size_codes[14] = {
    {0, 0},  {1, 1},  {2, 2},  {4, 4},  {8, 8},  {8, 4},  {12, 4},
    {16, 8}, {16, 4}, {24, 8}, {24, 4}, {36, 4}, {48, 4}, {64, 4},
};

constexpr unsigned ShapeCodeAt(Shape shape, int position) noexcept {
    return static_cast<unsigned>((shape >> (4 * position)) & 0xF);
}

constexpr bool IsValidCode(unsigned code) noexcept {
    return code < 14;
}

// Size in bytes of the result code.
constexpr std::size_t SizeResult(Shape shape) {
    const unsigned code = ShapeCodeAt(shape, 0);
    if (!IsValidCode(code)) {
        Fail("Shape.SizeResult: invalid shape");
    }
    return size_codes[code].size;
}

// Alignment of the result code.
constexpr std::size_t Alignment(Shape shape) {
    const unsigned code = ShapeCodeAt(shape, 0);
    if (!IsValidCode(code)) {
        Fail("Shape.Alignment: invalid shape");
    }
    return size_codes[code].alignment;
}

// Every alignment of the code table is a power of two, so no division is needed.
constexpr std::size_t AlignUp(std::size_t offset, std::size_t alignment) noexcept {
    return alignment <= 1 ? offset : (offset + alignment - 1) & ~(alignment - 1);
}

// Size of the packed argument record the shape describes; no padding after the last argument.
// Unrolled, so that a shape known where the call is made folds to its size there.
constexpr std::size_t SizeArguments(Shape shape) {
    std::size_t size = 0;
#pragma GCC unroll 15
    for (int position = 1; position < shape_positions; ++position) {
        const unsigned code = ShapeCodeAt(shape, position);
        if (code == 0) {
            break;
        }
        if (!IsValidCode(code)) {
            Fail("Shape.SizeResult: invalid shape");
        }
        size = AlignUp(size, size_codes[code].alignment) + size_codes[code].size;
    }
    return size;
}

// The size code of a native type, from its size and alignment: every type the engine calls move
// has one of the thirteen layouts of the code table.
template <typename T>
constexpr unsigned SizeOf() noexcept {
    constexpr std::size_t size = sizeof(T);
    constexpr std::size_t alignment = alignof(T);
    constexpr unsigned code = [] {
        for (unsigned candidate = 1; candidate < 14; ++candidate) {
            if (size_codes[candidate].size == size &&
                size_codes[candidate].alignment == alignment) {
                return candidate;
            }
        }
        return 0u;
    }();
    static_assert(code != 0, "type has no engine size code");
    return code;
}

// Builds a shape from a result code and argument codes, lowest nibble first.
constexpr Shape MakeShape(unsigned result, std::initializer_list<unsigned> arguments) noexcept {
    Shape shape = result & 0xF;
    int position = 1;
    for (unsigned code : arguments) {
        shape |= static_cast<Shape>(code & 0xF) << (4 * position++);
    }
    return shape;
}

// The text of a call error's type; argument and expected are not part of it.
constexpr std::string_view CallErrorText(const CallError& error) noexcept {
    switch (error.type) {
    case call_error::invalid_method:
        return "Call Invalid Method";
    case call_error::invalid_argument:
        return "Call Invalid Arguments";
    case call_error::too_many_arguments:
        return "Call Too Many Arguments";
    case call_error::too_few_arguments:
        return "Call Too Few Arguments";
    case call_error::instance_is_null:
        return "Call Instance Is Null";
    case call_error::method_not_const:
        return "Call Method Not Const";
    default:
        return "Unknown Call Error";
    }
}

// No error when the type is 0, else the call error as an error value.
inline Result<void> CallErrorResult(const CallError& error) {
    if (error.type == call_error::ok) {
        return {};
    }
    return Error(std::string(CallErrorText(error)));
}

} // namespace gd::gdextension
