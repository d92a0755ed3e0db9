// The adapter layer: one function per engine operation, each calling one engine function in the
// form the engine wants. Values arrive by value and reach the engine by address.
#pragma once

#include "internal/gdextension/records.h"
#include "internal/gdextension/shape.h"
#include "internal/gdextension/types.h"
#include "internal/gdextension/values.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace gd::gdextension {

// Named here only by address: their layouts are in interface.h.
extern "C" {
// This stays an incomplete type here, so code that sees only this header can pass the pointer on
// but cannot index or read entries.
struct PropertyInfo;
}

// Argument pointer arrays built from a frame: at most 15 entries, then a null one when shorter.
using ArgumentPointers = std::array<const void*, 16>;

// Builds the pointer array for shape positions `start` to 15 over `frame`; returns the count.
int prepare_callframe(int start, ArgumentPointers& pointers, Shape shape, const void* frame);

// The most arguments a call through variant arrays carries.
inline constexpr std::size_t max_variant_arguments = 16;

// Storage for an engine result that is returned by value, with the size chosen at compile time.
// The size of the struct rounds up to a multiple of 8, so 12 bytes would take 16.
template <std::size_t Bytes>
struct RawResult {
    // A byte array alone is only aligned to 1, and the engine may write pointers or 64-bit numbers
    // through this address. The initializer zeroes the storage, so bytes the engine leaves
    // unwritten read as 0.
    alignas(8) std::uint8_t bytes[Bytes] = {};
};

// Version, library and threads.
std::uint32_t gd_version_major() noexcept;
std::uint32_t gd_version_minor() noexcept;
std::uint32_t gd_version_patch() noexcept;
std::uint32_t gd_version_hex() noexcept;
String gd_version_status();
String gd_version_build();
String gd_version_hash();
String gd_version_string();
void gd_version_timestamp(std::uint64_t* result) noexcept;
String gd_library_location();
bool gd_thread_is_main();
std::uint64_t get_thread_caller_id();

// Memory.
void* gd_memory_malloc(Int size);
Int gd_memory_sizeof(StringName name);
// The block may move, so go on with the returned address and drop the old one.
void* gd_memory_resize(void* address, Int size);
void gd_memory_clear(void* address, Int count);
// The address has no type, so the function picked decides the width, and the caller must know that
// many bytes are readable there.
std::uint8_t gd_memory_load_byte(const void* address);
std::uint16_t gd_memory_load_u16(const void* address);
std::uint32_t gd_memory_load_u32(const void* address);
void gd_memory_edit_byte(void* address, std::uint8_t value);
void gd_memory_edit_u16(void* address, std::uint16_t value);
void gd_memory_edit_u32(void* address, std::uint32_t value);
void gd_memory_edit_u64(void* address, std::uint64_t value);
// The number in the name counts bits: two 64-bit words are 16 bytes here, and gd_memory_edit_512
// writes 64. The whole range must lie inside the block.
void gd_memory_edit_128(void* address, std::array<std::uint64_t, 2> words);
void gd_memory_edit_256(void* address, std::array<std::uint64_t, 4> words);
void gd_memory_edit_512(void* address, std::array<std::uint64_t, 8> words);
// Pairs with gd_memory_malloc and gd_memory_resize. After a resize, the address to release is the
// one it returned.
void gd_memory_free(void* address);

// Log reports; texts need no terminator.
void gd_log_error(std::string_view message, std::string_view description, std::string_view function,
                  std::string_view file, std::int32_t line, bool notify);
void gd_log_warning(std::string_view message, std::string_view description,
                    std::string_view function, std::string_view file, std::int32_t line,
                    bool notify);
// Copies text into buffer when it fits below its size, else into a block from mem_alloc that the
// caller releases when `allocated` comes back true; an empty text gives null.
const char* fit_string(std::string_view text, std::span<char> buffer, bool& allocated);

