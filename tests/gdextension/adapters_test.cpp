// Adapters: caller indexes and counts checked before memory is touched, element stores that
// release what they replace, keyed stores into the variant itself, and iteration ends.
#include "internal/base/abort.h"
#include "internal/gdextension/adapters.h"
#include "internal/gdextension/callbacks.h"
#include "internal/gdextension/engine.h"
#include "loaded.h"
#include "startup/startup.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace gd::gdextension;

class Adapters : public stub::Loaded {};

using stub::AbortText;

// Seventeen is the first count over the limit. The four entry points must refuse it with the same
// text, even when the object is null and the method name is empty, so the count is what gets
// reported.
TEST_F(Adapters, VariantCallsRefuseMoreThanSixteenArguments) {
    Variant arguments[17] = {};
    Variant result{};
    CallError error{};
    const std::string expected = "ShapeVariants: count must be between 0 and 16";
    EXPECT_EQ(AbortText([&] {
                  gd_object_call(nullptr, nullptr, &result, std::span(arguments, 17), &error);
              }),
              expected);
    EXPECT_EQ(AbortText([&] {
                  gd_variant_call(Variant{}, StringName{}, &result, std::span(arguments, 17),
                                  &error);
              }),
              expected);
    EXPECT_EQ(
        AbortText([&] { gd_variant_type_make(2, &result, std::span(arguments, 17), &error); }),
        expected);
    EXPECT_EQ(AbortText([&] {
                  gd_object_script_call(nullptr, StringName{}, &result, std::span(arguments, 17),
                                        &error);
              }),
              expected);
}

// Pairs an index with whether an array of three elements has it.
struct IndexCase {
    Int index;
    bool allowed;
};

TEST_F(Adapters, ArrayElementIndexesAreChecked) {
    stub::state().array.resize(3);
    stub::state().array[2].raw[0] = 9;
    // The two ends of the array, the first index past it, a negative one and a very large one.
    const IndexCase cases[] = {{0, true}, {2, true}, {3, false}, {-1, false}, {1 << 30, false}};
    for (const IndexCase& c : cases) {
        // Filled with ones so that a write made before the refusal can be seen: after an abort the
        // first word must still be 1.
        Variant result{{1, 1, 1}};
        if (c.allowed) {
            EXPECT_NO_THROW(gd_array_get(Array{}, c.index, &result)) << c.index;
        } else {
            EXPECT_THROW(gd_array_get(Array{}, c.index, &result), gd::Abort) << c.index;
            EXPECT_EQ(result.raw[0], 1u) << "result touched for " << c.index;
            // The store has its own check, so the refused indexes are tried on it as well.
            EXPECT_THROW(gd_array_set(Array{}, c.index, Variant{}), gd::Abort) << c.index;
        }
    }
    Variant result{};
    gd_array_get(Array{}, 2, &result);
    EXPECT_EQ(result.raw[0], 9u);
    // Reading hands out a value and releases nothing, neither the element nor what the result held
    // before.
    EXPECT_TRUE(stub::state().destroyed_variants.empty());
}

// In-place access hands out the container's own element, never a copy, and nothing for an index
// outside the array; storing through it releases nothing (that is the caller's business).
TEST_F(Adapters, InPlaceArrayElementsAreTheContainersOwn) {
    stub::state().array.resize(3);
    const IndexCase cases[] = {{0, true}, {2, true}, {3, false}, {-1, false}, {1 << 30, false}};
    for (const IndexCase& c : cases) {
        Variant* slot = gd_array_slot(Array{}, c.index);
        const Variant* peek = gd_array_peek(Array{}, c.index);
        if (c.allowed) {
            // Compares addresses, since a copy with equal contents would pass a comparison of
            // values.
            EXPECT_EQ(slot, &stub::state().array[c.index]) << c.index;
            EXPECT_EQ(peek, &stub::state().array[c.index]) << c.index;
        } else {
            EXPECT_EQ(slot, nullptr) << c.index;
            EXPECT_EQ(peek, nullptr) << c.index;
        }
    }
    *gd_array_slot(Array{}, 1) = Variant{{2, 0x33, 0}};
    EXPECT_EQ(stub::state().array[1].raw[1], 0x33u);
    EXPECT_EQ(gd_array_peek(Array{}, 1)->raw[1], 0x33u);
    // The element was overwritten through the pointer and no release was recorded, unlike
    // gd_array_set, which releases the old element itself.
    EXPECT_TRUE(stub::state().destroyed_variants.empty());
}

