// Property and method lists in engine memory, class registration and the engine-class buffers.
#include "internal/gdextension/records.h"

#include "internal/base/abort.h"
#include "internal/gdextension/adapters.h"
#include "internal/gdextension/callbacks.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"

#include <cstring>
#include <string>
#include <type_traits>

namespace gd::gdextension {

namespace {

// Builds property and method lists in engine memory and passes them, with class details, to the
// engine's registration calls. A list is made with a fixed capacity, filled by pushes, registered
// and then freed. Method entries borrow the arrays of the property lists they were pushed with, so
// those lists must stay alive until the methods are registered. The remaining functions forward
// image, parser, file and thread-pool calls. A failed allocation ends in Fail, though null is
// accepted for zero bytes, which lets a list have capacity 0.
void* Allocate(std::size_t bytes) {
    void* block = engine.mem_alloc(bytes);
    if (block == nullptr && bytes != 0) {
        Fail("the engine allocator failed for " + std::to_string(bytes) + " bytes");
    }
    return block;
}

// Accepting null lets the free functions release optional fields without checking them, such as
// default_arguments on a method that has no defaults.
void Release(void* block) noexcept {
    if (block != nullptr) {
        engine.mem_free(block);
    }
}

// The records hold pointers to names and strings, so each value gets a small block of its own that
// outlives the caller's variable. Only the bytes are copied, and releasing the cell later frees
// the block, not what the value refers to.
template <typename Value>
Value* NewCell(Value value) {
    auto* cell = static_cast<Value*>(Allocate(sizeof(Value)));
    std::memcpy(cell, &value, sizeof(Value));
    return cell;
}

// Accepts 0 to 1048576 (1 << 20), so the narrowing to 32 bits cannot lose anything and the byte
// sizes computed from it stay moderate.
std::int32_t CheckedCapacity(Int capacity) {
    if (capacity < 0 || capacity > 1 << 20) {
        Fail("list capacity " + std::to_string(capacity) + " out of range");
    }
    return static_cast<std::int32_t>(capacity);
}

// An empty list in engine memory with room for `capacity` entries.
template <typename List>
List* MakeList(Int capacity) {
    using Entry = std::remove_pointer_t<decltype(List::entries)>;
    // The capacity is checked before the first allocation, so a rejected value leaves no
    // half-built list behind.
    const std::int32_t room = CheckedCapacity(capacity);
    auto* list = static_cast<List*>(Allocate(sizeof(List)));
    list->count = 0;
    list->capacity = room;
    list->entries = static_cast<Entry*>(Allocate(sizeof(Entry) * room));
    return list;
}

// The gd_property_info getters all read through here, so on a list with several entries they
// describe the one pushed last. With a count of 3 that is entries[2].
const PropertyInfo& LastEntry(PropertyList list) {
    if (list == nullptr || list->entries == nullptr || list->count < 1) {
        Fail("property list has no entry to read");
    }
    return list->entries[list->count - 1];
}

// A null cell gives a zero-initialized value instead of a failure.
template <typename Value>
Value CellValue(const void* cell) {
    Value value{};
    if (cell != nullptr) {
        std::memcpy(&value, cell, sizeof(Value));
    }
    return value;
}

void CheckList(const void* list) {
    if (list == nullptr) {
        Fail("nil pointer dereference");
    }
}

} // namespace

PropertyList gd_property_list_make(Int capacity) {
    PropertyListRecord* list = MakeList<PropertyListRecord>(capacity);
    const std::int32_t room = list->capacity;
    // Runs parallel to entries: metadata[i] belongs to entries[i], so both arrays need the same
    // capacity.
    list->metadata = static_cast<ClassMethodArgumentMetadata*>(
        Allocate(sizeof(ClassMethodArgumentMetadata) * room));
    return list;
}

void gd_property_list_push(PropertyList list, VariantType type, StringName name,
                           StringName class_name, std::uint32_t hint, String hint_string,
                           std::uint32_t usage, ClassMethodArgumentMetadata metadata) {
    CheckList(list);
    // A full list ignores the push: with capacity 2, a third push leaves the count at 2. Testing
    // this before NewCell means no cells are allocated that no entry would own.
    if (list->count >= list->capacity) {
        return;
    }
    PropertyInfo& entry = list->entries[list->count];
    // MakeList does not clear the entries, so the slot is reset here before its fields are set.
    entry = PropertyInfo{};
    entry.type = type;
    entry.name = NewCell(name);
    entry.class_name = NewCell(class_name);
    entry.hint = hint;
    entry.hint_string = NewCell(hint_string);
    entry.usage = usage;
    if (list->metadata != nullptr) {
        list->metadata[list->count] = metadata;
    }
    // The count goes up only once the entry is complete, because the free functions walk exactly
    // count entries and release the pointers they find there.
    ++list->count;
}

VariantType gd_property_info_type(PropertyList list) {
    return LastEntry(list).type;
}
StringName gd_property_info_name(PropertyList list) {
    return CellValue<StringName>(LastEntry(list).name);
}
StringName gd_property_info_class_name(PropertyList list) {
    return CellValue<StringName>(LastEntry(list).class_name);
}
std::uint32_t gd_property_info_hint(PropertyList list) {
    return LastEntry(list).hint;
}
String gd_property_info_hint_string(PropertyList list) {
    return CellValue<String>(LastEntry(list).hint_string);
}
std::uint32_t gd_property_info_usage(PropertyList list) {
    return LastEntry(list).usage;
}

// Takes the bare array and its count, and frees the three cells of each entry and then the array.
// The array and the cells must come from the engine allocator, as they do when
// gd_property_list_push fills them.
void free_property_entries(const PropertyInfo* entries, std::uint32_t count) {
    if (entries == nullptr) {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        Release(entries[i].name);
        Release(entries[i].class_name);
        Release(entries[i].hint_string);
    }
    // The array goes last because the cell pointers are read from it.
    Release(const_cast<PropertyInfo*>(entries));
}

void gd_property_list_free(PropertyList list) {
    if (list == nullptr) {
        return;
    }
    // This covers the entries and their cells but not the metadata, which is a separate block
    // released below.
    free_property_entries(list->entries, static_cast<std::uint32_t>(list->count));
    Release(list->metadata);
    Release(list);
}

MethodList gd_method_list_make(Int capacity) {
    return MakeList<MethodListRecord>(capacity);
}

// Copies the name into its own cell but only borrows the result list, the argument list and the
// default values. The caller keeps ownership of those and must not free them before
// gd_classdb_register_methods has run.
void gd_method_list_push(MethodList list, StringName name, FunctionID method, std::uint32_t flags,
                         PropertyList result, PropertyList arguments, Int default_count,
                         const Variant* first_default) {
    CheckList(list);
    if (list->count >= list->capacity) {
        return;
    }
    // Zero defaults may come with a null pointer, but a positive count needs a real one. The upper
    // limit is 65536.
    if (default_count < 0 || default_count > 1 << 16 ||
        (default_count > 0 && first_default == nullptr)) {
        Fail("gd_method_list_push: invalid default arguments");
    }
    ClassMethodInfo entry{};
    entry.name = NewCell(name);
    // The id travels in the pointer value itself, so there is nothing to allocate or free for it.
    entry.method_user_data = reinterpret_cast<void*>(method);
    entry.call = &receivers::extension_instance_dynamic_call;
    entry.ptrcall = &receivers::extension_instance_checked_call;
    entry.method_flags = flags;
    // Only the first entry of the result list describes the return value. A null or empty list
    // leaves has_return_value at zero, which marks a method that returns nothing.
    if (result != nullptr && result->count > 0) {
        entry.has_return_value = 1;
        entry.return_value_info = result->entries;
        entry.return_value_metadata = result->metadata != nullptr ? result->metadata[0] : 0;
    }
    if (arguments != nullptr && arguments->count > 0) {
        entry.argument_count = static_cast<std::uint32_t>(arguments->count);
        entry.arguments_info = arguments->entries;
        entry.arguments_metadata = arguments->metadata;
    }
    entry.default_argument_count = static_cast<std::uint32_t>(default_count);
    if (default_count > 0) {
        // The engine wants an array of pointers, while the caller supplies consecutive variants.
        // With a count of 3 the array holds first_default, first_default + 1 and first_default +
        // 2; the variants themselves are not copied.
        auto** defaults = static_cast<VariantPtr*>(Allocate(sizeof(VariantPtr) * default_count));
        for (Int i = 0; i < default_count; ++i) {
            defaults[i] = const_cast<Variant*>(first_default + i);
        }
        entry.default_arguments = defaults;
    }
    list->entries[list->count] = entry;
    ++list->count;
}

void gd_method_list_free(MethodList list) {
    if (list == nullptr) {
        return;
    }
    // Only the name cell and the array of default pointers belong to an entry. The return and
    // argument records are released by gd_property_list_free on their own lists, and freeing them
    // here as well would free them twice.
    for (std::int32_t i = 0; i < list->count; ++i) {
        Release(list->entries[i].name);
        Release(list->entries[i].default_arguments);
    }
    Release(list->entries);
    Release(list);
}

void gd_classdb_register(StringName class_name, StringName parent_name, ExtensionClassID id,
                         bool is_virtual, bool is_abstract, bool is_exposed, bool is_runtime,
                         String icon_path) {
    // Starts zeroed, so a callback not set below stays null. The record, the names and the icon
    // path are locals of this call, so the addresses given to the engine hold only until it
    // returns.
    ClassCreationInfo5 info{};
    info.is_virtual = is_virtual;
    info.is_abstract = is_abstract;
    info.is_exposed = is_exposed;
    info.is_runtime = is_runtime;
    info.icon_path = &icon_path;
    info.set = &receivers::extension_instance_set;
    info.get = &receivers::extension_instance_get;
    info.get_property_list = &receivers::extension_instance_property_list;
    // Pairs with get_property_list: the engine hands the list back through this callback when it
    // is done with it.
    info.free_property_list = &receivers::class_free_property_list_func;
    info.property_can_revert = &receivers::extension_instance_property_has_default;
    info.property_get_revert = &receivers::extension_instance_property_get_default;
    info.validate_property = &receivers::extension_instance_property_validation;
    info.notification = &receivers::extension_instance_notification;
    info.to_string = &receivers::extension_instance_stringify;
    info.create_instance = &receivers::extension_class_create;
    info.free_instance = &receivers::extension_instance_free;
    info.get_virtual_call_data = &receivers::extension_class_caller;
    info.call_virtual_with_data = &receivers::extension_instance_called;
    // The engine passes this value back to class-level callbacks such as create_instance, which is
    // how they learn which class is meant.
    info.class_user_data = reinterpret_cast<void*>(id);
    engine.classdb_register_extension_class5(library, &class_name, &parent_name, &info);
}

// Registers in push order. The entries still point into the property lists and default values
// given to gd_method_list_push, so all of these must be alive here.
void gd_classdb_register_methods(StringName class_name, MethodList methods) {
    CheckList(methods);
    for (std::int32_t i = 0; i < methods->count; ++i) {
        engine.classdb_register_extension_class_method(library, &class_name, &methods->entries[i]);
    }
}

void gd_classdb_register_constant(StringName class_name, StringName enum_name,
                                  StringName constant_name, Int value, bool is_bitfield) {
    engine.classdb_register_extension_class_integer_constant(library, &class_name, &enum_name,
                                                             &constant_name, value, is_bitfield);
}

void gd_classdb_register_property(StringName class_name, PropertyList property, StringName setter,
                                  StringName getter) {
    CheckList(property);
    // Exactly one entry is registered, the first, so an empty list has nothing to offer. The
    // getters read the last entry instead, and the two agree only when the list holds a single
    // property.
    if (property->count < 1) {
        Fail("gd_classdb_register_property: the property list is empty");
    }
    engine.classdb_register_extension_class_property(library, &class_name, &property->entries[0],
                                                     &setter, &getter);
}

// The engine passes the index to the setter and getter, so one pair can serve several properties.
void gd_classdb_register_property_indexed(StringName class_name, PropertyList property,
                                          StringName setter, StringName getter, Int index) {
    CheckList(property);
    if (property->count < 1) {
        Fail("gd_classdb_register_property_indexed: the property list is empty");
    }
    engine.classdb_register_extension_class_property_indexed(
        library, &class_name, &property->entries[0], &setter, &getter, index);
}

// A group applies to the properties registered after it, so this call must come before theirs.
void gd_classdb_register_property_group(StringName class_name, String group, String prefix) {
    engine.classdb_register_extension_class_property_group(library, &class_name, &group, &prefix);
}

void gd_classdb_register_property_sub_group(StringName class_name, String group, String prefix) {
    engine.classdb_register_extension_class_property_subgroup(library, &class_name, &group,
                                                              &prefix);
}

// Each list entry describes one signal argument, in push order. An empty list is fine and gives a
// signal without arguments, but a null list fails.
void gd_classdb_register_signal(StringName class_name, StringName signal, PropertyList arguments) {
    CheckList(arguments);
    engine.classdb_register_extension_class_signal(library, &class_name, &signal,
                                                   arguments->entries, arguments->count);
}

// The engine refuses to remove a class that others still inherit from, so derived classes must be
// unregistered before their parents.
void gd_classdb_register_removal(StringName class_name) {
    engine.classdb_unregister_extension_class(library, &class_name);
}

// The pointer leads into the image's own pixel storage, so writes change the image directly and
// the caller must not free it.
std::uint8_t* gd_classdb_Image_unsafe(Object image) {
    return engine.image_ptrw(image);
}

std::uint8_t gd_classdb_Image_access(Object image, Int index) {
    if (index < 0) {
        Fail("index " + std::to_string(index) + " out of bounds");
    }
    const std::uint8_t* data = engine.image_ptr(image);
    // An image without pixels would otherwise lead to a read through a null pointer.
    if (data == nullptr) {
        Fail("the image has no data");
    }
    return data[index];
}

Int gd_classdb_XMLParser_load(Object parser, std::span<const std::uint8_t> buffer) {
    return engine.xml_parser_open_buffer(parser, buffer.data(), buffer.size());
}

void gd_classdb_FileAccess_write(Object file, std::span<const std::uint8_t> buffer) {
    engine.file_access_store_buffer(file, buffer.data(), buffer.size());
}

// The result is the number of bytes actually read, which can be less than the buffer size near the
// end of the file.
Int gd_classdb_FileAccess_read(Object file, std::span<std::uint8_t> buffer) {
    return static_cast<Int>(engine.file_access_get_buffer(file, buffer.data(), buffer.size()));
}

// The task id is carried inside the user-data pointer and comes back to
// gd_on_worker_thread_pool_task, so no memory has to live until the task runs.
void gd_classdb_WorkerThreadPool_add_task(Object pool, TaskID task, bool high_priority,
                                          String description) {
    engine.worker_thread_pool_add_native_task(pool, &gd_on_worker_thread_pool_task,
                                              reinterpret_cast<void*>(task), high_priority,
                                              &description);
}

// The callback runs once for each element index, spread over the given number of tasks. With 8
// elements it sees the indices 0 to 7, each time with the same task id.
void gd_classdb_WorkerThreadPool_add_group_task(Object pool, TaskID task, std::int32_t elements,
                                                std::int32_t tasks, bool high_priority,
                                                String description) {
    engine.worker_thread_pool_add_native_group_task(pool, &gd_on_worker_thread_pool_group_task,
                                                    reinterpret_cast<void*>(task), elements, tasks,
                                                    high_priority, &description);
}

} // namespace gd::gdextension
