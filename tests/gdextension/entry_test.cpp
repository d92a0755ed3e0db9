// The entry: which names it looks up and in what order, what it fills, what it refuses, and the
// exact list of exported functions.
#include "internal/gdextension/callbacks.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/gdextension/names.h"
#include "startup/startup.h"
#include "stub_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace gd::gdextension;

// The interface functions in the order the engine boundary documents them.
const std::vector<std::string> documented_names{
    "mem_alloc",
    "mem_realloc",
    "mem_free",
    "print_error_with_message",
    "print_warning",
    "print_warning_with_message",
    "print_script_error",
    "print_script_error_with_message",
    "get_native_struct_size",
    "get_godot_version2",
    "variant_new_copy",
    "variant_new_nil",
    "variant_destroy",
    "variant_call",
    "variant_call_static",
    "variant_evaluate",
    "variant_set",
    "variant_set_named",
    "variant_set_keyed",
    "variant_set_indexed",
    "variant_get",
    "variant_get_named",
    "variant_get_keyed",
    "variant_get_indexed",
    "variant_iter_init",
    "variant_iter_next",
    "variant_iter_get",
    "variant_hash",
    "variant_recursive_hash",
    "variant_hash_compare",
    "variant_booleanize",
    "variant_duplicate",
    "variant_stringify",
    "variant_get_type",
    "variant_has_method",
    "variant_has_member",
    "variant_has_key",
    "variant_get_object_instance_id",
    "variant_get_type_name",
    "variant_can_convert",
    "variant_can_convert_strict",
    "get_variant_from_type_constructor",
    "get_variant_to_type_constructor",
    "variant_get_ptr_internal_getter",
    "variant_get_ptr_operator_evaluator",
    "variant_get_ptr_builtin_method",
    "variant_get_ptr_constructor",
    "variant_get_ptr_destructor",
    "variant_construct",
    "variant_get_ptr_setter",
    "variant_get_ptr_getter",
    "variant_get_ptr_indexed_setter",
    "variant_get_ptr_indexed_getter",
    "variant_get_ptr_keyed_setter",
    "variant_get_ptr_keyed_getter",
    "variant_get_ptr_keyed_checker",
    "variant_get_constant_value",
    "variant_get_ptr_utility_function",
    "string_new_with_latin1_chars",
    "string_new_with_utf8_chars",
    "string_new_with_utf16_chars",
    "string_new_with_utf32_chars",
    "string_new_with_wide_chars",
    "string_new_with_latin1_chars_and_len",
    "string_new_with_utf8_chars_and_len",
    "string_new_with_utf8_chars_and_len2",
    "string_new_with_utf16_chars_and_len",
    "string_new_with_utf16_chars_and_len2",
    "string_new_with_utf32_chars_and_len",
    "string_new_with_wide_chars_and_len",
    "string_to_latin1_chars",
    "string_to_utf8_chars",
    "string_to_utf16_chars",
    "string_to_utf32_chars",
    "string_to_wide_chars",
    "string_operator_index",
    "string_operator_index_const",
    "string_operator_plus_eq_string",
    "string_operator_plus_eq_char",
    "string_operator_plus_eq_cstr",
    "string_operator_plus_eq_wcstr",
    "string_operator_plus_eq_c32str",
    "string_resize",
    "string_name_new_with_latin1_chars",
    "string_name_new_with_utf8_chars_and_len",
    "xml_parser_open_buffer",
    "file_access_store_buffer",
    "file_access_get_buffer",
    "worker_thread_pool_add_native_group_task",
    "worker_thread_pool_add_native_task",
    "packed_byte_array_operator_index",
    "packed_byte_array_operator_index_const",
    "packed_color_array_operator_index",
    "packed_color_array_operator_index_const",
    "packed_float32_array_operator_index",
    "packed_float32_array_operator_index_const",
    "packed_float64_array_operator_index",
    "packed_float64_array_operator_index_const",
    "packed_int32_array_operator_index",
    "packed_int32_array_operator_index_const",
    "packed_int64_array_operator_index",
    "packed_int64_array_operator_index_const",
    "packed_string_array_operator_index",
    "packed_string_array_operator_index_const",
    "packed_vector2_array_operator_index",
    "packed_vector2_array_operator_index_const",
    "packed_vector3_array_operator_index",
    "packed_vector3_array_operator_index_const",
    "packed_vector4_array_operator_index",
    "packed_vector4_array_operator_index_const",
    "array_operator_index",
    "array_operator_index_const",
    "array_set_typed",
    "dictionary_operator_index",
    "dictionary_operator_index_const",
    "dictionary_set_typed",
    "object_method_bind_call",
    "object_method_bind_ptrcall",
    "object_destroy",
    "global_get_singleton",
    "object_get_instance_binding",
    "object_set_instance_binding",
    "object_free_instance_binding",
    "object_set_instance",
    "object_get_class_name",
    "object_cast_to",
    "object_get_instance_from_id",
    "object_get_instance_id",
    "object_has_script_method",
    "object_call_script_method",
    "callable_custom_create2",
    "callable_custom_get_userdata",
    "ref_get_object",
    "ref_set_object",
    "script_instance_create3",
    "placeholder_script_instance_create",
    "placeholder_script_instance_update",
    "object_get_script_instance",
    "object_set_script_instance",
    "classdb_construct_object2",
    "classdb_get_method_bind",
    "classdb_get_class_tag",
    "classdb_register_extension_class5",
    "classdb_register_extension_class_method",
    "classdb_register_extension_class_virtual_method",
    "classdb_register_extension_class_integer_constant",
    "classdb_register_extension_class_property",
    "classdb_register_extension_class_property_indexed",
    "classdb_register_extension_class_property_group",
    "classdb_register_extension_class_property_subgroup",
    "classdb_register_extension_class_signal",
    "classdb_unregister_extension_class",
    "get_library_path",
    "editor_add_plugin",
    "editor_remove_plugin",
    "editor_register_get_classes_used_callback",
    "editor_help_load_xml_from_utf8_chars",
    "editor_help_load_xml_from_utf8_chars_and_len",
    "image_ptrw",
    "image_ptr",
    "register_main_loop_callbacks"};

