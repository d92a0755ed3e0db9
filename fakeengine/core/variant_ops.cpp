// Operations on raw engine values: make, copy, destroy, check, convert, compare, stringify.
#include "core/variant_ops.h"

#include "core/builtins.h"
#include "core/engine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace fakeengine {

namespace {

// These are the types whose native size exceeds the 16 payload bytes of a variant: 24, 24, 36, 48
// and 64 bytes. Their variants hold a BoxedValue pointer instead of the value, so code that reads
// a payload must ask here first or go through variant_payload. A new type larger than 16 bytes has
// to be added.
bool is_boxed(std::uint32_t type) {
    return type == Transform2D || type == AABB || type == Basis || type == Transform3D ||
           type == Projection;
}

// Relies on the packed types being contiguous in VariantType, from PackedByteArray to
// PackedVector4Array.
bool is_packed(std::uint32_t type) {
    return type >= PackedByteArray && type <= PackedVector4Array;
}

// Bytes per element in PackedData::bytes. A PackedStringArray element is 8 bytes because it holds
// a String value, which is one pointer. The default covers colours and four-component vectors, but
// it also answers 16 for types that are not packed, so call this only after is_packed.
std::size_t packed_element_size(std::uint32_t type) {
    switch (type) {
    case PackedByteArray:
        return 1;
    case PackedInt32Array:
    case PackedFloat32Array:
        return 4;
    case PackedInt64Array:
    case PackedFloat64Array:
    case PackedStringArray:
    case PackedVector2Array:
        return 8;
    case PackedVector3Array:
        return 12;
    default:
        return 16;
    }
}

// to_chars without a precision writes the shortest text that reads back as the same double, which
// fits easily in 64 characters. Whole numbers then get ".0" so they do not look like an Int: 3
// becomes "3.0", while "0.5" and "1e+30" already contain a point or exponent and stay as they are.
std::u32string number_text(double value) {
    if (std::isnan(value)) {
        return U"nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? U"-inf" : U"inf";
    }
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    std::string written(text, result.ptr);
    if (written.find_first_of(".e") == std::string::npos) {
        written += ".0";
    }
    return from_utf8(written);
}

// Widening first means the digits shown are those of the double: 0.1f prints as
// 0.10000000149011612 and not as 0.1.
std::u32string float_text(float value) {
    return number_text(static_cast<double>(value));
}

// Reads Count floats from data, so the caller must know that many are there. They are copied out
// because the address need not be aligned for float.
template <std::size_t Count>
std::u32string floats_text(const void* data) {
    float values[Count];
    std::memcpy(values, data, sizeof values);
    std::u32string text = U"(";
    for (std::size_t i = 0; i < Count; ++i) {
        if (i > 0) {
            text += U", ";
        }
        text += float_text(values[i]);
    }
    return text + U")";
}

template <std::size_t Count>
std::u32string integers_text(const void* data) {
    std::int32_t values[Count];
    std::memcpy(values, data, sizeof values);
    std::u32string text = U"(";
    for (std::size_t i = 0; i < Count; ++i) {
        if (i > 0) {
            text += U", ";
        }
        text += from_utf8(std::to_string(values[i]));
    }
    return text + U")";
}

// How deep the engine prints containers inside containers before it gives up on the level: a
// container that holds itself is printed that deep, then as "[...]" or "{ ... }", with an error.
constexpr int max_text_depth = 100;

// Declared ahead because element_text and stringify call each other for nested containers.
std::u32string stringify(const Variant& value, Function function, int depth);

// Text of an element inside a container: strings quoted, as the engine prints them.
std::u32string element_text(const Variant& value, Function function, int depth) {
    if (value.type == StringType || value.type == StringNameType) {
        return U"\"" + stringify(value, function, depth) + U"\"";
    }
    return stringify(value, function, depth);
}

// Writes to the engine's log through record_log, unlike the misuse checks here, which go through
// fail. Printing then carries on with the shortened text.
void report_text_depth(Function function, const char* message) {
    LogEntry entry;
    entry.kind = "error";
    entry.description = message;
    entry.function = std::string(function);
    entry.file = "fakeengine/core/variant_ops.cpp";
    engine().record_log(std::move(entry));
}

// Folds bytes into a running hash by xor and multiplication, wrapping at 32 bits. The result can
// be passed in again to continue over more data, as variant_hash does with a type number and then
// a payload. The order of the bytes matters.
std::uint32_t mix(std::uint32_t hash, const void* data, std::size_t size) {
    auto bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 16777619u;
    }
    return hash;
}

} // namespace

// ---- strings, names, paths ---------------------------------------------------------------------

StringData* string_data(const void* address, Function function, bool* valid, bool destroying) {
    if (valid != nullptr) {
        *valid = true;
    }
    if (address == nullptr) {
        fail(function, "null String pointer");
        if (valid != nullptr) {
            *valid = false;
        }
        return nullptr;
    }
    auto* data = read_pointer<StringData>(address);
    // A null inside the slot is the empty String, not an error: the result is null while valid
    // stays true. A caller that has to tell an empty String from a broken one must pass valid;
    // string_text does not and reads both as empty text.
    if (data == nullptr) {
        return nullptr;
    }
    StringData* checked = engine().values.check<StringData>(data, function, "String", destroying);
    if (checked == nullptr && valid != nullptr) {
        *valid = false;
    }
    return checked;
}

std::u32string string_text(const void* address, Function function) {
    StringData* data = string_data(address, function);
    return data != nullptr ? data->text : std::u32string();
}

// Overwrites the slot without looking at what it held. A live String there must be destroyed
// first, or it stays tracked with nothing pointing to it.
void string_make(void* destination, std::u32string text, Function function) {
    if (destination == nullptr) {
        fail(function, "null destination for a String");
        return;
    }
    write_pointer(destination, engine().values.make<StringData>(function, std::move(text)));
}

// The slot keeps its old pointer after this. Destroying it again therefore brings the stale
// pointer back to the check, with destroying set so that the check knows what was being attempted.
// A null String has nothing to destroy and passes through.
void string_destroy(void* address, Function function) {
    bool valid = true;
    StringData* data = string_data(address, function, &valid, true);
    if (data != nullptr) {
        engine().values.destroy(data, function);
    }
}

