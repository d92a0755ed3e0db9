// Builtin-type functions handed out by type, name and hash. Entries the description lists but
// the stand-in has no behaviour for still resolve, and fail loudly when called.
#include "core/builtins.h"

#include "core/engine.h"
#include "core/signals.h"
#include "core/variant_ops.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace fakeengine {

namespace {

// ---- per-type templates
// --------------------------------------------------------------------------

template <std::uint32_t Type>
void destroy_native(void* value) {
    native_destroy(Type, value, "variant_get_ptr_destructor");
}

template <std::uint32_t Type>
void from_type(void* result, void* native) {
    variant_from_native(as_variant(result), Type, native, "get_variant_from_type_constructor");
}

template <std::uint32_t Type>
void to_type(void* result, void* variant) {
    native_from_variant(Type, result, as_variant(variant), "get_variant_to_type_constructor");
}

template <std::uint32_t Type>
void* internal_pointer(void* variant) {
    Variant& value = as_variant(variant);
    if (value.type != Type) {
        fail("variant_get_ptr_internal_getter",
             "variant holds " + std::string(variant_type_name(value.type)) + ", read as " +
                 std::string(variant_type_name(Type)));
        return nullptr;
    }
    return variant_payload(value);
}

void construct(std::uint32_t type, std::int32_t index, void* base, const void* const* arguments);

template <std::uint32_t Type, std::int32_t Index>
void construct_native(void* base, const void* const* arguments) {
    construct(Type, Index, base, arguments);
}

constexpr std::int32_t constructor_slots = 14;

template <std::uint32_t Type, std::size_t... Index>
constexpr std::array<gdx::PtrConstructor, constructor_slots>
constructors_of(std::index_sequence<Index...>) {
    return {&construct_native<Type, static_cast<std::int32_t>(Index)>...};
}

template <std::size_t... Type>
constexpr auto make_tables(std::index_sequence<Type...>) {
    struct Tables {
        std::array<gdx::PtrDestructor, VariantTypeCount> destructors;
        std::array<gdx::VariantFromTypeConstructorFunc, VariantTypeCount> from;
        std::array<gdx::TypeFromVariantConstructorFunc, VariantTypeCount> to;
        std::array<gdx::VariantGetInternalPtrFunc, VariantTypeCount> internal;
        std::array<std::array<gdx::PtrConstructor, constructor_slots>, VariantTypeCount> make;
    };
    return Tables{{&destroy_native<Type>...},
                  {&from_type<Type>...},
                  {&to_type<Type>...},
                  {&internal_pointer<Type>...},
                  {constructors_of<Type>(std::make_index_sequence<constructor_slots>{})...}};
}

const auto tables = make_tables(std::make_index_sequence<VariantTypeCount>{});

// Number of constructors the engine gives each type.
constexpr std::int32_t constructor_counts[VariantTypeCount] = {
    2, 4, 5, 5, 4, 4, 4, 5, 5,  4, 4, 5, 4, 4, 7, 6, 3, 5, 5, 4,
    7, 3, 3, 2, 0, 3, 3, 3, 13, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
};

void construct(std::uint32_t type, std::int32_t index, void* base, const void* const* arguments) {
    std::string name =
        std::string(variant_type_name(type)) + " constructor " + std::to_string(index);
    if (index == 0) {
        native_default(type, base, name);
        return;
    }
    if (index == 1 && type != ObjectType) {
        native_copy(type, base, arguments[0], name);
        return;
    }
    switch (type) {
    case StringType:
        if (index == 2) {
            string_make(base, name_text(arguments[0], name), name);
            return;
        }
        if (index == 3) {
            string_make(base, node_path_text(arguments[0], name), name);
            return;
        }
        break;
    case StringNameType:
        if (index == 2) {
            name_make(base, string_text(arguments[0], name));
            return;
        }
        break;
    case NodePathType:
        if (index == 2) {
            node_path_make(base, string_text(arguments[0], name), name);
            return;
        }
        break;
    case CallableType:
        if (index == 2) {
            auto* object = read<Object*>(arguments[0]);
            Object* checked = object ? engine().objects.check(object, name) : nullptr;
            NameEntry* method = engine().names.check(read<void*>(arguments[1]), name);
            callable_make_method(base, checked ? checked->id : 0, method, name);
            return;
        }
        break;
    case SignalType:
        if (index == 2) {
            auto* object = read<Object*>(arguments[0]);
            Object* checked = object ? engine().objects.check(object, name) : nullptr;
            NameEntry* signal = engine().names.check(read<void*>(arguments[1]), name);
            engine().names.reference(signal);
            TwoWords words;
            words.first =
                engine().values.make<SignalValue>(name, checked ? checked->id : 0, signal);
            write(base, words);
            return;
        }
        break;
    case Int:
        if (index == 2) {
            write(base, static_cast<std::int64_t>(read<double>(arguments[0])));
            return;
        }
        if (index == 3) {
            write(base, static_cast<std::int64_t>(read<bool>(arguments[0])));
            return;
        }
        break;
    case Float:
        if (index == 2) {
            write(base, static_cast<double>(read<std::int64_t>(arguments[0])));
            return;
        }
        break;
    case Vector2:
    case Vector3:
    case Vector4:
    case Color: {
        // The last constructor of these takes one float per component.
        std::size_t components = native_size(type) / 4;
        std::int32_t last = constructor_counts[type] - 1;
        if (type == Color) {
            last = 5; // (r, g, b, a) as floats; 4 is (r, g, b)
        }
        if (index == last || (type == Color && index == 4)) {
            std::size_t given = (type == Color && index == 4) ? 3 : components;
            float values[4] = {0, 0, 0, 1};
            for (std::size_t i = 0; i < given; ++i) {
                values[i] = static_cast<float>(read<double>(arguments[i]));
            }
            std::memcpy(base, values, native_size(type));
            return;
        }
        break;
    }
    case ArrayType:
        if (index == 2) {
            native_copy(ArrayType, base, arguments[0], name);
            ArrayValue* array = array_value(base, name);
            if (array != nullptr) {
                array->shared->element_type =
                    static_cast<std::uint32_t>(read<std::int64_t>(arguments[1]));
                array->shared->element_class = name_text(arguments[2], name);
            }
            return;
        }
        break;
    default:
        break;
    }
    not_implemented(name);
    native_default(type, base, name);
}

// ---- indexed and keyed access
// ----------------------------------------------------------------------

bool check_index(std::int64_t index, std::size_t size, std::string_view function) {
    if (index < 0 || static_cast<std::size_t>(index) >= size) {
        fail(function, "index " + std::to_string(index) + " out of bounds (size " +
                           std::to_string(size) + ")");
        return false;
    }
    return true;
}

template <std::uint32_t Type>
void indexed_get(const void* base, gdx::Int index, void* result) {
    constexpr std::string_view function = "indexed getter";
    if constexpr (Type == ArrayType) {
        ArrayValue* array = array_value(base, function);
        if (array && check_index(index, array->shared->elements.size(), function)) {
            variant_copy(as_variant(result), array->shared->elements[index], function);
        }
    } else {
        PackedData* data = packed_data(Type, base, function);
        if (data && check_index(index, data->size(), function)) {
            if constexpr (Type == PackedStringArray) {
                native_copy(StringType, result, data->at(index), function);
            } else {
                std::memcpy(result, data->at(index), data->element_size);
            }
        }
    }
}

template <std::uint32_t Type>
void indexed_set(void* base, gdx::Int index, const void* value) {
    constexpr std::string_view function = "indexed setter";
    if constexpr (Type == ArrayType) {
        ArrayValue* array = array_value(base, function);
        if (array && check_index(index, array->shared->elements.size(), function)) {
            if (array->shared->read_only) {
                fail(function, "store into a read-only Array");
                return;
            }
            Variant& slot = array->shared->elements[index];
            Variant copy;
            variant_copy(copy, as_variant(value), function);
            variant_destroy(slot, function);
            slot = copy;
        }
    } else {
        PackedData* data = packed_data(Type, base, function);
        if (data && check_index(index, data->size(), function)) {
            if constexpr (Type == PackedStringArray) {
                void* copy = nullptr;
                native_copy(StringType, &copy, value, function);
                string_destroy(data->at(index), function);
                std::memcpy(data->at(index), &copy, sizeof copy);
            } else {
                std::memcpy(data->at(index), value, data->element_size);
            }
        }
    }
}

void keyed_get(const void* base, const void* key, void* result) {
    constexpr std::string_view function = "keyed getter";
    DictionaryValue* dictionary = dictionary_value(base, function);
    if (dictionary == nullptr) {
        return;
    }
    Variant* found = dictionary->shared->find(as_variant(key));
    if (found == nullptr) {
        fail(function, "key " + quote_text(variant_stringify(as_variant(key), function)) +
                           " not in the Dictionary");
        as_variant(result) = Variant{};
        return;
    }
    variant_copy(as_variant(result), *found, function);
}

void keyed_set(void* base, const void* key, const void* value) {
    constexpr std::string_view function = "keyed setter";
    DictionaryValue* dictionary = dictionary_value(base, function);
    if (dictionary == nullptr) {
        return;
    }
    if (dictionary->shared->read_only) {
        fail(function, "store into a read-only Dictionary");
        return;
    }
    Variant copy;
    variant_copy(copy, as_variant(value), function);
    if (Variant* found = dictionary->shared->find(as_variant(key)); found != nullptr) {
        variant_destroy(*found, function);
        *found = copy;
        return;
    }
    Variant key_copy;
    variant_copy(key_copy, as_variant(key), function);
    dictionary->shared->entries.emplace_back(key_copy, copy);
}

// ---- slots for functions known only by name at run time
// ----------------------------------------------

using BuiltinBehaviour = std::function<void(void*, const void* const*, void*, int)>;
using UtilityBehaviour = std::function<void(void*, const void* const*, int)>;

struct Slot {
    std::string name;
    BuiltinBehaviour builtin;
    UtilityBehaviour utility;
    // A builtin method's own arguments: a pointer call passes exactly these, the engine fills no
    // default in, so another count would have the method read past the caller's frame.
    std::size_t arguments = 0;
    bool vararg = false;
};

constexpr std::size_t slot_count = 512;
std::array<Slot, slot_count> slots;
std::size_t slots_used = 0;
std::mutex slots_mutex;
std::map<std::string, std::size_t> slot_by_key;

template <std::size_t Index>
void builtin_slot(void* base, const void* const* arguments, void* result, int count) {
    Slot& slot = slots[Index];
    if (!slot.builtin) {
        not_implemented(slot.name);
        return;
    }
    if (!slot.vararg && count != static_cast<int>(slot.arguments)) {
        fail(slot.name, "pointer call with " + std::to_string(count) +
                            " arguments of a method that takes " + std::to_string(slot.arguments));
        return;
    }
    slot.builtin(base, arguments, result, count);
}

template <std::size_t Index>
void utility_slot(void* result, const void* const* arguments, int count) {
    Slot& slot = slots[Index];
    if (!slot.utility) {
        not_implemented(slot.name);
        return;
    }
    slot.utility(result, arguments, count);
}

template <std::size_t... Index>
constexpr auto builtin_slots(std::index_sequence<Index...>) {
    return std::array<gdx::PtrBuiltInMethod, slot_count>{&builtin_slot<Index>...};
}
template <std::size_t... Index>
constexpr auto utility_slots(std::index_sequence<Index...>) {
    return std::array<gdx::PtrUtilityFunction, slot_count>{&utility_slot<Index>...};
}
const auto builtin_entries = builtin_slots(std::make_index_sequence<slot_count>{});
const auto utility_entries = utility_slots(std::make_index_sequence<slot_count>{});

std::size_t claim_slot(const std::string& key, const std::string& name) {
    std::lock_guard lock(slots_mutex);
    if (auto found = slot_by_key.find(key); found != slot_by_key.end()) {
        return found->second;
    }
    if (slots_used == slot_count) {
        return slot_count;
    }
    std::size_t index = slots_used++;
    slots[index] = Slot{name, {}, {}};
    slot_by_key[key] = index;
    return index;
}

// ---- builtin method behaviours
// ----------------------------------------------------------------------

std::int64_t arg_int(const void* const* arguments, int index) {
    return read<std::int64_t>(arguments[index]);
}

using BuiltinTable = std::map<std::pair<std::uint32_t, std::string>, BuiltinBehaviour>;

void add_packed(BuiltinTable& table, std::uint32_t type) {
    std::string prefix = std::string(variant_type_name(type)) + ".";
    table[{type, "size"}] = [type, prefix](void* base, const void* const*, void* result, int) {
        PackedData* data = packed_data(type, base, prefix + "size");
        write(result, static_cast<std::int64_t>(data ? data->size() : 0));
    };
    table[{type, "resize"}] = [type, prefix](void* base, const void* const* arguments, void* result,
                                             int) {
        std::string function = prefix + "resize";
        PackedData* data = packed_data(type, base, function);
        std::int64_t size = arg_int(arguments, 0);
        if (data == nullptr || size < 0) {
            write(result, std::int64_t{31}); // invalid parameter
            return;
        }
        std::size_t old_size = data->size();
        if (type == PackedStringArray) {
            for (std::size_t i = static_cast<std::size_t>(size); i < old_size; ++i) {
                string_destroy(data->at(i), function);
            }
        }
        data->bytes.resize(static_cast<std::size_t>(size) * data->element_size);
        if (type == PackedStringArray) {
            for (std::size_t i = old_size; i < static_cast<std::size_t>(size); ++i) {
                string_make(data->at(i), U"", function);
            }
        }
        write(result, std::int64_t{0});
    };
    table[{type, "duplicate"}] = [type, prefix](void* base, const void* const*, void* result, int) {
        native_copy(type, result, base, prefix + "duplicate");
    };
}

std::u32string text_of(std::uint32_t type, const void* base, std::string_view function) {
    return type == StringType ? string_text(base, function) : name_text(base, function);
}

void add_text(BuiltinTable& table, std::uint32_t type) {
    std::string prefix = std::string(variant_type_name(type)) + ".";
    table[{type, "length"}] = [type, prefix](void* base, const void* const*, void* result, int) {
        write(result, static_cast<std::int64_t>(text_of(type, base, prefix + "length").size()));
    };
    table[{type, "substr"}] = [type, prefix](void* base, const void* const* arguments, void* result,
                                             int) {
        std::u32string text = text_of(type, base, prefix + "substr");
        const std::int64_t from = arg_int(arguments, 0);
        const std::int64_t length = arg_int(arguments, 1);
        const auto size = static_cast<std::int64_t>(text.size());
        // As the engine: -1 takes the rest; a start outside the text, or any other length below
        // one, gives the empty String; a length past the end stops at the end.
        std::u32string part;
        if (from >= 0 && from < size && (length == -1 || length > 0)) {
            const std::int64_t count = length == -1 ? size - from : std::min(length, size - from);
            part = text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
        }
        string_make(result, part, prefix + "substr");
    };
    table[{type, "casecmp_to"}] = [type, prefix](void* base, const void* const* arguments,
                                                 void* result, int) {
        std::u32string left = text_of(type, base, prefix + "casecmp_to");
        std::u32string right = string_text(arguments[0], prefix + "casecmp_to");
        write(result, static_cast<std::int64_t>(left < right ? -1 : (left > right ? 1 : 0)));
    };
}

const BuiltinTable& builtin_table() {
    static const BuiltinTable table = [] {
        BuiltinTable made;
        made[{ArrayType, "size"}] = [](void* base, const void* const*, void* result, int) {
            ArrayValue* array = array_value(base, "Array.size");
            write(result, static_cast<std::int64_t>(array ? array->shared->elements.size() : 0));
        };
        made[{ArrayType, "resize"}] = [](void* base, const void* const* arguments, void* result,
                                         int) {
            ArrayValue* array = array_value(base, "Array.resize");
            std::int64_t size = arg_int(arguments, 0);
            if (array == nullptr || size < 0 || array->shared->read_only) {
                write(result, std::int64_t{31});
                return;
            }
            auto& elements = array->shared->elements;
            for (std::size_t i = static_cast<std::size_t>(size); i < elements.size(); ++i) {
                variant_destroy(elements[i], "Array.resize");
            }
            elements.resize(static_cast<std::size_t>(size));
            write(result, std::int64_t{0});
        };
        made[{ArrayType, "is_read_only"}] = [](void* base, const void* const*, void* result, int) {
            ArrayValue* array = array_value(base, "Array.is_read_only");
            write(result, static_cast<std::uint8_t>(array && array->shared->read_only));
        };
        made[{ArrayType, "make_read_only"}] = [](void* base, const void* const*, void*, int) {
            if (ArrayValue* array = array_value(base, "Array.make_read_only")) {
                array->shared->read_only = true;
            }
        };
        made[{DictionaryType, "size"}] = [](void* base, const void* const*, void* result, int) {
            DictionaryValue* dictionary = dictionary_value(base, "Dictionary.size");
            write(result,
                  static_cast<std::int64_t>(dictionary ? dictionary->shared->entries.size() : 0));
        };
        made[{DictionaryType, "has"}] = [](void* base, const void* const* arguments, void* result,
                                           int) {
            DictionaryValue* dictionary = dictionary_value(base, "Dictionary.has");
            bool found = dictionary && dictionary->shared->find(as_variant(arguments[0]));
            write(result, static_cast<std::uint8_t>(found));
        };
        made[{DictionaryType, "erase"}] = [](void* base, const void* const* arguments, void* result,
                                             int) {
            constexpr std::string_view function = "Dictionary.erase";
            DictionaryValue* dictionary = dictionary_value(base, function);
            bool erased = false;
            if (dictionary != nullptr && !dictionary->shared->read_only) {
                auto& entries = dictionary->shared->entries;
                for (auto it = entries.begin(); it != entries.end(); ++it) {
                    if (variant_equal(it->first, as_variant(arguments[0]))) {
                        variant_destroy(it->first, function);
                        variant_destroy(it->second, function);
                        entries.erase(it);
                        erased = true;
                        break;
                    }
                }
            }
            write(result, static_cast<std::uint8_t>(erased));
        };
        made[{DictionaryType, "clear"}] = [](void* base, const void* const*, void*, int) {
            DictionaryValue* dictionary = dictionary_value(base, "Dictionary.clear");
            if (dictionary != nullptr && !dictionary->shared->read_only) {
                for (auto& [key, value] : dictionary->shared->entries) {
                    variant_destroy(key, "Dictionary.clear");
                    variant_destroy(value, "Dictionary.clear");
                }
                dictionary->shared->entries.clear();
            }
        };
        made[{DictionaryType, "keys"}] = [](void* base, const void* const*, void* result, int) {
            DictionaryValue* dictionary = dictionary_value(base, "Dictionary.keys");
            array_make(result, "Dictionary.keys");
            ArrayValue* keys = array_value(result, "Dictionary.keys");
            if (dictionary != nullptr && keys != nullptr) {
                for (auto& [key, value] : dictionary->shared->entries) {
                    Variant copy;
                    variant_copy(copy, key, "Dictionary.keys");
                    keys->shared->elements.push_back(copy);
                }
            }
        };
        made[{DictionaryType, "hash"}] = [](void* base, const void* const*, void* result, int) {
            Variant holder{};
            holder.type = DictionaryType;
            std::memcpy(holder.data, base, 8);
            write(result, static_cast<std::int64_t>(variant_hash(holder)));
        };
        made[{DictionaryType, "is_read_only"}] = [](void* base, const void* const*, void* result,
                                                    int) {
            DictionaryValue* dictionary = dictionary_value(base, "Dictionary.is_read_only");
            write(result, static_cast<std::uint8_t>(dictionary && dictionary->shared->read_only));
        };
        made[{DictionaryType, "make_read_only"}] = [](void* base, const void* const*, void*, int) {
            if (DictionaryValue* dictionary = dictionary_value(base, "Dictionary.make_read_only")) {
                dictionary->shared->read_only = true;
            }
        };
        made[{DictionaryType, "sort"}] = [](void* base, const void* const*, void*, int) {
            constexpr std::string_view function = "Dictionary.sort";
            DictionaryValue* dictionary = dictionary_value(base, function);
            if (dictionary == nullptr) {
                return;
            }
            if (dictionary->shared->read_only) {
                fail(function, "sort of a read-only Dictionary");
                return;
            }
            std::stable_sort(dictionary->shared->entries.begin(), dictionary->shared->entries.end(),
                             [](const auto& a, const auto& b) {
                                 return variant_less(a.first, b.first, function);
                             });
        };
        for (std::uint32_t type = PackedByteArray; type <= PackedVector4Array; ++type) {
            add_packed(made, type);
        }
        add_text(made, StringType);
        add_text(made, StringNameType);
        made[{CallableType, "get_method"}] = [](void* base, const void* const*, void* result, int) {
            CallableValue* callable = callable_value(base, "Callable.get_method");
            const CallableShared* shown = callable ? unbound_of(*callable->shared) : nullptr;
            NameEntry* method = shown ? shown->method : nullptr;
            engine().names.reference(method);
            write(result, static_cast<void*>(method));
        };
        made[{CallableType, "get_argument_count"}] = [](void* base, const void* const*,
                                                        void* result, int) {
            CallableValue* callable = callable_value(base, "Callable.get_argument_count");
            std::int64_t count = 0;
            const CallableShared* shown = callable ? unbound_of(*callable->shared) : nullptr;
            if (shown && shown->custom && shown->record.argument_count) {
                std::uint8_t valid = 0;
                count = shown->record.argument_count(shown->record.userdata, &valid);
            }
            // The bound arguments fill the last parameters, as the engine counts them.
            if (callable && callable->shared->target != nullptr) {
                count = std::max<std::int64_t>(
                    0, count - static_cast<std::int64_t>(callable->shared->bound.size()));
            }
            write(result, count);
        };
        made[{CallableType, "get_bound_arguments"}] = [](void* base, const void* const*,
                                                         void* result, int) {
            constexpr std::string_view function = "Callable.get_bound_arguments";
            CallableValue* callable = callable_value(base, function);
            array_make(result, function);
            ArrayValue* array = array_value(result, function);
            if (callable != nullptr && array != nullptr) {
                for (const Variant& argument : callable->shared->bound) {
                    Variant copy;
                    variant_copy(copy, argument, function);
                    array->shared->elements.push_back(copy);
                }
            }
        };
        made[{CallableType, "bindv"}] = [](void* base, const void* const* arguments, void* result,
                                           int) {
            constexpr std::string_view function = "Callable.bindv";
            CallableValue* callable = callable_value(base, function);
            ArrayValue* array = array_value(arguments[0], function);
            auto bound = std::make_shared<CallableShared>();
            if (callable != nullptr) {
                const std::shared_ptr<CallableShared>& held = callable->shared;
                bound->target = held->target != nullptr ? held->target : held;
                bound->object_id = bound->target->object_id;
                // The new arguments go before those bound earlier: a call passes its own first,
                // then the latest binding's, then the earlier ones'.
                if (array != nullptr) {
                    for (const Variant& element : array->shared->elements) {
                        Variant copy;
                        variant_copy(copy, element, function);
                        bound->bound.push_back(copy);
                    }
                }
                for (const Variant& earlier : held->bound) {
                    Variant copy;
                    variant_copy(copy, earlier, function);
                    bound->bound.push_back(copy);
                }
            }
            TwoWords words;
            words.first = engine().values.make<CallableValue>(function, std::move(bound));
            std::memcpy(result, &words, sizeof words);
        };
        made[{CallableType, "callv"}] = [](void* base, const void* const* arguments, void* result,
                                           int) {
            constexpr std::string_view function = "Callable.callv";
            ArrayValue* array = array_value(arguments[0], function);
            std::vector<const Variant*> pointers;
            if (array != nullptr) {
                for (const Variant& element : array->shared->elements) {
                    pointers.push_back(&element);
                }
            }
            gdx::CallError error{};
            callable_call(base, pointers.data(), static_cast<std::int64_t>(pointers.size()),
                          as_variant(result), error, function);
        };
        made[{CallableType, "call_deferred"}] = [](void* base, const void* const* arguments,
                                                   void* result, int count) {
            std::vector<const Variant*> pointers;
            for (int i = 0; i < count; ++i) {
                pointers.push_back(&as_variant(arguments[i]));
            }
            // The method returns nothing, so the engine writes no result.
            (void)result;
            engine().defer(base, pointers, "Callable.call_deferred");
        };
        made[{SignalType, "get_name"}] = [](void* base, const void* const*, void* result, int) {
            SignalValue* signal = signal_value(base, "Signal.get_name");
            NameEntry* name = signal ? signal->name : nullptr;
            engine().names.reference(name);
            write(result, static_cast<void*>(name));
        };
        made[{SignalType, "get_object"}] = [](void* base, const void* const*, void* result, int) {
            SignalValue* signal = signal_value(base, "Signal.get_object");
            write(result, signal ? engine().objects.find(signal->object_id) : nullptr);
        };
        made[{SignalType, "connect"}] = [](void* base, const void* const* arguments, void* result,
                                           int) {
            constexpr std::string_view function = "Signal.connect";
            SignalValue* signal = signal_value(base, function);
            Object* object = signal ? engine().objects.find(signal->object_id) : nullptr;
            if (object == nullptr) {
                write(result, std::int64_t{31});
                return;
            }
            Variant callable;
            variant_from_native(callable, CallableType, arguments[0], function);
            const std::int64_t error =
                signal_connect(*object, signal->name, callable,
                               static_cast<std::uint32_t>(arg_int(arguments, 1)), function);
            variant_destroy(callable, function);
            write(result, error);
        };
        made[{SignalType, "disconnect"}] = [](void* base, const void* const* arguments, void*,
                                              int) {
            constexpr std::string_view function = "Signal.disconnect";
            SignalValue* signal = signal_value(base, function);
            Object* object = signal ? engine().objects.find(signal->object_id) : nullptr;
            if (object == nullptr) {
                return;
            }
            Variant wanted;
            variant_from_native(wanted, CallableType, arguments[0], function);
            signal_disconnect(*object, signal->name, wanted, function);
            variant_destroy(wanted, function);
        };
        made[{SignalType, "emit"}] = [](void* base, const void* const* arguments, void*,
                                        int count) {
            constexpr std::string_view function = "Signal.emit";
            SignalValue* signal = signal_value(base, function);
            Object* object = signal ? engine().objects.find(signal->object_id) : nullptr;
            if (object == nullptr) {
                return;
            }
            // The call frame's entries are the variants themselves.
            signal_emit(*object, signal->name, reinterpret_cast<const Variant* const*>(arguments),
                        count, function);
        };
        made[{SignalType, "get_connections"}] = [](void* base, const void* const*, void* result,
                                                   int) {
            constexpr std::string_view function = "Signal.get_connections";
            SignalValue* signal = signal_value(base, function);
            Object* object = signal ? engine().objects.find(signal->object_id) : nullptr;
            Variant list{};
            if (object == nullptr) {
                list.type = ArrayType;
                array_make(list.data, function);
            } else {
                signal_connection_list(*object, signal->name, list, function);
            }
            // The Array's own word is the result; the variant around it is not kept.
            std::memcpy(result, list.data, sizeof(void*));
        };
        return made;
    }();
    return table;
}

// ---- utility functions
// -------------------------------------------------------------------------------

std::string joined(const void* const* arguments, int count, std::string_view function) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += to_utf8(variant_stringify(as_variant(arguments[i]), function));
    }
    return text;
}