// The 50 exported functions: two entries, host-mode main, 47 callbacks.
const std::vector<std::string> documented_exports{
    "gd_extension_init",
    "gd_extension_init_pinned",
    "gd_host_main",
    "gd_on_engine_init",
    "gd_on_engine_exit",
    "gd_on_editor_class_in_use_detection",
    "gd_on_first_frame",
    "gd_on_every_frame",
    "gd_on_final_frame",
    "gd_on_callable_call",
    "gd_on_callable_validation",
    "gd_on_callable_free",
    "gd_on_callable_hash",
    "gd_on_callable_compare",
    "gd_on_callable_less_than",
    "gd_on_callable_stringify",
    "gd_on_callable_get_argument_count",
    "gd_on_extension_binding_created",
    "gd_on_extension_binding_removed",
    "gd_on_extension_binding_reference",
    "gd_on_extension_instance_set",
    "gd_on_extension_instance_get",
    "gd_on_extension_instance_property_list",
    "gd_on_extension_instance_property_has_default",
    "gd_on_extension_instance_property_get_default",
    "gd_on_extension_instance_property_validation",
    "gd_on_extension_instance_notification",
    "gd_on_extension_instance_stringify",
    "gd_on_extension_instance_reference",
    "gd_on_extension_instance_rid",
    "gd_on_extension_instance_checked_call",
    "gd_on_extension_instance_called",
    "gd_on_extension_instance_variant_call",
    "gd_on_extension_instance_dynamic_call",
    "gd_on_extension_instance_free",
    "gd_on_extension_class_create",
    "gd_on_extension_class_method",
    "gd_on_extension_class_caller",
    "gd_on_extension_script_categorization",
    "gd_on_extension_script_get_property_type",
    "gd_on_extension_script_get_owner",
    "gd_on_extension_script_get_property_state",
    "gd_on_extension_script_get_methods",
    "gd_on_extension_script_has_method",
    "gd_on_extension_script_get_method_argument_count",
    "gd_on_extension_script_get",
    "gd_on_extension_script_is_placeholder",
    "gd_on_extension_script_get_language",
    "gd_on_worker_thread_pool_task",
    "gd_on_worker_thread_pool_group_task"};

// The function table, the version record and the handlers are globals of the process, so each test
// starts from a reset stub and leaves a reset one behind.
class Entry : public testing::Test {
protected:
    void SetUp() override { stub::Reset(); }
    void TearDown() override {
        // Drops the handlers that a test installed; otherwise a later test's level calls would
        // still append to levels_seen.
        On = Callbacks{};
        stub::Reset();
    }
};

// The library's table is compared by position, so an error names the first place where the order
// parts. Both sizes are asserted beforehand, which keeps the indexing within range.
TEST_F(Entry, NameListMatchesTheDocumentedOrder) {
    ASSERT_EQ(documented_names.size(), interface_function_count);
    ASSERT_EQ(interface_function_names.size(), interface_function_count);
    for (std::size_t i = 0; i < documented_names.size(); ++i) {
        EXPECT_EQ(interface_function_names[i], documented_names[i]) << "position " << i;
    }
}