// Builtin types.
String gd_variant_type_name(VariantType type);
// The span holds the Variants themselves side by side, while the engine takes an array of pointers
// to them. max_variant_arguments limits how many one call carries. Look at `error` before using
// `result`.
void gd_variant_type_make(VariantType type, Variant* result, std::span<const Variant> arguments,
                          CallError* error);
// Calls a method on the type itself, so there is no base value, unlike gd_variant_call.
void gd_variant_type_call(VariantType type, StringName method, Variant* result,
                          std::span<const Variant> arguments, CallError* error);
bool gd_variant_type_convertable(VariantType from, VariantType to, bool strict);
// Has to happen while the array is still empty, since the engine refuses to put a type over
// existing elements. A class name or script only goes with the object type.
void gd_variant_type_setup_array(Array array, VariantType type, StringName class_name,
                                 Variant script);
void gd_variant_type_setup_dictionary(Dictionary dictionary, VariantType key_type,
                                      StringName key_class_name, Variant key_script,
                                      VariantType value_type, StringName value_class_name,
                                      Variant value_script);
void gd_variant_type_fetch_constant(VariantType type, StringName constant, Variant* result);
// `constructor` is a position among the constructors of the type. The pointer goes to
// gd_variant_type_unsafe_make, whose shape has to describe exactly the arguments of that
// constructor, as nothing there carries their types.
PtrConstructor gd_variant_type_unsafe_constructor(VariantType type, std::int32_t constructor);
// The pointer is good for this operator and this ordered pair of types only; swapping left and
// right needs another lookup. gd_variant_unsafe_eval runs it.
PtrOperatorEvaluator gd_variant_type_evaluator(VariantOperator op, VariantType left,
                                               VariantType right);
PtrSetter gd_variant_type_setter(VariantType type, StringName member);
PtrGetter gd_variant_type_getter(VariantType type, StringName member);
bool gd_variant_type_has_property(VariantType type, StringName member);
// The hash stands for the method's signature, so a name whose signature has changed does not
// match. Keep it together with the shape used in the later unsafe call.
PtrBuiltInMethod gd_variant_type_builtin_method(VariantType type, StringName method, Int hash);
// The frame is one block of argument values and `shape` describes where they lie.
// prepare_callframe turns such a pair into pointers, so a shape that does not fit the frame makes
// the engine read the wrong bytes.
void gd_variant_type_unsafe_call(void* base, PtrBuiltInMethod method, void* result, Shape shape,
                                 const void* frame);
void gd_variant_type_unsafe_make(PtrConstructor constructor, void* result, Shape shape,
                                 const void* frame);
// Destroys the value where it lies in the frame, hence the writable pointer. Its bytes must not be
// used as a value or freed again afterwards.
void gd_variant_type_unsafe_free(VariantType type, Shape shape, void* frame);
// Gives back a function pointer, not a name; gd_builtin_call takes it.
PtrUtilityFunction gd_builtin_name(StringName function, Int hash);
void gd_builtin_call(PtrUtilityFunction function, void* result, Shape shape, const void* frame);

// Variants.
void gd_variant_zero(Variant* result);
// The result is a separate value with its own release through gd_variant_unsafe_free. An array or
// dictionary in it is still shared with the source; gd_variant_deep_copy duplicates the contents
// too.
void gd_variant_copy(Variant variant, Variant* result);
void gd_variant_call(Variant variant, StringName method, Variant* result,
                     std::span<const Variant> arguments, CallError* error);
