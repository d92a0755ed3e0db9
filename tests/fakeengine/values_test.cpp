// The stand-in engine's values and objects through the interface functions, and the misuse it
// reports: double destroys, use after destroy, wrong-type reads, unknown hashes, bad counts.
#include "interface_fixture.h"
#include "internal/gdextension/names.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace gdx = gd::gdextension;
namespace fn = gd::gdextension::function;
using fakeengine::testing::Var;
using fakeengine::testing::Word;

// Raw storage for the builtin values that need 16 bytes, here packed arrays and Callables. It has
// no destructor, so whoever constructs a value in it must also destroy it.
struct Pair {
    alignas(8) unsigned char bytes[16] = {};
};

// Adds two helpers for values held as raw bytes. Such bytes release nothing by themselves, so each
// test destroys what it makes before it checks that the session has no leaks.
class FakeEngineValues : public fakeengine::testing::InterfaceTest {
protected:
    // Calls the function twice: with a null buffer it only returns the length in bytes, then it
    // fills a buffer of that size. The string is read, not released, and stays the caller's to
    // destroy.
    std::string utf8(const void* string) {
        auto to_utf8 = get<fn::string_to_utf8_chars>("string_to_utf8_chars");
        std::string text(static_cast<std::size_t>(to_utf8(string, nullptr, 0)), '\0');
        to_utf8(string, text.data(), static_cast<gdx::Int>(text.size()));
        return text;
    }
    // Releases the value but not its storage. The misuse tests pass the same bytes in again and
    // expect the old value to be recognised.
    void destroy(gdx::VariantType type, void* value) {
        get<fn::variant_get_ptr_destructor>("variant_get_ptr_destructor")(type)(value);
    }
};

TEST_F(FakeEngineValues, AnswersExactlyTheInterfaceNames) {
    for (std::string_view name : gdx::interface_function_names) {
        EXPECT_NE(fakeengine::get_proc_address(std::string(name).c_str()), nullptr) << name;
    }
    EXPECT_EQ(fakeengine::interface_function_names().size(), gdx::interface_function_count);
    EXPECT_TRUE(session.failures().empty());
    // Comes after the check for no failures, because an unknown name both returns null and records
    // a failure.
    EXPECT_EQ(fakeengine::get_proc_address("print_error"), nullptr);
    EXPECT_TRUE(failed_with("unknown interface function \"print_error\""));
}

TEST_F(FakeEngineValues, StringsRoundTripInEveryEncoding) {
    // make constructs a String in the raw storage it is given; the loop below reads it back as
    // UTF-8 and destroys it.
    struct Case {
        const char* label;
        std::function<void(void*)> make;
        std::string expected;
    };
    // The two middle units are a surrogate pair for one character: 0x10000 + (0x3D << 10) + 0x200
    // = 0x1F600, the same character that the UTF-32 case spells directly.
    const char16_t utf16[] = {u'a', 0xD83D, 0xDE00, u'b'};
    const char32_t utf32[] = {U'x', 0x1F600};
    std::vector<Case> cases = {
        {"utf8",
         [&](void* out) {
             // The length counts bytes: 1 for h, 2 for the accented e and 3 for "llo" make 6, so
             // the "!" must be cut off.
             get<fn::string_new_with_utf8_chars_and_len>("string_new_with_utf8_chars_and_len")(
                 out, "h\xC3\xA9llo!", 6);
         },
         "h\xC3\xA9llo"},
        {"latin1",
         [&](void* out) {
             // This function takes no length and reads up to the terminating zero. The single byte
             // E9 becomes two bytes in UTF-8.
             get<fn::string_new_with_latin1_chars>("string_new_with_latin1_chars")(out, "caf\xE9");
         },
         "caf\xC3\xA9"},
        {"utf16 pair",
         [&](void* out) {
             // The length counts 16-bit units, so 4 units give 3 characters. The expected text is
             // split before "b" because the hex escape would otherwise take the b as another
             // digit.
             get<fn::string_new_with_utf16_chars_and_len>("string_new_with_utf16_chars_and_len")(
                 out, utf16, 4);
         },
         "a\xF0\x9F\x98\x80"
         "b"},
        {"utf32",
         [&](void* out) {
             get<fn::string_new_with_utf32_chars_and_len>("string_new_with_utf32_chars_and_len")(
                 out, utf32, 2);
         },
         "x\xF0\x9F\x98\x80"},
        {"empty",
         [&](void* out) {
             // A null pointer is accepted together with length 0, and the result is still a String
             // that must be destroyed.
             get<fn::string_new_with_utf8_chars_and_len>("string_new_with_utf8_chars_and_len")(
                 out, nullptr, 0);
         },
         ""},
    };
    for (const Case& test : cases) {
        Word string;
        test.make(string.bytes);
        EXPECT_EQ(utf8(string.bytes), test.expected) << test.label;
        destroy(gdx::variant_type::string, string.bytes);
    }
    EXPECT_TRUE(session.failures().empty());
    EXPECT_TRUE(session.leaks().empty());
}