const std::map<std::string, UtilityBehaviour>& utility_table() {
    static const std::map<std::string, UtilityBehaviour> table = [] {
        std::map<std::string, UtilityBehaviour> made;
        for (std::string kind :
             {"print", "print_rich", "printerr", "print_verbose", "push_error", "push_warning"}) {
            made[kind] = [kind](void*, const void* const* arguments, int count) {
                LogEntry entry;
                entry.kind = kind;
                entry.message = joined(arguments, count, kind);
                engine().record_log(std::move(entry));
            };
        }
        return made;
    }();
    return table;
}

// ---- operators
// ------------------------------------------------------------------------------------------

template <std::uint32_t Left, std::uint32_t Right, bool Equal>
void compare_natives(const void* left, const void* right, void* result) {
    Variant a;
    Variant b;
    variant_from_native(a, Left, left, "operator evaluator");
    variant_from_native(b, Right, right, "operator evaluator");
    bool same = variant_equal(a, b);
    variant_destroy(a, "operator evaluator");
    variant_destroy(b, "operator evaluator");
    write(result, static_cast<std::uint8_t>(Equal ? same : !same));
}

template <std::size_t... Type>
constexpr auto comparisons(std::index_sequence<Type...>) {
    return std::array<std::array<gdx::PtrOperatorEvaluator, 2>, VariantTypeCount>{
        {{&compare_natives<Type, Type, true>, &compare_natives<Type, Type, false>}...}};
}
const auto comparison_entries = comparisons(std::make_index_sequence<VariantTypeCount>{});

} // namespace