// A read of a missing key gives nothing and makes no entry; a writable slot makes the entry.
TEST_F(Adapters, InPlaceDictionaryEntriesAreMadeOnlyForWrites) {
    // The peek has to come first: once a slot has been asked for, the entry exists and a missing
    // key can no longer be tested.
    EXPECT_EQ(gd_dictionary_peek(Dictionary{}, Variant{}), nullptr);
    EXPECT_FALSE(stub::state().dictionary_slot.has_value());
    Variant* slot = gd_dictionary_slot(Dictionary{}, Variant{});
    ASSERT_NE(slot, nullptr);
    ASSERT_TRUE(stub::state().dictionary_slot.has_value());
    EXPECT_EQ(slot, &*stub::state().dictionary_slot);
    *slot = Variant{{2, 0x44, 0}};
    const Variant* peek = gd_dictionary_peek(Dictionary{}, Variant{});
    // The same address as the slot, so what was written through the one is read through the other
    // without a further store.
    EXPECT_EQ(peek, slot);
    EXPECT_EQ(peek->raw[1], 0x44u);
    EXPECT_TRUE(stub::state().destroyed_variants.empty());
}

TEST_F(Adapters, ArraySetReleasesTheElementItReplaces) {
    stub::state().array.resize(1);
    stub::state().array[0] = Variant{{4, 0xAA, 0}};
    gd_array_set(Array{}, 0, Variant{{2, 0xBB, 0}});
    // Exactly one release, and it is the old 0xAA; releasing the new 0xBB instead would leave the
    // array with a dead element.
    ASSERT_EQ(stub::state().destroyed_variants.size(), 1u);
    EXPECT_EQ(stub::state().destroyed_variants[0].raw[1], 0xAAu);
    EXPECT_EQ(stub::state().array[0].raw[1], 0xBBu);
}

TEST_F(Adapters, KeyedStoreChangesTheCallersVariant) {
    Variant target{{9, 0, 0}};
    EXPECT_TRUE(gd_variant_set_index(&target, Variant{}, Variant{{20, 21, 22}}));
    ASSERT_EQ(stub::state().keyed_targets.size(), 1u);
    // The engine must be given the caller's own address. A store into a temporary copy would
    // succeed and leave the caller's value unchanged.
    EXPECT_EQ(stub::state().keyed_targets[0], &target);
    EXPECT_EQ(target.raw[1], 21u);
}

TEST_F(Adapters, DictionaryStoreReleasesWhatItReplacesAndMissingKeysLeaveTheResult) {
    Variant result{{5, 5, 5}};
    // The key is missing, so the result keeps the 5 it had; a caller can set a default beforehand.
    gd_packed_dictionary_access(Dictionary{}, Variant{}, &result);
    EXPECT_EQ(result.raw[0], 5u);
    gd_packed_dictionary_modify(Dictionary{}, Variant{}, Variant{{2, 0x11, 0}});
    gd_packed_dictionary_modify(Dictionary{}, Variant{}, Variant{{2, 0x22, 0}});
    // Two stores make two releases: the first gives up what the fresh entry held, the second gives
    // up 0x11, which is why the entry at position 1 is checked.
    ASSERT_EQ(stub::state().destroyed_variants.size(), 2u);
    EXPECT_EQ(stub::state().destroyed_variants[1].raw[1], 0x11u);
    gd_packed_dictionary_access(Dictionary{}, Variant{}, &result);
    EXPECT_EQ(result.raw[1], 0x22u);
}

TEST_F(Adapters, CustomCallableRecordNamesTheLibraryAndReceivers) {
    // Starts with non-zero words, so the zero expected at the end shows that the record was
    // written over.
    Callable callable{{7, 7}};
    gd_callable_create(31, 0xABCD, &callable);
    ASSERT_EQ(stub::state().callables.size(), 1u);
    const CallableCustomInfo2& info = stub::state().callables[0];
    // The id 31 travels inside the pointer itself and points to no memory, so it must not be
    // dereferenced.
    EXPECT_EQ(info.callable_user_data, reinterpret_cast<void*>(31));
    EXPECT_EQ(info.token, library);
    EXPECT_EQ(info.object_id, 0xABCDu);
    EXPECT_EQ(info.call, &receivers::callable_call);
    EXPECT_EQ(info.is_valid, &receivers::callable_validation);
    EXPECT_EQ(info.free, &receivers::callable_free);
    EXPECT_EQ(info.hash, &receivers::callable_hash);
    // equal and less_than have the same function type, so swapping them would compile; comparing
    // addresses is what catches it.
    EXPECT_EQ(info.equal, &receivers::callable_compare);
    EXPECT_EQ(info.less_than, &receivers::callable_less_than);
    EXPECT_EQ(info.to_string, &receivers::callable_stringify);
    EXPECT_EQ(info.get_argument_count, &receivers::callable_get_argument_count);
    EXPECT_EQ(callable.raw[0], 0u);
}

// engine_state selects the stub's answer; first is what gd_iterator_make returns, and error is the
// type expected after both the make and the next call.
struct IterationCase {
    int engine_state;
    bool first;
    CallErrorType error;
};

