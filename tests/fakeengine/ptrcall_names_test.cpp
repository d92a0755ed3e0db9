// Names handed to a pointer call: the engine reads them in place, so a live name keeps its count
// and a dead or foreign one is still reported before the method runs.
#include "interface_fixture.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace ptrcall_names_cases {
namespace {

namespace gdx = gd::gdextension;
namespace fn = gd::gdextension::function;
using fakeengine::testing::Var;
using fakeengine::testing::Word;


constexpr gdx::Int kSetMeta = 3776071444;
constexpr gdx::Int kHasMeta = 2619796661;

class PointerCallNames : public fakeengine::testing::InterfaceTest {
protected:
    // Object.has_meta by pointer with `key` as the name argument word.
    bool has_meta(void* object, const void* key) {
        const void* arguments[] = {key};
        bool result = true;
        get<fn::object_method_bind_ptrcall>("object_method_bind_ptrcall")(
            bind("has_meta", kHasMeta), object, arguments, &result);
        return result;
    }
};

TEST_F(PointerCallNames, ALentNameIsCheckedAndKeepsItsCount) {
    Word node_class = name("Node");
    void* node = get<fn::classdb_construct_object2>("classdb_construct_object2")(node_class.bytes);
    destroy_name(node_class);

    Word tag = name("tag");
    Var value;
    const void* set_arguments[] = {tag.bytes, value.bytes};
    get<fn::object_method_bind_ptrcall>("object_method_bind_ptrcall")(
        bind("set_meta", kSetMeta), node, set_arguments, nullptr);
    ASSERT_TRUE(session.failures().empty()) << session.failures().front();

    Word gone = name("gone");
    destroy_name(gone);
    Word foreign;
    const std::uintptr_t stray = 0x10;
    std::memcpy(foreign.bytes, &stray, sizeof stray);

    struct Case {
        const char* label;
        const Word* key;
        bool expected;
        const char* failure; // null: the call goes through cleanly
    };
    const Case cases[] = {
        {"live name set before", &tag, true, nullptr},
        {"name destroyed by its holder", &gone, false, "use after destroy of StringName \"gone\""},
        {"address the engine never made", &foreign, false, "was never made by the engine"},
    };
    for (const Case& test : cases) {
        const std::size_t before = session.failures().size();
        EXPECT_EQ(has_meta(node, test.key->bytes), test.expected) << test.label;
        if (test.failure == nullptr) {
            EXPECT_EQ(session.failures().size(), before) << test.label;
        } else {
            EXPECT_TRUE(failed_with(test.failure)) << test.label;
        }
    }

    // The calls took no reference of their own: the holder's one destroy leaves nothing behind,
    // and a second is the double destroy it always was.
    get<fn::object_destroy>("object_destroy")(node);
    destroy_name(tag);
    EXPECT_TRUE(session.leaks().empty()) << session.leaks().front();
    destroy_name(tag);
    EXPECT_TRUE(failed_with("double destroy of StringName \"tag\""));
}

} // namespace
} // namespace ptrcall_names_cases