std::u32string name_text(const void* address, Function function) {
    if (address == nullptr) {
        fail(function, "null StringName pointer");
        return {};
    }
    NameEntry* entry = engine().names.check(read_pointer<void>(address), function);
    return entry != nullptr ? entry->text : std::u32string();
}

std::string name_utf8(const void* address, Function function) {
    if (address == nullptr) {
        fail(function, "null StringName pointer");
        return {};
    }
    NameEntry* entry = engine().names.check(read_pointer<void>(address), function);
    return entry != nullptr ? entry->utf8 : std::string();
}

// Takes one reference on the interned entry, static or ordinary. An ordinary one is owed back
// through native_destroy; empty text writes null and owes nothing.
void name_make(void* destination, std::u32string_view text, bool is_static) {
    write_pointer(destination, engine().names.intern(text, is_static));
}

std::u32string node_path_text(const void* address, Function function) {
    auto* data = read_pointer<NodePathData>(address);
    // A null pointer is the empty path, so it is answered before the tracker is asked.
    if (data == nullptr) {
        return {};
    }
    NodePathData* checked = engine().values.check<NodePathData>(data, function, "NodePath");
    return checked != nullptr ? checked->path : std::u32string();
}

void node_path_make(void* destination, std::u32string text, Function function) {
    write_pointer(destination, engine().values.make<NodePathData>(function, std::move(text)));
}

// ---- containers ---------------------------------------------------------------------------------

ArrayValue* array_value(const void* address, Function function, bool destroying) {
    // Two different nulls are possible: a null address means there is no slot to read, while a
    // null result of the check below means the slot holds no usable Array. Callers treat both as
    // having no array to work on.
    if (address == nullptr) {
        fail(function, "null Array pointer");
        return nullptr;
    }
    return engine().values.check<ArrayValue>(read_pointer<void>(address), function, "Array",
                                             destroying);
}

// Gives the new value an ArrayShared of its own, so nothing else sees its elements until it is
// copied.
void array_make(void* destination, Function function) {
    write_pointer(destination,
                  engine().values.make<ArrayValue>(function, std::make_shared<ArrayShared>()));
}

DictionaryValue* dictionary_value(const void* address, Function function, bool destroying) {
    if (address == nullptr) {
        fail(function, "null Dictionary pointer");
        return nullptr;
    }
    return engine().values.check<DictionaryValue>(read_pointer<void>(address), function,
                                                  "Dictionary", destroying);
}

void dictionary_make(void* destination, Function function) {
    write_pointer(destination, engine().values.make<DictionaryValue>(
                                   function, std::make_shared<DictionaryShared>()));
}

// Walks the entries in insertion order and compares with variant_equal, so an Int 1 finds a key
// stored as Float 1.0 and a String finds a StringName with the same text. The result points into
// the entries vector, so adding or removing entries can invalidate it.
Variant* DictionaryShared::find(const Variant& key) {
    for (auto& [entry_key, value] : entries) {
        if (variant_equal(entry_key, key)) {
            return &value;
        }
    }
    return nullptr;
}

PackedData* packed_data(std::uint32_t type, const void* address, Function function,
                        bool destroying) {
    if (address == nullptr) {
        fail(function, "null " + std::string(variant_type_name(type)) + " pointer");
        return nullptr;
    }
    // The PackedData pointer is the second word of the 16 bytes, so the whole value is copied out;
    // reading the first word, as for an Array, would give the reserved one.
    PackedValue value;
    std::memcpy(&value, address, sizeof value);
    PackedData* data = engine().values.check<PackedData>(value.data, function,
                                                         variant_type_name(type), destroying);
    // One class stands behind all the packed types, so the tracker's check by class cannot tell a
    // PackedByteArray from a PackedInt32Array. Reading one as the other would step through the
    // bytes with the wrong element size.
    if (data != nullptr && data->type != type) {
        fail(function,
             "expected " + std::string(variant_type_name(type)) + ", got " + data->describe());
        return nullptr;
    }
    return data;
}

void packed_make(std::uint32_t type, void* destination, Function function) {
    PackedValue value;
    // The element size is fixed here for the life of the value, since PackedData::size and at
    // compute with it.
    value.data = engine().values.make<PackedData>(function, type, packed_element_size(type));
    std::memcpy(destination, &value, sizeof value);
}

CallableValue* callable_value(const void* address, Function function, bool destroying) {
    if (address == nullptr) {
        fail(function, "null Callable pointer");
        return nullptr;
    }
    return engine().values.check<CallableValue>(read_pointer<void>(address), function, "Callable",
                                                destroying);
}

SignalValue* signal_value(const void* address, Function function, bool destroying) {
    if (address == nullptr) {
        fail(function, "null Signal pointer");
        return nullptr;
    }
    return engine().values.check<SignalValue>(read_pointer<void>(address), function, "Signal",
                                              destroying);
}

void callable_make_method(void* destination, std::uint64_t object_id, NameEntry* method,
                          Function function) {
    auto shared = std::make_shared<CallableShared>();
    shared->object_id = object_id;
    shared->method = method;
    // The callable takes a reference of its own, so the one the caller holds remains the caller's
    // to release. A null method is left alone by reference.
    engine().names.reference(method);
    TwoWords words;
    words.first = engine().values.make<CallableValue>(function, std::move(shared));
    std::memcpy(destination, &words, sizeof words);
}

// ---- native values ------------------------------------------------------------------------------