TEST_F(Entry, LooksUpEveryFunctionOnceInOrderAndFillsTheRecords) {
    Initialization initialization{};
    // The record is filled with values the entry must replace: level 3 has to become 0 and the
    // pointer has to become null. With a zeroed record, fields left untouched would pass.
    initialization.minimum_initialization_level = 3;
    initialization.user_data = &initialization;
    ASSERT_EQ(stub::Load(&initialization), 1);

    // One comparison of whole lists covers a name left out, a name asked for twice and a changed
    // order.
    EXPECT_EQ(stub::state().looked_up, documented_names);
    EXPECT_TRUE(MissingFunctions().empty());

    // 0 is the core level, the earliest one, so the engine calls the library from its first level
    // on.
    EXPECT_EQ(initialization.minimum_initialization_level, 0);
    EXPECT_EQ(initialization.user_data, nullptr);
    EXPECT_EQ(initialization.initialize, &engine_init);
    EXPECT_EQ(initialization.deinitialize, &engine_exit);
    // The handle is compared by its value; it has to be the same one that was passed to the entry,
    // because later registrations identify the library by it.
    EXPECT_EQ(library, reinterpret_cast<ClassLibraryPtr>(0x7e57));

    EXPECT_EQ(godot_version_cached.major, 4u);
    // One byte each for major, minor and patch: 4, 5 and 1 give 0x040501.
    EXPECT_EQ(godot_version_cached.hex, 0x040501u);
    EXPECT_STREQ(godot_version_cached.string, "4.5.1.stable");
    EXPECT_EQ(godot_version_cached.timestamp, 1700000000u);

    // Asserted because the lines below dereference it; the entry itself registers the main loop
    // callbacks, before any level is initialised.
    ASSERT_NE(stub::state().main_loop, nullptr);
    EXPECT_EQ(stub::state().main_loop_library, library);
    EXPECT_EQ(stub::state().main_loop->startup, &gd_on_first_frame);
    EXPECT_EQ(stub::state().main_loop->shutdown, &gd_on_final_frame);
    EXPECT_EQ(stub::state().main_loop->frame, &gd_on_every_frame);
}

TEST_F(Entry, PerTypeTablesKeepRowZeroNullAndWhateverTheEngineAnswered) {
    Initialization initialization{};
    ASSERT_EQ(stub::Load(&initialization), 1);
    // Rebuilds the address the stub answers with: null for types divisible by 5, otherwise a
    // number that encodes table and type. Table 4 and type 6 give 0x100000 + 0x4000 + 0x60 =
    // 0x104060, so a function stored in the wrong table or row has a different address.
    const auto expected = [](int table, VariantType type) -> std::uintptr_t {
        return type % 5 == 0 ? 0 : 0x100000 + table * 0x1000 + type * 0x10;
    };
    // Generic because each table has its own function pointer type; as integers they can be
    // compared with the computed number.
    const auto address = [](auto function) { return reinterpret_cast<std::uintptr_t>(function); };
    // Row 0 stays null so that type numbers can index the tables directly, without subtracting
    // one.
    EXPECT_EQ(address(variant_from_type_constructors[0]), 0u);
    EXPECT_EQ(address(variant_ptr_destructors[0]), 0u);
    EXPECT_EQ(address(variant_ptr_keyed_getters[0]), 0u);
    for (VariantType type = 1; type < variant_type_count; ++type) {
        EXPECT_EQ(address(variant_from_type_constructors[type]), expected(1, type));
        EXPECT_EQ(address(type_from_variant_constructors[type]), expected(2, type));
        // Destructors don't follow the formula: each type from 1 on must have one, including
        // multiples of 5, where the other tables hold null.
        EXPECT_NE(address(variant_ptr_destructors[type]), 0u);
        EXPECT_EQ(address(variant_internal_ptr_funcs[type]), expected(3, type));
        EXPECT_EQ(address(variant_ptr_indexed_setters[type]), expected(4, type));
        EXPECT_EQ(address(variant_ptr_indexed_getters[type]), expected(5, type));
        EXPECT_EQ(address(variant_ptr_keyed_setters[type]), expected(6, type));
        EXPECT_EQ(address(variant_ptr_keyed_getters[type]), expected(7, type));
    }
}