// The returned bool tells whether the operator applies to these operands, and the outcome is in
// `result`. Evaluating 2 < 1 returns true and stores false.
bool gd_variant_eval(VariantOperator op, Variant left, Variant right, Variant* result);
void gd_variant_hash(Variant variant, Int* result);
bool gd_variant_bool(Variant variant);
String gd_variant_text(Variant variant);
VariantType gd_variant_type(Variant variant);
void gd_variant_deep_copy(Variant variant, Variant* result);
// `recursion_count` is the nesting depth reached so far, which lets the engine stop at a container
// that holds itself. An outermost call starts at 0.
void gd_variant_deep_hash(Variant variant, Int recursion_count, Int* result);
// Stores change the variant they are given, so a value held inside it (a vector) is kept.
bool gd_variant_set_index(Variant* variant, Variant key, Variant value);
bool gd_variant_set_array(Variant* variant, Int index, Variant value, CallError* error);
bool gd_variant_set_field(Variant* variant, StringName name, Variant value);
// Test the returned bool and not the result, because a stored null is a valid value too.
bool gd_variant_get_index(Variant variant, Variant key, Variant* result);
bool gd_variant_get_array(Variant variant, Int index, Variant* result, CallError* error);
bool gd_variant_get_field(Variant variant, StringName name, Variant* result);
bool gd_variant_has_index(Variant variant, Variant key);
bool gd_variant_has_method(Variant variant, StringName method);
// There is no separate base as in gd_variant_type_unsafe_call, so the value acted on comes in with
// the frame. The frame is writable because a method can change that value.
void gd_variant_unsafe_call(PtrBuiltInMethod method, void* result, Shape shape, void* frame);
void gd_variant_unsafe_eval(PtrOperatorEvaluator evaluator, void* result, Shape shape,
                            const void* frame);
void gd_variant_unsafe_free(Variant variant);
// Goes from variant to plain value, and gd_variant_unsafe_from_native goes the other way. `type`
// decides which layout is written, so `result` needs room for it.
void gd_variant_unsafe_make_native(VariantType type, Variant variant, Shape shape, void* result);
void gd_variant_unsafe_from_native(VariantType type, Variant* result, Shape shape, void* frame);
void gd_variant_unsafe_set_field(PtrSetter setter, Shape shape, void* frame);
void gd_variant_unsafe_set_array(VariantType type, Int index, Shape shape, void* frame);
// The key travels in the frame along with the other values, where gd_variant_unsafe_set_array
// takes its index as a parameter.
void gd_variant_unsafe_set_index(VariantType type, Shape shape, void* frame);
void gd_variant_unsafe_get_field(PtrGetter getter, void* result, Shape shape, const void* frame);
void gd_variant_unsafe_get_array(VariantType type, Int index, void* result, Shape shape,
                                 const void* frame);
void gd_variant_unsafe_get_index(VariantType type, void* result, Shape shape, const void* frame);
// Takes the variant by address so the pointer stays valid as long as the variant does.
void* gd_variant_unsafe_internal_pointer(VariantType type, Variant* variant);

// Iterators. An empty container yields nothing and is no error; only a value that cannot be
// iterated sets the error type to 2.
bool gd_iterator_make(Variant variant, Iterator* result, CallError* error);
// Advances the iterator in place, so it takes an address where gd_iterator_load takes a copy. Load
// comes before the first step: for two elements the order is make true, load, next true, load,
// next false.
bool gd_iterator_next(Variant variant, Iterator* iterator, CallError* error);
void gd_iterator_load(Variant variant, Iterator iterator, Variant* result, CallError* error);