void native_default(std::uint32_t type, void* destination, Function function) {
    // Fills raw storage and destroys nothing that was there. Strings, callables, signals,
    // containers and packed arrays come out as new tracked values, which the receiver has to
    // destroy even though they are empty. Names, paths and objects come out as null and need no
    // destroying.
    if (type >= VariantTypeCount) {
        fail(function, "invalid variant type " + std::to_string(type));
        return;
    }
    switch (type) {
    case StringType:
        string_make(destination, U"", function);
        return;
    case StringNameType:
    case NodePathType:
    case ObjectType:
        write_pointer(destination, nullptr);
        return;
    case CallableType: {
        TwoWords words;
        words.first =
            engine().values.make<CallableValue>(function, std::make_shared<CallableShared>());
        std::memcpy(destination, &words, sizeof words);
        return;
    }
    case SignalType: {
        TwoWords words;
        words.first = engine().values.make<SignalValue>(function, 0, nullptr);
        std::memcpy(destination, &words, sizeof words);
        return;
    }
    case DictionaryType:
        dictionary_make(destination, function);
        return;
    case ArrayType:
        array_make(destination, function);
        return;
    default:
        if (is_packed(type)) {
            packed_make(type, destination, function);
            return;
        }
        // Writes the native layout, so a Projection zeroes all 64 bytes at destination and not a
        // box pointer. For Nil the size is 0 and nothing is written.
        std::memset(destination, 0, native_size(type));
    }
}

bool native_check(std::uint32_t type, const void* value, Function function) {
    bool valid = true;
    switch (type) {
    case StringType:
        string_data(value, function, &valid);
        return valid;
    case StringNameType:
        // The returned entry is ignored because the empty name is null as well; only the valid
        // flag separates it from a failure.
        engine().names.check(read_pointer<void>(value), function, &valid);
        return valid;
    case NodePathType: {
        auto* data = read_pointer<NodePathData>(value);
        return data == nullptr ||
               engine().values.check<NodePathData>(data, function, "NodePath") != nullptr;
    }
    case CallableType:
        // A null first word is accepted as an empty callable before callable_value gets to see it.
        // Signals are treated alike.
        return read_pointer<void>(value) == nullptr || callable_value(value, function) != nullptr;
    case SignalType:
        return read_pointer<void>(value) == nullptr || signal_value(value, function) != nullptr;
    case DictionaryType:
        return dictionary_value(value, function) != nullptr;
    case ArrayType:
        return array_value(value, function) != nullptr;
    default:
        if (is_packed(type)) {
            return packed_data(type, value, function) != nullptr;
        }
        // The remaining types are plain bytes with nothing behind them to verify, so any type
        // number in range passes.
        return type < VariantTypeCount;
    }
}

// Writes to raw storage without destroying an earlier value. When a source of a known type fails
// its check, the destination still gets something that can be destroyed later: null for strings,
// names and paths, an empty value for containers, callables and signals.
void native_copy(std::uint32_t type, void* destination, const void* source, Function function) {
    Engine& running = engine();
    switch (type) {
    case StringType: {
        StringData* data = string_data(source, function);
        if (data == nullptr) {
            write_pointer(destination, nullptr);
        } else {
            // Strings are copied in full, so each slot owns its own StringData and destroying one
            // leaves the other alone.
            string_make(destination, data->text, function);
        }
        return;
    }
    case StringNameType: {
        NameEntry* entry = running.names.check(read_pointer<void>(source), function);
        // After a failed check the entry is null, which reference ignores, so the destination
        // becomes the empty name.
        running.names.reference(entry);
        write_pointer(destination, entry);
        return;
    }
    case NodePathType: {
        auto* data = read_pointer<NodePathData>(source);
        NodePathData* checked =
            data ? running.values.check<NodePathData>(data, function, "NodePath") : nullptr;
        write_pointer(destination, checked
                                       ? running.values.make<NodePathData>(function, checked->path)
                                       : nullptr);
        return;
    }
    case CallableType: {
        TwoWords words;
        CallableValue* value =
            read_pointer<void>(source) ? callable_value(source, function) : nullptr;
        // Copies are separate tracked values over one CallableShared. native_destroy relies on
        // this: the use count of the shared part is the number of copies left, and that decides
        // when its contents are ended.
        words.first = running.values.make<CallableValue>(
            function, value ? value->shared : std::make_shared<CallableShared>());
        std::memcpy(destination, &words, sizeof words);
        return;
    }
    case SignalType: {
        TwoWords words;
        SignalValue* value = read_pointer<void>(source) ? signal_value(source, function) : nullptr;
        NameEntry* name = value ? value->name : nullptr;
        running.names.reference(name);
        words.first =
            running.values.make<SignalValue>(function, value ? value->object_id : 0, name);
        std::memcpy(destination, &words, sizeof words);
        return;
    }
    case DictionaryType: {
        DictionaryValue* value = dictionary_value(source, function);
        // The new value shares the entries with its source, so a change through one is seen
        // through the other. variant_duplicate is the way to get separate entries.
        write_pointer(destination,
                      running.values.make<DictionaryValue>(
                          function, value ? value->shared : std::make_shared<DictionaryShared>()));
        return;
    }
    case ArrayType: {
        ArrayValue* value = array_value(source, function);
        write_pointer(destination,
                      running.values.make<ArrayValue>(
                          function, value ? value->shared : std::make_shared<ArrayShared>()));
        return;
    }
    default:
        if (is_packed(type)) {
            PackedData* data = packed_data(type, source, function);
            packed_make(type, destination, function);
            PackedData* copy = packed_data(type, destination, function);
            if (data != nullptr && copy != nullptr) {
                // For a PackedStringArray this copies the source's String pointers, which the loop
                // below replaces one by one with copies of its own. Without that step both arrays
                // would own the same Strings, and destroying the second array would destroy them
                // again.
                copy->bytes = data->bytes;
                if (type == PackedStringArray) {
                    for (std::size_t i = 0; i < copy->size(); ++i) {
                        native_copy(StringType, copy->at(i), data->at(i), function);
                    }
                }
            }
            return;
        }
        if (type >= VariantTypeCount) {
            fail(function, "invalid variant type " + std::to_string(type));
            return;
        }
        // Boxed types arrive here too, with source pointing at the native value itself and not at
        // the box; variant_payload yields that address.
        std::memcpy(destination, source, native_size(type));
    }
}