TEST_F(Entry, MissingFunctionIsNamedAndInitialisationRefused) {
    // Listed here in the opposite order of the look-ups. The messages below come in look-up order,
    // variant_iter_get before image_ptr, and both are reported, so the entry doesn't stop at the
    // first gap.
    stub::state().missing = {"image_ptr", "variant_iter_get"};
    Initialization initialization{};
    EXPECT_EQ(stub::Load(&initialization), 0);
    std::vector<std::string> messages;
    for (const stub::LogReport& report : stub::state().reports) {
        // A report without a message becomes an empty text, which then fails the comparison
        // instead of going unnoticed.
        messages.push_back(report.message.value_or(""));
    }
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "the engine lacks the interface function variant_iter_get; the "
                            "library refuses to initialise",
                            "the engine lacks the interface function image_ptr; the library "
                            "refuses to initialise"}));
    // A refused load leaves the record unfilled and registers no main loop, so the engine has no
    // function of the library to call.
    EXPECT_EQ(initialization.initialize, nullptr);
    EXPECT_EQ(stub::state().main_loop, nullptr);
    // Nothing half-loaded is left to be called through later.
    EXPECT_EQ(engine.mem_alloc, nullptr);
}

TEST_F(Entry, MissingLogFunctionIsReportedOnStandardError) {
    // The missing function is the one that would print the error, so the report has to take
    // another way out.
    stub::state().missing = {"print_error_with_message"};
    Initialization initialization{};
    // Capturing must begin before the load, since the message is written during it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(stub::Load(&initialization), 0);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("lacks the interface function print_error_with_message"),
              std::string::npos)
        << output;
}

// Loads once through each entry with a reset between, then compares what the two left behind.
TEST_F(Entry, PinningEntryLeavesTheSameState) {
    Initialization plain{};
    ASSERT_EQ(
        gd_extension_init(&stub::GetProcAddress, reinterpret_cast<ClassLibraryPtr>(0x7e57), &plain),
        1);
    // The second load fills the same globals, so the results of the first are saved before the
    // reset.
    const auto plain_destructors = variant_ptr_destructors;
    const auto plain_getters = variant_ptr_keyed_getters;
    const GodotVersion2 plain_version = godot_version_cached;
    // Also empties the list of look-ups; without this the final comparison would see the names of
    // both loads.
    stub::Reset();

    Initialization pinned{};
    ASSERT_EQ(gd_extension_init_pinned(&stub::GetProcAddress,
                                       reinterpret_cast<ClassLibraryPtr>(0x7e57), &pinned),
              1);
    // Compares the whole record at once, so the level, the user data and both function pointers
    // have to agree.
    EXPECT_EQ(std::memcmp(&plain, &pinned, sizeof plain), 0);
    EXPECT_EQ(plain_destructors, variant_ptr_destructors);
    EXPECT_EQ(plain_getters, variant_ptr_keyed_getters);
    EXPECT_EQ(std::memcmp(&plain_version, &godot_version_cached, sizeof plain_version), 0);
    EXPECT_EQ(stub::state().looked_up, documented_names);
}

// At namespace scope so that the handlers can append to it without capturing anything. It isn't
// reset by the fixture, so each test that uses it clears it first.
std::vector<InitializationLevel> levels_seen;

TEST_F(Entry, TheLevelsLeaveTheOSValuesToStartUp) {
    Initialization initialization{};
    ASSERT_EQ(stub::Load(&initialization), 1);
    levels_seen.clear();
    // Set after the load and before the first level; the engine's hook looks up this handler when
    // it runs.
    On.Engine.Init = [](InitializationLevel level) { levels_seen.push_back(level); };
    for (InitializationLevel level : {0, 1, 2, 3}) {
        initialization.initialize(nullptr, level);
    }
    // One entry per level and in the engine's order shows that the hook forwards each level once
    // and leaves none out.
    EXPECT_EQ(levels_seen, (std::vector<InitializationLevel>{0, 1, 2, 3}));
    // Running through the levels must not fetch the OS object or call into it. That work belongs
    // to CacheOS, so the pointers stay null, the thread id stays 0 and no pointer call is counted.
    EXPECT_EQ(OS, nullptr);
    EXPECT_EQ(OS_get_main_thread_id, nullptr);
    EXPECT_EQ(main_thread_id, 0u);
    EXPECT_EQ(stub::state().ptrcalls, 0);
}

TEST_F(Entry, StartUpCachesTheOSValues) {
    Initialization initialization{};
    ASSERT_EQ(stub::Load(&initialization), 1);
    // Set before CacheOS, which asks the engine for the id once and keeps the answer.
    stub::state().main_thread = 4242;
    gd::startup::CacheOS();
    EXPECT_EQ(OS, reinterpret_cast<ObjectPtr>(stub::os_object));
    EXPECT_NE(OS_get_thread_caller_id, nullptr);
    EXPECT_NE(OS_get_main_thread_id, nullptr);
    EXPECT_EQ(main_thread_id, 4242u);
    // Two look-ups with the same hash: the engine derives the hash from a method's signature, not
    // its name, and both methods take nothing and return a thread id.
    EXPECT_EQ(stub::state().bind_hashes, (std::vector<std::int64_t>{3905245786, 3905245786}));
    // The names made for the look-ups are released again.
    EXPECT_EQ(stub::state().destroyed_names, 3);
}

