// The engine interface's vocabulary: its scalars, opaque pointer types and codes, the call error
// record and the function types of pointer calls.
#pragma once

// The part of the interface most of the library names without calling the engine through its
// operation table (interface.h, which includes this): the seam of the generated wrappers, the
// call ring and the value records. Plain C data, like the rest of the interface.

#include <cstddef>
#include <cstdint>

namespace gd::gdextension {

static_assert(sizeof(void*) == 8, "the engine interface is declared for 64-bit targets only");

// Scalars as the engine passes them.
using Bool = std::uint8_t;
using Int = std::int64_t;
using ObjectID = std::uint64_t;
using VariantType = std::uint32_t;        // a C enum on the engine's side: 4 bytes
using VariantOperator = std::uint32_t;    // a C enum on the engine's side: 4 bytes
using InitializationLevel = std::int32_t; // a C enum on the engine's side: 4 bytes
using CallErrorType = std::int32_t;       // a C enum on the engine's side: 4 bytes
using ClassMethodArgumentMetadata = std::int32_t;

// Opaque addresses. The engine distinguishes them only by name; the const and uninitialised
// variants document whether it reads, writes or constructs in place.
using VariantPtr = void*;
using ConstVariantPtr = const void*;
using UninitializedVariantPtr = void*;
using StringNamePtr = void*;
using ConstStringNamePtr = const void*;
using UninitializedStringNamePtr = void*;
using StringPtr = void*;
using ConstStringPtr = const void*;
using UninitializedStringPtr = void*;
using ObjectPtr = void*;
using ConstObjectPtr = const void*;
using UninitializedObjectPtr = void*;
using TypePtr = void*;
using ConstTypePtr = const void*;
using UninitializedTypePtr = void*;
using MethodBindPtr = const void*;
using RefPtr = void*;
using ConstRefPtr = const void*;
using ClassLibraryPtr = void*;
using ClassInstancePtr = void*;
using ScriptInstancePtr = void*;
using ScriptInstanceDataPtr = void*;
using ScriptLanguagePtr = void*;

inline constexpr VariantType variant_type_count = 39;

namespace variant_type {
inline constexpr VariantType nil = 0, boolean = 1, integer = 2, floating = 3, string = 4,
                             vector2 = 5, vector2i = 6, rect2 = 7, rect2i = 8, vector3 = 9,
                             vector3i = 10, transform2d = 11, vector4 = 12, vector4i = 13,
                             plane = 14, quaternion = 15, aabb = 16, basis = 17, transform3d = 18,
                             projection = 19, color = 20, string_name = 21, node_path = 22,
                             rid = 23, object = 24, callable = 25, signal = 26, dictionary = 27,
                             array = 28, packed_byte_array = 29, packed_int32_array = 30,
                             packed_int64_array = 31, packed_float32_array = 32,
                             packed_float64_array = 33, packed_string_array = 34,
                             packed_vector2_array = 35, packed_vector3_array = 36,
                             packed_color_array = 37, packed_vector4_array = 38;
} // namespace variant_type

namespace variant_operator {
inline constexpr VariantOperator equal = 0, not_equal = 1, less = 2, less_equal = 3, greater = 4,
                                 greater_equal = 5, add = 6, subtract = 7, multiply = 8, divide = 9,
                                 negate = 10, positive = 11, module = 12, power = 13,
                                 shift_left = 14, shift_right = 15, bit_and = 16, bit_or = 17,
                                 bit_xor = 18, bit_negate = 19, logical_and = 20, logical_or = 21,
                                 logical_xor = 22, logical_not = 23, in = 24, count = 25;
} // namespace variant_operator

namespace initialization_level {
inline constexpr InitializationLevel core = 0, servers = 1, scene = 2, editor = 3, count = 4;
} // namespace initialization_level

namespace call_error {
inline constexpr CallErrorType ok = 0, invalid_method = 1, invalid_argument = 2,
                               too_many_arguments = 3, too_few_arguments = 4, instance_is_null = 5,
                               method_not_const = 6;
} // namespace call_error

namespace method_flag {
inline constexpr std::uint32_t normal = 1, editor = 2, constant = 4, is_virtual = 8, vararg = 16,
                               is_static = 32;
} // namespace method_flag

namespace argument_metadata {
inline constexpr ClassMethodArgumentMetadata none = 0, int8 = 1, int16 = 2, int32 = 3, int64 = 4,
                                             uint8 = 5, uint16 = 6, uint32 = 7, uint64 = 8,
                                             real_is_float = 9, real_is_double = 10, char16 = 11,
                                             char32 = 12;
} // namespace argument_metadata

extern "C" {

struct CallError {
    CallErrorType type; // call_error::*
    std::int32_t argument;
    std::int32_t expected;
};

// ---- Functions the engine hands out per variant type -------------------------------------------

using VariantFromTypeConstructorFunc = void (*)(UninitializedVariantPtr result, TypePtr value);
using TypeFromVariantConstructorFunc = void (*)(UninitializedTypePtr result, VariantPtr variant);
using VariantGetInternalPtrFunc = void* (*)(VariantPtr variant);
using PtrOperatorEvaluator = void (*)(ConstTypePtr left, ConstTypePtr right, TypePtr result);
using PtrBuiltInMethod = void (*)(TypePtr base, const ConstTypePtr* arguments, TypePtr result,
                                  int argument_count);
using PtrConstructor = void (*)(UninitializedTypePtr base, const ConstTypePtr* arguments);
using PtrDestructor = void (*)(TypePtr base);
using PtrSetter = void (*)(TypePtr base, ConstTypePtr value);
using PtrGetter = void (*)(ConstTypePtr base, TypePtr value);
using PtrIndexedSetter = void (*)(TypePtr base, Int index, ConstTypePtr value);
using PtrIndexedGetter = void (*)(ConstTypePtr base, Int index, TypePtr value);
using PtrKeyedSetter = void (*)(TypePtr base, ConstTypePtr key, ConstTypePtr value);
using PtrKeyedGetter = void (*)(ConstTypePtr base, ConstTypePtr key, TypePtr value);
using PtrKeyedChecker = std::uint32_t (*)(ConstVariantPtr base, ConstVariantPtr key);
using PtrUtilityFunction = void (*)(TypePtr result, const ConstTypePtr* arguments,
                                    int argument_count);
// The engine's callback for one property of a script instance's state.
using ScriptInstancePropertyStateAdd = void (*)(ConstStringNamePtr name, ConstVariantPtr value,
                                                void* user_data);
// The operation object_method_bind_ptrcall, which the call ring makes for every buffered call.
using ObjectMethodPtrcall = void (*)(MethodBindPtr method_bind, ObjectPtr instance,
                                     const ConstTypePtr* arguments, TypePtr result);

} // extern "C"

} // namespace gd::gdextension