// Ends the value but leaves the slot's bytes as they were. The slot must not be used again until
// something new is written; variant_destroy resets its variant for that reason.
void native_destroy(std::uint32_t type, void* value, Function function) {
    Engine& running = engine();
    switch (type) {
    case StringType:
        string_destroy(value, function);
        break;
    case StringNameType: {
        // Passing true for destroying makes a dead name read as a double destroy. In that case
        // check has already reported it and returns null, which release ignores, so there is only
        // one report.
        NameEntry* entry = running.names.check(read_pointer<void>(value), function, nullptr, true);
        running.names.release(entry, function);
        break;
    }
    case NodePathType: {
        auto* data = read_pointer<NodePathData>(value);
        if (data != nullptr &&
            running.values.check<NodePathData>(data, function, "NodePath", true)) {
            running.values.destroy(data, function);
        }
        break;
    }
    case CallableType: {
        if (read_pointer<void>(value) == nullptr) {
            break;
        }
        CallableValue* callable = callable_value(value, function, true);
        if (callable == nullptr) {
            break;
        }
        std::shared_ptr<CallableShared> shared = callable->shared;
        running.values.destroy(callable, function);
        callable->shared.reset(); // the quarantined storage must not keep the target alive
        // The local copy is the only owner left when the count is 1, so this was the last callable
        // on the shared part and callable_end_shared may end it.
        if (shared.use_count() == 1) {
            callable_end_shared(*shared, function);
        }
        break;
    }
    case SignalType: {
        if (read_pointer<void>(value) == nullptr) {
            break;
        }
        SignalValue* signal = signal_value(value, function, true);
        if (signal != nullptr) {
            // The name is read out of the signal and released while the signal is still alive;
            // after destroy the value must no longer be relied on.
            running.names.release(signal->name, function);
            running.values.destroy(signal, function);
        }
        break;
    }
    case DictionaryType: {
        DictionaryValue* dictionary = dictionary_value(value, function, true);
        if (dictionary == nullptr) {
            break;
        }
        std::shared_ptr<DictionaryShared> shared = dictionary->shared;
        running.values.destroy(dictionary, function);
        dictionary->shared.reset();
        if (shared.use_count() == 1) {
            // Variant has no destructor, so clearing the vector alone would forget the keys and
            // elements without releasing what they hold.
            for (auto& [key, element] : shared->entries) {
                variant_destroy(key, function);
                variant_destroy(element, function);
            }
            shared->entries.clear();
        }
        break;
    }
    case ArrayType: {
        ArrayValue* array = array_value(value, function, true);
        if (array == nullptr) {
            break;
        }
        // Holding the shared part locally lets the tracked value go first. With two Arrays over
        // the same elements, destroying one raises the count from 2 to 3 and the reset brings it
        // back to 2, so the elements stay. Destroying the other goes from 1 to 2 and back to 1,
        // and the elements are destroyed.
        std::shared_ptr<ArrayShared> shared = array->shared;
        running.values.destroy(array, function);
        array->shared.reset();
        if (shared.use_count() == 1) {
            for (Variant& element : shared->elements) {
                variant_destroy(element, function);
            }
            shared->elements.clear();
        }
        break;
    }
    default:
        if (is_packed(type)) {
            PackedData* data = packed_data(type, value, function, true);
            if (data == nullptr) {
                break;
            }
            // The Strings go before the array, because their slots lie in its bytes.
            if (type == PackedStringArray) {
                for (std::size_t i = 0; i < data->size(); ++i) {
                    string_destroy(data->at(i), function);
                }
            }
            running.values.destroy(data, function);
        }
        break;
    }
}

// ---- variants -----------------------------------------------------------------------------------

const Variant& as_variant(const void* address) {
    // Casts in place and checks nothing, so the address must hold a properly aligned Variant; read
    // and write are there for addresses that may not be aligned.
    return *static_cast<const Variant*>(address);
}
Variant& as_variant(void* address) {
    return *static_cast<Variant*>(address);
}

// Gives the address of the native value wherever it is kept, so the native functions work on boxed
// and inline variants alike. For an object the address is that of the ObjectSlot, whose first word
// is the id and not the pointer.
void* variant_payload(Variant& value) {
    if (is_boxed(value.type)) {
        auto* box = value.as<BoxedValue*>();
        return box != nullptr ? box->data : nullptr;
    }
    return value.data;
}

const void* variant_payload(const Variant& value) {
    // The cast only reuses the lookup above, which does not change the variant.
    return variant_payload(const_cast<Variant&>(value));
}

bool variant_check(const Variant& value, Function function) {
    // The range is tested first because the type number decides how the payload is read; with a
    // wrong number, ordinary bytes would be taken for pointers.
    if (value.type >= VariantTypeCount) {
        fail(function, "variant of invalid type " + std::to_string(value.type) +
                           " (uninitialised or destroyed memory?)");
        return false;
    }
    if (is_boxed(value.type)) {
        return engine().values.check<BoxedValue>(value.as<BoxedValue*>(), function,
                                                 variant_type_name(value.type)) != nullptr;
    }
    if (value.type == ObjectType) {
        return true; // a freed object reads as null, which is not a misuse by itself
    }
    return native_check(value.type, value.data, function);
}

// The old content of destination is overwritten and never destroyed, so it may be raw memory, but
// a live variant must be destroyed first. A source that fails its check gives Nil. The copy owns
// whatever it holds and is ended with variant_destroy.
void variant_copy(Variant& destination, const Variant& source, Function function) {
    Variant result{};
    if (!variant_check(source, function)) {
        destination = result;
        return;
    }
    result.type = source.type;
    if (is_boxed(source.type)) {
        result.as<BoxedValue*>() =
            engine().values.make<BoxedValue>(function, source.type, source.as<BoxedValue*>()->data);
    } else if (source.type == ObjectType) {
        // Resolving the object again turns a freed one into a null slot with id 0, so the copy
        // prints as "<null>" where the source prints as "<Freed Object>".
        Object* object = variant_object(source);
        result.as<ObjectSlot>() = {object ? object->id : 0, object};
        object_reference(object);
    } else {
        native_copy(source.type, result.data, source.data, function);
    }
    destination = result;
}

