// Record layouts the engine reads, and the operation and callback tables' make-up.
#include "internal/gdextension/callbacks.h"
#include "internal/gdextension/host.h"
#include "internal/gdextension/interface.h"
#include "internal/gdextension/records.h"

#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <map>

namespace {

using namespace gd::gdextension;

// Record sizes and field offsets are checked where the records are declared, at compile time.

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

// A slot wired to another slot's adapter (a copy-and-paste slip in the table) shows as the same
// adapter twice; a slot left empty shows as null.
TEST(Host, EverySlotHoldsAnAdapterOfItsOwn) {
    void* slots[host_slot_count];
    static_assert(sizeof slots == sizeof(API));
    std::memcpy(slots, &Host, sizeof slots);
    std::map<void*, int> first_slot;
    for (int i = 0; i < host_slot_count; ++i) {
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
        const auto [at, fresh] = first_slot.emplace(slots[i], i);
        EXPECT_TRUE(fresh) << "slots " << at->second << " and " << i << " hold one adapter";
    }
    EXPECT_EQ(Host.Objects.Unsafe.Call, &gd_object_unsafe_call);
    EXPECT_EQ(Host.Builtin.Types.Unsafe.Call, &gd_variant_type_unsafe_call);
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