TEST_F(Entry, ExitHookReachesTheExitHandler) {
    Initialization initialization{};
    ASSERT_EQ(stub::Load(&initialization), 1);
    levels_seen.clear();
    On.Engine.Exit = [](InitializationLevel level) { levels_seen.push_back(level); };
    // The engine shuts down in the opposite order of start-up, so the levels go down from 3 to 0
    // and the handler must see them that way.
    for (InitializationLevel level : {3, 2, 1, 0}) {
        initialization.deinitialize(nullptr, level);
    }
    EXPECT_EQ(levels_seen, (std::vector<InitializationLevel>{3, 2, 1, 0}));
}

// Reads the linker's version script word by word and returns the names it exports. A file that
// can't be opened gives an empty set, which fails the comparison in the test.
std::set<std::string> ReadExportMap() {
    std::ifstream file(std::string(GD_SOURCE_DIR) + "/src/exports.map");
    std::stringstream text;
    text << file.rdbuf();
    const std::string content = text.str();
    // Keeps the part in front of "local:", where the exported names stand. Without that word find
    // gives npos, the whole text is kept, and the closing brace then shows up as unexpected.
    const std::string global = content.substr(0, content.find("local:"));
    std::set<std::string> names;
    std::istringstream lines(global);
    std::string word;
    while (lines >> word) {
        // A name counts when it starts with "gd_" and ends with a semicolon, which is cut off:
        // "gd_host_main;" becomes "gd_host_main". A word read with >> has at least one character,
        // so back() is valid.
        if (word.rfind("gd_", 0) == 0 && word.back() == ';') {
            names.insert(word.substr(0, word.size() - 1));
        } else if (word != "{" && word != "global:") {
            // Other words are put into the set instead of being skipped, so a stray symbol or a
            // pattern such as "*;" makes the comparison fail and is printed with it.
            names.insert("unexpected: " + word);
        }
    }
    return names;
}

TEST(Exports, MapNamesExactlyTheFiftyEntryPoints) {
    const std::set<std::string> expected(documented_exports.begin(), documented_exports.end());
    // Turning the list into a set merges duplicates, so a name listed twice would bring the count
    // below 50 and is caught here.
    ASSERT_EQ(expected.size(), 50u);
    EXPECT_EQ(ReadExportMap(), expected);
}

// Checks the built library in two ways: looking up each name finds one that is missing, and the
// symbol listing finds one too many.
TEST(Exports, SharedLibraryExportsExactlyTheFifty) {
    // RTLD_NOW resolves the library's function references at once, so an unresolved one fails here
    // with a message from dlerror and not at a later call.
    void* handle = dlopen(GD_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const std::string& name : documented_exports) {
        EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << name;
    }
    // Adapters and receivers stay inside the library.
    for (const char* hidden : {"engine_init", "callable_call", "prepare_callframe"}) {
        EXPECT_EQ(dlsym(handle, hidden), nullptr) << hidden;
    }
    dlclose(handle);

    // Lists the dynamic symbols that the library defines itself; those it imports from other
    // libraries are left out.
    const std::string command = std::string("nm -D --defined-only ") + GD_LIBRARY_PATH;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        // Skipping ends the test at this point, but failures recorded by the look-ups above still
        // count.
        GTEST_SKIP() << "nm is not available";
    }
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // A line has three fields: address, kind and name. A line with fewer leaves name empty and
        // is passed over by the check below.
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        // Capital letters mark global symbols: T for code, W for weak ones, D and B for data.
        // Other kinds, such as the absolute entries a version script can add, are not exports in
        // this sense.
        if (!name.empty() && (kind == "T" || kind == "W" || kind == "D" || kind == "B")) {
            exported.insert(name);
        }
    }
    // popen starts a shell, so it succeeds even when nm is not installed. The exit status, or an
    // empty listing, is what reveals that.
    if (pclose(pipe) != 0 || exported.empty()) {
        GTEST_SKIP() << "nm could not read the library";
    }
    // Equality in both directions: an extra symbol fails the test just as a missing one does.
    EXPECT_EQ(exported,
              std::set<std::string>(documented_exports.begin(), documented_exports.end()));
}

} // namespace