// Leaves Nil behind in every case, so a second call on the same variant does nothing. A variant
// that fails its check is reset without releasing anything, since its payload cannot be relied on.
void variant_destroy(Variant& value, Function function) {
    if (!variant_check(value, function)) {
        value = Variant{};
        return;
    }
    if (is_boxed(value.type)) {
        engine().values.destroy(value.as<BoxedValue*>(), function);
    } else if (value.type == ObjectType) {
        // variant_object gives null for an object that has been freed, and object_unreference
        // ignores null, so an outdated variant does not touch freed storage.
        object_unreference(variant_object(value), function);
    } else if (value.type != Nil) {
        native_destroy(value.type, value.data, function);
    }
    value = Variant{};
}

void variant_from_native(Variant& destination, std::uint32_t type, const void* native,
                         Function function) {
    Variant result{};
    result.type = type;
    if (type == Nil) {
    } else if (is_boxed(type)) {
        // The box copies the bytes, so the native value may go away afterwards.
        result.as<BoxedValue*>() = engine().values.make<BoxedValue>(function, type, native);
    } else if (type == ObjectType) {
        // A native object is a bare pointer, while a variant stores the id with it. The pointer
        // has to pass the check before its id is read; one that fails becomes a null object.
        auto* object = read_pointer<Object>(native);
        if (object != nullptr && engine().objects.check(object, function) == nullptr) {
            object = nullptr;
        }
        result.as<ObjectSlot>() = {object ? object->id : 0, object};
        object_reference(object);
    } else if (type < VariantTypeCount) {
        native_copy(type, result.data, native, function);
    } else {
        fail(function, "invalid variant type " + std::to_string(type));
        result.type = Nil;
    }
    destination = result;
}

// Reads without converting: an Int asked for as Float is a mismatch. On a mismatch destination
// still receives a default value, which the caller has to destroy. When the variant itself fails
// its check nothing is written, so destination must not be read after that.
bool native_from_variant(std::uint32_t type, void* destination, const Variant& value,
                         Function function) {
    if (!variant_check(value, function)) {
        return false;
    }
    if (value.type != type) {
        fail(function, "variant holds " + std::string(variant_type_name(value.type)) +
                           ", read as " + std::string(variant_type_name(type)));
        native_default(type, destination, function);
        return false;
    }
    if (type == ObjectType) {
        Object* object = variant_object(value);
        // The receiver gets a reference of its own, so the object outlives the variant if that is
        // destroyed first.
        object_reference(object);
        write_pointer(destination, object);
        return true;
    }
    native_copy(type, destination, variant_payload(value), function);
    return true;
}

Object* variant_object(const Variant& value) {
    if (value.type != ObjectType) {
        return nullptr;
    }
    const ObjectSlot& slot = value.as<ObjectSlot>();
    if (slot.object == nullptr) {
        return nullptr;
    }
    // Looks the object up by id and never follows the stored pointer, which may be stale. The
    // pointer must also match the one found, so an id and a pointer that disagree read as no
    // object.
    Object* found = engine().objects.find(slot.id);
    return found == slot.object ? found : nullptr;
}

// Like the other setters below, this overwrites destination without destroying it, so a variant in
// use needs variant_destroy first. A refcounted object gains a reference, which variant_destroy
// gives back.
void variant_set_object(Variant& destination, Object* object) {
    destination = Variant{};
    destination.type = ObjectType;
    destination.as<ObjectSlot>() = {object ? object->id : 0, object};
    object_reference(object);
}

void variant_set_integer(Variant& destination, std::int64_t value) {
    destination = Variant{};
    destination.type = Int;
    destination.as<std::int64_t>() = value;
}

void variant_set_real(Variant& destination, double value) {
    destination = Variant{};
    destination.type = Float;
    destination.as<double>() = value;
}

void variant_set_boolean(Variant& destination, bool value) {
    destination = Variant{};
    destination.type = Bool;
    destination.as<bool>() = value;
}

void variant_set_text(Variant& destination, std::u32string text, Function function) {
    destination = Variant{};
    destination.type = StringType;
    string_make(destination.data, std::move(text), function);
}

void variant_set_name(Variant& destination, std::u32string_view text) {
    destination = Variant{};
    destination.type = StringNameType;
    name_make(destination.data, text);
}

void object_reference(Object* object) {
    if (object == nullptr || !object->cls->refcounted) {
        return;
    }
    // A new object's first reference is already in its count, and the first holder takes that one
    // over instead of adding another. With a count of 1 and the flag set, the first call leaves 1
    // and the second makes 2. Counting the first holder as well would keep the object from ever
    // reaching zero.
    if (object->initial_reference) {
        object->initial_reference = false;
    } else {
        ++object->references;
    }
}

void object_unreference(Object* object, Function function) {
    if (object == nullptr || !object->cls->refcounted) {
        return;
    }
    object->initial_reference = false;
    // The object may be gone after this, so callers must not touch it again. Classes that are not
    // refcounted returned above and are never destroyed from here.
    if (--object->references <= 0) {
        engine().destroy_object(object, function);
    }
}

std::u32string variant_stringify(const Variant& value, Function function) {
    return stringify(value, function, 0);
}