TEST_F(FakeEngineValues, NamesAreInternedAndCounted) {
    Word first = name("speed");
    Word second = name("speed");
    // Equal text gives the same entry, so the stored pointers are equal, though each name holds a
    // reference of its own.
    EXPECT_EQ(std::memcmp(first.bytes, second.bytes, 8), 0);
    destroy(gdx::variant_type::string_name, first.bytes);
    // The second reference still keeps the entry alive, so it counts as a leak at this point.
    EXPECT_TRUE(session.leaks().empty() == false);
    destroy(gdx::variant_type::string_name, second.bytes);
    EXPECT_TRUE(session.leaks().empty());
    // Two references were taken and two released; this third release has none left to give back.
    destroy(gdx::variant_type::string_name, second.bytes);
    EXPECT_TRUE(failed_with("double destroy of StringName \"speed\""));
}

TEST_F(FakeEngineValues, MisuseIsReportedByName) {
    auto make = get<fn::string_new_with_utf8_chars>("string_new_with_utf8_chars");
    Word string;
    make(string.bytes, "twice");
    destroy(gdx::variant_type::string, string.bytes);
    destroy(gdx::variant_type::string, string.bytes);
    EXPECT_TRUE(failed_with("double destroy of String \"twice\""));
    // A null buffer only asks for the length, but even that reads the destroyed String and must be
    // reported.
    get<fn::string_to_utf8_chars>("string_to_utf8_chars")(string.bytes, nullptr, 0);
    EXPECT_TRUE(failed_with("use after destroy of String \"twice\""));

    Var number;
    std::int64_t seven = 7;
    get<fn::get_variant_from_type_constructor>("get_variant_from_type_constructor")(
        gdx::variant_type::integer)(number.bytes, &seven);
    // The variant holds 7 as an int, so taking a String out of it is a failure rather than a
    // conversion. The output is destroyed all the same.
    Word read;
    get<fn::get_variant_to_type_constructor>("get_variant_to_type_constructor")(
        gdx::variant_type::string)(read.bytes, number.bytes);
    EXPECT_TRUE(failed_with("variant holds int, read as String"));
    destroy(gdx::variant_type::string, read.bytes);
}