gdx::PtrConstructor constructor_for(std::uint32_t type, std::int32_t index) {
    if (type >= VariantTypeCount || index < 0 || index >= constructor_counts[type]) {
        fail("variant_get_ptr_constructor", "no constructor " + std::to_string(index) + " of " +
                                                std::string(variant_type_name(type)));
        return nullptr;
    }
    return tables.make[type][static_cast<std::size_t>(index)];
}

gdx::PtrDestructor destructor_for(std::uint32_t type) {
    return type < VariantTypeCount ? tables.destructors[type] : nullptr;
}

gdx::VariantFromTypeConstructorFunc from_type_constructor_for(std::uint32_t type) {
    return type > Nil && type < VariantTypeCount ? tables.from[type] : nullptr;
}

gdx::TypeFromVariantConstructorFunc to_type_constructor_for(std::uint32_t type) {
    return type > Nil && type < VariantTypeCount ? tables.to[type] : nullptr;
}

gdx::VariantGetInternalPtrFunc internal_getter_for(std::uint32_t type) {
    return type > Nil && type < VariantTypeCount ? tables.internal[type] : nullptr;
}

gdx::PtrIndexedGetter indexed_getter_for(std::uint32_t type) {
    switch (type) {
    case ArrayType:
        return &indexed_get<ArrayType>;
    case PackedByteArray:
        return &indexed_get<PackedByteArray>;
    case PackedInt32Array:
        return &indexed_get<PackedInt32Array>;
    case PackedInt64Array:
        return &indexed_get<PackedInt64Array>;
    case PackedFloat32Array:
        return &indexed_get<PackedFloat32Array>;
    case PackedFloat64Array:
        return &indexed_get<PackedFloat64Array>;
    case PackedStringArray:
        return &indexed_get<PackedStringArray>;
    case PackedVector2Array:
        return &indexed_get<PackedVector2Array>;
    case PackedVector3Array:
        return &indexed_get<PackedVector3Array>;
    case PackedColorArray:
        return &indexed_get<PackedColorArray>;
    case PackedVector4Array:
        return &indexed_get<PackedVector4Array>;
    default:
        return nullptr;
    }
}

