// The 161 extension interface functions as the stand-in implements them, and get_proc_address.
#include "core/interface.h"

#include "core/builtins.h"
#include "core/engine.h"
#include "core/space.h"
#include "core/variant_ops.h"
#include "internal/gdextension/names.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <type_traits>

namespace fakeengine {

namespace {

namespace fn = gd::gdextension::function;

std::string text_or_empty(const char* text) {
    return text != nullptr ? text : "";
}

// Functions the stand-in has no behaviour for: they resolve, and fail naming themselves.
template <class F, const char* Name>
struct Missing;
template <class R, class... Arguments, const char* Name>
struct Missing<R (*)(Arguments...), Name> {
    static R call(Arguments...) {
        not_implemented(Name);
        if constexpr (!std::is_void_v<R>) {
            return R{};
        }
    }
};

bool check_library(const void* library, std::string_view function) {
    if (library != &engine().extension) {
        fail(function, "wrong library token");
        return false;
    }
    return true;
}

// ---- memory
// ------------------------------------------------------------------------------------------

void* mem_alloc(std::size_t bytes) {
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    std::lock_guard lock(engine().memory_mutex);
    engine().blocks[block] = bytes;
    return block;
}

void* mem_realloc(void* address, std::size_t bytes) {
    if (address == nullptr) {
        return mem_alloc(bytes);
    }
    std::lock_guard lock(engine().memory_mutex);
    auto found = engine().blocks.find(address);
    if (found == engine().blocks.end()) {
        fail("mem_realloc", "block was never handed out by mem_alloc (or freed already)");
        return nullptr;
    }
    engine().blocks.erase(found);
    void* block = std::realloc(address, bytes == 0 ? 1 : bytes);
    engine().blocks[block] = bytes;
    return block;
}

void mem_free(void* address) {
    if (address == nullptr) {
        return;
    }
    {
        std::lock_guard lock(engine().memory_mutex);
        if (engine().blocks.erase(address) == 0) {
            fail("mem_free", "block was never handed out by mem_alloc (or freed already)");
            return;
        }
    }
    std::free(address);
}

// ---- logging
// -----------------------------------------------------------------------------------------

void log_report(const char* kind, const char* description, const char* message,
                const char* function, const char* file, std::int32_t line) {
    LogEntry entry;
    entry.kind = kind;
    entry.description = text_or_empty(description);
    entry.message = text_or_empty(message);
    entry.function = text_or_empty(function);
    entry.file = text_or_empty(file);
    entry.line = line;
    engine().record_log(std::move(entry));
}

void print_error_with_message(const char* description, const char* message, const char* function,
                              const char* file, std::int32_t line, gdx::Bool) {
    log_report("error", description, message, function, file, line);
}
void print_warning(const char* description, const char* function, const char* file,
                   std::int32_t line, gdx::Bool) {
    log_report("warning", description, nullptr, function, file, line);
}
void print_warning_with_message(const char* description, const char* message, const char* function,
                                const char* file, std::int32_t line, gdx::Bool) {
    log_report("warning", description, message, function, file, line);
}
void print_script_error(const char* description, const char* function, const char* file,
                        std::int32_t line, gdx::Bool) {
    log_report("script error", description, nullptr, function, file, line);
}
void print_script_error_with_message(const char* description, const char* message,
                                     const char* function, const char* file, std::int32_t line,
                                     gdx::Bool) {
    log_report("script error", description, message, function, file, line);
}

std::uint64_t get_native_struct_size(gdx::ConstStringNamePtr name) {
    std::string text = name_utf8(name, "get_native_struct_size");
    static const std::map<std::string, std::uint64_t> sizes = {
        {"ObjectID", 8},
        {"AudioFrame", 8},
        {"CaretInfo", 48},
        {"Glyph", 56},
        {"PhysicsServer3DExtensionRayResult", 64},
    };
    auto found = sizes.find(text);
    if (found == sizes.end()) {
        fail("get_native_struct_size", "unknown native structure " + text);
        return 0;
    }
    return found->second;
}

void get_godot_version2(gdx::GodotVersion2* version) {
    *version = {4,         5,        0,
                0x040500,  "stable", "fakeengine",
                "0000000", 0,        "Godot Engine v4.5.stable.fakeengine"};
}

// ---- variants
// ----------------------------------------------------------------------------------------

void variant_new_copy(void* destination, const void* source) {
    variant_copy(as_variant(destination), as_variant(source), "variant_new_copy");
}
void variant_new_nil(void* destination) {
    as_variant(destination) = Variant{};
}
void variant_destroy(void* self) {
    fakeengine::variant_destroy(as_variant(self), "variant_destroy");
}

void call_object_method(Object* object, std::string_view method, const void* const* arguments,
                        gdx::Int count, void* result, gdx::CallError* error,
                        std::string_view function) {
    Variant callable{};
    callable.type = CallableType;
    NameEntry* name = engine().names.intern(from_utf8(method), false);
    callable_make_method(callable.data, object->id, name, function);
    engine().names.release(name, function);
    callable_call(callable.data, reinterpret_cast<const Variant* const*>(arguments), count,
                  as_variant(result), *error, function);
    fakeengine::variant_destroy(callable, function);
}

void variant_call(void* self, gdx::ConstStringNamePtr method, const gdx::ConstVariantPtr* arguments,
                  gdx::Int count, void* result, gdx::CallError* error) {
    constexpr std::string_view function = "variant_call";
    *error = {};
    as_variant(result) = Variant{};
    Variant& value = as_variant(self);
    std::string name = name_utf8(method, function);
    if (!variant_check(value, function)) {
        error->type = gdx::call_error::instance_is_null;
        return;
    }
    if (value.type == ObjectType) {
        Object* object = variant_object(value);
        if (object == nullptr) {
            fail(function, "call of " + name + " on a freed or null object");
            error->type = gdx::call_error::instance_is_null;
            return;
        }
        call_object_method(object, name, arguments, count, result, error, function);
        return;
    }
    if (value.type == CallableType && (name == "call" || name == "callv")) {
        callable_call(value.data, reinterpret_cast<const Variant* const*>(arguments), count,
                      as_variant(result), *error, function);
        return;
    }
    not_implemented("variant_call of " + std::string(variant_type_name(value.type)) + "." + name);
    error->type = gdx::call_error::invalid_method;
}

void variant_evaluate(gdx::VariantOperator op, const void* left, const void* right, void* result,
                      gdx::Bool* valid) {
    const Variant& a = as_variant(left);
    const Variant& b = as_variant(right);
    if (op == gdx::variant_operator::equal || op == gdx::variant_operator::not_equal) {
        bool same = variant_equal(a, b);
        variant_set_boolean(as_variant(result), op == gdx::variant_operator::equal ? same : !same);
        *valid = 1;
        return;
    }
    if (a.type == Int && b.type == Int &&
        (op == gdx::variant_operator::add || op == gdx::variant_operator::subtract ||
         op == gdx::variant_operator::multiply || op == gdx::variant_operator::less ||
         op == gdx::variant_operator::greater)) {
        std::int64_t x = a.as<std::int64_t>();
        std::int64_t y = b.as<std::int64_t>();
        if (op == gdx::variant_operator::less || op == gdx::variant_operator::greater) {
            variant_set_boolean(as_variant(result),
                                op == gdx::variant_operator::less ? x < y : x > y);
        } else {
            variant_set_integer(as_variant(result), op == gdx::variant_operator::add ? x + y
                                                    : op == gdx::variant_operator::subtract
                                                        ? x - y
                                                        : x * y);
        }
        *valid = 1;
        return;
    }
    not_implemented("variant_evaluate of operator " + std::to_string(op) + " on " +
                    std::string(variant_type_name(a.type)) + " and " +
                    std::string(variant_type_name(b.type)));
    as_variant(result) = Variant{};
    *valid = 0;
}

void variant_set_keyed(void* self, const void* key, const void* value, gdx::Bool* valid) {
    Variant& target = as_variant(self);
    *valid = 0;
    if (target.type == DictionaryType) {
        keyed_setter_for(DictionaryType)(target.data, key, value);
        *valid = 1;
    } else if (target.type == ObjectType) {
        Object* object = variant_object(target);
        if (object != nullptr && as_variant(key).type == StringNameType) {
            Variant& slot =
                object->properties[name_utf8(as_variant(key).data, "variant_set_keyed")];
            fakeengine::variant_destroy(slot, "variant_set_keyed");
            variant_copy(slot, as_variant(value), "variant_set_keyed");
            // A body's layer, a shape's size or the like may have changed.
            if (engine().world) {
                engine().world->space().changed(object);
            }
            *valid = 1;
        }
    }
}

void variant_get_keyed(const void* self, const void* key, void* result, gdx::Bool* valid) {
    const Variant& source = as_variant(self);
    *valid = 0;
    as_variant(result) = Variant{};
    if (source.type == DictionaryType) {
        DictionaryValue* dictionary = dictionary_value(source.data, "variant_get_keyed");
        if (dictionary != nullptr) {
            if (Variant* found = dictionary->shared->find(as_variant(key))) {
                variant_copy(as_variant(result), *found, "variant_get_keyed");
                *valid = 1;
            }
        }
    } else if (source.type == ObjectType) {
        Object* object = variant_object(source);
        if (object != nullptr && as_variant(key).type == StringNameType) {
            auto found =
                object->properties.find(name_utf8(as_variant(key).data, "variant_get_keyed"));
            if (found != object->properties.end()) {
                variant_copy(as_variant(result), found->second, "variant_get_keyed");
                *valid = 1;
            }
        }
    }
}

void variant_set_named(void* self, gdx::ConstStringNamePtr key, const void* value,
                       gdx::Bool* valid) {
    Variant name{};
    name.type = StringNameType;
    std::memcpy(name.data, key, 8);
    variant_set_keyed(self, &name, value, valid);
}

void variant_get_named(const void* self, gdx::ConstStringNamePtr key, void* result,
                       gdx::Bool* valid) {
    Variant name{};
    name.type = StringNameType;
    std::memcpy(name.data, key, 8);
    variant_get_keyed(self, &name, result, valid);
}

std::size_t indexed_size(const Variant& value) {
    if (value.type == ArrayType) {
        ArrayValue* array = array_value(value.data, "indexed access");
        return array ? array->shared->elements.size() : 0;
    }
    if (value.type >= PackedByteArray && value.type <= PackedVector4Array) {
        PackedData* data = packed_data(value.type, value.data, "indexed access");
        return data ? data->size() : 0;
    }
    return 0;
}

void variant_set_indexed(void* self, gdx::Int index, const void* value, gdx::Bool* valid,
                         gdx::Bool* out_of_bounds) {
    Variant& target = as_variant(self);
    *valid = 0;
    *out_of_bounds = 0;
    auto setter = indexed_setter_for(target.type);
    if (setter == nullptr || !variant_check(target, "variant_set_indexed")) {
        return;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= indexed_size(target)) {
        *out_of_bounds = 1;
        return;
    }
    if (target.type == ArrayType) {
        setter(target.data, index, value);
    } else {
        const Variant& element = as_variant(value);
        std::uint32_t element_type = target.type == PackedStringArray ? StringType : Nil;
        PackedData* data = packed_data(target.type, target.data, "variant_set_indexed");
        if (element_type == Nil && element.type == Int && data->element_size <= 8 &&
            (target.type == PackedByteArray || target.type == PackedInt32Array ||
             target.type == PackedInt64Array)) {
            std::int64_t number = element.as<std::int64_t>();
            std::memcpy(data->at(index), &number, data->element_size);
        } else if (element_type == StringType && element.type == StringType) {
            setter(target.data, index, element.data);
        } else if (element.type == Float &&
                   (target.type == PackedFloat32Array || target.type == PackedFloat64Array)) {
            double number = element.as<double>();
            float single = static_cast<float>(number);
            std::memcpy(data->at(index),
                        target.type == PackedFloat32Array ? static_cast<const void*>(&single)
                                                          : static_cast<const void*>(&number),
                        data->element_size);
        } else if (native_size(element.type) == data->element_size) {
            setter(target.data, index, variant_payload(element));
        } else {
            return;
        }
    }
    *valid = 1;
}

void variant_get_indexed(const void* self, gdx::Int index, void* result, gdx::Bool* valid,
                         gdx::Bool* out_of_bounds) {
    const Variant& source = as_variant(self);
    *valid = 0;
    *out_of_bounds = 0;
    as_variant(result) = Variant{};
    if (indexed_getter_for(source.type) == nullptr ||
        !variant_check(source, "variant_get_indexed")) {
        return;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= indexed_size(source)) {
        *out_of_bounds = 1;
        return;
    }
    if (source.type == ArrayType) {
        indexed_getter_for(ArrayType)(source.data, index, result);
    } else {
        PackedData* data = packed_data(source.type, source.data, "variant_get_indexed");
        static constexpr std::uint32_t element_types[] = {
            Int, Int, Int, Float, Float, StringType, Vector2, Vector3, Color, Vector4};
        std::uint32_t element = element_types[source.type - PackedByteArray];
        if (element == Int) {
            std::int64_t number = 0;
            if (source.type == PackedByteArray) {
                number = *static_cast<const std::uint8_t*>(data->at(index));
            } else if (source.type == PackedInt32Array) {
                number = read<std::int32_t>(data->at(index));
            } else {
                number = read<std::int64_t>(data->at(index));
            }
            variant_set_integer(as_variant(result), number);
        } else if (element == Float) {
            double number = source.type == PackedFloat32Array ? read<float>(data->at(index))
                                                              : read<double>(data->at(index));
            variant_set_real(as_variant(result), number);
        } else {
            variant_from_native(as_variant(result), element, data->at(index),
                                "variant_get_indexed");
        }
    }
    *valid = 1;
}

// Iteration state: an Int variant holding the position.
gdx::Bool variant_iter_init(const void* self, void* iterator, gdx::Bool* valid) {
    const Variant& source = as_variant(self);
    *valid = 1;
    variant_set_integer(as_variant(iterator), 0);
    if (source.type == Int) {
        return source.as<std::int64_t>() > 0;
    }
    if (source.type == DictionaryType) {
        DictionaryValue* dictionary = dictionary_value(source.data, "variant_iter_init");
        return dictionary && !dictionary->shared->entries.empty();
    }
    if (source.type == ArrayType ||
        (source.type >= PackedByteArray && source.type <= PackedVector4Array)) {
        return indexed_size(source) > 0;
    }
    *valid = 0;
    return 0;
}

gdx::Bool variant_iter_next(const void* self, void* iterator, gdx::Bool* valid) {
    const Variant& source = as_variant(self);
    Variant& position = as_variant(iterator);
    *valid = 1;
    if (position.type != Int) {
        fail("variant_iter_next", "iterator was not made by variant_iter_init");
        *valid = 0;
        return 0;
    }
    std::int64_t next = position.as<std::int64_t>() + 1;
    position.as<std::int64_t>() = next;
    std::size_t size = 0;
    if (source.type == Int) {
        size = static_cast<std::size_t>(std::max<std::int64_t>(0, source.as<std::int64_t>()));
    } else if (source.type == DictionaryType) {
        DictionaryValue* dictionary = dictionary_value(source.data, "variant_iter_next");
        size = dictionary ? dictionary->shared->entries.size() : 0;
    } else {
        size = indexed_size(source);
    }
    return static_cast<std::size_t>(next) < size;
}

void variant_iter_get(const void* self, void* iterator, void* result, gdx::Bool* valid) {
    const Variant& source = as_variant(self);
    std::int64_t position = as_variant(iterator).as<std::int64_t>();
    *valid = 1;
    if (source.type == Int) {
        variant_set_integer(as_variant(result), position);
        return;
    }
    if (source.type == DictionaryType) {
        DictionaryValue* dictionary = dictionary_value(source.data, "variant_iter_get");
        if (dictionary && position >= 0 &&
            static_cast<std::size_t>(position) < dictionary->shared->entries.size()) {
            variant_copy(as_variant(result), dictionary->shared->entries[position].first,
                         "variant_iter_get");
            return;
        }
        *valid = 0;
        as_variant(result) = Variant{};
        return;
    }
    gdx::Bool out_of_bounds = 0;
    variant_get_indexed(self, position, result, valid, &out_of_bounds);
}

gdx::Int variant_hash(const void* self) {
    return fakeengine::variant_hash(as_variant(self));
}
gdx::Int variant_recursive_hash(const void* self, gdx::Int) {
    return fakeengine::variant_hash(as_variant(self));
}
gdx::Bool variant_hash_compare(const void* self, const void* other) {
    return variant_equal(as_variant(self), as_variant(other));
}
gdx::Bool variant_booleanize(const void* self) {
    return fakeengine::variant_booleanize(as_variant(self));
}
void variant_duplicate(const void* self, void* result, gdx::Bool deep) {
    fakeengine::variant_duplicate(as_variant(result), as_variant(self), deep != 0,
                                  "variant_duplicate");
}
void variant_stringify(const void* self, void* result) {
    string_make(result, fakeengine::variant_stringify(as_variant(self), "variant_stringify"),
                "variant_stringify");
}
gdx::VariantType variant_get_type(const void* self) {
    const Variant& value = as_variant(self);
    if (value.type >= VariantTypeCount) {
        fail("variant_get_type", "variant of invalid type " + std::to_string(value.type));
    }
    return value.type;
}

gdx::Bool variant_has_method(const void* self, gdx::ConstStringNamePtr method) {
    const Variant& value = as_variant(self);
    std::string name = name_utf8(method, "variant_has_method");
    if (value.type == ObjectType) {
        Object* object = variant_object(value);
        if (object == nullptr) {
            return 0;
        }
        for (const ClassInfo* cls = object->cls; cls != nullptr; cls = cls->parent) {
            if (cls->extension != nullptr && cls->extension->find_method(name)) {
                return 1;
            }
            if (cls->api != nullptr) {
                return engine().api.find_method(*cls->api, name) != nullptr;
            }
        }
        return 0;
    }
    return engine().api.find_builtin(variant_type_name(value.type), name) != nullptr;
}

gdx::Bool variant_has_key(const void* self, const void* key, gdx::Bool* valid) {
    const Variant& value = as_variant(self);
    *valid = 0;
    if (value.type == DictionaryType) {
        *valid = 1;
        DictionaryValue* dictionary = dictionary_value(value.data, "variant_has_key");
        return dictionary && dictionary->shared->find(as_variant(key)) != nullptr;
    }
    if (value.type == ObjectType) {
        *valid = 1;
        Object* object = variant_object(value);
        return object && as_variant(key).type == StringNameType &&
               object->properties.count(name_utf8(as_variant(key).data, "variant_has_key"));
    }
    return 0;
}

gdx::ObjectID variant_get_object_instance_id(const void* self) {
    const Variant& value = as_variant(self);
    if (value.type != ObjectType) {
        return 0;
    }
    Object* object = variant_object(value);
    return object != nullptr ? object->id : 0;
}

void variant_get_type_name(gdx::VariantType type, void* name) {
    if (type >= VariantTypeCount) {
        fail("variant_get_type_name", "invalid variant type " + std::to_string(type));
    }
    string_make(name, from_utf8(variant_type_name(type)), "variant_get_type_name");
}

gdx::Bool variant_can_convert_strict(gdx::VariantType from, gdx::VariantType to) {
    if (from == to || to == Nil) {
        return 1;
    }
    auto numeric = [](std::uint32_t type) { return type == Bool || type == Int || type == Float; };
    auto text = [](std::uint32_t type) {
        return type == StringType || type == StringNameType || type == NodePathType;
    };
    return (numeric(from) && numeric(to)) || (text(from) && text(to));
}

gdx::Bool variant_can_convert(gdx::VariantType from, gdx::VariantType to) {
    if (variant_can_convert_strict(from, to)) {
        return 1;
    }
    if (from == Nil) {
        return 1;
    }
    return (from == ArrayType && to >= PackedByteArray) ||
           (to == ArrayType && from >= PackedByteArray) || to == StringType;
}

gdx::VariantFromTypeConstructorFunc get_variant_from_type_constructor(gdx::VariantType type) {
    return from_type_constructor_for(type);
}
gdx::TypeFromVariantConstructorFunc get_variant_to_type_constructor(gdx::VariantType type) {
    return to_type_constructor_for(type);
}
gdx::VariantGetInternalPtrFunc variant_get_ptr_internal_getter(gdx::VariantType type) {
    return internal_getter_for(type);
}
gdx::PtrOperatorEvaluator variant_get_ptr_operator_evaluator(gdx::VariantOperator op,
                                                             gdx::VariantType left,
                                                             gdx::VariantType right) {
    return operator_evaluator_for(op, left, right);
}
gdx::PtrBuiltInMethod variant_get_ptr_builtin_method(gdx::VariantType type,
                                                     gdx::ConstStringNamePtr method,
                                                     gdx::Int hash) {
    return builtin_method_for(type, name_utf8(method, "variant_get_ptr_builtin_method"), hash);
}
gdx::PtrConstructor variant_get_ptr_constructor(gdx::VariantType type, std::int32_t index) {
    return constructor_for(type, index);
}
gdx::PtrDestructor variant_get_ptr_destructor(gdx::VariantType type) {
    return destructor_for(type);
}

void variant_construct(gdx::VariantType type, void* base, const gdx::ConstVariantPtr* arguments,
                       std::int32_t count, gdx::CallError* error) {
    constexpr std::string_view function = "variant_construct";
    *error = {};
    Variant& result = as_variant(base);
    result = Variant{};
    if (type >= VariantTypeCount) {
        fail(function, "invalid variant type " + std::to_string(type));
        error->type = gdx::call_error::invalid_method;
        return;
    }
    if (count == 0) {
        if (type == Nil) {
            return;
        }
        unsigned char zero[64] = {};
        if (native_size(type) > 16) {
            variant_from_native(result, type, zero, function);
        } else {
            result.type = type;
            native_default(type, result.data, function);
        }
        return;
    }
    if (count == 1 && as_variant(arguments[0]).type == type) {
        variant_copy(result, as_variant(arguments[0]), function);
        return;
    }
    not_implemented("variant_construct of " + std::string(variant_type_name(type)) + " from " +
                    std::to_string(count) + " arguments");
    error->type = gdx::call_error::invalid_method;
}

gdx::PtrIndexedSetter variant_get_ptr_indexed_setter(gdx::VariantType type) {
    return indexed_setter_for(type);
}
gdx::PtrIndexedGetter variant_get_ptr_indexed_getter(gdx::VariantType type) {
    return indexed_getter_for(type);
}
gdx::PtrKeyedSetter variant_get_ptr_keyed_setter(gdx::VariantType type) {
    return keyed_setter_for(type);
}
gdx::PtrKeyedGetter variant_get_ptr_keyed_getter(gdx::VariantType type) {
    return keyed_getter_for(type);
}
gdx::PtrUtilityFunction variant_get_ptr_utility_function(gdx::ConstStringNamePtr function,
                                                         gdx::Int hash) {
    return utility_function_for(name_utf8(function, "variant_get_ptr_utility_function"), hash);
}

// ---- strings
// -----------------------------------------------------------------------------------------

std::u32string latin1(const char* text, std::size_t length) {
    std::u32string result;
    result.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        result.push_back(static_cast<unsigned char>(text[i]));
    }
    return result;
}

std::u32string utf16(const char16_t* text, std::size_t length, bool little_endian = true) {
    std::u32string result;
    for (std::size_t i = 0; i < length; ++i) {
        char16_t unit = text[i];
        if (!little_endian) {
            unit = static_cast<char16_t>((unit >> 8) | (unit << 8));
        }
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length) {
            char16_t low = text[i + 1];
            if (!little_endian) {
                low = static_cast<char16_t>((low >> 8) | (low << 8));
            }
            if (low >= 0xDC00 && low < 0xE000) {
                result.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        result.push_back(unit);
    }
    return result;
}

std::u32string wide(const wchar_t* text, std::size_t length) {
    if constexpr (sizeof(wchar_t) == 2) {
        return utf16(reinterpret_cast<const char16_t*>(text), length);
    } else {
        return std::u32string(reinterpret_cast<const char32_t*>(text), length);
    }
}

template <class Char>
std::size_t length_of(const Char* text) {
    std::size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

std::size_t given_length(gdx::Int size, const void* text, std::string_view function) {
    if (size < 0) {
        fail(function, "negative length " + std::to_string(size));
        return 0;
    }
    if (text == nullptr && size > 0) {
        fail(function, "null text with length " + std::to_string(size));
        return 0;
    }
    return static_cast<std::size_t>(size);
}

void string_new_with_latin1_chars(void* destination, const char* contents) {
    string_make(destination, contents ? latin1(contents, std::strlen(contents)) : U"",
                "string_new_with_latin1_chars");
}
void string_new_with_utf8_chars(void* destination, const char* contents) {
    string_make(destination, contents ? from_utf8(contents) : U"", "string_new_with_utf8_chars");
}
void string_new_with_utf16_chars(void* destination, const char16_t* contents) {
    string_make(destination, contents ? utf16(contents, length_of(contents)) : U"",
                "string_new_with_utf16_chars");
}
void string_new_with_utf32_chars(void* destination, const char32_t* contents) {
    string_make(destination, contents ? std::u32string(contents) : U"",
                "string_new_with_utf32_chars");
}
void string_new_with_wide_chars(void* destination, const wchar_t* contents) {
    string_make(destination, contents ? wide(contents, length_of(contents)) : U"",
                "string_new_with_wide_chars");
}
void string_new_with_latin1_chars_and_len(void* destination, const char* contents, gdx::Int size) {
    constexpr std::string_view function = "string_new_with_latin1_chars_and_len";
    std::size_t length = given_length(size, contents, function);
    // The engine stops at a zero byte inside the given length.
    std::size_t end = 0;
    while (end < length && contents[end] != 0) {
        ++end;
    }
    string_make(destination, latin1(contents, end), function);
}
void string_new_with_utf8_chars_and_len(void* destination, const char* contents, gdx::Int size) {
    constexpr std::string_view function = "string_new_with_utf8_chars_and_len";
    std::size_t length = given_length(size, contents, function);
    string_make(destination, from_utf8(std::string_view(contents ? contents : "", length)),
                function);
}
gdx::Int string_new_with_utf8_chars_and_len2(void* destination, const char* contents,
                                             gdx::Int size) {
    string_new_with_utf8_chars_and_len(destination, contents, size);
    return 0;
}
void string_new_with_utf16_chars_and_len(void* destination, const char16_t* contents,
                                         gdx::Int count) {
    constexpr std::string_view function = "string_new_with_utf16_chars_and_len";
    string_make(destination, utf16(contents, given_length(count, contents, function)), function);
}
gdx::Int string_new_with_utf16_chars_and_len2(void* destination, const char16_t* contents,
                                              gdx::Int count, gdx::Bool little_endian) {
    constexpr std::string_view function = "string_new_with_utf16_chars_and_len2";
    string_make(destination,
                utf16(contents, given_length(count, contents, function), little_endian), function);
    return 0;
}
void string_new_with_utf32_chars_and_len(void* destination, const char32_t* contents,
                                         gdx::Int count) {
    constexpr std::string_view function = "string_new_with_utf32_chars_and_len";
    std::size_t length = given_length(count, contents, function);
    string_make(destination, std::u32string(contents ? contents : U"", length), function);
}
void string_new_with_wide_chars_and_len(void* destination, const wchar_t* contents,
                                        gdx::Int count) {
    constexpr std::string_view function = "string_new_with_wide_chars_and_len";
    string_make(destination, wide(contents, given_length(count, contents, function)), function);
}

template <class Unit>
gdx::Int encode(const std::basic_string<Unit>& encoded, Unit* text, gdx::Int most) {
    if (text != nullptr && most > 0) {
        std::size_t count = std::min<std::size_t>(encoded.size(), static_cast<std::size_t>(most));
        std::memcpy(text, encoded.data(), count * sizeof(Unit));
    }
    return static_cast<gdx::Int>(encoded.size());
}

gdx::Int string_to_latin1_chars(const void* self, char* text, gdx::Int most) {
    std::string encoded;
    for (char32_t code : string_text(self, "string_to_latin1_chars")) {
        encoded.push_back(code < 256 ? static_cast<char>(code) : '?');
    }
    return encode(encoded, text, most);
}
gdx::Int string_to_utf8_chars(const void* self, char* text, gdx::Int most) {
    ++engine().texts_encoded;
    return encode(to_utf8(string_text(self, "string_to_utf8_chars")), text, most);
}
std::u16string to_utf16(const std::u32string& text) {
    std::u16string encoded;
    for (char32_t code : text) {
        if (code >= 0x10000) {
            code -= 0x10000;
            encoded.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            encoded.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            encoded.push_back(static_cast<char16_t>(code));
        }
    }
    return encoded;
}
gdx::Int string_to_utf16_chars(const void* self, char16_t* text, gdx::Int most) {
    return encode(to_utf16(string_text(self, "string_to_utf16_chars")), text, most);
}
gdx::Int string_to_utf32_chars(const void* self, char32_t* text, gdx::Int most) {
    return encode(string_text(self, "string_to_utf32_chars"), text, most);
}
gdx::Int string_to_wide_chars(const void* self, wchar_t* text, gdx::Int most) {
    std::u32string source = string_text(self, "string_to_wide_chars");
    if constexpr (sizeof(wchar_t) == 2) {
        return encode(to_utf16(source), reinterpret_cast<char16_t*>(text), most);
    } else {
        return encode(source, reinterpret_cast<char32_t*>(text), most);
    }
}

char32_t* string_operator_index(void* self, gdx::Int index) {
    constexpr std::string_view function = "string_operator_index";
    StringData* data = string_data(self, function);
    if (data == nullptr) {
        fail(function, "index " + std::to_string(index) + " into an empty String");
        return nullptr;
    }
    // Index size() is the terminating zero, which the engine lets writers reach.
    if (index < 0 || static_cast<std::size_t>(index) > data->text.size()) {
        fail(function, "index " + std::to_string(index) + " out of bounds of " + data->describe());
        return nullptr;
    }
    return data->text.data() + index;
}
const char32_t* string_operator_index_const(const void* self, gdx::Int index) {
    constexpr std::string_view function = "string_operator_index_const";
    StringData* data = string_data(self, function);
    static const char32_t empty = 0;
    if (data == nullptr) {
        if (index == 0) {
            return &empty;
        }
        fail(function, "index " + std::to_string(index) + " into an empty String");
        return nullptr;
    }
    if (index < 0 || static_cast<std::size_t>(index) > data->text.size()) {
        fail(function, "index " + std::to_string(index) + " out of bounds of " + data->describe());
        return nullptr;
    }
    return data->text.data() + index;
}

void append_text(void* self, std::u32string_view more, std::string_view function) {
    bool valid = true;
    StringData* data = string_data(self, function, &valid);
    if (!valid) {
        return;
    }
    if (data == nullptr) {
        string_make(self, std::u32string(more), function);
        return;
    }
    data->text.append(more);
}

void string_operator_plus_eq_string(void* self, const void* other) {
    append_text(self, string_text(other, "string_operator_plus_eq_string"),
                "string_operator_plus_eq_string");
}
void string_operator_plus_eq_char(void* self, char32_t other) {
    append_text(self, std::u32string(1, other), "string_operator_plus_eq_char");
}
void string_operator_plus_eq_cstr(void* self, const char* other) {
    append_text(self, latin1(other, other ? std::strlen(other) : 0),
                "string_operator_plus_eq_cstr");
}
void string_operator_plus_eq_wcstr(void* self, const wchar_t* other) {
    append_text(self, other ? wide(other, length_of(other)) : U"", "string_operator_plus_eq_wcstr");
}
void string_operator_plus_eq_c32str(void* self, const char32_t* other) {
    append_text(self, other ? std::u32string(other) : U"", "string_operator_plus_eq_c32str");
}

gdx::Int string_resize(void* self, gdx::Int size) {
    constexpr std::string_view function = "string_resize";
    bool valid = true;
    StringData* data = string_data(self, function, &valid);
    if (!valid || size < 0) {
        if (size < 0) {
            fail(function, "negative size " + std::to_string(size));
        }
        return 31;
    }
    if (data == nullptr) {
        string_make(self, U"", function);
        data = string_data(self, function);
    }
    // The size counts the terminating zero, as the engine's does.
    data->text.resize(size > 0 ? static_cast<std::size_t>(size - 1) : 0);
    return 0;
}

void string_name_new_with_latin1_chars(void* destination, const char* contents,
                                       gdx::Bool is_static) {
    name_make(destination, contents ? latin1(contents, std::strlen(contents)) : U"",
              is_static != 0);
}
void string_name_new_with_utf8_chars_and_len(void* destination, const char* contents,
                                             gdx::Int size) {
    std::size_t length = given_length(size, contents, "string_name_new_with_utf8_chars_and_len");
    name_make(destination, from_utf8(std::string_view(contents ? contents : "", length)));
}

// ---- packed arrays, arrays and dictionaries
// ------------------------------------------------------------

template <std::uint32_t Type, class Result>
Result packed_index(const void* self, gdx::Int index, std::string_view function) {
    PackedData* data = packed_data(Type, self, function);
    if (data == nullptr) {
        return nullptr;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= data->size()) {
        // Index 0 of an empty array is the start of its (empty) storage, as the engine gives.
        if (index == 0 && data->size() == 0) {
            return reinterpret_cast<Result>(data->bytes.data());
        }
        fail(function, "index " + std::to_string(index) + " out of bounds of " + data->describe());
        return nullptr;
    }
    return reinterpret_cast<Result>(data->at(static_cast<std::size_t>(index)));
}

#define FAKEENGINE_PACKED(kind, type, element)                                                     \
    element* packed_##kind##_array_operator_index(void* self, gdx::Int index) {                    \
        return packed_index<type, element*>(self, index, "packed_" #kind "_array_operator_index"); \
    }                                                                                              \
    const element* packed_##kind##_array_operator_index_const(const void* self, gdx::Int index) {  \
        return packed_index<type, element*>(self, index,                                           \
                                            "packed_" #kind "_array_operator_index_const");        \
    }
FAKEENGINE_PACKED(byte, PackedByteArray, std::uint8_t)
FAKEENGINE_PACKED(float32, PackedFloat32Array, float)
FAKEENGINE_PACKED(float64, PackedFloat64Array, double)
FAKEENGINE_PACKED(int32, PackedInt32Array, std::int32_t)
FAKEENGINE_PACKED(int64, PackedInt64Array, std::int64_t)
#undef FAKEENGINE_PACKED

#define FAKEENGINE_PACKED_OPAQUE(kind, type)                                                       \
    void* packed_##kind##_array_operator_index(void* self, gdx::Int index) {                       \
        return packed_index<type, void*>(self, index, "packed_" #kind "_array_operator_index");    \
    }                                                                                              \
    void* packed_##kind##_array_operator_index_const(const void* self, gdx::Int index) {           \
        return packed_index<type, void*>(self, index,                                              \
                                         "packed_" #kind "_array_operator_index_const");           \
    }
FAKEENGINE_PACKED_OPAQUE(color, PackedColorArray)
FAKEENGINE_PACKED_OPAQUE(string, PackedStringArray)
FAKEENGINE_PACKED_OPAQUE(vector2, PackedVector2Array)
FAKEENGINE_PACKED_OPAQUE(vector3, PackedVector3Array)
FAKEENGINE_PACKED_OPAQUE(vector4, PackedVector4Array)
#undef FAKEENGINE_PACKED_OPAQUE

void* array_element(const void* self, gdx::Int index, std::string_view function) {
    ArrayValue* array = array_value(self, function);
    if (array == nullptr) {
        return nullptr;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= array->shared->elements.size()) {
        fail(function, "index " + std::to_string(index) + " out of bounds of " + array->describe());
        return nullptr;
    }
    return &array->shared->elements[static_cast<std::size_t>(index)];
}

void* array_operator_index(void* self, gdx::Int index) {
    return array_element(self, index, "array_operator_index");
}
void* array_operator_index_const(const void* self, gdx::Int index) {
    return array_element(self, index, "array_operator_index_const");
}
void array_set_typed(void* self, gdx::VariantType type, gdx::ConstStringNamePtr class_name,
                     const void*) {
    ArrayValue* array = array_value(self, "array_set_typed");
    if (array == nullptr) {
        return;
    }
    if (!array->shared->elements.empty()) {
        fail("array_set_typed", "typing a non-empty " + array->describe());
    }
    array->shared->element_type = type;
    array->shared->element_class = name_text(class_name, "array_set_typed");
}

void* dictionary_operator_index(void* self, const void* key) {
    constexpr std::string_view function = "dictionary_operator_index";
    DictionaryValue* dictionary = dictionary_value(self, function);
    if (dictionary == nullptr || !variant_check(as_variant(key), function)) {
        return nullptr;
    }
    if (Variant* found = dictionary->shared->find(as_variant(key))) {
        return found;
    }
    Variant key_copy;
    variant_copy(key_copy, as_variant(key), function);
    dictionary->shared->entries.emplace_back(key_copy, Variant{});
    return &dictionary->shared->entries.back().second;
}
void* dictionary_operator_index_const(const void* self, const void* key) {
    constexpr std::string_view function = "dictionary_operator_index_const";
    DictionaryValue* dictionary = dictionary_value(self, function);
    if (dictionary == nullptr || !variant_check(as_variant(key), function)) {
        return nullptr;
    }
    return dictionary->shared->find(as_variant(key));
}
void dictionary_set_typed(void* self, gdx::VariantType, gdx::ConstStringNamePtr, const void*,
                          gdx::VariantType, gdx::ConstStringNamePtr, const void*) {
    dictionary_value(self, "dictionary_set_typed");
}

// ---- objects
// -------------------------------------------------------------------------------------------

// Native value of a ptrcall argument as a variant, by the form of its described type.
void ptr_argument(Variant& destination, PointerForm form, const void* argument,
                  std::string_view function) {
    switch (form.kind) {
    case PointerForm::Variant:
        variant_copy(destination, as_variant(argument), function);
        return;
    case PointerForm::Integer:
        variant_set_integer(destination, read<std::int64_t>(argument));
        return;
    case PointerForm::Real:
        variant_set_real(destination, read<double>(argument));
        return;
    case PointerForm::Boolean:
        variant_set_boolean(destination, read<std::uint8_t>(argument) != 0);
        return;
    case PointerForm::Builtin:
        variant_from_native(destination, form.builtin, argument, function);
        return;
    case PointerForm::None:
    case PointerForm::Object:
        break;
    }
    variant_from_native(destination, ObjectType, argument, function);
}

void ptr_result(void* result, PointerForm form, Variant& value, std::string_view function) {
    if (form.kind == PointerForm::None || result == nullptr) {
        return;
    }
    switch (form.kind) {
    case PointerForm::Variant:
        as_variant(result) = value;
        value = Variant{};
        return;
    case PointerForm::Integer: {
        std::int64_t number = value.type == Int ? value.as<std::int64_t>() : 0;
        std::memcpy(result, &number, sizeof number);
        return;
    }
    case PointerForm::Real: {
        double number = value.type == Float ? value.as<double>()
                        : value.type == Int ? static_cast<double>(value.as<std::int64_t>())
                                            : 0.0;
        std::memcpy(result, &number, sizeof number);
        return;
    }
    case PointerForm::Boolean: {
        std::uint8_t flag = value.type == Bool ? value.as<bool>() : 0;
        std::memcpy(result, &flag, 1);
        return;
    }
    case PointerForm::Object: {
        // An object result of a reference-counted class carries one reference to the caller.
        Object* object = variant_object(value);
        object_reference(object);
        write_pointer(result, object);
        return;
    }
    case PointerForm::Builtin:
    case PointerForm::None:
        break;
    }
    if (value.type == Nil) {
        native_default(form.builtin, result, function);
        return;
    }
    native_from_variant(form.builtin, result, value, function);
}

void object_method_bind_call(gdx::MethodBindPtr method, void* instance,
                             const gdx::ConstVariantPtr* arguments, gdx::Int count, void* result,
                             gdx::CallError* error) {
    constexpr std::string_view function = "object_method_bind_call";
    as_variant(result) = Variant{};
    *error = {};
    const MethodBind* bind = engine().check_method_bind(method, function);
    if (bind == nullptr) {
        error->type = gdx::call_error::invalid_method;
        return;
    }
    Object* self = nullptr;
    if (instance != nullptr || bind->description == nullptr || !bind->description->is_static) {
        self = engine().objects.check(instance, bind->qualified());
        if (self == nullptr) {
            error->type = gdx::call_error::instance_is_null;
            return;
        }
    }
    if (count < 0) {
        fail(bind->qualified(), "negative argument count");
        error->type = gdx::call_error::invalid_argument;
        return;
    }
    engine().call(
        *bind, self,
        {reinterpret_cast<const Variant* const*>(arguments), static_cast<std::size_t>(count)},
        as_variant(result), *error);
}

void object_method_bind_ptrcall(gdx::MethodBindPtr method, void* instance,
                                const gdx::ConstTypePtr* arguments, void* result) {
    constexpr std::string_view function = "object_method_bind_ptrcall";
    const MethodBind* bind = engine().check_method_bind(method, function);
    if (bind == nullptr) {
        return;
    }
    Object* self = nullptr;
    if (instance != nullptr || bind->description == nullptr || !bind->description->is_static) {
        self = engine().objects.check(instance, bind->qualified());
        if (self == nullptr) {
            return;
        }
    }
    if (bind->description == nullptr) {
        fail(bind->qualified(), "pointer call of a method the description does not list");
        return;
    }
    if (bind->description->is_vararg) {
        fail(bind->qualified(), "pointer call of a vararg method");
        return;
    }
    const std::string& name = bind->qualified();
    if (const std::string& faulty = engine().options.crash_in; !faulty.empty() && name == faulty)
        [[unlikely]] {
        engine().crash(name);
    }
    const auto& declared = bind->description->arguments;
    Variant values[16];
    const Variant* pointers[16];
    // Names and variants the call only lends: the caller holds them for the whole call.
    bool lent[16] = {};
    std::size_t count = std::min<std::size_t>(declared.size(), 16);
    auto release = [&](std::size_t end) {
        for (std::size_t k = 0; k < end; ++k) {
            if (!lent[k]) {
                fakeengine::variant_destroy(values[k], name);
            }
        }
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (arguments == nullptr || arguments[i] == nullptr) {
            fail(name,
                 "null pointer for argument " + std::to_string(i) + " (" + declared[i].name + ")");
            release(i);
            return;
        }
        const PointerForm form = declared[i].form;
        if (form.kind == PointerForm::Builtin && form.builtin == StringNameType) {
            // A name's pointer call form is its interned entry, as its variant form is; taking
            // and dropping a reference around a call that only reads it would change nothing.
            // Engine::call still checks the entry is alive before the method sees it.
            values[i].type = StringNameType;
            std::memcpy(values[i].data, arguments[i], sizeof(void*));
            lent[i] = true;
        } else if (form.kind == PointerForm::Variant) {
            // The same holds for a Variant the caller passes by pointer: the method reads it in
            // place, and Engine::call checks its payload before the method runs (a stale one
            // stops the call there, where a copy would have gone on as Nil).
            values[i] = as_variant(arguments[i]);
            lent[i] = true;
        } else {
            ptr_argument(values[i], form, arguments[i], name);
        }
        pointers[i] = &values[i];
    }
    Variant returned{};
    gdx::CallError error{};
    engine().call(*bind, self, {pointers, count}, returned, error);
    ptr_result(result, bind->description->return_form, returned, name);
    fakeengine::variant_destroy(returned, name);
    release(count);
}

void object_destroy(void* object) {
    Object* checked = engine().objects.check(object, "object_destroy");
    if (checked != nullptr) {
        engine().destroy_object(checked, "object_destroy");
    }
}

void* global_get_singleton(gdx::ConstStringNamePtr name) {
    std::string text = name_utf8(name, "global_get_singleton");
    Object* found = engine().singleton(text);
    if (found == nullptr) {
        fail("global_get_singleton", "unknown singleton \"" + text + "\"");
    }
    return found;
}

void* object_get_instance_binding(void* object, void* token,
                                  const gdx::InstanceBindingCallbacks* callbacks) {
    Object* checked = engine().objects.check(object, "object_get_instance_binding");
    if (checked == nullptr) {
        return nullptr;
    }
    for (const Object::Binding& binding : checked->bindings) {
        if (binding.token == token) {
            return binding.binding;
        }
    }
    if (callbacks == nullptr || callbacks->create == nullptr) {
        return nullptr;
    }
    void* made = callbacks->create(token, object);
    checked->bindings.push_back({token, made, callbacks});
    return made;
}

void object_set_instance_binding(void* object, void* token, void* binding,
                                 const gdx::InstanceBindingCallbacks* callbacks) {
    Object* checked = engine().objects.check(object, "object_set_instance_binding");
    if (checked == nullptr) {
        return;
    }
    for (Object::Binding& existing : checked->bindings) {
        if (existing.token == token) {
            fail("object_set_instance_binding",
                 "a binding for this token is already set on " + checked->describe());
            existing = {token, binding, callbacks};
            return;
        }
    }
    checked->bindings.push_back({token, binding, callbacks});
}

void object_free_instance_binding(void* object, void* token) {
    Object* checked = engine().objects.check(object, "object_free_instance_binding");
    if (checked == nullptr) {
        return;
    }
    for (auto it = checked->bindings.begin(); it != checked->bindings.end(); ++it) {
        if (it->token == token) {
            Object::Binding binding = *it;
            checked->bindings.erase(it);
            if (binding.callbacks && binding.callbacks->free) {
                binding.callbacks->free(token, object, binding.binding);
            }
            return;
        }
    }
}

void object_set_instance(void* object, gdx::ConstStringNamePtr class_name, void* instance) {
    constexpr std::string_view function = "object_set_instance";
    Object* checked = engine().objects.check(object, function);
    std::string name = name_utf8(class_name, function);
    ClassInfo* cls = engine().find_class(name);
    if (checked == nullptr) {
        return;
    }
    if (cls == nullptr || cls->extension == nullptr) {
        fail(function, "\"" + name + "\" is not a registered extension class");
        return;
    }
    if (!cls->is_a(checked->cls)) {
        fail(function, name + " does not derive from the class of " + checked->describe());
        return;
    }
    if (checked->instance != nullptr) {
        fail(function, checked->describe() + " already has an extension instance");
        return;
    }
    checked->instance = instance;
    checked->instance_class = cls;
    checked->cls = cls;
}

gdx::Bool object_get_class_name(const void* object, void* library, void* class_name) {
    if (!check_library(library, "object_get_class_name")) {
        return 0;
    }
    Object* checked = engine().objects.check(object, "object_get_class_name");
    if (checked == nullptr) {
        return 0;
    }
    name_make(class_name, from_utf8(checked->cls->name));
    return 1;
}

void* object_cast_to(const void* object, void* class_tag) {
    if (object == nullptr) {
        return nullptr;
    }
    Object* checked = engine().objects.check(object, "object_cast_to");
    if (checked == nullptr || class_tag == nullptr) {
        return nullptr;
    }
    return checked->cls->is_a(static_cast<const ClassInfo*>(class_tag)) ? checked : nullptr;
}

void* object_get_instance_from_id(gdx::ObjectID id) {
    return engine().objects.find(id);
}

gdx::ObjectID object_get_instance_id(const void* object) {
    Object* checked = engine().objects.check(object, "object_get_instance_id");
    return checked != nullptr ? checked->id : 0;
}

gdx::Bool object_has_script_method(const void* object, gdx::ConstStringNamePtr method) {
    engine().objects.check(object, "object_has_script_method");
    name_utf8(method, "object_has_script_method");
    return 0;
}

// ---- callables and references
// --------------------------------------------------------------------------

void callable_custom_create2(void* callable, gdx::CallableCustomInfo2* info) {
    constexpr std::string_view function = "callable_custom_create2";
    if (info == nullptr || info->call == nullptr) {
        fail(function, "custom callable without a call function");
    }
    auto shared = std::make_shared<CallableShared>();
    shared->custom = true;
    static_assert(sizeof(gdx::CallableCustomInfo2) == sizeof(CustomCallableRecord));
    if (info != nullptr) {
        std::memcpy(&shared->record, info, sizeof shared->record);
        shared->object_id = info->object_id;
    }
    TwoWords words;
    words.first = engine().values.make<CallableValue>(function, std::move(shared));
    std::memcpy(callable, &words, sizeof words);
}

void* callable_custom_get_userdata(const void* callable, void* token) {
    if (read<void*>(callable) == nullptr) {
        return nullptr;
    }
    CallableValue* value = callable_value(callable, "callable_custom_get_userdata");
    if (value == nullptr || !value->shared->custom || value->shared->record.token != token) {
        return nullptr;
    }
    return value->shared->record.userdata;
}

void* ref_get_object(const void* reference) {
    auto* object = read<Object*>(reference);
    if (object == nullptr) {
        return nullptr;
    }
    return engine().objects.check(object, "ref_get_object");
}

void ref_set_object(void* reference, void* object) {
    constexpr std::string_view function = "ref_set_object";
    auto* old = read<Object*>(reference);
    Object* checked = object ? engine().objects.check(object, function) : nullptr;
    if (checked == old) {
        return;
    }
    if (checked != nullptr && !checked->cls->refcounted) {
        fail(function, checked->describe() + " is not reference-counted");
        return;
    }
    object_reference(checked);
    write_pointer(reference, checked);
    if (old != nullptr && engine().objects.alive(old)) {
        object_unreference(old, function);
    }
}

// ---- class database
// ------------------------------------------------------------------------------------

void* classdb_construct_object2(gdx::ConstStringNamePtr class_name) {
    constexpr std::string_view function = "classdb_construct_object2";
    std::string name = name_utf8(class_name, function);
    ClassInfo* cls = engine().find_class(name);
    if (cls == nullptr) {
        fail(function, "unknown class \"" + name + "\"");
        return nullptr;
    }
    if (engine().singleton(name) != nullptr) {
        fail(function, "\"" + name + "\" is a singleton");
        return nullptr;
    }
    return engine().construct(*cls, function, false);
}

gdx::MethodBindPtr classdb_get_method_bind(gdx::ConstStringNamePtr class_name,
                                           gdx::ConstStringNamePtr method, gdx::Int hash) {
    constexpr std::string_view function = "classdb_get_method_bind";
    const std::string class_text = name_utf8(class_name, function);
    const std::string method_text = name_utf8(method, function);
    // The engine knows each method under the hash of its signature only; any other hash is a
    // method that changed, answered with no bind and its error line.
    const ApiClass* described = engine().api.find_class(class_text);
    const ApiMethod* found =
        described != nullptr ? engine().api.find_method(*described, method_text) : nullptr;
    if (found != nullptr && found->hash != static_cast<std::uint32_t>(hash)) {
        const std::string line = "Method '" + class_text + "." + method_text +
                                 "' has changed and no compatibility fallback has been provided. "
                                 "Please open an issue.";
        LogEntry entry;
        entry.kind = "error";
        entry.description = line;
        entry.function = std::string(function);
        engine().record_log(std::move(entry));
        fail(function, line + " (asked with hash " + std::to_string(hash) +
                           ", its signature gives " + std::to_string(found->hash) + ")");
        return nullptr;
    }
    return engine().method_bind(class_text, method_text, hash, function);
}

void* classdb_get_class_tag(gdx::ConstStringNamePtr class_name) {
    std::string name = name_utf8(class_name, "classdb_get_class_tag");
    ClassInfo* cls = engine().find_class(name);
    if (cls == nullptr) {
        fail("classdb_get_class_tag", "unknown class \"" + name + "\"");
    }
    return cls;
}

ExtensionClass* registered(const void* library, gdx::ConstStringNamePtr class_name,
                           std::string_view function) {
    if (!check_library(library, function)) {
        return nullptr;
    }
    std::string name = name_utf8(class_name, function);
    ExtensionClass* cls = engine().extension_classes.find(name);
    if (cls == nullptr) {
        fail(function, "class \"" + name + "\" is not registered");
    }
    return cls;
}

void classdb_register_extension_class5(void* library, gdx::ConstStringNamePtr class_name,
                                       gdx::ConstStringNamePtr parent_name,
                                       const gdx::ClassCreationInfo5* info) {
    constexpr std::string_view function = "classdb_register_extension_class5";
    if (!check_library(library, function) || info == nullptr) {
        return;
    }
    std::string name = name_utf8(class_name, function);
    std::string parent = name_utf8(parent_name, function);
    if (name.empty() || engine().find_class(name) != nullptr) {
        fail(function, "class \"" + name + "\" already exists or has no name");
        return;
    }
    ClassInfo* parent_class = engine().find_class(parent);
    if (parent_class == nullptr) {
        fail(function, "unknown parent class \"" + parent + "\" of " + name);
        return;
    }
    ExtensionClass& added = engine().extension_classes.add(name);
    added.parent = parent;
    added.library = library;
    added.info = *info;
    if (info->icon_path != nullptr) {
        added.icon_path = to_utf8(string_text(info->icon_path, function));
    }
    // The icon's String is the library's and may be gone after the call; its text is kept.
    added.info.icon_path = nullptr;
    ClassInfo* cls = engine().add_class(name, parent_class);
    cls->extension = &added;
    cls->instantiable = !info->is_abstract && !info->is_virtual;
}

void classdb_register_extension_class_method(void* library, gdx::ConstStringNamePtr class_name,
                                             const gdx::ClassMethodInfo* method) {
    constexpr std::string_view function = "classdb_register_extension_class_method";
    ExtensionClass* cls = registered(library, class_name, function);
    if (cls == nullptr) {
        return;
    }
    if (method == nullptr) {
        fail(function, "null method info for " + cls->name);
        return;
    }
    ExtensionMethod added;
    if (!copy_method(*method, cls->name, function, added)) {
        return;
    }
    if (cls->find_method(added.name) != nullptr) {
        fail(function, "method " + cls->name + "." + added.name + " registered twice");
        return;
    }
    cls->methods.push_back(std::move(added));
}

void classdb_register_extension_class_integer_constant(void* library,
                                                       gdx::ConstStringNamePtr class_name,
                                                       gdx::ConstStringNamePtr enum_name,
                                                       gdx::ConstStringNamePtr constant_name,
                                                       gdx::Int value, gdx::Bool is_bitfield) {
    constexpr std::string_view function = "classdb_register_extension_class_integer_constant";
    ExtensionClass* cls = registered(library, class_name, function);
    if (cls == nullptr) {
        return;
    }
    cls->constants.push_back({name_utf8(enum_name, function), name_utf8(constant_name, function),
                              value, is_bitfield != 0});
}

void add_property(void* library, gdx::ConstStringNamePtr class_name, const gdx::PropertyInfo* info,
                  gdx::ConstStringNamePtr setter, gdx::ConstStringNamePtr getter, gdx::Int index,
                  std::string_view function) {
    ExtensionClass* cls = registered(library, class_name, function);
    if (cls == nullptr) {
        return;
    }
    if (info == nullptr) {
        fail(function, "null property info for " + cls->name);
        return;
    }
    ExtensionProperty property;
    if (!copy_value(*info, "a property of " + cls->name, function, property)) {
        return;
    }
    if (cls->find_property(property.name) != nullptr) {
        fail(function, "property " + cls->name + "." + property.name + " registered twice");
        return;
    }
    property.setter = name_utf8(setter, function);
    property.getter = name_utf8(getter, function);
    property.index = index;
    property.group = cls->current_group;
    property.group_prefix = cls->current_group_prefix;
    property.subgroup = cls->current_subgroup;
    property.subgroup_prefix = cls->current_subgroup_prefix;
    if (!property.getter.empty() && cls->find_method(property.getter) == nullptr) {
        fail(function, "property " + cls->name + "." + property.name + " names getter " +
                           property.getter + ", which is not registered");
    }
    if (!property.setter.empty() && cls->find_method(property.setter) == nullptr) {
        fail(function, "property " + cls->name + "." + property.name + " names setter " +
                           property.setter + ", which is not registered");
    }
    cls->properties.push_back(std::move(property));
}

void classdb_register_extension_class_property(void* library, gdx::ConstStringNamePtr class_name,
                                               const gdx::PropertyInfo* info,
                                               gdx::ConstStringNamePtr setter,
                                               gdx::ConstStringNamePtr getter) {
    add_property(library, class_name, info, setter, getter, -1,
                 "classdb_register_extension_class_property");
}

void classdb_register_extension_class_property_indexed(
    void* library, gdx::ConstStringNamePtr class_name, const gdx::PropertyInfo* info,
    gdx::ConstStringNamePtr setter, gdx::ConstStringNamePtr getter, gdx::Int index) {
    add_property(library, class_name, info, setter, getter, index,
                 "classdb_register_extension_class_property_indexed");
}

void classdb_register_extension_class_property_group(void* library,
                                                     gdx::ConstStringNamePtr class_name,
                                                     gdx::ConstStringPtr group,
                                                     gdx::ConstStringPtr prefix) {
    constexpr std::string_view function = "classdb_register_extension_class_property_group";
    if (ExtensionClass* cls = registered(library, class_name, function)) {
        cls->current_group = to_utf8(string_text(group, function));
        cls->current_group_prefix = to_utf8(string_text(prefix, function));
        cls->current_subgroup.clear();
        cls->current_subgroup_prefix.clear();
    }
}

void classdb_register_extension_class_property_subgroup(void* library,
                                                        gdx::ConstStringNamePtr class_name,
                                                        gdx::ConstStringPtr subgroup,
                                                        gdx::ConstStringPtr prefix) {
    constexpr std::string_view function = "classdb_register_extension_class_property_subgroup";
    if (ExtensionClass* cls = registered(library, class_name, function)) {
        cls->current_subgroup = to_utf8(string_text(subgroup, function));
        cls->current_subgroup_prefix = to_utf8(string_text(prefix, function));
    }
}

void classdb_register_extension_class_signal(void* library, gdx::ConstStringNamePtr class_name,
                                             gdx::ConstStringNamePtr signal,
                                             const gdx::PropertyInfo* arguments, gdx::Int count) {
    constexpr std::string_view function = "classdb_register_extension_class_signal";
    ExtensionClass* cls = registered(library, class_name, function);
    if (cls == nullptr) {
        return;
    }
    if (signal == nullptr) {
        fail(function, "a signal of " + cls->name + " has a null name");
        return;
    }
    ExtensionSignal added;
    added.name = name_utf8(signal, function);
    const std::string where = "signal " + cls->name + "." + added.name;
    if (added.name.empty()) {
        fail(function, where + " has an empty name");
        return;
    }
    if (!copy_signal_arguments(arguments, count, where, function, added)) {
        return;
    }
    if (cls->find_signal(added.name) != nullptr) {
        fail(function, where + " registered twice");
        return;
    }
    cls->signals.push_back(std::move(added));
}

void classdb_unregister_extension_class(void* library, gdx::ConstStringNamePtr class_name) {
    constexpr std::string_view function = "classdb_unregister_extension_class";
    ExtensionClass* cls = registered(library, class_name, function);
    if (cls == nullptr) {
        return;
    }
    std::string name = cls->name;
    // Refused while still in use: removing it would leave objects or children without a class.
    bool in_use = false;
    for (const auto& other : engine().extension_classes.names()) {
        if (other != name && engine().extension_classes.find(other)->parent == name) {
            fail(function, "class " + name + " unregistered before its child " + other);
            in_use = true;
        }
    }
    for (Object* object : engine().objects.live()) {
        if (object->cls->is_a(engine().find_class(name))) {
            fail(function,
                 "class " + name + " unregistered while " + object->describe() + " lives");
            in_use = true;
        }
    }
    if (in_use) {
        return;
    }
    engine().remove_class(name);
    engine().extension_classes.remove(name);
    engine().unregistered_classes.push_back(std::move(name));
}

// ---- library and editor
// -----------------------------------------------------------------------------

void get_library_path(void* library, void* path) {
    check_library(library, "get_library_path");
    string_make(path, from_utf8(engine().extension.library_path), "get_library_path");
}
void editor_add_plugin(gdx::ConstStringNamePtr class_name) {
    engine().extension.editor_plugins.push_back(name_utf8(class_name, "editor_add_plugin"));
}
void editor_remove_plugin(gdx::ConstStringNamePtr class_name) {
    std::string name = name_utf8(class_name, "editor_remove_plugin");
    auto& plugins = engine().extension.editor_plugins;
    auto found = std::find(plugins.begin(), plugins.end(), name);
    if (found == plugins.end()) {
        fail("editor_remove_plugin", "plugin " + name + " was never added");
        return;
    }
    plugins.erase(found);
}
void editor_register_get_classes_used_callback(void* library,
                                               gdx::EditorGetClassesUsedCallback callback) {
    if (check_library(library, "editor_register_get_classes_used_callback")) {
        engine().extension.classes_used = callback;
    }
}
void editor_help_load_xml_from_utf8_chars(const char* data) {
    engine().extension.documentation.push_back(text_or_empty(data));
}
void editor_help_load_xml_from_utf8_chars_and_len(const char* data, gdx::Int size) {
    std::size_t length = given_length(size, data, "editor_help_load_xml_from_utf8_chars_and_len");
    engine().extension.documentation.emplace_back(data ? data : "", length);
}

void register_main_loop_callbacks(void* library, const gdx::MainLoopCallbacks* callbacks) {
    if (!check_library(library, "register_main_loop_callbacks") || callbacks == nullptr) {
        return;
    }
    engine().extension.main_loop = *callbacks;
    engine().extension.main_loop_registered = true;
}

// ---- the names not served yet
// ------------------------------------------------------------------------

#define FAKEENGINE_MISSING(name)                                                                   \
    constexpr char name##_text[] = #name;                                                          \
    constexpr auto name = &Missing<fn::name, name##_text>::call;
FAKEENGINE_MISSING(variant_call_static)
FAKEENGINE_MISSING(variant_set)
FAKEENGINE_MISSING(variant_get)
FAKEENGINE_MISSING(variant_has_member)
FAKEENGINE_MISSING(variant_get_ptr_setter)
FAKEENGINE_MISSING(variant_get_ptr_getter)
FAKEENGINE_MISSING(variant_get_ptr_keyed_checker)
FAKEENGINE_MISSING(variant_get_constant_value)
FAKEENGINE_MISSING(xml_parser_open_buffer)
FAKEENGINE_MISSING(file_access_store_buffer)
FAKEENGINE_MISSING(file_access_get_buffer)
FAKEENGINE_MISSING(worker_thread_pool_add_native_group_task)
FAKEENGINE_MISSING(worker_thread_pool_add_native_task)
FAKEENGINE_MISSING(object_call_script_method)
FAKEENGINE_MISSING(script_instance_create3)
FAKEENGINE_MISSING(placeholder_script_instance_create)
FAKEENGINE_MISSING(placeholder_script_instance_update)
FAKEENGINE_MISSING(object_get_script_instance)
FAKEENGINE_MISSING(object_set_script_instance)
FAKEENGINE_MISSING(classdb_register_extension_class_virtual_method)
FAKEENGINE_MISSING(image_ptrw)
FAKEENGINE_MISSING(image_ptr)
#undef FAKEENGINE_MISSING

struct Entry {
    std::string_view name;
    gdx::InterfaceFunctionPtr address;
};

#define FAKEENGINE_ENTRY(name)                                                                     \
    Entry{#name, reinterpret_cast<gdx::InterfaceFunctionPtr>(static_cast<fn::name>(name))},
const Entry entries[] = {GD_GDEXTENSION_INTERFACE_FUNCTIONS(FAKEENGINE_ENTRY)};
#undef FAKEENGINE_ENTRY

} // namespace

gdx::InterfaceFunctionPtr get_proc_address(const char* name) {
    if (name == nullptr) {
        fail("get_proc_address", "null name");
        return nullptr;
    }
    std::string_view wanted(name);
    for (const Entry& entry : entries) {
        if (entry.name == wanted) {
            return entry.address;
        }
    }
    fail("get_proc_address", "unknown interface function \"" + std::string(wanted) + "\"");
    return nullptr;
}

std::vector<std::string_view> interface_function_names() {
    std::vector<std::string_view> names;
    for (const Entry& entry : entries) {
        names.push_back(entry.name);
    }
    return names;
}

} // namespace fakeengine
