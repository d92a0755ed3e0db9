// Record layouts the engine reads, and the operation and callback tables' make-up.
#include "internal/gdextension/callbacks.h"
#include "internal/gdextension/host.h"
#include "internal/gdextension/interface.h"
#include "internal/gdextension/records.h"

#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace gd::gdextension;

struct LayoutCase {
    const char* record;
    std::size_t size;
    std::size_t expected;
};

TEST(Layout, RecordSizes) {
    const LayoutCase cases[] = {
        {"Initialization", sizeof(Initialization), 32},
        {"MainLoopCallbacks", sizeof(MainLoopCallbacks), 24},
        {"GodotVersion2", sizeof(GodotVersion2), 56},
        {"CallError", sizeof(CallError), 12},
        {"PropertyInfo", sizeof(PropertyInfo), 48},
        {"MethodInfo", sizeof(MethodInfo), 96},
        {"ClassMethodInfo", sizeof(ClassMethodInfo), 88},
        {"ClassCreationInfo5", sizeof(ClassCreationInfo5), 160},
        {"CallableCustomInfo2", sizeof(CallableCustomInfo2), 88},
        {"InstanceBindingCallbacks", sizeof(InstanceBindingCallbacks), 24},
        {"ScriptInstanceInfo3", sizeof(ScriptInstanceInfo3), 208},
        {"PropertyListRecord", sizeof(PropertyListRecord), 24},
        {"MethodListRecord", sizeof(MethodListRecord), 16},
    };
    for (const LayoutCase& c : cases) {
        EXPECT_EQ(c.size, c.expected) << c.record;
    }
}

TEST(Layout, ScriptInstanceRecordIsStaticAndFilledAsDocumented) {
    const ScriptInstanceInfo3& info = script_instance_info;
    EXPECT_EQ(info.set, &receivers::extension_instance_set);
    EXPECT_EQ(info.get_class_category, &receivers::extension_script_categorization);
    EXPECT_EQ(info.get_method_list, nullptr);
    EXPECT_EQ(info.free_method_list, nullptr);
    EXPECT_EQ(info.get_property_type, nullptr);
    EXPECT_EQ(info.refcount_incremented, nullptr);
    EXPECT_EQ(info.refcount_decremented, nullptr);
    EXPECT_EQ(info.set_fallback, nullptr);
    EXPECT_EQ(info.get_fallback, nullptr);
    EXPECT_NE(info.call, nullptr);
    EXPECT_NE(info.free, nullptr);
    EXPECT_EQ(info.get_language, &receivers::extension_script_get_language);
    int filled = 0;
    const auto* slots = reinterpret_cast<const void* const*>(&info);
    for (std::size_t i = 0; i < sizeof info / sizeof(void*); ++i) {
        filled += slots[i] != nullptr;
    }
    EXPECT_EQ(filled, 26 - 7);
    EXPECT_EQ(instance_binding_callbacks.create, &receivers::extension_binding_created);
    EXPECT_EQ(instance_binding_callbacks.free, &receivers::extension_binding_removed);
    EXPECT_EQ(instance_binding_callbacks.reference, nullptr);
}

TEST(Host, EverySlotIsFilledWithItsAdapter) {
    void* slots[host_slot_count];
    static_assert(sizeof slots == sizeof(API));
    std::memcpy(slots, &Host, sizeof slots);
    for (int i = 0; i < host_slot_count; ++i) {
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
    }
    EXPECT_EQ(Host.Memory.Malloc, &gd_memory_malloc);
    EXPECT_EQ(Host.Memory.Edit.Bits512, &gd_memory_edit_512);
    EXPECT_EQ(Host.Log.Error, &gd_log_error);
    EXPECT_EQ(Host.Variants.Unsafe.Get.Index, &gd_variant_unsafe_get_index);
    EXPECT_EQ(Host.Strings.Intern.UTF8, &gd_string_intern_utf8);
    EXPECT_EQ(Host.Packed.Colors.Access, &gd_packed_color_array_access);
    EXPECT_EQ(Host.Objects.Script.Placeholder.Update, &gd_object_script_placeholder_update);
    EXPECT_EQ(Host.ClassDB.WorkerThreadPool.AddGroupTask,
              &gd_classdb_WorkerThreadPool_add_group_task);
    // The first and last slots sit at the ends of the record, in table order.
    EXPECT_EQ(slots[0], reinterpret_cast<void*>(&gd_version_major));
    EXPECT_EQ(slots[host_slot_count - 1],
              reinterpret_cast<void*>(&gd_classdb_WorkerThreadPool_add_group_task));
}

TEST(Callbacks, TableHasFortySevenEmptyHandlersUntilSet) {
    Callbacks table;
    void* slots[callback_handler_count];
    static_assert(sizeof slots == sizeof(Callbacks));
    std::memcpy(slots, &table, sizeof slots);
    for (void* slot : slots) {
        EXPECT_EQ(slot, nullptr);
    }
}

} // namespace