TEST_F(FakeEngineValues, ContainersBehaveLikeTheEngines) {
    auto constructor = get<fn::variant_get_ptr_constructor>("variant_get_ptr_constructor");
    auto builtin = get<fn::variant_get_ptr_builtin_method>("variant_get_ptr_builtin_method");
    auto from = get<fn::get_variant_from_type_constructor>("get_variant_from_type_constructor");

    // Arrays: copies share their elements.
    Word array;
    // Constructor 0 makes an empty value without arguments; constructor 1, used below, copies the
    // value it is given.
    constructor(gdx::variant_type::array, 0)(array.bytes, nullptr);
    Word size_name = name("size");
    Word resize_name = name("resize");
    std::int64_t three = 3;
    // Arguments are passed as an array of pointers to the plain values, here a 64-bit integer.
    const void* resize_arguments[] = {&three};
    // Starts at -1 so that a resize which never writes its result cannot pass for success, which
    // is 0.
    std::int64_t status = -1;
    // The last argument of the lookup is the method's hash, which must match the name;
    // PackedArraysResizeInPlace shows what a wrong one reports.
    builtin(gdx::variant_type::array, resize_name.bytes, 848867239)(array.bytes, resize_arguments,
                                                                    &status, 1);
    EXPECT_EQ(status, 0);
    Word copy;
    const void* copy_arguments[] = {array.bytes};
    // The copy is made after the resize but before the 42 is stored, so finding 42 through the
    // copy proves that the elements are shared.
    constructor(gdx::variant_type::array, 1)(copy.bytes, copy_arguments);
    Var forty_two;
    std::int64_t value = 42;
    from(gdx::variant_type::integer)(forty_two.bytes, &value);
    get<fn::variant_get_ptr_indexed_setter>("variant_get_ptr_indexed_setter")(
        gdx::variant_type::array)(array.bytes, 1, forty_two.bytes);
    // The function returns the address of the element's Variant, whose value starts 8 bytes in,
    // after the type. Reading an int64 there is right only because an int was stored.
    auto* element = static_cast<std::int64_t*>(
        static_cast<void*>(static_cast<unsigned char*>(get<fn::array_operator_index>(
                               "array_operator_index")(copy.bytes, 1)) +
                           8));
    EXPECT_EQ(*element, 42);
    std::int64_t size = 0;
    builtin(gdx::variant_type::array, size_name.bytes, 3173160232)(copy.bytes, nullptr, &size, 0);
    EXPECT_EQ(size, 3);
    // With size 3 the valid indexes are 0 to 2, so 3 is the first one out of bounds.
    get<fn::array_operator_index>("array_operator_index")(copy.bytes, 3);
    EXPECT_TRUE(failed_with("index 3 out of bounds"));
    // Drops the expected failure, so that the check at the end covers only what follows.
    session.clear_failures();

    // Dictionaries keep insertion order; a store replaces the old value.
    Word dictionary;
    constructor(gdx::variant_type::dictionary, 0)(dictionary.bytes, nullptr);
    auto setter = get<fn::variant_get_ptr_keyed_setter>("variant_get_ptr_keyed_setter")(
        gdx::variant_type::dictionary);
    // The keys are in neither ascending nor descending order, so sorted output could not pass for
    // insertion order.
    std::vector<const char*> keys = {"zeta", "alpha", "mid"};
    for (const char* key : keys) {
        Var text;
        Word string;
        get<fn::string_new_with_utf8_chars>("string_new_with_utf8_chars")(string.bytes, key);
        from(gdx::variant_type::string)(text.bytes, string.bytes);
        setter(dictionary.bytes, text.bytes, forty_two.bytes);
        // Storing under the same key again must replace the value; a second entry would show in
        // the printed text.
        setter(dictionary.bytes, text.bytes, forty_two.bytes);
        // The dictionary keeps its own reference to the key, so the local String and Variant can
        // go before it is printed.
        destroy(gdx::variant_type::string, string.bytes);
        get<fn::variant_destroy>("variant_destroy")(text.bytes);
    }
    Var holder;
    from(gdx::variant_type::dictionary)(holder.bytes, dictionary.bytes);
    Word text;
    get<fn::variant_stringify>("variant_stringify")(holder.bytes, text.bytes);
    EXPECT_EQ(utf8(text.bytes), "{ \"zeta\": 42, \"alpha\": 42, \"mid\": 42 }");

    // holder and dictionary refer to one dictionary, array and copy to one array. Each handle
    // counts separately and must be released, while forty_two holds an int and needs no release.
    destroy(gdx::variant_type::string, text.bytes);
    get<fn::variant_destroy>("variant_destroy")(holder.bytes);
    destroy(gdx::variant_type::dictionary, dictionary.bytes);
    destroy(gdx::variant_type::array, array.bytes);
    destroy(gdx::variant_type::array, copy.bytes);
    destroy(gdx::variant_type::string_name, size_name.bytes);
    destroy(gdx::variant_type::string_name, resize_name.bytes);
    EXPECT_TRUE(session.failures().empty());
    EXPECT_TRUE(session.leaks().empty()) << session.leaks().front();
}