gdx::PtrIndexedSetter indexed_setter_for(std::uint32_t type) {
    switch (type) {
    case ArrayType:
        return &indexed_set<ArrayType>;
    case PackedByteArray:
        return &indexed_set<PackedByteArray>;
    case PackedInt32Array:
        return &indexed_set<PackedInt32Array>;
    case PackedInt64Array:
        return &indexed_set<PackedInt64Array>;
    case PackedFloat32Array:
        return &indexed_set<PackedFloat32Array>;
    case PackedFloat64Array:
        return &indexed_set<PackedFloat64Array>;
    case PackedStringArray:
        return &indexed_set<PackedStringArray>;
    case PackedVector2Array:
        return &indexed_set<PackedVector2Array>;
    case PackedVector3Array:
        return &indexed_set<PackedVector3Array>;
    case PackedColorArray:
        return &indexed_set<PackedColorArray>;
    case PackedVector4Array:
        return &indexed_set<PackedVector4Array>;
    default:
        return nullptr;
    }
}

gdx::PtrKeyedGetter keyed_getter_for(std::uint32_t type) {
    return type == DictionaryType ? &keyed_get : nullptr;
}

gdx::PtrKeyedSetter keyed_setter_for(std::uint32_t type) {
    return type == DictionaryType ? &keyed_set : nullptr;
}