// Strings and names.
char32_t gd_string_access(String string, Int index);
// The string comes in by value, so storage that moves shows only in the returned string. Go on
// with that one; the same holds for the append functions.
String gd_string_resize(String string, Int length);
char32_t* gd_string_unsafe(String string);
String gd_string_decode_latin1(std::string_view text);
// Differs from gd_string_decode_latin1 for bytes above 127: 0xC3 0xA9 is one character here and
// two there.
String gd_string_decode_utf8(std::string_view text);
// The view counts bytes, not units, so five 16-bit units make a view of length 10.
String gd_string_decode_utf16(std::string_view text, bool little_endian);
String gd_string_decode_utf32(std::string_view text);
// The width of a wide character depends on the platform: 2 bytes on Windows, 4 on Linux and macOS.
String gd_string_decode_wide(std::string_view text);
Int gd_string_encode_latin1(String string, std::span<std::uint8_t> buffer);
Int gd_string_encode_utf8(String string, std::span<std::uint8_t> buffer);
// The buffer is measured in bytes, so "abc" needs 6 here and 12 in gd_string_encode_utf32.
Int gd_string_encode_utf16(String string, std::span<std::uint8_t> buffer);
Int gd_string_encode_utf32(String string, std::span<std::uint8_t> buffer);
Int gd_string_encode_wide(String string, std::span<std::uint8_t> buffer);
String gd_string_append(String string, String other);
String gd_string_append_rune(String string, std::int32_t rune);
StringName gd_string_intern_latin1(std::string_view text);
StringName gd_string_intern_utf8(std::string_view text);

// Packed arrays: the writable address of the first element, and one element by index.
std::uint8_t* gd_packed_byte_array_unsafe(PackedArray array);
std::uint8_t gd_packed_byte_array_access(PackedArray array, Int index);
// Points into the array's own storage, so resizing or releasing the array leaves the address
// dangling.
Color* gd_packed_color_array_unsafe(PackedArray array);
void gd_packed_color_array_access(PackedArray array, Int index, Color* result);
float* gd_packed_float32_array_unsafe(PackedArray array);
float gd_packed_float32_array_access(PackedArray array, Int index);
double* gd_packed_float64_array_unsafe(PackedArray array);
double gd_packed_float64_array_access(PackedArray array, Int index);
std::int32_t* gd_packed_int32_array_unsafe(PackedArray array);
std::int32_t gd_packed_int32_array_access(PackedArray array, Int index);
std::int64_t* gd_packed_int64_array_unsafe(PackedArray array);
void gd_packed_int64_array_access(PackedArray array, Int index, std::int64_t* result);
String* gd_packed_string_array_unsafe(PackedArray array);
String gd_packed_string_array_access(PackedArray array, Int index);
Vector2* gd_packed_vector2_array_unsafe(PackedArray array);
void gd_packed_vector2_array_access(PackedArray array, Int index, Vector2* result);
Vector3* gd_packed_vector3_array_unsafe(PackedArray array);
void gd_packed_vector3_array_access(PackedArray array, Int index, Vector3* result);
Vector4* gd_packed_vector4_array_unsafe(PackedArray array);
void gd_packed_vector4_array_access(PackedArray array, Int index, Vector4* result);

// The read-only address of a packed array's first element, for reads in bulk; null when empty.
const void* gd_packed_byte_array_peek(PackedArray array);
// Packed arrays copy on write, so asking for a writable address can split shared storage first,
// which a plain read does not need. The pointer is untyped: the caller casts it to the element
// type.
const void* gd_packed_color_array_peek(PackedArray array);
const void* gd_packed_float32_array_peek(PackedArray array);
const void* gd_packed_float64_array_peek(PackedArray array);
const void* gd_packed_int32_array_peek(PackedArray array);
const void* gd_packed_int64_array_peek(PackedArray array);
const void* gd_packed_string_array_peek(PackedArray array);
const void* gd_packed_vector2_array_peek(PackedArray array);
const void* gd_packed_vector3_array_peek(PackedArray array);
const void* gd_packed_vector4_array_peek(PackedArray array);

// Arrays and dictionaries in place: the engine's own element, writable or read-only, null when
// the index lies outside the array or the key has no entry. A writable dictionary slot is made
// for a new key. The element stays the container's.
Variant* gd_array_slot(Array array, Int index);
const Variant* gd_array_peek(Array array, Int index);
// Looking up a missing key this way adds it to the dictionary, so test for presence with
// gd_dictionary_peek.
Variant* gd_dictionary_slot(Dictionary dictionary, Variant key);
const Variant* gd_dictionary_peek(Dictionary dictionary, Variant key);