// A container that holds itself prints as the engine prints it: nested as deep as the engine
// goes, then "[...]" or "{ ... }" with the engine's error, never a stack overflow.
TEST_F(FakeEngineValues, ContainersHoldingThemselvesPrintToTheEnginesDepth) {
    auto constructor = get<fn::variant_get_ptr_constructor>("variant_get_ptr_constructor");
    auto from = get<fn::get_variant_from_type_constructor>("get_variant_from_type_constructor");
    auto stringify = get<fn::variant_stringify>("variant_stringify");
    auto variant_destroy = get<fn::variant_destroy>("variant_destroy");
    // Destroys the temporary String itself, so that printing any number of times leaves nothing
    // for the leak check.
    const auto text_of = [&](const Var& value) {
        Word text;
        stringify(value.bytes, text.bytes);
        std::string result = utf8(text.bytes);
        destroy(gdx::variant_type::string, text.bytes);
        return result;
    };
    // Counts exact matches in the engine's log. These errors are not session failures, so the test
    // can still end by requiring that there are none.
    const auto errors = [&](std::string_view description) {
        std::size_t count = 0;
        for (const fakeengine::LogEntry& entry : session.engine().log_entries()) {
            count += entry.kind == "error" && entry.description == description ? 1 : 0;
        }
        return count;
    };
    // The engine prints the outermost container and a hundred levels inside it in full.
    constexpr std::size_t levels = 101;

    // [self]
    Word array;
    constructor(gdx::variant_type::array, 0)(array.bytes, nullptr);
    Word resize_name = name("resize");
    std::int64_t one = 1;
    // Points at one, which keeps its value, so the same arguments also resize the nested arrays
    // further down.
    const void* resize_arguments[] = {&one};
    std::int64_t status = -1;
    get<fn::variant_get_ptr_builtin_method>("variant_get_ptr_builtin_method")(
        gdx::variant_type::array, resize_name.bytes, 848867239)(array.bytes, resize_arguments,
                                                                &status, 1);
    ASSERT_EQ(status, 0);
    Var array_value;
    from(gdx::variant_type::array)(array_value.bytes, array.bytes);
    // Closes the cycle: the array now holds a reference to itself, and releasing array and
    // array_value alone would not free it.
    get<fn::variant_get_ptr_indexed_setter>("variant_get_ptr_indexed_setter")(
        gdx::variant_type::array)(array.bytes, 0, array_value.bytes);
    EXPECT_EQ(text_of(array_value), std::string(levels, '[') + "[...]" + std::string(levels, ']'));
    // Each level has a single element, so one print reaches the limit once.
    EXPECT_EQ(errors("Maximum array recursion reached!"), 1u);

    // { "self": self }
    Word dictionary;
    constructor(gdx::variant_type::dictionary, 0)(dictionary.bytes, nullptr);
    Var dictionary_value;
    from(gdx::variant_type::dictionary)(dictionary_value.bytes, dictionary.bytes);
    Word key_text;
    get<fn::string_new_with_utf8_chars>("string_new_with_utf8_chars")(key_text.bytes, "self");
    Var key;
    from(gdx::variant_type::string)(key.bytes, key_text.bytes);
    // The dictionary now holds itself under "self", a cycle like the array's that has to be broken
    // before the end.
    get<fn::variant_get_ptr_keyed_setter>("variant_get_ptr_keyed_setter")(
        gdx::variant_type::dictionary)(dictionary.bytes, key.bytes, dictionary_value.bytes);
    std::string nested;
    // Each full level opens with the key, the marker stands in the middle, and as many closing
    // braces follow.
    for (std::size_t i = 0; i < levels; ++i) {
        nested += "{ \"self\": ";
    }
    nested += "{ ... }";
    for (std::size_t i = 0; i < levels; ++i) {
        nested += " }";
    }
    EXPECT_EQ(text_of(dictionary_value), nested);
    EXPECT_EQ(errors("Maximum dictionary recursion reached!"), 1u);

    // Containers nested deep but not holding themselves print in full, without an error.
    std::int64_t zero = 0;
    const void* clear_arguments[] = {&zero};
    // Resizing to 0 drops the element that refers to the array itself, which breaks the first
    // cycle.
    get<fn::variant_get_ptr_builtin_method>("variant_get_ptr_builtin_method")(
        gdx::variant_type::array, resize_name.bytes, 848867239)(array.bytes, clear_arguments,
                                                                &status, 1);
    Word inner;
    constructor(gdx::variant_type::array, 0)(inner.bytes, nullptr);
    Var inner_value;
    from(gdx::variant_type::array)(inner_value.bytes, inner.bytes);
    // Starts from one empty array and wraps it 100 times, giving 101 nested arrays: the deepest
    // nesting that still prints without the marker.
    for (std::size_t i = 0; i < levels - 1; ++i) {
        Word outer;
        constructor(gdx::variant_type::array, 0)(outer.bytes, nullptr);
        get<fn::variant_get_ptr_builtin_method>("variant_get_ptr_builtin_method")(
            gdx::variant_type::array, resize_name.bytes, 848867239)(outer.bytes, resize_arguments,
                                                                    &status, 1);
        get<fn::variant_get_ptr_indexed_setter>("variant_get_ptr_indexed_setter")(
            gdx::variant_type::array)(outer.bytes, 0, inner_value.bytes);
        // outer's element now holds its own reference to the inner array, so both old handles can
        // be released.
        variant_destroy(inner_value.bytes);
        destroy(gdx::variant_type::array, inner.bytes);
        from(gdx::variant_type::array)(inner_value.bytes, outer.bytes);
        // Moves the handle without counting a new reference: inner takes over the one outer held,
        // so outer must not be destroyed as well.
        std::memcpy(inner.bytes, outer.bytes, sizeof inner.bytes);
    }
    EXPECT_EQ(text_of(inner_value), std::string(levels, '[') + std::string(levels, ']'));
    // Still 1, from the self-holding array, so the deep but finite nesting added no error.
    EXPECT_EQ(errors("Maximum array recursion reached!"), 1u);

    // The cycles broken, everything is released.
    get<fn::variant_get_ptr_keyed_setter>("variant_get_ptr_keyed_setter")(
        gdx::variant_type::dictionary)(dictionary.bytes, key.bytes, key.bytes);
    variant_destroy(inner_value.bytes);
    destroy(gdx::variant_type::array, inner.bytes);
    variant_destroy(key.bytes);
    destroy(gdx::variant_type::string, key_text.bytes);
    variant_destroy(dictionary_value.bytes);
    destroy(gdx::variant_type::dictionary, dictionary.bytes);
    variant_destroy(array_value.bytes);
    destroy(gdx::variant_type::array, array.bytes);
    destroy_name(resize_name);
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
    EXPECT_TRUE(session.leaks().empty()) << session.leaks().front();
}

