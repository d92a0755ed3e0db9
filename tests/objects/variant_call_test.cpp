// Calls through variants: the engine's call error comes back to the caller.
#include "classdb/Node/Node.h"
#include "fixture.h"
#include "internal/classcall.h"

#include <string>
#include <vector>

namespace {

namespace gdx = gd::gdextension;

class VariantCalls : public ObjectTest {
protected:
    void TearDown() override {
        // The variants made for arguments are destroyed here, before the base fixture's own
        // teardown, so none of them outlasts it.
        for (gdx::Variant& value : made) {
            gd::convert::Destroy(value);
        }
        ObjectTest::TearDown();
    }
    const gd::internal::MethodEntry& Entry(std::string_view name) {
        const gd::internal::MethodEntry* entry = gd::internal::EntryIn(gd::Node::methods, name);
        EXPECT_NE(entry, nullptr) << name;
        return *entry;
    }
    // Releasing the converted value hands its ownership to the made list. The returned copy names
    // the same variant, so a caller must not destroy it.
    gdx::Variant Integer(std::int64_t value) {
        made.push_back(gd::convert::FromNative(gd::Type::Int, value).release());
        return made.back();
    }
    std::vector<gdx::Variant> made;
};

TEST_F(VariantCalls, TheEnginesCallErrorIsReturned) {
    void* node = Make("Node");
    const gd::internal::MethodEntry& count = Entry("get_child_count");
    struct Case {
        const char* what;
        std::size_t arguments;
        gdx::CallErrorType expected;
    };
    // The method takes no arguments, so two are already too many.
    const Case cases[] = {
        {"a fitting call", 0, gdx::call_error::ok},
        {"one argument too many", 2, gdx::call_error::too_many_arguments},
    };
    for (const Case& each : cases) {
        std::vector<gdx::Variant> arguments;
        for (std::size_t i = 0; i < each.arguments; ++i) {
            arguments.push_back(Integer(1));
        }
        gdx::CallError error{};
        // Starts from a value neither case expects, so a call that leaves the error untouched
        // fails the check.
        error.type = 99;
        gdx::Variant result = gd::internal::CallVariants(count, node, arguments, error);
        EXPECT_EQ(error.type, each.expected) << each.what;
        // The result is read only after a successful call; a new node has no children, hence 0.
        if (each.expected == gdx::call_error::ok) {
            EXPECT_EQ(gd::convert::ToNative<std::int64_t>(gd::Type::Int, result), 0) << each.what;
        }
        // The result belongs to the caller even when the call was refused, so both cases destroy
        // it.
        gd::convert::Destroy(result);
    }
    // The stand-in also records the refused count, as a strict engine would log it.
    EXPECT_EQ(session.failures().size(), 1u);
    // The one recorded failure was expected and has been counted, so it is cleared before the test
    // ends.
    session.clear_failures();
    Free(node);
}

} // namespace
