// Operations on raw engine values in the engine's memory layouts, each checking what it is given.
#pragma once

#include "core/objects.h"
#include "core/values.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace fakeengine {

using Function = std::string_view; // the interface function or method doing the operation

// Strings: 8 bytes, a StringData pointer; zero is the empty String.
StringData* string_data(const void* address, Function function, bool* valid = nullptr,
                        bool destroying = false);
std::u32string string_text(const void* address, Function function);
void string_make(void* destination, std::u32string text, Function function);
void string_destroy(void* address, Function function);

// Names: 8 bytes, an interned entry; zero is the empty name.
std::u32string name_text(const void* address, Function function);
std::string name_utf8(const void* address, Function function);
void name_make(void* destination, std::u32string_view text, bool is_static = false);

// Node paths: 8 bytes, a NodePathData pointer; zero is the empty path.
std::u32string node_path_text(const void* address, Function function);
void node_path_make(void* destination, std::u32string text, Function function);

ArrayValue* array_value(const void* address, Function function, bool destroying = false);
void array_make(void* destination, Function function);
DictionaryValue* dictionary_value(const void* address, Function function, bool destroying = false);
void dictionary_make(void* destination, Function function);
PackedData* packed_data(std::uint32_t type, const void* address, Function function,
                        bool destroying = false);
void packed_make(std::uint32_t type, void* destination, Function function);
CallableValue* callable_value(const void* address, Function function, bool destroying = false);
SignalValue* signal_value(const void* address, Function function, bool destroying = false);
void callable_make_method(void* destination, std::uint64_t object_id, NameEntry* method,
                          Function function);

// Native values of any type, as the pointer constructors and destructors see them.
void native_default(std::uint32_t type, void* destination, Function function);
void native_copy(std::uint32_t type, void* destination, const void* source, Function function);
void native_destroy(std::uint32_t type, void* value, Function function);
// Whether the native value's storage is alive (reports a failure naming `function` if not).
bool native_check(std::uint32_t type, const void* value, Function function);

// Variants.
const Variant& as_variant(const void* address);
Variant& as_variant(void* address);
bool variant_check(const Variant& value, Function function);
void variant_copy(Variant& destination, const Variant& source, Function function);
void variant_destroy(Variant& value, Function function);
void variant_from_native(Variant& destination, std::uint32_t type, const void* native,
                         Function function);
// The native value inside a variant (out of line for the large math types).
void* variant_payload(Variant& value);
const void* variant_payload(const Variant& value);
// Copies the variant's value out as native type `type`; a different type is a failure.
bool native_from_variant(std::uint32_t type, void* destination, const Variant& value,
                         Function function);
void variant_set_object(Variant& destination, Object* object);
Object* variant_object(const Variant& value);
void variant_set_integer(Variant& destination, std::int64_t value);
void variant_set_real(Variant& destination, double value);
void variant_set_boolean(Variant& destination, bool value);
void variant_set_text(Variant& destination, std::u32string text, Function function);
void variant_set_name(Variant& destination, std::u32string_view text);

std::u32string variant_stringify(const Variant& value, Function function);
bool variant_equal(const Variant& left, const Variant& right);
// The engine's "less than" of two keys as its sorts use it: values of different types order by
// their type numbers, except that String and StringName compare as text (a StringName ranks as a
// String among the other types); numbers, texts and vectors (component by component) order by
// value; a type with no order gives false.
bool variant_less(const Variant& left, const Variant& right, Function function);
std::uint32_t variant_hash(const Variant& value);
bool variant_booleanize(const Variant& value);
// A copy whose containers are copied too (deep: all the way down).
void variant_duplicate(Variant& destination, const Variant& source, bool deep, Function function);

// Reference counting of RefCounted objects held by variants and references.
void object_reference(Object* object);
// Drops one reference and destroys the object when it was the last.
void object_unreference(Object* object, Function function);

} // namespace fakeengine