TEST_F(Adapters, IterationOfEmptyValuesYieldsNothingWithoutError) {
    // State 0 is an empty value: nothing to iterate and no error. State 1 has a first element.
    // State 2 fails with error type 2, which tells it apart from an empty value.
    const IterationCase cases[] = {{0, false, 0}, {1, true, 0}, {2, false, 2}};
    for (const IterationCase& c : cases) {
        stub::state().iter_state = c.engine_state;
        Iterator iterator{};
        CallError error{};
        EXPECT_EQ(gd_iterator_make(Variant{}, &iterator, &error), c.first) << c.engine_state;
        EXPECT_EQ(error.type, c.error) << c.engine_state;
        // Cleared so that the second check sees what gd_iterator_next reports and not a remainder
        // from the make call.
        error = CallError{};
        EXPECT_FALSE(gd_iterator_next(Variant{}, &iterator, &error));
        EXPECT_EQ(error.type, c.error) << "next, " << c.engine_state;
    }
}

TEST_F(Adapters, StringAccessChecksTheIndex) {
    const String text = stub::MakeString("abc");
    EXPECT_EQ(gd_string_access(text, 0), U'a');
    EXPECT_EQ(gd_string_access(text, 2), U'c');
    // The text has three characters, so index 3 is already outside; the end position can't be
    // read.
    EXPECT_THROW(gd_string_access(text, 3), gd::Abort);
    EXPECT_THROW(gd_string_access(text, -1), gd::Abort);
}

TEST_F(Adapters, PerTypeTablesAreBoundsCheckedAndNullChecked) {
    alignas(8) std::uint8_t frame[64] = {};
    // Type 0 has no row to call, and 39 is the first number past the last type.
    EXPECT_THROW(gd_variant_type_unsafe_free(0, 0x40, frame), gd::Abort);
    EXPECT_THROW(gd_variant_type_unsafe_free(39, 0x40, frame), gd::Abort);
    EXPECT_THROW(gd_variant_type_unsafe_free(1000, 0x40, frame), gd::Abort);
    // Type 5 has no indexed getter in the stub: the adapter refuses instead of calling null.
    EXPECT_EQ(AbortText([&] { gd_variant_unsafe_get_array(5, 0, frame, 0x50, frame); }),
              "indexed getter is not available for variant type 5");
    // A fixed-size value refuses element 2 of a Vector2 before the engine sees it.
    EXPECT_THROW(gd_variant_unsafe_get_array(6, 2, frame, 0x50, frame), gd::Abort);
}

TEST_F(Adapters, MemoryClearWithNoCountWritesNothing) {
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    gd_memory_clear(bytes, 0);
    // A negative count must be caught before it becomes an unsigned size, where -5 would turn into
    // a huge length.
    gd_memory_clear(bytes, -5);
    EXPECT_EQ(bytes[0], 1);
    // Clears exactly the first two bytes; the third keeps its 3.
    gd_memory_clear(bytes, 2);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_THROW(gd_memory_load_u32(nullptr), gd::Abort);
    EXPECT_THROW(gd_memory_malloc(-1), gd::Abort);
}

TEST_F(Adapters, InternLatin1UsesTheStackUpTo255Bytes) {
    const int before = stub::state().allocations;
    const StringName short_name = gd_string_intern_latin1(std::string(255, 'a'));
    // The count is unchanged at 255 bytes and goes up by one at 256, which pins the border between
    // stack and heap from both sides.
    EXPECT_EQ(stub::state().allocations, before);
    EXPECT_EQ(stub::TextOf(short_name.raw), std::string(255, 'a'));
    const StringName long_name = gd_string_intern_latin1(std::string(256, 'b'));
    EXPECT_EQ(stub::state().allocations, before + 1);
    EXPECT_EQ(stub::TextOf(long_name.raw), std::string(256, 'b'));
    // A name marked static lets the engine keep the pointer it was given. This text sits in a
    // temporary buffer, so the engine has to make its own copy.
    EXPECT_FALSE(stub::state().static_names.back());
    const StringName empty = gd_string_intern_latin1({});
    EXPECT_EQ(stub::TextOf(empty.raw), "");
}

TEST_F(Adapters, ThreadTestComparesWithTheMainThread) {
    EXPECT_FALSE(gd_thread_is_main()); // before the core level nothing is the main thread
    gd::startup::CacheOS();            // what start-up does at the core level
    stub::state().caller_thread = 77;
    // The answer compares the calling thread with the id cached by CacheOS, so changing the caller
    // to 78 turns it false without another caching step.
    EXPECT_TRUE(gd_thread_is_main());
    stub::state().caller_thread = 78;
    EXPECT_FALSE(gd_thread_is_main());
}

TEST_F(Adapters, VersionTextsComeFromTheCachedRecord) {
    EXPECT_EQ(gd_version_major(), 4u);
    EXPECT_EQ(gd_version_minor(), 5u);
    EXPECT_EQ(stub::TextOf(gd_version_status().raw), "stable");
    EXPECT_EQ(stub::TextOf(gd_version_string().raw), "4.5.1.stable");
    std::uint64_t timestamp = 0;
    gd_version_timestamp(&timestamp);
    EXPECT_EQ(timestamp, 1700000000u);
}

} // namespace