gdx::PtrBuiltInMethod builtin_method_for(std::uint32_t type, std::string_view name,
                                         std::int64_t hash) {
    constexpr std::string_view function = "variant_get_ptr_builtin_method";
    std::string type_name(variant_type_name(type));
    std::string qualified = type_name + "." + std::string(name);
    const ApiBuiltinMethod* description = engine().api.find_builtin(type_name, name);
    if (description == nullptr) {
        fail(function, "unknown builtin method " + qualified);
        return nullptr;
    }
    if (description->hash != static_cast<std::uint32_t>(hash)) {
        fail(function, "builtin method " + qualified + " has hash " +
                           std::to_string(description->hash) + ", not " + std::to_string(hash));
        return nullptr;
    }
    std::size_t index = claim_slot(qualified + "#" + std::to_string(hash), qualified);
    if (index == slot_count) {
        fail(function, "too many builtin methods for the stand-in's slots");
        return nullptr;
    }
    const BuiltinTable& table = builtin_table();
    if (auto found = table.find({type, std::string(name)}); found != table.end()) {
        slots[index].builtin = found->second;
    }
    slots[index].arguments = description->argument_count;
    slots[index].vararg = description->is_vararg;
    return builtin_entries[index];
}

gdx::PtrUtilityFunction utility_function_for(std::string_view name, std::int64_t hash) {
    constexpr std::string_view function = "variant_get_ptr_utility_function";
    const ApiMethod* description = engine().api.find_utility(name);
    if (description == nullptr) {
        fail(function, "unknown utility function " + std::string(name));
        return nullptr;
    }
    if (description->hash != static_cast<std::uint32_t>(hash)) {
        fail(function, "utility function " + std::string(name) + " has hash " +
                           std::to_string(description->hash) + ", not " + std::to_string(hash));
        return nullptr;
    }
    std::size_t index = claim_slot("utility " + std::string(name), std::string(name));
    if (index == slot_count) {
        fail(function, "too many utility functions for the stand-in's slots");
        return nullptr;
    }
    const auto& table = utility_table();
    if (auto found = table.find(std::string(name)); found != table.end()) {
        slots[index].utility = found->second;
    }
    return utility_entries[index];
}