// Arrays and dictionaries: raw element moves. A store destroys the element it replaces and the
// stored value then belongs to the container.
void gd_array_get(Array array, Int index, Variant* result);
// Do not release `value` after the store. To keep one, make it with gd_variant_copy beforehand.
void gd_array_set(Array array, Int index, Variant value);
void gd_packed_dictionary_access(Dictionary dictionary, Variant key, Variant* result);
void gd_packed_dictionary_modify(Dictionary dictionary, Variant key, Variant value);

// Callables.
void gd_callable_create(FunctionID function, ObjectID owner, Callable* result);
FunctionID gd_callable_lookup(Callable callable);

// Objects.
Object gd_object_make(StringName class_name);
void gd_object_call(Object object, MethodForClass method, Variant* result,
                    std::span<const Variant> arguments, CallError* error);
Variant gd_object_call_24(Object object, MethodForClass method, std::span<const Variant> arguments,
                          CallError* error);
StringName gd_object_name(Object object);
ObjectType gd_object_type(StringName class_name);
// Gives null when the object is not of that type, which comes from gd_object_type.
Object gd_object_cast(Object object, ObjectType type);
void gd_object_id(Object object, ObjectID* result);
// Reads the ID kept in the variant without following the object pointer, so gd_object_lookup can
// check it before the object is used.
void gd_object_id_inside_variant(Variant variant, ObjectID* result);
// Gives null once the object is gone, so an ID can be kept where a pointer could dangle.
Object gd_object_lookup(ObjectID id);
Object gd_object_global(StringName name);
MethodForClass gd_object_method_lookup(StringName class_name, StringName method, Int hash);
// Arguments and result are plain values, not Variants, and no CallError comes back. The shape must
// match the method, and `result` must have room for what it returns.
void gd_object_unsafe_call(Object object, MethodForClass method, void* result, Shape shape,
                           const void* frame);
// Pick the smallest size that holds the result: a 12-byte one needs gd_object_unsafe_call_16, and
// one above 64 bytes needs gd_object_unsafe_call with the caller's own storage.
RawResult<8> gd_object_unsafe_call_8(Object object, MethodForClass method, Shape shape,
                                     const void* frame);
RawResult<16> gd_object_unsafe_call_16(Object object, MethodForClass method, Shape shape,
                                       const void* frame);
RawResult<32> gd_object_unsafe_call_32(Object object, MethodForClass method, Shape shape,
                                       const void* frame);
RawResult<64> gd_object_unsafe_call_64(Object object, MethodForClass method, Shape shape,
                                       const void* frame);
void gd_object_unsafe_free(Object object);
// Lets a caller invoke the engine's call directly; it then has to build the argument pointers
// itself.
ObjectMethodPtrcall gd_ptrcall_fn_addr() noexcept;
ScriptInstance gd_object_script_make(ExtensionInstanceID instance);
void gd_object_script_call(Object object, StringName method, Variant* result,
                           std::span<const Variant> arguments, CallError* error);
// Second step after gd_object_script_make, which creates the instance without naming any object.
void gd_object_script_setup(Object object, ScriptInstance instance);
ScriptInstance gd_object_script_fetch(Object object, Object language);
bool gd_object_script_defines_method(Object object, StringName method);
// `add` and `user_data` belong together: pass both on unchanged as the engine gave them, once for
// each property.
void gd_object_script_property_state_add(ScriptInstancePropertyStateAdd add, void* user_data,
                                         StringName name, Variant value);
ScriptInstance gd_object_script_placeholder_create(Object language, Object script, Object owner);
void gd_object_script_placeholder_update(ScriptInstance placeholder, Array properties,
                                         Dictionary values);
void gd_object_extension_setup(Object object, StringName class_name, ExtensionInstanceID instance);
ExtensionInstanceID gd_object_extension_fetch(Object object);
void gd_object_extension_close(Object object);
Object gd_ref_get_object(RefCounted reference);
void gd_ref_set_object(RefCounted reference, Object object);

