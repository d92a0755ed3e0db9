// Variants and names handed to a pointer call: the engine reads them in place, so what a method
// keeps is its own copy, and a stale or foreign argument stops the call before the method runs,
// also for the methods that read a name's text straight from its entry (Object.get, the Input
// queries).
#include "interface_fixture.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace ptrcall_arguments_cases {
namespace {

namespace gdx = gd::gdextension;
namespace fn = gd::gdextension::function;
using fakeengine::testing::Var;
using fakeengine::testing::Word;

constexpr gdx::Int kSetMeta = 3776071444;
constexpr gdx::Int kGetMeta = 3990617847;
constexpr gdx::Int kGet = 2760726917;
constexpr gdx::Int kIsActionPressed = 1558498928;

class PointerCallVariants : public fakeengine::testing::InterfaceTest {
protected:
    void destroy(Var& value) { get<fn::variant_destroy>("variant_destroy")(value.bytes); }
    // A String variant of `text`.
    Var text(const char* text) {
        Word string;
        get<fn::string_new_with_latin1_chars>("string_new_with_latin1_chars")(string.bytes, text);
        Var result;
        get<fn::get_variant_from_type_constructor>("get_variant_from_type_constructor")(
            gdx::variant_type::string)(result.bytes, string.bytes);
        get<fn::variant_get_ptr_destructor>("variant_get_ptr_destructor")(
            gdx::variant_type::string)(string.bytes);
        return result;
    }
    void set_meta(void* object, const Word& key, const Var& value) {
        const void* arguments[] = {key.bytes, value.bytes};
        get<fn::object_method_bind_ptrcall>("object_method_bind_ptrcall")(
            bind("set_meta", kSetMeta), object, arguments, nullptr);
    }
    // The meta value's text, "(nil)" when the node has none or it is not a String.
    std::string meta_text(void* object, const Word& key) {
        Var fallback;
        Var result;
        const void* arguments[] = {key.bytes, fallback.bytes};
        get<fn::object_method_bind_ptrcall>("object_method_bind_ptrcall")(
            bind("get_meta", kGetMeta), object, arguments, result.bytes);
        std::string text = "(nil)";
        if (get<fn::variant_get_type>("variant_get_type")(result.bytes) ==
            gdx::variant_type::string) {
            Word string;
            get<fn::get_variant_to_type_constructor>("get_variant_to_type_constructor")(
                gdx::variant_type::string)(string.bytes, result.bytes);
            char buffer[64] = {};
            get<fn::string_to_latin1_chars>("string_to_latin1_chars")(string.bytes, buffer,
                                                                      sizeof buffer - 1);
            text = buffer;
            get<fn::variant_get_ptr_destructor>("variant_get_ptr_destructor")(
                gdx::variant_type::string)(string.bytes);
        }
        destroy(result);
        return text;
    }
};

TEST_F(PointerCallVariants, AMethodKeepsItsOwnCopyAndAStaleOneStopsTheCall) {
    Word node_class = name("Node");
    void* node = get<fn::classdb_construct_object2>("classdb_construct_object2")(node_class.bytes);
    destroy_name(node_class);
    Word tag = name("tag");

    // The caller lets go of its value right after the call: the node still has the text.
    Var first = text("first");
    set_meta(node, tag, first);
    destroy(first);
    EXPECT_EQ(meta_text(node, tag), "first");
    ASSERT_TRUE(session.failures().empty()) << session.failures().front();

    // A second word with the same bits holds no reference: once the first is destroyed it is
    // stale. The call reports it and does not run, so the node keeps what it had.
    Var second = text("second");
    Var stale;
    std::memcpy(stale.bytes, second.bytes, sizeof stale.bytes);
    destroy(second);
    set_meta(node, tag, stale);
    EXPECT_TRUE(failed_with("Object.set_meta")) << "the failure names the call";
    EXPECT_EQ(meta_text(node, tag), "first");
    session.clear_failures();

    get<fn::object_destroy>("object_destroy")(node);
    destroy_name(tag);
    EXPECT_TRUE(session.leaks().empty()) << session.leaks().front();
}

TEST_F(PointerCallVariants, NamesReadInPlaceAreCheckedBeforeTheMethodRuns) {
    Word node_class = name("Node");
    void* node = get<fn::classdb_construct_object2>("classdb_construct_object2")(node_class.bytes);
    destroy_name(node_class);
    Word input_name = name("Input");
    void* input = get<fn::global_get_singleton>("global_get_singleton")(input_name.bytes);
    destroy_name(input_name);
    ASSERT_NE(input, nullptr);

    Word live = name("no_such_thing");
    Word gone = name("gone_name");
    destroy_name(gone);
    Word foreign;
    const std::uintptr_t stray = 0x10;
    std::memcpy(foreign.bytes, &stray, sizeof stray);

    auto get_property = [&](const Word& key) {
        Var result;
        const void* arguments[] = {key.bytes};
        get<fn::object_method_bind_ptrcall>("object_method_bind_ptrcall")(bind("get", kGet), node,
                                                                          arguments, result.bytes);
        destroy(result);
    };
    auto ask_pressed = [&](const Word& key) {
        const std::uint8_t exact = 0;
        const void* arguments[] = {key.bytes, &exact};
        std::uint8_t pressed = 1;
        get<fn::object_method_bind_ptrcall>("object_method_bind_ptrcall")(
            bind("is_action_pressed", kIsActionPressed, "Input"), input, arguments, &pressed);
        EXPECT_EQ(pressed, 0);
    };
    struct Case {
        const char* label;
        const Word* key;
        const char* failure; // null: the method runs
    };
    const Case cases[] = {
        {"live name", &live, nullptr},
        {"destroyed name", &gone, "use after destroy of StringName \"gone_name\""},
        {"address the engine never made", &foreign, "was never made by the engine"},
    };
    for (const Case& test : cases) {
        session.clear_failures();
        const std::size_t lines = session.log().size();
        get_property(*test.key);
        ask_pressed(*test.key);
        if (test.failure == nullptr) {
            EXPECT_TRUE(session.failures().empty()) << test.label << ": "
                                                    << session.failures().front();
            // The query ran: an action the map does not have is the engine's error line.
            ASSERT_GT(session.log().size(), lines) << test.label;
            EXPECT_NE(session.log().back().description.find("no_such_thing"), std::string::npos)
                << test.label;
        } else {
            EXPECT_EQ(session.failures().size(), 2u) << test.label << ": one for each call";
            EXPECT_TRUE(failed_with(test.failure)) << test.label;
            EXPECT_TRUE(failed_with("Object.get")) << test.label;
            EXPECT_TRUE(failed_with("Input.is_action_pressed")) << test.label;
            EXPECT_EQ(session.log().size(), lines) << test.label << ": neither method ran";
        }
    }
    session.clear_failures();
    get<fn::object_destroy>("object_destroy")(node);
    destroy_name(live);
    EXPECT_TRUE(session.leaks().empty()) << session.leaks().front();
}

} // namespace
} // namespace ptrcall_arguments_cases