gdx::PtrOperatorEvaluator operator_evaluator_for(std::uint32_t op, std::uint32_t left,
                                                 std::uint32_t right) {
    if (left < VariantTypeCount && left == right &&
        (op == gdx::variant_operator::equal || op == gdx::variant_operator::not_equal)) {
        return comparison_entries[left][op == gdx::variant_operator::equal ? 0 : 1];
    }
    not_implemented("operator evaluator " + std::to_string(op) + " for " +
                    std::string(variant_type_name(left)) + " and " +
                    std::string(variant_type_name(right)));
    return nullptr;
}

void callable_call(const void* callable, const Variant* const* arguments, std::int64_t count,
                   Variant& result, gdx::CallError& error, std::string_view function) {
    result = Variant{};
    error = {};
    CallableValue* value = callable_value(callable, function);
    if (value == nullptr) {
        error.type = gdx::call_error::instance_is_null;
        return;
    }
    callable_call_shared(value->shared, arguments, count, result, error, function);
}

void callable_call_shared(const std::shared_ptr<CallableShared>& held,
                          const Variant* const* arguments, std::int64_t count, Variant& result,
                          gdx::CallError& error, std::string_view function) {
    result = Variant{};
    error = {};
    CallableShared& shared = *held;
    if (shared.target != nullptr) {
        std::vector<const Variant*> all(arguments, arguments + count);
        for (const Variant& argument : shared.bound) {
            all.push_back(&argument);
        }
        callable_call_shared(shared.target, all.data(), static_cast<std::int64_t>(all.size()),
                             result, error, function);
        return;
    }
    if (shared.custom) {
        if (shared.record.call == nullptr) {
            fail(function, "custom callable without a call function");
            error.type = gdx::call_error::invalid_method;
            return;
        }
        shared.record.call(shared.record.userdata, reinterpret_cast<const void* const*>(arguments),
                           count, &result, &error);
        return;
    }
    Object* object = engine().objects.find(shared.object_id);
    if (object == nullptr || shared.method == nullptr) {
        fail(function, "call of " + CallableValue(held).describe() + " whose object is gone");
        error.type = gdx::call_error::instance_is_null;
        return;
    }
    object_method_call(object, shared.method->utf8, arguments, count, result, error, function);
}