namespace {

// Depth counts the containers already entered and grows by one with each nested key or element.
// Reading the payload through variant_payload lets boxed types share the float printing with
// inline ones.
std::u32string stringify(const Variant& value, Function function, int depth) {
    if (!variant_check(value, function)) {
        return U"<invalid>";
    }
    const void* data = variant_payload(value);
    switch (value.type) {
    case Nil:
        return U"<null>";
    case Bool:
        return value.as<bool>() ? U"true" : U"false";
    case Int:
        return from_utf8(std::to_string(value.as<std::int64_t>()));
    case Float:
        return number_text(value.as<double>());
    case StringType:
        return string_text(data, function);
    case Vector2:
        return floats_text<2>(data);
    case Vector2i:
        return integers_text<2>(data);
    case Rect2: {
        std::u32string position = floats_text<2>(data);
        // The size follows the position's two 4-byte floats, hence the offset of 8.
        std::u32string size = floats_text<2>(static_cast<const char*>(data) + 8);
        return U"[P: " + position + U", S: " + size + U"]";
    }
    case Rect2i:
        return U"[P: " + integers_text<2>(data) + U", S: " +
               integers_text<2>(static_cast<const char*>(data) + 8) + U"]";
    case Vector3:
        return floats_text<3>(data);
    case Vector3i:
        return integers_text<3>(data);
    case Vector4:
    case Quaternion:
    case Plane:
    case Color:
        return floats_text<4>(data);
    case Vector4i:
        return integers_text<4>(data);
    case Transform2D:
        return floats_text<6>(data);
    case AABB:
        return floats_text<6>(data);
    case Basis:
        return floats_text<9>(data);
    case Transform3D:
        return floats_text<12>(data);
    case Projection:
        return floats_text<16>(data);
    case StringNameType:
        return name_text(data, function);
    case NodePathType:
        return node_path_text(data, function);
    case RID:
        return U"RID(" + from_utf8(std::to_string(value.as<std::uint64_t>())) + U")";
    case ObjectType: {
        Object* object = variant_object(value);
        if (object == nullptr) {
            // The pointer is only compared with null: a slot that still has one, but whose object
            // is no longer found, belonged to an object that was freed.
            return value.as<ObjectSlot>().object == nullptr ? U"<null>" : U"<Freed Object>";
        }
        return from_utf8("<" + object->cls->name + "#" + std::to_string(object->id) + ">");
    }
    case CallableType: {
        CallableValue* callable =
            read_pointer<void>(data) ? callable_value(data, function) : nullptr;
        if (callable == nullptr) {
            return U"null::null";
        }
        // A bound callable reads as the callable it binds.
        const CallableShared& shown = *unbound_of(*callable->shared);
        if (shown.custom && shown.record.to_string != nullptr) {
            std::uint8_t valid = 0;
            void* text = nullptr;
            // The custom callback writes a String value into text, and this code then owns it. It
            // is destroyed whether or not valid was set, so text has to start as null to show that
            // nothing was written.
            shown.record.to_string(shown.record.userdata, &valid, &text);
            std::u32string result = valid ? string_text(&text, function) : U"<custom callable>";
            if (text != nullptr) {
                string_destroy(&text, function);
            }
            return result;
        }
        std::u32string method = shown.method ? shown.method->text : U"null";
        return from_utf8(std::to_string(shown.object_id)) + U"::" + method;
    }
    case SignalType: {
        SignalValue* signal = read_pointer<void>(data) ? signal_value(data, function) : nullptr;
        if (signal == nullptr || signal->name == nullptr) {
            return U"null::null";
        }
        return from_utf8(std::to_string(signal->object_id)) + U"::" + signal->name->text;
    }
    case DictionaryType: {
        // Tested before the entries are read, so a dictionary that contains itself ends here.
        // Depths 0 to 100 are printed in full, and the container at depth 101 becomes the short
        // form with one log entry.
        if (depth > max_text_depth) {
            report_text_depth(function, "Maximum dictionary recursion reached!");
            return U"{ ... }";
        }
        DictionaryValue* dictionary = dictionary_value(data, function);
        if (dictionary == nullptr || dictionary->shared->entries.empty()) {
            return U"{  }";
        }
        std::u32string text = U"{ ";
        bool first = true;
        for (const auto& [key, element] : dictionary->shared->entries) {
            if (!first) {
                text += U", ";
            }
            first = false;
            text += element_text(key, function, depth + 1) + U": " +
                    element_text(element, function, depth + 1);
        }
        return text + U" }";
    }
    case ArrayType: {
        if (depth > max_text_depth) {
            report_text_depth(function, "Maximum array recursion reached!");
            return U"[...]";
        }
        ArrayValue* array = array_value(data, function);
        std::u32string text = U"[";
        if (array != nullptr) {
            for (std::size_t i = 0; i < array->shared->elements.size(); ++i) {
                if (i > 0) {
                    text += U", ";
                }
                text += element_text(array->shared->elements[i], function, depth + 1);
            }
        }
        return text + U"]";
    }
    default: {
        // All other types have a case above and invalid numbers were turned away by variant_check,
        // so only packed arrays get here.
        PackedData* packed = packed_data(value.type, data, function);
        std::u32string text = U"[";
        if (packed != nullptr) {
            for (std::size_t i = 0; i < packed->size(); ++i) {
                if (i > 0) {
                    text += U", ";
                }
                const void* element = packed->at(i);
                switch (value.type) {
                case PackedByteArray:
                    text += from_utf8(std::to_string(*static_cast<const std::uint8_t*>(element)));
                    break;
                case PackedInt32Array:
                    text += from_utf8(std::to_string(*static_cast<const std::int32_t*>(element)));
                    break;
                case PackedInt64Array:
                    text += from_utf8(std::to_string(*static_cast<const std::int64_t*>(element)));
                    break;
                case PackedFloat32Array:
                    text += float_text(*static_cast<const float*>(element));
                    break;
                case PackedFloat64Array:
                    text += number_text(*static_cast<const double*>(element));
                    break;
                case PackedStringArray:
                    text += U"\"" + string_text(element, function) + U"\"";
                    break;
                case PackedVector2Array:
                    text += floats_text<2>(element);
                    break;
                case PackedVector3Array:
                    text += floats_text<3>(element);
                    break;
                default:
                    // PackedColorArray and PackedVector4Array, both with four floats per element.
                    text += floats_text<4>(element);
                    break;
                }
            }
        }
        return text + U"]";
    }
    }
}

// Reads the inline payload directly, so it must not be used for boxed types, whose data holds a
// pointer. The first differing component decides: (1, 5) comes before (2, 0).
template <typename Component, std::size_t Count>
bool components_less(const Variant& left, const Variant& right) {
    Component a[Count];
    Component b[Count];
    std::memcpy(a, left.data, sizeof a);
    std::memcpy(b, right.data, sizeof b);
    return std::lexicographical_compare(a, a + Count, b, b + Count);
}

} // namespace