TEST_F(FakeEngineValues, PackedArraysResizeInPlace) {
    auto constructor = get<fn::variant_get_ptr_constructor>("variant_get_ptr_constructor");
    auto builtin = get<fn::variant_get_ptr_builtin_method>("variant_get_ptr_builtin_method");
    Word resize_name = name("resize");
    Word size_name = name("size");
    // Relies on the packed array types having consecutive numbers, with the byte array first and
    // the Vector4 array last.
    for (gdx::VariantType type = gdx::variant_type::packed_byte_array;
         type <= gdx::variant_type::packed_vector4_array; ++type) {
        Pair packed;
        constructor(type, 0)(packed.bytes, nullptr);
        std::int64_t five = 5;
        const void* arguments[] = {&five};
        std::int64_t status = -1;
        // One hash serves resize for every packed type, and it is the same as for Array.
        builtin(type, resize_name.bytes, 848867239)(packed.bytes, arguments, &status, 1);
        std::int64_t size = 0;
        builtin(type, size_name.bytes, 3173160232)(packed.bytes, nullptr, &size, 0);
        EXPECT_EQ(status, 0) << type;
        EXPECT_EQ(size, 5) << type;
        destroy(type, packed.bytes);
    }
    // Only the lookup is made, as the wrong hash must be reported there; the returned pointer is
    // not used.
    builtin(gdx::variant_type::packed_byte_array, size_name.bytes, 12345);
    EXPECT_TRUE(failed_with("PackedByteArray.size has hash 3173160232, not 12345"));
    destroy(gdx::variant_type::string_name, resize_name.bytes);
    destroy(gdx::variant_type::string_name, size_name.bytes);
    EXPECT_TRUE(session.leaks().empty());
}

TEST_F(FakeEngineValues, ObjectsHaveIdsThatAreNeverReused) {
    auto construct = get<fn::classdb_construct_object2>("classdb_construct_object2");
    auto id_of = get<fn::object_get_instance_id>("object_get_instance_id");
    auto from_id = get<fn::object_get_instance_from_id>("object_get_instance_from_id");
    auto bind = get<fn::classdb_get_method_bind>("classdb_get_method_bind");
    auto ptrcall = get<fn::object_method_bind_ptrcall>("object_method_bind_ptrcall");
    Word node_name = name("Node");
    Word object_name = name("Object");
    Word get_id = name("get_instance_id");
    void* first = construct(node_name.bytes);
    gdx::ObjectID first_id = id_of(first);
    get<fn::object_destroy>("object_destroy")(first);
    // The new Node may get the address of the freed one, so only the id can tell them apart. The
    // old id must now resolve to null.
    void* second = construct(node_name.bytes);
    EXPECT_NE(id_of(second), first_id);
    EXPECT_EQ(from_id(first_id), nullptr);
    EXPECT_EQ(from_id(id_of(second)), second);

    // The method is looked up on Object but called on a Node, as methods are bound on the class
    // that declares them.
    gdx::MethodBindPtr method = bind(object_name.bytes, get_id.bytes, 3905245786);
    std::int64_t id = 0;
    ptrcall(method, second, nullptr, &id);
    EXPECT_EQ(static_cast<gdx::ObjectID>(id), id_of(second));
    EXPECT_TRUE(session.failures().empty());

    ptrcall(method, first, nullptr, &id);
    EXPECT_TRUE(failed_with("use of freed object Node#"));
    // A wrong hash for a known method gives null and the engine's own message.
    EXPECT_EQ(bind(object_name.bytes, get_id.bytes, 1), nullptr);
    EXPECT_TRUE(failed_with("Method 'Object.get_instance_id' has changed and no compatibility "
                            "fallback has been provided"));
    Var result;
    gdx::CallError error{};
    Var extra;
    const void* arguments[] = {extra.bytes};
    // Unlike ptrcall, this call takes Variants and an argument count, so one argument to a method
    // without parameters can be detected. It is reported twice, in error and as a failure.
    get<fn::object_method_bind_call>("object_method_bind_call")(method, second, arguments, 1,
                                                                result.bytes, &error);
    EXPECT_EQ(error.type, gdx::call_error::too_many_arguments);
    EXPECT_TRUE(failed_with("Object.get_instance_id: wrong argument count 1"));
    EXPECT_NE(session.leaks().size(), 0u); // the second Node is still alive
    get<fn::object_destroy>("object_destroy")(second);
    for (Word* word : {&node_name, &object_name, &get_id}) {
        destroy(gdx::variant_type::string_name, word->bytes);
    }
    EXPECT_TRUE(session.leaks().empty());
}