// Editor.
void gd_editor_add_documentation(std::string_view xml);
void gd_editor_add_plugin(StringName class_name);
void gd_editor_end_plugin(StringName class_name);

// Class database records and registration.
PropertyList gd_property_list_make(Int capacity);
// Push order matters when the list describes arguments, as entries stand for parameters from first
// to last.
void gd_property_list_push(PropertyList list, VariantType type, StringName name,
                           StringName class_name, std::uint32_t hint, String hint_string,
                           std::uint32_t usage, ClassMethodArgumentMetadata metadata);
// These readers take no index, so they suit a list that describes one property.
VariantType gd_property_info_type(PropertyList list);
StringName gd_property_info_name(PropertyList list);
StringName gd_property_info_class_name(PropertyList list);
std::uint32_t gd_property_info_hint(PropertyList list);
String gd_property_info_hint_string(PropertyList list);
std::uint32_t gd_property_info_usage(PropertyList list);
void gd_property_list_free(PropertyList list);
// Releases what the engine's free callback gets back: the cells of each entry and the entries.
void free_property_entries(const PropertyInfo* entries, std::uint32_t count);
MethodList gd_method_list_make(Int capacity);
// Defaults lie side by side from `first_default` and belong to the last parameters: with three
// arguments and a count of 1, only the third has one.
void gd_method_list_push(MethodList list, StringName name, FunctionID method, std::uint32_t flags,
                         PropertyList result, PropertyList arguments, Int default_count,
                         const Variant* first_default);
void gd_method_list_free(MethodList list);
// Register a parent before its children, and the class before its methods, properties and signals.
// The four flags share one type, so swapped ones still compile.
void gd_classdb_register(StringName class_name, StringName parent_name, ExtensionClassID id,
                         bool is_virtual, bool is_abstract, bool is_exposed, bool is_runtime,
                         String icon_path);
void gd_classdb_register_methods(StringName class_name, MethodList methods);
void gd_classdb_register_constant(StringName class_name, StringName enum_name,
                                  StringName constant_name, Int value, bool is_bitfield);
// Setter and getter are names of methods, so register those first.
void gd_classdb_register_property(StringName class_name, PropertyList property, StringName setter,
                                  StringName getter);
// The engine passes `index` to the setter and getter as their first argument, so one pair can
// serve several properties.
void gd_classdb_register_property_indexed(StringName class_name, PropertyList property,
                                          StringName setter, StringName getter, Int index);
// Applies to the properties registered after it, so the order of calls decides what falls in the
// group.
void gd_classdb_register_property_group(StringName class_name, String group, String prefix);
void gd_classdb_register_property_sub_group(StringName class_name, String group, String prefix);
void gd_classdb_register_signal(StringName class_name, StringName signal, PropertyList arguments);
// Take children out before their parent, the reverse of registration.
void gd_classdb_register_removal(StringName class_name);
std::uint8_t* gd_classdb_Image_unsafe(Object image);
std::uint8_t gd_classdb_Image_access(Object image, Int index);
Int gd_classdb_XMLParser_load(Object parser, std::span<const std::uint8_t> buffer);
void gd_classdb_FileAccess_write(Object file, std::span<const std::uint8_t> buffer);
// The count can be smaller than the buffer near the end of the file, so use only that many bytes.
Int gd_classdb_FileAccess_read(Object file, std::span<std::uint8_t> buffer);
void gd_classdb_WorkerThreadPool_add_task(Object pool, TaskID task, bool high_priority,
                                          String description);
// The task runs once per element, so 100 elements give the indexes 0 to 99, while `tasks` sets how
// many tasks share them.
void gd_classdb_WorkerThreadPool_add_group_task(Object pool, TaskID task, std::int32_t elements,
                                                std::int32_t tasks, bool high_priority,
                                                String description);

} // namespace gd::gdextension