void callable_end_shared(CallableShared& shared, std::string_view function) {
    if (shared.custom && shared.record.free != nullptr) {
        shared.record.free(shared.record.userdata);
    }
    engine().names.release(shared.method, function);
    shared.method = nullptr;
    for (Variant& argument : shared.bound) {
        variant_destroy(argument, function);
    }
    shared.bound.clear();
    callable_release_shared(shared.target, function);
}

void callable_release_shared(std::shared_ptr<CallableShared>& shared, std::string_view function) {
    if (shared != nullptr && shared.use_count() == 1) {
        callable_end_shared(*shared, function);
    }
    shared.reset();
}

void object_method_call(Object* object, std::string_view name, const Variant* const* arguments,
                        std::int64_t count, Variant& result, gdx::CallError& error,
                        std::string_view function) {
    // A method of an extension class, by name.
    for (const ClassInfo* cls = object->cls; cls != nullptr; cls = cls->parent) {
        if (cls->extension == nullptr) {
            continue;
        }
        if (const ExtensionMethod* method = cls->extension->find_method(name)) {
            method->call(method->user_data, object->instance,
                         reinterpret_cast<const void* const*>(arguments), count, &result, &error);
            return;
        }
    }
    const ApiMethod* description = nullptr;
    if (const ClassInfo* native = object->cls->native(); native && native->api) {
        description = engine().api.find_method(*native->api, name);
    }
    if (description == nullptr) {
        fail(function, "no method " + std::string(name) + " on " + object->describe());
        error.type = gdx::call_error::invalid_method;
        return;
    }
    const MethodBind* bind =
        engine().method_bind(object->cls->native()->name, name, description->hash, function);
    if (bind != nullptr) {
        engine().call(*bind, object, {arguments, static_cast<std::size_t>(count)}, result, error);
    }
}

} // namespace fakeengine