// Counters handed to the callbacks as user data. The Callable keeps only the address, so the probe
// must outlive every copy of it.
struct CallableProbe {
    int calls = 0;
    int frees = 0;
};

TEST_F(FakeEngineValues, CustomCallablesUseEveryCallback) {
    CallableProbe probe;
    gdx::CallableCustomInfo2 info{};
    info.callable_user_data = &probe;
    // The token identifies the library that made the Callable; the user data is given only to a
    // caller who passes the same one.
    info.token = &session.engine().extension;
    // The lambda captures nothing, as it must convert to a plain function pointer; the probe comes
    // in through data.
    info.call = [](void* data, const gdx::ConstVariantPtr*, gdx::Int count, gdx::VariantPtr result,
                   gdx::CallError* error) {
        // Adds 1 for the call and 1 for each argument, so a single number checks both.
        static_cast<CallableProbe*>(data)->calls += 1 + static_cast<int>(count);
        // The result is a 24-byte Variant, and all zeros make it nil.
        std::memset(result, 0, 24);
        error->type = gdx::call_error::ok;
    };
    info.free = [](void* data) { static_cast<CallableProbe*>(data)->frees++; };
    Pair callable;
    get<fn::callable_custom_create2>("callable_custom_create2")(callable.bytes, &info);
    EXPECT_EQ(get<fn::callable_custom_get_userdata>("callable_custom_get_userdata")(
                  callable.bytes, &session.engine().extension),
              &probe);
    // Any other address as the token, here the probe's, must get null.
    EXPECT_EQ(get<fn::callable_custom_get_userdata>("callable_custom_get_userdata")(callable.bytes,
                                                                                    &probe),
              nullptr);
    Pair copy;
    const void* copy_arguments[] = {callable.bytes};
    get<fn::variant_get_ptr_constructor>("variant_get_ptr_constructor")(
        gdx::variant_type::callable, 1)(copy.bytes, copy_arguments);
    Var holder;
    // Callable, copy and holder now share one custom callable, which free must release once and
    // not once for each.
    get<fn::get_variant_from_type_constructor>("get_variant_from_type_constructor")(
        gdx::variant_type::callable)(holder.bytes, copy.bytes);
    Word call_name = name("call");
    Var result;
    gdx::CallError error{};
    Var argument;
    const void* arguments[] = {argument.bytes, argument.bytes};
    get<fn::variant_call>("variant_call")(holder.bytes, call_name.bytes, arguments, 2, result.bytes,
                                          &error);
    // One call with two arguments gives 1 + 2 = 3.
    EXPECT_EQ(probe.calls, 3);
    destroy(gdx::variant_type::callable, callable.bytes);
    destroy(gdx::variant_type::callable, copy.bytes);
    EXPECT_EQ(probe.frees, 0); // the variant still holds it
    // Releases the last of the three holders, which is when free has to run.
    get<fn::variant_destroy>("variant_destroy")(holder.bytes);
    EXPECT_EQ(probe.frees, 1);
    destroy(gdx::variant_type::string_name, call_name.bytes);
    EXPECT_TRUE(session.failures().empty());
    EXPECT_TRUE(session.leaks().empty());
}

} // namespace
