// Property and method lists in engine memory and the registration calls built from them.
#include "internal/base/abort.h"
#include "internal/gdextension/adapters.h"
#include "internal/gdextension/callbacks.h"
#include "internal/gdextension/exports.h"
#include "loaded.h"

#include <gtest/gtest.h>

namespace {

using namespace gd::gdextension;

// Checks how property and method lists are filled, read, registered and freed, using counters and
// records kept by the stub engine. A property list is made with a fixed capacity, filled by
// pushes, and then either read through its last entry or handed on. Method records borrow the
// entries of the property lists they were built from, so those lists are freed after the method
// list. Registration ends in the stub, which copies what it receives, and the tests compare those
// copies with the pushed values.
class Records : public stub::Loaded {
protected:
    // Derives three different handles from one number so that a mixed-up field shows: name 2 gives
    // class name 102 and hint string 202. Hint 3, usage 6 and metadata 1 are the same for each
    // entry.
    static void Push(PropertyList list, VariantType type, std::uint64_t name) {
        gd_property_list_push(list, type, StringName{name}, StringName{name + 100}, 3,
                              String{name + 200}, 6, 1);
    }
};

TEST_F(Records, PropertyListKeepsCapacityAndReadsTheLastEntry) {
    PropertyList list = gd_property_list_make(2);
    Push(list, 2, 1);
    Push(list, 4, 2);
    Push(list, 9, 3); // ignored: full
    // The third push neither grows the list nor replaces an entry, so the getters below see the
    // second push: type 4, name 2.
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(gd_property_info_type(list), 4u);
    EXPECT_EQ(gd_property_info_name(list).raw, 2u);
    EXPECT_EQ(gd_property_info_class_name(list).raw, 102u);
    EXPECT_EQ(gd_property_info_hint(list), 3u);
    EXPECT_EQ(gd_property_info_hint_string(list).raw, 202u);
    EXPECT_EQ(gd_property_info_usage(list), 6u);
    EXPECT_EQ(list->metadata[1], 1);
    // The counter keeps growing through a test, so only the difference around the free is
    // meaningful.
    const int before = stub::state().releases;
    gd_property_list_free(list);
    // Each stored entry accounts for three releases and the list itself for three more: 3 * 2 + 3
    // = 9. Had the ignored push been stored, the count would be 12.
    EXPECT_EQ(stub::state().releases - before, 3 * 2 + 3);
}

TEST_F(Records, ReadingAnEmptyListAborts) {
    PropertyList list = gd_property_list_make(1);
    // The getters read the last entry, so a count of zero leaves them nothing to read even though
    // the capacity is 1.
    EXPECT_THROW(gd_property_info_type(list), gd::Abort);
    EXPECT_THROW(gd_property_list_make(-1), gd::Abort);
    // The aborts arrive as exceptions caught by the macros, so the list is still valid here and
    // has to be freed.
    gd_property_list_free(list);
}

TEST_F(Records, MethodPushFillsTheRecordAndFreeReleasesItsBlocks) {
    PropertyList result = gd_property_list_make(1);
    Push(result, 2, 1);
    PropertyList arguments = gd_property_list_make(2);
    Push(arguments, 4, 2);
    Push(arguments, 3, 3);
    PropertyList empty = gd_property_list_make(0);
    const Variant defaults[2] = {};

    // The three pushes cover a method with everything, one with a null result and an empty
    // argument list, and one with those two swapped.
    MethodList methods = gd_method_list_make(3);
    gd_method_list_push(methods, StringName{50}, 11, method_flag::normal, result, arguments, 2,
                        defaults);
    gd_method_list_push(methods, StringName{51}, 12, method_flag::normal, nullptr, empty, 0,
                        nullptr);
    gd_method_list_push(methods, StringName{52}, 13, method_flag::constant, empty, nullptr, 0,
                        nullptr);
    // A fatal check, because the lines below index the entries.
    ASSERT_EQ(methods->count, 3);

    const ClassMethodInfo& full = methods->entries[0];
    EXPECT_EQ(full.method_user_data, reinterpret_cast<void*>(11));
    EXPECT_EQ(full.call, &receivers::extension_instance_dynamic_call);
    EXPECT_EQ(full.ptrcall, &receivers::extension_instance_checked_call);
    EXPECT_EQ(full.has_return_value, 1);
    // The record points straight into the property list instead of copying it. Freeing result or
    // arguments before the registration would leave these pointers dangling.
    EXPECT_EQ(full.return_value_info, result->entries);
    EXPECT_EQ(full.return_value_metadata, 1);
    EXPECT_EQ(full.argument_count, 2u);
    EXPECT_EQ(full.arguments_info, arguments->entries);
    EXPECT_EQ(full.arguments_metadata, arguments->metadata);
    EXPECT_EQ(full.default_argument_count, 2u);
    // The record holds an array of pointers to the caller's own variants, so defaults must outlive
    // the method list too.
    EXPECT_EQ(full.default_arguments[1], const_cast<Variant*>(&defaults[1]));
    // A null list and an empty one must give the same record: counts of zero and null pointers,
    // never a pointer to an empty block.
    for (int i = 1; i < 3; ++i) {
        const ClassMethodInfo& bare = methods->entries[i];
        EXPECT_EQ(bare.has_return_value, 0);
        EXPECT_EQ(bare.return_value_info, nullptr);
        EXPECT_EQ(bare.return_value_metadata, 0);
        EXPECT_EQ(bare.argument_count, 0u);
        EXPECT_EQ(bare.arguments_info, nullptr);
        EXPECT_EQ(bare.arguments_metadata, nullptr);
    }

    gd_classdb_register_methods(StringName{1}, methods);
    EXPECT_EQ(stub::state().methods.size(), 3u);

    const int before = stub::state().releases;
    gd_method_list_free(methods);
    EXPECT_EQ(stub::state().releases - before, 3 + 1 + 2); // names, one default array, two blocks
    // Freeing the method list released only its own six blocks, so the property lists remain the
    // caller's to free.
    gd_property_list_free(result);
    gd_property_list_free(arguments);
    gd_property_list_free(empty);
}

TEST_F(Records, RegistrationCallsReadTheRightEntries) {
    MethodList none = gd_method_list_make(0);
    gd_classdb_register_methods(StringName{1}, none);
    EXPECT_TRUE(stub::state().methods.empty());
    gd_method_list_free(none);

    PropertyList several = gd_property_list_make(2);
    Push(several, 2, 1);
    Push(several, 4, 2);
    // Registration takes the first entry, unlike the getters, which take the last. Here that is
    // type 2, while a read of the last entry would give 4.
    gd_classdb_register_property(StringName{1}, several, StringName{}, StringName{});
    ASSERT_EQ(stub::state().properties.size(), 1u);
    EXPECT_EQ(stub::state().properties[0].type, 2u);
    gd_property_list_free(several);

    PropertyList empty = gd_property_list_make(0);
    gd_classdb_register_signal(StringName{1}, StringName{2}, empty);
    // A signal without arguments is still registered, once, with a count of 0. A property needs an
    // entry to describe it, so the same empty list aborts below.
    EXPECT_EQ(stub::state().signal_counts, std::vector<std::int64_t>{0});
    EXPECT_THROW(gd_classdb_register_property(StringName{1}, empty, StringName{}, StringName{}),
                 gd::Abort);
    gd_property_list_free(empty);
}

TEST_F(Records, ClassCreationRecordPointsAtTheReceivers) {
    // The four flags arrive in the order virtual, abstract, exposed, runtime. The value 77 is
    // carried as the class user data pointer and is not an address to follow.
    gd_classdb_register(StringName{1}, StringName{2}, 77, true, false, true, false, String{5});
    ASSERT_EQ(stub::state().classes.size(), 1u);
    // The stub stored a copy of the record, so it can be read after the registering call has
    // returned.
    const ClassCreationInfo5& info = stub::state().classes[0];
    EXPECT_EQ(info.is_virtual, 1);
    EXPECT_EQ(info.is_abstract, 0);
    EXPECT_EQ(info.is_exposed, 1);
    EXPECT_EQ(info.is_runtime, 0);
    EXPECT_EQ(info.set, &receivers::extension_instance_set);
    EXPECT_EQ(info.free_property_list, &receivers::class_free_property_list_func);
    EXPECT_EQ(info.notification, &receivers::extension_instance_notification);
    EXPECT_EQ(info.reference, nullptr);
    EXPECT_EQ(info.unreference, nullptr);
    EXPECT_EQ(info.recreate_instance, nullptr);
    // Virtual calls go through the pair get_virtual_call_data and call_virtual_with_data, so the
    // plain look-up stays null.
    EXPECT_EQ(info.get_virtual, nullptr);
    EXPECT_EQ(info.create_instance, &receivers::extension_class_create);
    EXPECT_EQ(info.get_virtual_call_data, &receivers::extension_class_caller);
    EXPECT_EQ(info.call_virtual_with_data, &receivers::extension_instance_called);
    EXPECT_EQ(info.class_user_data, reinterpret_cast<void*>(77));
}

} // namespace
