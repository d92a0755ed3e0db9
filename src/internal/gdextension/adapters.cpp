// The adapters of values, variants, strings, containers, callables and objects.
#include "internal/gdextension/adapters.h"

#include "internal/base/abort.h"
#include "internal/gdextension/callbacks.h"
#include "internal/gdextension/engine.h"
#include "internal/ring/ring.h"

#include <cstring>
#include <string>

namespace gd::gdextension {

namespace {

// Shared ending for the null checks below, so that a null base, frame, address or variant stops
// with the same message.
[[noreturn]] void FailNull() {
    Fail("nil pointer dereference");
}

// Bounds a type before it is used as a table index. Nil is refused together with the numbers from
// variant_type_count upwards, so the callers of FromTable cannot work on nil.
void CheckType(VariantType type) {
    if (type == variant_type::nil || type >= variant_type_count) {
        Fail("invalid variant type " + std::to_string(type));
    }
}

// Looks up the engine function for a type and never hands back null: a bad type fails in
// CheckType, an empty entry fails with the name of the operation. Callers may therefore call the
// result straight away.
template <typename Function>
Function FromTable(const PerType<Function>& table, VariantType type, const char* operation) {
    CheckType(type);
    Function function = table[type];
    if (function == nullptr) {
        Fail(std::string(operation) + " is not available for variant type " + std::to_string(type));
    }
    return function;
}

// Stops on a null function pointer before it is called. The pointer is also returned, so that
// check and call can share one expression, as in gd_object_script_property_state_add.
template <typename Function>
Function Require(Function function, const char* what) {
    if (function == nullptr) {
        Fail(std::string(what) + " is null");
    }
    return function;
}

using VariantPointers = std::array<ConstVariantPtr, max_variant_arguments>;

// Entry i points at argument i of the contiguous run.
Int PrepareVariants(VariantPointers& pointers, std::span<const Variant> arguments) {
    // The pointer array has a fixed size, so this test must come before the loop; a longer run
    // would write past its end. An empty run is fine and gives a count of 0.
    if (arguments.size() > max_variant_arguments) {
        Fail("ShapeVariants: count must be between 0 and 16");
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The entries borrow the caller's variants instead of copying them, so they hold only
        // while the span's memory lives. The callers here use them within a single engine call.
        pointers[i] = &arguments[i];
    }
    return static_cast<Int>(arguments.size());
}

// The error is optional, so null is accepted and ignored. Only the type is written; the other
// fields keep what they held.
void SetError(CallError* error, CallErrorType type) noexcept {
    if (error != nullptr) {
        error->type = type;
    }
}

// Accepts the half-open range from 0 to length. With length 3 the indices 0, 1 and 2 pass and 3
// fails; with length 0 no index passes.
void CheckIndex(Int index, Int length) {
    if (index < 0 || index >= length) {
        Fail("index " + std::to_string(index) + " out of bounds (length " + std::to_string(length) +
             ")");
    }
}

// Tests the lower bound only, for callers that leave the upper bound to the engine and detect it
// through ElementOrFail.
void CheckNotNegative(Int index) {
    if (index < 0) {
        Fail("index " + std::to_string(index) + " out of bounds");
    }
}

Int StringLength(const String& string) {
    // A null buffer with room for 0 characters makes the engine write nothing and just report the
    // length. UTF-32 has one unit per character, so this is also the range of valid indices.
    return engine.string_to_utf32_chars(&string, nullptr, 0);
}

// The engine answers a null element address for an index outside its container.
template <typename Element>
Element* ElementOrFail(Element* element, Int index) {
    // The result is not null once this test has passed, so callers can dereference it or use it as
    // a plain bounds check.
    if (element == nullptr) {
        Fail("index " + std::to_string(index) + " out of bounds");
    }
    return element;
}

// Element counts of the fixed-size values with indexed access.
Int FixedElementCount(VariantType type) noexcept {
    switch (type) {
    case variant_type::vector2:
    case variant_type::vector2i:
        return 2;
    case variant_type::vector3:
    case variant_type::vector3i:
    // The elements counted here are the vectors an index selects, not single numbers: a
    // Transform2D has 3 columns and a Basis 3 rows.
    case variant_type::transform2d:
    case variant_type::basis:
        return 3;
    case variant_type::vector4:
    case variant_type::vector4i:
    case variant_type::quaternion:
    // A Projection is indexed by its 4 columns, while a Color is indexed by its 4 channels.
    case variant_type::projection:
    case variant_type::color:
        return 4;
    default:
        // A negative count marks a type without a fixed size, which CheckNativeIndex then looks up
        // in its second switch.
        return -1;
    }
}

// Checks an index into a native value of a type before the unchecked indexed getter or setter.
void CheckNativeIndex(VariantType type, const void* base, Int index) {
    // The lower bound holds for all types, so it is tested once here, before any engine lookup
    // sees the index.
    CheckNotNegative(index);
    if (base == nullptr) {
        FailNull();
    }
    // Here the type alone settles the length and the value is not read. A Vector3 with index 3
    // reaches CheckIndex(3, 3) and fails, while index 2 passes.
    if (const Int fixed = FixedElementCount(type); fixed >= 0) {
        CheckIndex(index, fixed);
        return;
    }
    switch (type) {
    case variant_type::string:
        // A string is measured through the engine and then compared, in contrast to the arrays
        // below, where the element lookup itself gives the verdict.
        CheckIndex(index, StringLength(*static_cast<const String*>(base)));
        return;
    case variant_type::array:
        // The element address is thrown away: the lookup is made only because a null answer means
        // that the index lies past the end.
        ElementOrFail(engine.array_operator_index_const(base, index), index);
        return;
    // The engine has a separate lookup for each packed array type, so a case must call the one
    // that matches the value behind base. A new packed type needs its own case here, or it ends in
    // the failure below.
    case variant_type::packed_byte_array:
        ElementOrFail(engine.packed_byte_array_operator_index_const(base, index), index);
        return;
    case variant_type::packed_int32_array:
        ElementOrFail(engine.packed_int32_array_operator_index_const(base, index), index);
        return;
    case variant_type::packed_int64_array:
        ElementOrFail(engine.packed_int64_array_operator_index_const(base, index), index);
        return;
    case variant_type::packed_float32_array:
        ElementOrFail(engine.packed_float32_array_operator_index_const(base, index), index);
        return;
    case variant_type::packed_float64_array:
        ElementOrFail(engine.packed_float64_array_operator_index_const(base, index), index);
        return;
    case variant_type::packed_string_array:
        ElementOrFail(engine.packed_string_array_operator_index_const(base, index), index);
        return;
    case variant_type::packed_vector2_array:
        ElementOrFail(engine.packed_vector2_array_operator_index_const(base, index), index);
        return;
    case variant_type::packed_vector3_array:
        ElementOrFail(engine.packed_vector3_array_operator_index_const(base, index), index);
        return;
    case variant_type::packed_color_array:
        ElementOrFail(engine.packed_color_array_operator_index_const(base, index), index);
        return;
    case variant_type::packed_vector4_array:
        ElementOrFail(engine.packed_vector4_array_operator_index_const(base, index), index);
        return;
    default:
        // A type may have an indexed accessor in the engine's table and still not be listed above.
        // It stops here, because its bounds cannot be checked before the unchecked access.
        Fail("variant type " + std::to_string(type) + " has no indexed elements");
    }
}

// Builds a new engine string on each call. Null text becomes the empty string, so that the result
// is constructed in either case.
String StringFromCachedText(const char* text) {
    String result;
    engine.string_new_with_latin1_chars(&result, text != nullptr ? text : "");
    return result;
}

// A default-made string_view has a null data pointer. It is swapped for an empty literal, so that
// the engine gets a real address along with the length 0.
const char* TextOrEmpty(std::string_view text) noexcept {
    return text.data() != nullptr ? text.data() : "";
}

} // namespace

// Turns a packed argument block into the pointer array the engine expects. The shape holds one
// code per position; each code gives size and alignment, and the pointers go straight into the
// frame without copying. Entry 0 belongs to position start, not to position 0. The return value is
// the number of values found.
int prepare_callframe(int start, ArgumentPointers& pointers, Shape shape, const void* frame) {
    const auto* base = static_cast<const std::uint8_t*>(frame);
    std::size_t offset = 0;
    for (int position = start; position < shape_positions; ++position) {
        const unsigned code = ShapeCodeAt(shape, position);
        // Code 0 ends the list. The slot behind the last value is set to null, and codes after the
        // gap are not looked at.
        if (code == 0) {
            pointers[position - start] = nullptr;
            return position - start;
        }
        if (!IsValidCode(code)) {
            Fail("Shape.Alignment: invalid shape");
        }
        // Tested only once a value is really needed, so a null frame is fine for a shape that
        // names no values.
        if (base == nullptr) {
            FailNull();
        }
        // Pads to the alignment of the value before taking its address, as a C struct layout does.
        // A 1-byte value followed by an 8-byte value aligned to 8 gives offsets 0 and 8: after the
        // first the offset is 1, which AlignUp raises to 8.
        offset = AlignUp(offset, size_codes[code].alignment);
        pointers[position - start] = base + offset;
        offset += size_codes[code].size;
    }
    // Reached when no end code was found, so all positions from start onwards hold values.
    return shape_positions - start;
}

// ---- Version, library, threads -----------------------------------------------------------------

std::uint32_t gd_version_major() noexcept {
    // The version queries read a structure that was filled beforehand and make no engine call, so
    // they report its initial content until then.
    return godot_version_cached.major;
}
std::uint32_t gd_version_minor() noexcept {
    return godot_version_cached.minor;
}
std::uint32_t gd_version_patch() noexcept {
    return godot_version_cached.patch;
}
std::uint32_t gd_version_hex() noexcept {
    return godot_version_cached.hex;
}
String gd_version_status() {
    return StringFromCachedText(godot_version_cached.status);
}
String gd_version_build() {
    return StringFromCachedText(godot_version_cached.build);
}
String gd_version_hash() {
    return StringFromCachedText(godot_version_cached.hash);
}
String gd_version_string() {
    return StringFromCachedText(godot_version_cached.string);
}
void gd_version_timestamp(std::uint64_t* result) noexcept {
    // A null result is accepted and the timestamp is then simply not delivered.
    if (result != nullptr) {
        *result = godot_version_cached.timestamp;
    }
}

String gd_library_location() {
    String result;
    // The library token identifies this extension to the engine. The callable and instance binding
    // functions below pass the same token.
    engine.get_library_path(library, &result);
    return result;
}

std::uint64_t get_thread_caller_id() {
    // Both the singleton and its method bind are needed for the call. Until they are set the id is
    // reported as 0.
    if (OS == nullptr || OS_get_thread_caller_id == nullptr) {
        return 0;
    }
    std::int64_t id = 0;
    // The method takes no arguments, but C++ has no arrays of length zero, so one null entry gives
    // the call an address to receive.
    const ConstTypePtr no_arguments[1] = {nullptr};
    // A pointer call writes integers as 64 bits, so id must be a full 64-bit variable; a narrower
    // one would be overrun.
    engine.object_method_bind_ptrcall(OS_get_thread_caller_id, OS, no_arguments, &id);
    return static_cast<std::uint64_t>(id);
}

bool gd_thread_is_main() {
    // The two null tests are repeated because get_thread_caller_id answers 0 without them.
    // Comparing that 0 with a main_thread_id that is itself still 0 would wrongly give true.
    return OS != nullptr && OS_get_thread_caller_id != nullptr &&
           get_thread_caller_id() == main_thread_id;
}

// ---- Memory
// ---------------------------------------------------------------------------------------

void* gd_memory_malloc(Int size) {
    // The engine takes an unsigned size. Without this test -1 would turn into the largest possible
    // size in the cast.
    if (size < 0) {
        Fail("gd_memory_malloc: negative size " + std::to_string(size));
    }
    return engine.mem_alloc(static_cast<std::size_t>(size));
}

Int gd_memory_sizeof(StringName name) {
    return static_cast<Int>(engine.get_native_struct_size(&name));
}

void* gd_memory_resize(void* address, Int size) {
    if (size < 0) {
        Fail("gd_memory_resize: negative size " + std::to_string(size));
    }
    // The block may move, so the caller must go on with the returned address and drop the old one.
    // Negative sizes are refused for the same reason as in gd_memory_malloc.
    return engine.mem_realloc(address, static_cast<std::size_t>(size));
}

void gd_memory_clear(void* address, Int count) {
    // A count of zero or less does nothing, and it is tested before the address, so clearing 0
    // bytes at null is allowed.
    if (count <= 0) {
        return;
    }
    if (address == nullptr) {
        FailNull();
    }
    std::memset(address, 0, static_cast<std::size_t>(count));
}

namespace {
// Copies the bytes out instead of dereferencing a typed pointer, so the address needs no alignment
// and the type stored there does not matter. The value is read in the machine's own byte order.
template <typename T>
T Load(const void* address) {
    if (address == nullptr) {
        FailNull();
    }
    T value;
    std::memcpy(&value, address, sizeof value);
    return value;
}
// Counterpart of Load, with the same freedom of alignment. The number of bytes written follows
// from the type of value, so the callers' parameter types decide it.
template <typename T>
void Store(void* address, const T& value) {
    if (address == nullptr) {
        FailNull();
    }
    std::memcpy(address, &value, sizeof value);
}
} // namespace

std::uint8_t gd_memory_load_byte(const void* address) {
    return Load<std::uint8_t>(address);
}
std::uint16_t gd_memory_load_u16(const void* address) {
    return Load<std::uint16_t>(address);
}
std::uint32_t gd_memory_load_u32(const void* address) {
    return Load<std::uint32_t>(address);
}
void gd_memory_edit_byte(void* address, std::uint8_t value) {
    Store(address, value);
}
void gd_memory_edit_u16(void* address, std::uint16_t value) {
    Store(address, value);
}
void gd_memory_edit_u32(void* address, std::uint32_t value) {
    Store(address, value);
}
void gd_memory_edit_u64(void* address, std::uint64_t value) {
    Store(address, value);
}
// The words are written in array order, words[0] at the lowest address, 16 bytes in all. The 256
// and 512 forms work alike with 32 and 64 bytes.
void gd_memory_edit_128(void* address, std::array<std::uint64_t, 2> words) {
    Store(address, words);
}
void gd_memory_edit_256(void* address, std::array<std::uint64_t, 4> words) {
    Store(address, words);
}
void gd_memory_edit_512(void* address, std::array<std::uint64_t, 8> words) {
    Store(address, words);
}
void gd_memory_free(void* address) {
    // Pairs with gd_memory_malloc and gd_memory_resize: the address must come from the engine's
    // allocator, not from new or malloc.
    engine.mem_free(address);
}

// ---- Builtin types ------------------------------------------------------------------------------

String gd_variant_type_name(VariantType type) {
    String result;
    // The type goes to the engine without CheckType, so nil can be named too, unlike in the
    // functions that use the per-type tables.
    engine.variant_get_type_name(type, &result);
    return result;
}

void gd_variant_type_make(VariantType type, Variant* result, std::span<const Variant> arguments,
                          CallError* error) {
    VariantPointers pointers{};
    const Int count = PrepareVariants(pointers, arguments);
    // This engine function takes a 32-bit count. PrepareVariants has already limited it, so the
    // cast loses nothing.
    engine.variant_construct(type, result, pointers.data(), static_cast<std::int32_t>(count),
                             error);
}

void gd_variant_type_call(VariantType type, StringName method, Variant* result,
                          std::span<const Variant> arguments, CallError* error) {
    VariantPointers pointers{};
    const Int count = PrepareVariants(pointers, arguments);
    // A static call has no base value, so the type takes the place of the variant that
    // gd_variant_call passes.
    engine.variant_call_static(type, &method, pointers.data(), count, result, error);
}

bool gd_variant_type_convertable(VariantType from, VariantType to, bool strict) {
    // The strict question has its own engine function and allows fewer conversions. Comparing with
    // 0 turns the engine's integer truth value into a bool.
    return (strict ? engine.variant_can_convert_strict(from, to)
                   : engine.variant_can_convert(from, to)) != 0;
}

void gd_variant_type_setup_array(Array array, VariantType type, StringName class_name,
                                 Variant script) {
    // The array parameter is a copy of the handle, but the storage behind it is shared, so the
    // typing takes effect on the caller's array.
    engine.array_set_typed(&array, type, &class_name, &script);
}

void gd_variant_type_setup_dictionary(Dictionary dictionary, VariantType key_type,
                                      StringName key_class_name, Variant key_script,
                                      VariantType value_type, StringName value_class_name,
                                      Variant value_script) {
    engine.dictionary_set_typed(&dictionary, key_type, &key_class_name, &key_script, value_type,
                                &value_class_name, &value_script);
}

void gd_variant_type_fetch_constant(VariantType type, StringName constant, Variant* result) {
    engine.variant_get_constant_value(type, &constant, result);
}

PtrConstructor gd_variant_type_unsafe_constructor(VariantType type, std::int32_t constructor) {
    // The engine's answer goes back as it is, null included. gd_variant_type_unsafe_make refuses a
    // null constructor before it would be called.
    return engine.variant_get_ptr_constructor(type, constructor);
}

PtrOperatorEvaluator gd_variant_type_evaluator(VariantOperator op, VariantType left,
                                               VariantType right) {
    // The evaluator fits exactly this operator and pair of types. gd_variant_unsafe_eval calls it
    // on raw operands without looking at their types, so the caller must keep the pairing.
    return engine.variant_get_ptr_operator_evaluator(op, left, right);
}

PtrSetter gd_variant_type_setter(VariantType type, StringName member) {
    return engine.variant_get_ptr_setter(type, &member);
}

PtrGetter gd_variant_type_getter(VariantType type, StringName member) {
    return engine.variant_get_ptr_getter(type, &member);
}

bool gd_variant_type_has_property(VariantType type, StringName member) {
    return engine.variant_has_member(type, &member) != 0;
}

PtrBuiltInMethod gd_variant_type_builtin_method(VariantType type, StringName method, Int hash) {
    // The hash stands for the method's signature and has to match the one the engine knows. The
    // result is meant for gd_variant_type_unsafe_call or gd_variant_unsafe_call, and both refuse
    // null.
    return engine.variant_get_ptr_builtin_method(type, &method, hash);
}

void gd_variant_type_unsafe_call(void* base, PtrBuiltInMethod method, void* result, Shape shape,
                                 const void* frame) {
    Require(method, "builtin method");
    // A builtin method may read what buffered object calls are about to change.
    ring::FlushBeforeCall();
    // Position 1 describes the base, which comes by its own pointer and takes no frame room.
    ArgumentPointers pointers{};
    // Since the walk starts at position 2, pointers[0] is the first argument and count covers the
    // arguments alone. Starting at 1 would hand the base's slot to the method as an argument.
    const int count = prepare_callframe(2, pointers, shape, frame);
    method(base, pointers.data(), result, count);
}

void gd_variant_type_unsafe_make(PtrConstructor constructor, void* result, Shape shape,
                                 const void* frame) {
    Require(constructor, "constructor");
    ArgumentPointers pointers{};
    // The count is dropped because a constructor takes none: the chosen constructor already fixes
    // how many arguments it reads. The shape must name at least that many.
    prepare_callframe(1, pointers, shape, frame);
    constructor(result, pointers.data());
}

void gd_variant_type_unsafe_free(VariantType type, Shape shape, void* frame) {
    // A type with an empty destructor entry fails here and is not skipped, so callers should ask
    // only for types that need destroying.
    PtrDestructor destroy = FromTable(variant_ptr_destructors, type, "destructor");
    ArgumentPointers pointers{};
    // Only the first value of the shape is destroyed; further codes are checked and laid out but
    // otherwise ignored.
    if (prepare_callframe(1, pointers, shape, frame) < 1) {
        Fail("gd_variant_type_unsafe_free: the shape names no value");
    }
    // prepare_callframe gives out const pointers, but this frame came in as writable memory, so
    // the cast only restores that.
    destroy(const_cast<void*>(pointers[0]));
}

PtrUtilityFunction gd_builtin_name(StringName function, Int hash) {
    return engine.variant_get_ptr_utility_function(&function, hash);
}

void gd_builtin_call(PtrUtilityFunction function, void* result, Shape shape, const void* frame) {
    Require(function, "utility function");
    ArgumentPointers pointers{};
    // The count is passed on because some utility functions take a variable number of arguments
    // and need to know where to stop.
    const int count = prepare_callframe(1, pointers, shape, frame);
    function(result, pointers.data(), count);
}

// ---- Variants -----------------------------------------------------------------------------------

void gd_variant_zero(Variant* result) {
    // Constructs a nil in place and does not release what was there before, so result should be
    // raw memory or an already destroyed variant. The same goes for gd_variant_copy.
    engine.variant_new_nil(result);
}

void gd_variant_copy(Variant variant, Variant* result) {
    // The engine makes a full copy with its own reference, so source and copy are destroyed
    // separately. Compare gd_array_get, which copies only the bytes.
    engine.variant_new_copy(result, &variant);
}

void gd_variant_call(Variant variant, StringName method, Variant* result,
                     std::span<const Variant> arguments, CallError* error) {
    VariantPointers pointers{};
    const Int count = PrepareVariants(pointers, arguments);
    engine.variant_call(&variant, &method, pointers.data(), count, result, error);
}

bool gd_variant_eval(VariantOperator op, Variant left, Variant right, Variant* result) {
    // The engine reports an unsupported operator and type pair through valid, which becomes the
    // return value.
    Bool valid = 0;
    engine.variant_evaluate(op, &left, &right, result, &valid);
    return valid != 0;
}

void gd_variant_hash(Variant variant, Int* result) {
    *result = engine.variant_hash(&variant);
}
bool gd_variant_bool(Variant variant) {
    return engine.variant_booleanize(&variant) != 0;
}

String gd_variant_text(Variant variant) {
    String result;
    engine.variant_stringify(&variant, &result);
    return result;
}

VariantType gd_variant_type(Variant variant) {
    return engine.variant_get_type(&variant);
}

void gd_variant_deep_copy(Variant variant, Variant* result) {
    // The last argument asks for a deep copy, so nested arrays and dictionaries are duplicated
    // instead of shared.
    engine.variant_duplicate(&variant, result, 1);
}

void gd_variant_deep_hash(Variant variant, Int recursion_count, Int* result) {
    *result = engine.variant_recursive_hash(&variant, recursion_count);
}

// Takes the variant by address because the change may land in the variant itself, for example when
// it holds a vector. With a copy such a change would be lost, which is why the setters differ from
// the getters here.
bool gd_variant_set_index(Variant* variant, Variant key, Variant value) {
    if (variant == nullptr) {
        FailNull();
    }
    Bool valid = 0;
    engine.variant_set_keyed(variant, &key, &value, &valid);
    return valid != 0;
}

bool gd_variant_set_array(Variant* variant, Int index, Variant value, CallError* error) {
    if (variant == nullptr) {
        FailNull();
    }
    Bool valid = 0;
    Bool out_of_bounds = 0;
    engine.variant_set_indexed(variant, index, &value, &valid, &out_of_bounds);
    // Only an index outside the bounds fills in the error. Another failure, such as a value of the
    // wrong type, shows solely in the false result and leaves error as it was.
    if (out_of_bounds != 0) {
        SetError(error, call_error::invalid_argument);
    }
    return valid != 0;
}

bool gd_variant_set_field(Variant* variant, StringName name, Variant value) {
    if (variant == nullptr) {
        FailNull();
    }
    Bool valid = 0;
    engine.variant_set_named(variant, &name, &value, &valid);
    return valid != 0;
}

bool gd_variant_get_index(Variant variant, Variant key, Variant* result) {
    Bool valid = 0;
    engine.variant_get_keyed(&variant, &key, result, &valid);
    return valid != 0;
}

bool gd_variant_get_array(Variant variant, Int index, Variant* result, CallError* error) {
    Bool valid = 0;
    Bool out_of_bounds = 0;
    engine.variant_get_indexed(&variant, index, result, &valid, &out_of_bounds);
    // Follows the same split as gd_variant_set_array: the return value covers any failure, while
    // error names only the bounds.
    if (out_of_bounds != 0) {
        SetError(error, call_error::invalid_argument);
    }
    return valid != 0;
}

bool gd_variant_get_field(Variant variant, StringName name, Variant* result) {
    Bool valid = 0;
    engine.variant_get_named(&variant, &name, result, &valid);
    return valid != 0;
}

bool gd_variant_has_index(Variant variant, Variant key) {
    Bool valid = 0;
    engine.variant_has_key(&variant, &key, &valid);
    return valid != 0;
}

bool gd_variant_has_method(Variant variant, StringName method) {
    return engine.variant_has_method(&variant, &method) != 0;
}

// Unlike gd_variant_type_unsafe_call, the base travels in the frame here, as the value at position
// 1, with the arguments behind it.
void gd_variant_unsafe_call(PtrBuiltInMethod method, void* result, Shape shape, void* frame) {
    Require(method, "builtin method");
    ArgumentPointers pointers{};
    const int count = prepare_callframe(1, pointers, shape, frame);
    // Without a base the count would be 0, and the call below would pass a null base and an
    // argument count of -1.
    if (count < 1) {
        Fail("gd_variant_unsafe_call: the shape names no base value");
    }
    // Splits the base off the front. A shape with 3 values gives the base in pointers[0] and 2
    // arguments starting at pointers[1].
    method(const_cast<void*>(pointers[0]), pointers.data() + 1, result, count - 1);
}

void gd_variant_unsafe_eval(PtrOperatorEvaluator evaluator, void* result, Shape shape,
                            const void* frame) {
    Require(evaluator, "operator evaluator");
    ArgumentPointers pointers{};
    // An evaluator reads two operand addresses and takes no count, so a shorter shape would leave
    // it with a null second operand.
    if (prepare_callframe(1, pointers, shape, frame) < 2) {
        Fail("gd_variant_unsafe_eval: the shape names fewer than two operands");
    }
    evaluator(pointers[0], pointers[1], result);
}

void gd_variant_unsafe_free(Variant variant) {
    // The parameter is a copy of the variant's bytes, but it refers to the same content. After
    // this call the caller's variant is spent and must not be used or destroyed again.
    engine.variant_destroy(&variant);
}

void gd_variant_unsafe_make_native(VariantType type, Variant variant, Shape shape, void* result) {
    TypeFromVariantConstructorFunc make =
        FromTable(type_from_variant_constructors, type, "conversion from a variant");
    ArgumentPointers pointers{};
    // The destination plays the part of the frame. The first value lies at offset 0 whatever its
    // alignment, so pointers[0] equals result; the walk serves to check the shape and the null
    // address.
    if (prepare_callframe(1, pointers, shape, result) < 1) {
        Fail("gd_variant_unsafe_make_native: the shape names no value");
    }
    make(const_cast<void*>(pointers[0]), &variant);
}

void gd_variant_unsafe_from_native(VariantType type, Variant* result, Shape shape, void* frame) {
    VariantFromTypeConstructorFunc make =
        FromTable(variant_from_type_constructors, type, "conversion to a variant");
    // The opposite direction of gd_variant_unsafe_make_native: the frame holds the native value
    // and result receives the variant built from it.
    ArgumentPointers pointers{};
    if (prepare_callframe(1, pointers, shape, frame) < 1) {
        Fail("gd_variant_unsafe_from_native: the shape names no value");
    }
    make(result, const_cast<void*>(pointers[0]));
}

void gd_variant_unsafe_set_field(PtrSetter setter, Shape shape, void* frame) {
    Require(setter, "member setter");
    ArgumentPointers pointers{};
    if (prepare_callframe(1, pointers, shape, frame) < 2) {
        Fail("gd_variant_unsafe_set_field: the shape names no base and value");
    }
    // The setter changes the base inside the frame. A caller that keeps the value elsewhere has to
    // read it back from there.
    setter(const_cast<void*>(pointers[0]), pointers[1]);
}

void gd_variant_unsafe_set_array(VariantType type, Int index, Shape shape, void* frame) {
    PtrIndexedSetter setter = FromTable(variant_ptr_indexed_setters, type, "indexed setter");
    ArgumentPointers pointers{};
    if (prepare_callframe(1, pointers, shape, frame) < 2) {
        Fail("gd_variant_unsafe_set_array: the shape names no base and value");
    }
    // Has to stand between the frame walk, which yields the base address, and the setter, which
    // trusts the index.
    CheckNativeIndex(type, pointers[0], index);
    setter(const_cast<void*>(pointers[0]), index, pointers[1]);
}

void gd_variant_unsafe_set_index(VariantType type, Shape shape, void* frame) {
    PtrKeyedSetter setter = FromTable(variant_ptr_keyed_setters, type, "keyed setter");
    ArgumentPointers pointers{};
    // Three values are needed in the order base, key, value. A keyed setter has no index, so
    // CheckNativeIndex plays no part here.
    if (prepare_callframe(1, pointers, shape, frame) < 3) {
        Fail("gd_variant_unsafe_set_index: the shape names no base, key and value");
    }
    setter(const_cast<void*>(pointers[0]), pointers[1], pointers[2]);
}

void gd_variant_unsafe_get_field(PtrGetter getter, void* result, Shape shape, const void* frame) {
    Require(getter, "member getter");
    ArgumentPointers pointers{};
    if (prepare_callframe(1, pointers, shape, frame) < 1) {
        Fail("gd_variant_unsafe_get_field: the shape names no base");
    }
    getter(pointers[0], result);
}

void gd_variant_unsafe_get_array(VariantType type, Int index, void* result, Shape shape,
                                 const void* frame) {
    PtrIndexedGetter getter = FromTable(variant_ptr_indexed_getters, type, "indexed getter");
    ArgumentPointers pointers{};
    if (prepare_callframe(1, pointers, shape, frame) < 1) {
        Fail("gd_variant_unsafe_get_array: the shape names no base");
    }
    // The check reads the base to learn its length, so it too must follow the frame walk and
    // precede the getter.
    CheckNativeIndex(type, pointers[0], index);
    getter(pointers[0], index, result);
}

void gd_variant_unsafe_get_index(VariantType type, void* result, Shape shape, const void* frame) {
    PtrKeyedGetter getter = FromTable(variant_ptr_keyed_getters, type, "keyed getter");
    ArgumentPointers pointers{};
    // Base and key are both read by address, so a shape with only the base would leave the key
    // null.
    if (prepare_callframe(1, pointers, shape, frame) < 2) {
        Fail("gd_variant_unsafe_get_index: the shape names no base and key");
    }
    getter(pointers[0], pointers[1], result);
}

// The returned address points into the variant, which is why the variant comes by pointer and not
// as a copy. It holds only while that variant lives and keeps its type; a type other than the
// variant's own gives the wrong function for it.
void* gd_variant_unsafe_internal_pointer(VariantType type, Variant* variant) {
    VariantGetInternalPtrFunc pointer =
        FromTable(variant_internal_ptr_funcs, type, "internal pointer");
    if (variant == nullptr) {
        FailNull();
    }
    return pointer(variant);
}

// ---- Iterators ----------------------------------------------------------------------------------

bool gd_iterator_make(Variant variant, Iterator* result, CallError* error) {
    // Starts as 1, so only an explicit 0 from the engine counts as a failure.
    Bool valid = 1;
    const Bool has_first = engine.variant_iter_init(&variant, result, &valid);
    // False means either an empty value or one that cannot be iterated, and only the second sets
    // error. A loop calls gd_iterator_make first, then gd_iterator_load and gd_iterator_next in
    // turn until the answer is false.
    if (valid == 0) {
        SetError(error, call_error::invalid_argument);
        return false;
    }
    return has_first != 0;
}

bool gd_iterator_next(Variant variant, Iterator* iterator, CallError* error) {
    Bool valid = 1;
    // Moves the iterator forward in place, so it must be the one that gd_iterator_make filled for
    // the same variant.
    const Bool more = engine.variant_iter_next(&variant, iterator, &valid);
    if (valid == 0) {
        SetError(error, call_error::invalid_argument);
        return false;
    }
    return more != 0;
}

void gd_iterator_load(Variant variant, Iterator iterator, Variant* result, CallError* error) {
    Bool valid = 1;
    // Reads the current element without moving on; the iterator comes by value for that reason.
    // There is no return value, so error is the only sign of failure.
    engine.variant_iter_get(&variant, &iterator, result, &valid);
    if (valid == 0) {
        SetError(error, call_error::invalid_argument);
    }
}

// ---- Strings and names --------------------------------------------------------------------------

char32_t gd_string_access(String string, Int index) {
    // Compares with the character count first, so the end position is refused: for a string of 3
    // characters index 3 fails. The null test on the lookup remains as a second guard.
    CheckIndex(index, StringLength(string));
    return *ElementOrFail(engine.string_operator_index_const(&string, index), index);
}

String gd_string_resize(String string, Int length) {
    if (length < 0) {
        Fail("gd_string_resize: negative length " + std::to_string(length));
    }
    // The engine changes this function's copy of the handle and may give it new storage. The
    // caller must go on with the returned handle; gd_string_append and gd_string_append_rune
    // follow the same rule.
    engine.string_resize(&string, length);
    return string;
}

char32_t* gd_string_unsafe(String string) {
    // The engine's answer goes back without the null test that gd_string_access makes, and no
    // length comes with it.
    return engine.string_operator_index(&string, 0);
}

String gd_string_decode_latin1(std::string_view text) {
    String result;
    // The length is passed along, so the text needs no terminating zero.
    engine.string_new_with_latin1_chars_and_len(&result, TextOrEmpty(text),
                                                static_cast<Int>(text.size()));
    return result;
}

String gd_string_decode_utf8(std::string_view text) {
    String result;
    engine.string_new_with_utf8_chars_and_len(&result, TextOrEmpty(text),
                                              static_cast<Int>(text.size()));
    return result;
}

String gd_string_decode_utf16(std::string_view text, bool little_endian) {
    String result;
    // The engine counts 16-bit units and not bytes: 10 bytes become 5 units, and with 7 bytes the
    // division gives 3 and the last byte is left out.
    engine.string_new_with_utf16_chars_and_len2(
        &result, reinterpret_cast<const char16_t*>(TextOrEmpty(text)),
        static_cast<Int>(text.size() / sizeof(char16_t)), little_endian ? 1 : 0);
    return result;
}

String gd_string_decode_utf32(std::string_view text) {
    String result;
    // Four bytes make one character, so 10 bytes give 2 characters and the remaining 2 bytes are
    // ignored.
    engine.string_new_with_utf32_chars_and_len(&result,
                                               reinterpret_cast<const char32_t*>(TextOrEmpty(text)),
                                               static_cast<Int>(text.size() / sizeof(char32_t)));
    return result;
}

String gd_string_decode_wide(std::string_view text) {
    String result;
    // The width of wchar_t depends on the platform: 8 bytes are 4 units on Windows, where it has 2
    // bytes, and 2 units on Linux, where it has 4.
    engine.string_new_with_wide_chars_and_len(&result,
                                              reinterpret_cast<const wchar_t*>(TextOrEmpty(text)),
                                              static_cast<Int>(text.size() / sizeof(wchar_t)));
    return result;
}

Int gd_string_encode_latin1(String string, std::span<std::uint8_t> buffer) {
    // The result is the length of the encoded text as the engine counts it, not the number of
    // bytes that fitted, so a value above the buffer size means the text was cut. No terminating
    // zero is added.
    return engine.string_to_latin1_chars(&string, reinterpret_cast<char*>(buffer.data()),
                                         static_cast<Int>(buffer.size()));
}

Int gd_string_encode_utf8(String string, std::span<std::uint8_t> buffer) {
    return engine.string_to_utf8_chars(&string, reinterpret_cast<char*>(buffer.data()),
                                       static_cast<Int>(buffer.size()));
}

Int gd_string_encode_utf16(String string, std::span<std::uint8_t> buffer) {
    // Both the room passed in and the count returned are in 16-bit units. A buffer of 10 bytes
    // offers room for 5, and the caller multiplies the result by 2 to get bytes.
    return engine.string_to_utf16_chars(&string, reinterpret_cast<char16_t*>(buffer.data()),
                                        static_cast<Int>(buffer.size() / sizeof(char16_t)));
}

Int gd_string_encode_utf32(String string, std::span<std::uint8_t> buffer) {
    // With an empty span without data this is the same question StringLength asks, and it yields
    // just the length.
    return engine.string_to_utf32_chars(&string, reinterpret_cast<char32_t*>(buffer.data()),
                                        static_cast<Int>(buffer.size() / sizeof(char32_t)));
}

Int gd_string_encode_wide(String string, std::span<std::uint8_t> buffer) {
    return engine.string_to_wide_chars(&string, reinterpret_cast<wchar_t*>(buffer.data()),
                                       static_cast<Int>(buffer.size() / sizeof(wchar_t)));
}

String gd_string_append(String string, String other) {
    engine.string_operator_plus_eq_string(&string, &other);
    return string;
}

String gd_string_append_rune(String string, std::int32_t rune) {
    engine.string_operator_plus_eq_char(&string, static_cast<char32_t>(rune));
    return string;
}

// The engine's Latin-1 constructor for names takes no length and reads up to a zero byte. The view
// need not end in one, so the text is first copied into a terminated buffer, on the stack when
// short and from the engine's allocator when long.
StringName gd_string_intern_latin1(std::string_view text) {
    StringName result;
    if (text.empty() || text.data() == nullptr) {
        // The last argument says that the text is not static. The engine then keeps its own copy,
        // which is what lets the buffers below go away after the call.
        engine.string_name_new_with_latin1_chars(&result, nullptr, 0);
        return result;
    }
    constexpr std::size_t stack_limit = 256;
    // Strictly less, to leave room for the terminator: 255 characters and the zero fill the 256
    // bytes exactly, while 256 characters take the allocated path.
    if (text.size() < stack_limit) {
        char buffer[stack_limit];
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
        engine.string_name_new_with_latin1_chars(&result, buffer, 0);
        return result;
    }
    char* block = static_cast<char*>(engine.mem_alloc(text.size() + 1));
    if (block == nullptr) {
        Fail("gd_string_intern_latin1: the engine allocator failed");
    }
    std::memcpy(block, text.data(), text.size());
    block[text.size()] = '\0';
    engine.string_name_new_with_latin1_chars(&result, block, 0);
    // Freed only after the name has been built from it, and by the allocator it came from.
    engine.mem_free(block);
    return result;
}

StringName gd_string_intern_utf8(std::string_view text) {
    StringName result;
    // The UTF-8 constructor accepts a length, so no terminated copy is needed as it is for
    // Latin-1.
    engine.string_name_new_with_utf8_chars_and_len(&result, TextOrEmpty(text),
                                                   static_cast<Int>(text.size()));
    return result;
}

// ---- Packed arrays ------------------------------------------------------------------------------

#define GD_PACKED_UNSAFE(kind, Element)                                                            \
    Element* gd_packed_##kind##_array_unsafe(PackedArray array) {                                  \
        return reinterpret_cast<Element*>(engine.packed_##kind##_array_operator_index(&array, 0)); \
    }
// A comma expression that refuses negative indices, lets the engine find the element and turns a
// null answer into a failure. It takes the variable array from the function that uses it, and
// index appears three times, so the argument must be free of side effects.
#define GD_PACKED_READ(kind, Element, index)                                                       \
    (CheckNotNegative(index),                                                                      \
     *reinterpret_cast<const Element*>(                                                            \
         ElementOrFail(engine.packed_##kind##_array_operator_index_const(&array, index), index)))

// Each use defines a function that returns the writable address of element 0. The kind is pasted
// into the engine function's name and must agree with Element, since the cast would hide a
// mismatch.
GD_PACKED_UNSAFE(byte, std::uint8_t)
GD_PACKED_UNSAFE(color, Color)
GD_PACKED_UNSAFE(float32, float)
GD_PACKED_UNSAFE(float64, double)
GD_PACKED_UNSAFE(int32, std::int32_t)
GD_PACKED_UNSAFE(int64, std::int64_t)
GD_PACKED_UNSAFE(string, String)
GD_PACKED_UNSAFE(vector2, Vector2)
GD_PACKED_UNSAFE(vector3, Vector3)
GD_PACKED_UNSAFE(vector4, Vector4)

std::uint8_t gd_packed_byte_array_access(PackedArray array, Int index) {
    // The accessors from here on share one path: negative and too large indices both end in a
    // failure, so a value is returned only for an existing element.
    return GD_PACKED_READ(byte, std::uint8_t, index);
}
void gd_packed_color_array_access(PackedArray array, Int index, Color* result) {
    *result = GD_PACKED_READ(color, Color, index);
}
float gd_packed_float32_array_access(PackedArray array, Int index) {
    return GD_PACKED_READ(float32, float, index);
}
double gd_packed_float64_array_access(PackedArray array, Int index) {
    return GD_PACKED_READ(float64, double, index);
}
std::int32_t gd_packed_int32_array_access(PackedArray array, Int index) {
    return GD_PACKED_READ(int32, std::int32_t, index);
}
void gd_packed_int64_array_access(PackedArray array, Int index, std::int64_t* result) {
    *result = GD_PACKED_READ(int64, std::int64_t, index);
}
String gd_packed_string_array_access(PackedArray array, Int index) {
    return GD_PACKED_READ(string, String, index);
}
void gd_packed_vector2_array_access(PackedArray array, Int index, Vector2* result) {
    *result = GD_PACKED_READ(vector2, Vector2, index);
}
void gd_packed_vector3_array_access(PackedArray array, Int index, Vector3* result) {
    *result = GD_PACKED_READ(vector3, Vector3, index);
}
void gd_packed_vector4_array_access(PackedArray array, Int index, Vector4* result) {
    *result = GD_PACKED_READ(vector4, Vector4, index);
}

#define GD_PACKED_PEEK(kind)                                                                       \
    const void* gd_packed_##kind##_array_peek(PackedArray array) {                                 \
        return engine.packed_##kind##_array_operator_index_const(&array, 0);                       \
    }
// Read-only partners of the functions above. The const lookup leaves storage shared by several
// packed arrays as it is, whereas the writable one may give the array its own copy first.
GD_PACKED_PEEK(byte)
GD_PACKED_PEEK(color)
GD_PACKED_PEEK(float32)
GD_PACKED_PEEK(float64)
GD_PACKED_PEEK(int32)
GD_PACKED_PEEK(int64)
GD_PACKED_PEEK(string)
GD_PACKED_PEEK(vector2)
GD_PACKED_PEEK(vector3)
GD_PACKED_PEEK(vector4)

#undef GD_PACKED_PEEK
#undef GD_PACKED_READ
#undef GD_PACKED_UNSAFE

// ---- Arrays and dictionaries --------------------------------------------------------------------

// An Array and a Dictionary are handles to shared storage: the engine's element through a copy of
// the handle is the element of the caller's container.
Variant* gd_array_slot(Array array, Int index) {
    // A bad index gives null here and in gd_array_peek instead of a failure, so callers can test
    // for it. gd_array_get and gd_array_set stop the program in the same situation.
    if (index < 0) {
        return nullptr;
    }
    return static_cast<Variant*>(engine.array_operator_index(&array, index));
}

const Variant* gd_array_peek(Array array, Int index) {
    if (index < 0) {
        return nullptr;
    }
    return static_cast<const Variant*>(engine.array_operator_index_const(&array, index));
}

Variant* gd_dictionary_slot(Dictionary dictionary, Variant key) {
    // The writable lookup behaves like the engine's operator[] and adds a missing key with a nil
    // value. To look without adding, use gd_dictionary_peek.
    return static_cast<Variant*>(engine.dictionary_operator_index(&dictionary, &key));
}

const Variant* gd_dictionary_peek(Dictionary dictionary, Variant key) {
    return static_cast<const Variant*>(engine.dictionary_operator_index_const(&dictionary, &key));
}

void gd_array_get(Array array, Int index, Variant* result) {
    CheckNotNegative(index);
    const void* element = ElementOrFail(engine.array_operator_index_const(&array, index), index);
    // Copies the bytes and takes no new reference, so the result is on loan from the array. It
    // must not be destroyed, and it holds only while the element stays in place; gd_variant_copy
    // makes an independent one.
    std::memcpy(result, element, sizeof(Variant));
}

void gd_array_set(Array array, Int index, Variant value) {
    CheckNotNegative(index);
    void* element = ElementOrFail(engine.array_operator_index(&array, index), index);
    // The old value is released first, because the copy below overwrites the bytes that are the
    // only way to reach it.
    engine.variant_destroy(element);
    // The value moves into the slot without a new reference, so from now on the array owns it. If
    // the caller destroyed its variant as well, the content would be released twice.
    std::memcpy(element, &value, sizeof(Variant));
}

void gd_packed_dictionary_access(Dictionary dictionary, Variant key, Variant* result) {
    const void* element = engine.dictionary_operator_index_const(&dictionary, &key);
    // A null lookup leaves result untouched, so the caller should set it to a known value
    // beforehand. A found element is lent out as in gd_array_get.
    if (element != nullptr) {
        std::memcpy(result, element, sizeof(Variant));
    }
}

void gd_packed_dictionary_modify(Dictionary dictionary, Variant key, Variant value) {
    void* element = engine.dictionary_operator_index(&dictionary, &key);
    if (element == nullptr) {
        Fail("gd_packed_dictionary_modify: the engine gave no slot for the key");
    }
    // For a key that was just added this releases a plain nil, so new and existing keys can take
    // the same path. Ownership of value passes to the dictionary, as in gd_array_set.
    engine.variant_destroy(element);
    std::memcpy(element, &value, sizeof(Variant));
}

// ---- Callables ----------------------------------------------------------------------------------

void gd_callable_create(FunctionID function, ObjectID owner, Callable* result) {
    // The braces clear all fields, so any callback not set below is null and not a stray address.
    CallableCustomInfo2 info{};
    // The function id travels inside the pointer field. It is a number and not an address to
    // follow; gd_callable_lookup casts it back.
    info.callable_user_data = reinterpret_cast<void*>(function);
    // Marks the callable as made by this extension. gd_callable_lookup must present the same token
    // to get the user data back.
    info.token = library;
    info.object_id = owner;
    info.call = &receivers::callable_call;
    info.is_valid = &receivers::callable_validation;
    info.free = &receivers::callable_free;
    info.hash = &receivers::callable_hash;
    info.equal = &receivers::callable_compare;
    info.less_than = &receivers::callable_less_than;
    info.to_string = &receivers::callable_stringify;
    info.get_argument_count = &receivers::callable_get_argument_count;
    engine.callable_custom_create2(result, &info);
}

FunctionID gd_callable_lookup(Callable callable) {
    // For a callable created under another token the engine answers null, which becomes the id 0
    // here.
    return reinterpret_cast<FunctionID>(engine.callable_custom_get_userdata(&callable, library));
}

// ---- Objects ------------------------------------------------------------------------------------

Object gd_object_make(StringName class_name) {
    // The engine does not send NOTIFICATION_POSTINITIALIZE from this constructor, so that remains
    // for the caller to do.
    return engine.classdb_construct_object2(&class_name);
}

void gd_object_call(Object object, MethodForClass method, Variant* result,
                    std::span<const Variant> arguments, CallError* error) {
    VariantPointers pointers{};
    const Int count = PrepareVariants(pointers, arguments);
    // The checked way of calling: the arguments are variants, and the engine reports wrong counts
    // or types through error. gd_object_unsafe_call has neither.
    engine.object_method_bind_call(method, object, pointers.data(), count, result, error);
}

Variant gd_object_call_24(Object object, MethodForClass method, std::span<const Variant> arguments,
                          CallError* error) {
    // Starts out cleared and is handed back by value, for callers that have no variant of their
    // own to fill.
    Variant result{};
    gd_object_call(object, method, &result, arguments, error);
    return result;
}

StringName gd_object_name(Object object) {
    StringName result;
    // On failure a fresh empty name is returned, so nothing the engine may have left in result
    // gets out.
    if (engine.object_get_class_name(object, library, &result) == 0) {
        return StringName{};
    }
    return result;
}

ObjectType gd_object_type(StringName class_name) {
    return engine.classdb_get_class_tag(&class_name);
}

Object gd_object_cast(Object object, ObjectType type) {
    // The type is the tag from gd_object_type. An object of an unrelated class gives null, so the
    // result needs a test.
    return engine.object_cast_to(object, type);
}

void gd_object_id(Object object, ObjectID* result) {
    *result = engine.object_get_instance_id(object);
}

void gd_object_id_inside_variant(Variant variant, ObjectID* result) {
    *result = engine.variant_get_object_instance_id(&variant);
}

Object gd_object_lookup(ObjectID id) {
    // Looking up by id is the way to find out whether an object still exists, since a freed one
    // gives null while a kept pointer would dangle.
    return engine.object_get_instance_from_id(id);
}
Object gd_object_global(StringName name) {
    return engine.global_get_singleton(&name);
}

MethodForClass gd_object_method_lookup(StringName class_name, StringName method, Int hash) {
    return engine.classdb_get_method_bind(&class_name, &method, hash);
}

void gd_object_unsafe_call(Object object, MethodForClass method, void* result, Shape shape,
                           const void* frame) {
    ArgumentPointers pointers{};
    // The count is dropped because a pointer call has no place for it: the engine reads as many
    // arguments as the method declares. The shape must therefore match the method exactly, and no
    // error comes back if it does not.
    prepare_callframe(1, pointers, shape, frame);
    engine.object_method_bind_ptrcall(method, object, pointers.data(), result);
}

// Supplies the result storage for a pointer call. The engine writes the return value without
// knowing the room, so Bytes must be at least the size of the method's return type.
template <std::size_t Bytes>
static RawResult<Bytes> UnsafeCallInto(Object object, MethodForClass method, Shape shape,
                                       const void* frame) {
    RawResult<Bytes> result;
    gd_object_unsafe_call(object, method, result.bytes, shape, frame);
    return result;
}

// Callers pick the smallest form that holds the return value. With 32-bit floats a Vector3 takes
// 12 bytes and needs the 16-byte form, and a Transform3D takes 48 and needs the 64-byte one.
RawResult<8> gd_object_unsafe_call_8(Object object, MethodForClass method, Shape shape,
                                     const void* frame) {
    return UnsafeCallInto<8>(object, method, shape, frame);
}
RawResult<16> gd_object_unsafe_call_16(Object object, MethodForClass method, Shape shape,
                                       const void* frame) {
    return UnsafeCallInto<16>(object, method, shape, frame);
}
RawResult<32> gd_object_unsafe_call_32(Object object, MethodForClass method, Shape shape,
                                       const void* frame) {
    return UnsafeCallInto<32>(object, method, shape, frame);
}
RawResult<64> gd_object_unsafe_call_64(Object object, MethodForClass method, Shape shape,
                                       const void* frame) {
    return UnsafeCallInto<64>(object, method, shape, frame);
}

void gd_object_unsafe_free(Object object) {
    engine.object_destroy(object);
}

function::object_method_bind_ptrcall gd_ptrcall_fn_addr() noexcept {
    // Gives out the engine function itself. A caller that uses it must build the argument pointers
    // alone, without the checks in prepare_callframe.
    return engine.object_method_bind_ptrcall;
}

ScriptInstance gd_object_script_make(ExtensionInstanceID instance) {
    // The instance id is passed as the user data that the script callbacks get back. The shared
    // callback table has to outlive the script instances made with it.
    return engine.script_instance_create3(&script_instance_info, reinterpret_cast<void*>(instance));
}

void gd_object_script_call(Object object, StringName method, Variant* result,
                           std::span<const Variant> arguments, CallError* error) {
    VariantPointers pointers{};
    const Int count = PrepareVariants(pointers, arguments);
    engine.object_call_script_method(object, &method, pointers.data(), count, result, error);
}

void gd_object_script_setup(Object object, ScriptInstance instance) {
    engine.object_set_script_instance(object, instance);
}

ScriptInstance gd_object_script_fetch(Object object, Object language) {
    return engine.object_get_script_instance(object, language);
}

bool gd_object_script_defines_method(Object object, StringName method) {
    return engine.object_has_script_method(object, &method) != 0;
}

void gd_object_script_property_state_add(ScriptInstancePropertyStateAdd add, void* user_data,
                                         StringName name, Variant value) {
    // The callback gets the addresses of this function's own parameters, so it must take what it
    // needs before it returns.
    Require(add, "property state callback")(&name, &value, user_data);
}

ScriptInstance gd_object_script_placeholder_create(Object language, Object script, Object owner) {
    return engine.placeholder_script_instance_create(language, script, owner);
}

void gd_object_script_placeholder_update(ScriptInstance placeholder, Array properties,
                                         Dictionary values) {
    engine.placeholder_script_instance_update(placeholder, &properties, &values);
}

void gd_object_extension_setup(Object object, StringName class_name, ExtensionInstanceID instance) {
    // Ties the object to its extension class and then stores the same id as a binding under the
    // library token. The engine uses the first for its callbacks, and gd_object_extension_fetch
    // reads the second, so both calls are needed with the same id.
    engine.object_set_instance(object, &class_name, reinterpret_cast<void*>(instance));
    engine.object_set_instance_binding(object, library, reinterpret_cast<void*>(instance),
                                       &instance_binding_callbacks);
}

ExtensionInstanceID gd_object_extension_fetch(Object object) {
    // This is more than a read: for an object without a binding the engine may use the callbacks
    // passed here to create one.
    return reinterpret_cast<ExtensionInstanceID>(
        engine.object_get_instance_binding(object, library, &instance_binding_callbacks));
}

void gd_object_extension_close(Object object) {
    // Removes only the binding kept under this library's token; the object itself lives on until
    // it is destroyed separately.
    engine.object_free_instance_binding(object, library);
}

Object gd_ref_get_object(RefCounted reference) {
    return engine.ref_get_object(reference);
}
void gd_ref_set_object(RefCounted reference, Object object) {
    engine.ref_set_object(reference, object);
}

// ---- Editor -------------------------------------------------------------------------------------

void gd_editor_add_documentation(std::string_view xml) {
    // The length is given in bytes, so the XML text needs no terminator, and an empty view is
    // passed as an empty text.
    engine.editor_help_load_xml_from_utf8_chars_and_len(TextOrEmpty(xml),
                                                        static_cast<Int>(xml.size()));
}

void gd_editor_add_plugin(StringName class_name) {
    engine.editor_add_plugin(&class_name);
}
void gd_editor_end_plugin(StringName class_name) {
    // Undoes gd_editor_add_plugin and must be given the same class name.
    engine.editor_remove_plugin(&class_name);
}

} // namespace gd::gdextension