bool variant_less(const Variant& left, const Variant& right, Function function) {
    auto is_text = [](std::uint32_t type) { return type == StringType || type == StringNameType; };
    if (is_text(left.type) && is_text(right.type)) {
        // Compares code points, so the order is that of the characters' numbers and not of any
        // language.
        return variant_stringify(left, function) < variant_stringify(right, function);
    }
    // A StringName ranks where a String does, so the order stays one order (no cycle through a
    // type between the two).
    auto rank = [&](std::uint32_t type) { return is_text(type) ? StringType : type; };
    if (left.type != right.type) {
        // Different types are ordered by type number alone, without looking at the values: Int 5
        // comes before Float 1.5.
        return rank(left.type) < rank(right.type);
    }
    switch (left.type) {
    case Bool:
        return !left.as<bool>() && right.as<bool>();
    case Int:
        return left.as<std::int64_t>() < right.as<std::int64_t>();
    case Float:
        return left.as<double>() < right.as<double>();
    case Vector2:
        return components_less<float, 2>(left, right);
    case Vector2i:
        return components_less<std::int32_t, 2>(left, right);
    case Vector3:
        return components_less<float, 3>(left, right);
    case Vector3i:
        return components_less<std::int32_t, 3>(left, right);
    case Vector4:
        return components_less<float, 4>(left, right);
    case Vector4i:
        return components_less<std::int32_t, 4>(left, right);
    default:
        // Two values of the same type without an order are reported as not less in either
        // direction, so a sort treats them as equivalent.
        return false;
    }
}

bool variant_equal(const Variant& left, const Variant& right) {
    constexpr Function function = "variant comparison";
    auto is_text = [](std::uint32_t type) { return type == StringType || type == StringNameType; };
    // Different types can only be equal within two pairs: Int with Float, and String with
    // StringName. Two Ints do not come through here and are compared exactly below. In the mixed
    // case the Int becomes a double, which represents whole numbers exactly only up to 2^53.
    if (left.type != right.type) {
        if ((left.type == Int || left.type == Float) &&
            (right.type == Int || right.type == Float)) {
            double a =
                left.type == Int ? static_cast<double>(left.as<std::int64_t>()) : left.as<double>();
            double b = right.type == Int ? static_cast<double>(right.as<std::int64_t>())
                                         : right.as<double>();
            return a == b;
        }
        if (is_text(left.type) && is_text(right.type)) {
            return variant_stringify(left, function) == variant_stringify(right, function);
        }
        return false;
    }
    const void* a = variant_payload(left);
    const void* b = variant_payload(right);
    switch (left.type) {
    case Nil:
        return true;
    case Bool:
        return left.as<bool>() == right.as<bool>();
    case Float:
        return left.as<double>() == right.as<double>();
    case StringType:
        return string_text(a, function) == string_text(b, function);
    case StringNameType:
        // Interning gives equal text the same entry, so comparing the pointers is enough and no
        // text needs to be read.
        return left.as<void*>() == right.as<void*>();
    case NodePathType:
        return node_path_text(a, function) == node_path_text(b, function);
    case ObjectType:
        // Compares ids without resolving them, so two variants of one freed object are still
        // equal.
        return left.as<ObjectSlot>().id == right.as<ObjectSlot>().id;
    case CallableType: {
        CallableValue* x = read_pointer<void>(a) ? callable_value(a, function) : nullptr;
        CallableValue* y = read_pointer<void>(b) ? callable_value(b, function) : nullptr;
        if (x == nullptr || y == nullptr) {
            // True only when neither side has a usable callable; one with and one without are
            // different.
            return x == y;
        }
        if (x->shared == y->shared) {
            return true;
        }
        // Bound callables are equal when they bind equal callables with equal arguments.
        const CallableShared& p = *x->shared;
        const CallableShared& q = *y->shared;
        // A bound and an unbound callable differ even if they end in the same method, and so do
        // different numbers of bound arguments. The equal sizes also let the loop below use one
        // index for both.
        if ((p.target != nullptr) != (q.target != nullptr) || p.bound.size() != q.bound.size()) {
            return false;
        }
        for (std::size_t index = 0; index < p.bound.size(); ++index) {
            if (!variant_equal(p.bound[index], q.bound[index])) {
                return false;
            }
        }
        const CallableShared& u = *unbound_of(p);
        const CallableShared& v = *unbound_of(q);
        if (&u == &v) {
            return true;
        }
        if (u.custom && v.custom) {
            // Each side's user data is only meaningful to its own callback, so both must name the
            // same equal function before it is called. Without such a function, two custom
            // callables are equal only if they share the same record, which was settled above.
            return u.record.equal != nullptr && u.record.equal == v.record.equal &&
                   u.record.equal(u.record.userdata, v.record.userdata);
        }
        return !u.custom && !v.custom && u.object_id == v.object_id && u.method == v.method;
    }
    case SignalType: {
        SignalValue* x = signal_value(a, function);
        SignalValue* y = signal_value(b, function);
        return x && y && x->object_id == y->object_id && x->name == y->name;
    }
    case ArrayType: {
        ArrayValue* x = array_value(a, function);
        ArrayValue* y = array_value(b, function);
        if (!x || !y || x->shared->elements.size() != y->shared->elements.size()) {
            return false;
        }
        for (std::size_t i = 0; i < x->shared->elements.size(); ++i) {
            if (!variant_equal(x->shared->elements[i], y->shared->elements[i])) {
                return false;
            }
        }
        return true;
    }
    case DictionaryType: {
        DictionaryValue* x = dictionary_value(a, function);
        DictionaryValue* y = dictionary_value(b, function);
        if (!x || !y || x->shared->entries.size() != y->shared->entries.size()) {
            return false;
        }
        // Equal sizes and each key found on the other side are enough, so insertion order does not
        // matter: {a: 1, b: 2} equals {b: 2, a: 1}.
        for (auto& [key, element] : x->shared->entries) {
            Variant* other = y->shared->find(key);
            if (other == nullptr || !variant_equal(element, *other)) {
                return false;
            }
        }
        return true;
    }
    default:
        if (is_packed(left.type)) {
            PackedData* x = packed_data(left.type, a, function);
            PackedData* y = packed_data(left.type, b, function);
            if (!x || !y || x->size() != y->size()) {
                return false;
            }
            // The elements are pointers to separate Strings, so comparing the bytes would compare
            // addresses and call equal texts different.
            if (left.type == PackedStringArray) {
                for (std::size_t i = 0; i < x->size(); ++i) {
                    if (string_text(x->at(i), function) != string_text(y->at(i), function)) {
                        return false;
                    }
                }
                return true;
            }
            return x->bytes == y->bytes;
        }
        // Compares Ints, RIDs, vectors and the boxed types byte by byte, with a and b already
        // pointing into the box for the latter.
        return std::memcmp(a, b, native_size(left.type)) == 0;
    }
}

std::uint32_t variant_hash(const Variant& value) {
    constexpr Function function = "variant hash";
    std::uint32_t hash = 2166136261u;
    switch (value.type) {
    case Int: {
        // Hashed as a double without its type, because variant_equal holds Int 2 and Float 2.0
        // equal and a hashed lookup needs the same hash for both.
        double number = static_cast<double>(value.as<std::int64_t>());
        return mix(hash, &number, sizeof number);
    }
    case Float:
        return mix(hash, &value.as<double>(), sizeof(double));
    case StringType:
    case StringNameType:
    case NodePathType:
    case ArrayType:
    case DictionaryType:
    case CallableType:
    case SignalType: {
        // Hashing the printed text gives a String and a StringName of the same text one hash.
        // Different types can print alike and collide, so equal hashes still need variant_equal to
        // decide.
        std::string text = to_utf8(variant_stringify(value, function));
        return mix(hash, text.data(), text.size());
    }
    case ObjectType:
        return mix(hash, &value.as<ObjectSlot>().id, sizeof(std::uint64_t));
    default:
        if (is_packed(value.type)) {
            std::string text = to_utf8(variant_stringify(value, function));
            return mix(hash, text.data(), text.size());
        }
        // Mixing in the type number keeps values with identical bytes apart, such as a zero
        // Vector2 and a zero Vector2i.
        hash = mix(hash, &value.type, sizeof value.type);
        return mix(hash, variant_payload(value), native_size(value.type));
    }
}

bool variant_booleanize(const Variant& value) {
    constexpr Function function = "variant_booleanize";
    switch (value.type) {
    case Nil:
        return false;
    case Bool:
        return value.as<bool>();
    case Int:
        return value.as<std::int64_t>() != 0;
    case Float:
        return value.as<double>() != 0.0;
    case StringType:
        return !string_text(value.data, function).empty();
    case StringNameType:
        // The empty name is the null pointer, so the entry need not be looked up.
        return value.as<void*>() != nullptr;
    case NodePathType:
        return !node_path_text(value.data, function).empty();
    case ObjectType:
        // A freed object counts as false, just like null.
        return variant_object(value) != nullptr;
    case CallableType: {
        // The engine's null Callable: no object, no method, nothing custom behind it.
        const CallableValue* callable = callable_value(value.data, function);
        const CallableShared* shared = callable ? callable->shared.get() : nullptr;
        return shared != nullptr && (shared->custom || shared->object_id != 0 ||
                                     shared->method != nullptr || shared->target != nullptr);
    }
    case ArrayType: {
        ArrayValue* array = array_value(value.data, function);
        return array && !array->shared->elements.empty();
    }
    case DictionaryType: {
        DictionaryValue* dictionary = dictionary_value(value.data, function);
        return dictionary && !dictionary->shared->entries.empty();
    }
    default:
        if (is_packed(value.type)) {
            PackedData* packed = packed_data(value.type, value.data, function);
            return packed && packed->size() != 0;
        }
        {
            const auto* bytes = static_cast<const unsigned char*>(variant_payload(value));
            // Any byte that is not zero makes the value true: Vector2(0, 0) is false and
            // Vector2(0, 1) is true. The bytes come from variant_payload, since for a boxed type
            // the inline data is a pointer and would always look true.
            for (std::size_t i = 0; i < native_size(value.type); ++i) {
                if (bytes[i] != 0) {
                    return true;
                }
            }
        }
        return false;
    }
}

// Gives arrays and dictionaries storage of their own, unlike variant_copy, which shares it. A
// shallow duplicate still shares the containers nested inside; a deep one duplicates those values
// too. As in variant_copy, the old content of destination is overwritten and not destroyed.
void variant_duplicate(Variant& destination, const Variant& source, bool deep, Function function) {
    if (source.type == ArrayType) {
        ArrayValue* array = array_value(source.data, function);
        destination = Variant{};
        destination.type = ArrayType;
        array_make(destination.data, function);
        ArrayValue* copy = array_value(destination.data, function);
        if (array != nullptr && copy != nullptr) {
            // The element type and class go with the copy, but read_only does not, so the
            // duplicate starts out writable.
            copy->shared->element_type = array->shared->element_type;
            copy->shared->element_class = array->shared->element_class;
            for (const Variant& element : array->shared->elements) {
                Variant duplicate;
                if (deep) {
                    variant_duplicate(duplicate, element, true, function);
                } else {
                    variant_copy(duplicate, element, function);
                }
                // Storing the variant copies its bytes only, which hands its ownership to the
                // array; destroying the local one here would leave the element pointing at a dead
                // value.
                copy->shared->elements.push_back(duplicate);
            }
        }
        return;
    }
    if (source.type == DictionaryType) {
        DictionaryValue* dictionary = dictionary_value(source.data, function);
        destination = Variant{};
        destination.type = DictionaryType;
        dictionary_make(destination.data, function);
        DictionaryValue* copy = dictionary_value(destination.data, function);
        if (dictionary != nullptr && copy != nullptr) {
            for (const auto& [key, element] : dictionary->shared->entries) {
                Variant key_copy;
                Variant element_copy;
                // Keys are copied and not duplicated even when deep is set, so an Array used as a
                // key shares its elements with the original.
                variant_copy(key_copy, key, function);
                if (deep) {
                    variant_duplicate(element_copy, element, true, function);
                } else {
                    variant_copy(element_copy, element, function);
                }
                copy->shared->entries.emplace_back(key_copy, element_copy);
            }
        }
        return;
    }
    // Other types have no nested elements to separate by depth, so an ordinary copy serves both
    // the shallow and the deep request.
    variant_copy(destination, source, function);
}

} // namespace fakeengine
