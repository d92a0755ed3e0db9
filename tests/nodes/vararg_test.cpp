// Wrapper methods with trailing values against the stand-in: the fixed arguments first, then each
// trailing value as one engine variant, temporaries destroyed, the engine's refusals returned as
// errors and bad receivers aborting.
#include "classdb/SceneTree/SceneTree.h"
#include "classdb/Timer/Timer.h"
#include "pkg/nodes/nodes.h"
#include "tree_fixture.h"
#include "variant/owned.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string_view>

namespace {

using fakeengine::Object;

class VarargCalls : public TreeFixture {};

TEST_F(VarargCalls, GroupCallThroughTheWrapperCarriesEachTrailingValue) {
    Object* first = Add("Timer", U"First");
    Object* second = Add("Timer", U"Second");
    pkg::nodes::AddToGroup(gd::Node(first), "timers");
    pkg::nodes::AddToGroup(gd::Node(second), "timers");
    const gd::SceneTree tree = pkg::nodes::Tree(gd::Node(first));
    const gd::String::Name group("timers");
    const gd::String::Name method("set_wait_time");
    // A number made for the call, then a variant lent as it is.
    EXPECT_TRUE(tree.call_group(group, method, 3.25).ok());
    EXPECT_EQ(gd::Timer(first).get_wait_time(), 3.25);
    const gd::OwnedVariant seconds = gd::OwnedOf(0.5);
    EXPECT_TRUE(
        tree.call_group(group, method, *reinterpret_cast<const gd::api::Variant*>(&seconds.raw()))
            .ok());
    EXPECT_EQ(gd::Timer(first).get_wait_time(), 0.5);
    EXPECT_EQ(gd::Timer(second).get_wait_time(), 0.5);
    // The lent variant is still the caller's and intact.
    EXPECT_EQ(gd::convert::ToNative<double>(gd::Type::Float, seconds.raw()), 0.5);
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

TEST_F(VarargCalls, VariantResultIsTheCallersAndIntegerResultsConvert) {
    Object* node = Add("Timer", U"Timer");
    const gd::Timer timer(node);
    gd::Result<gd::Any> result = timer.call_deferred("set_wait_time", 1.75);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(result.value().IsNil());
    EXPECT_NE(timer.get_wait_time(), 1.75);
    session->frame();
    EXPECT_EQ(timer.get_wait_time(), 1.75);

    // The engine's 0 is no error.
    const gd::Result<void> emitted =
        timer.emit_signal("tree_entered", std::int64_t{7}, true, "text");
    EXPECT_TRUE(emitted) << emitted.error().message();
}

TEST_F(VarargCalls, EmptyOrDeletedReceiverAbortsAndLeavesNothingBehind) {
    Object* loose = Loose("Timer");
    const gd::Timer deleted(gd::gdreference::LetObject(loose));
    Free(loose);
    gd::gdreference::Barrier();
    for (const gd::Timer& timer : {gd::Timer{}, deleted}) {
        EXPECT_NE(AbortOf([&] {
                      (void)timer.call_deferred("start", 1.0, "text");
                  }).find("invalid reference"),
                  std::string::npos);
    }
}

// The engine checks trailing values only when the call is made, so a refusal is the caller's to
// handle. Here the engine's rpc takes only numbers after the method's name.
class RefusedVarargCalls : public VarargCalls {
protected:
    void BeforeLoad() override {
        engine().define("Node", "rpc", [](fakeengine::MethodCall& call) {
            for (std::size_t index = 1; index < call.arguments.size(); ++index) {
                if (call.argument(index).type != fakeengine::Int) {
                    call.error.type = gd::gdextension::call_error::invalid_argument;
                    call.error.argument = static_cast<std::int32_t>(index);
                    call.error.expected = fakeengine::Int;
                    return;
                }
            }
            call.return_integer(0);
        });
    }
};

TEST_F(RefusedVarargCalls, TheEnginesRefusalComesBackAsAnErrorNamingTheMethod) {
    const gd::Node node(Add("Node", U"Sender"));
    const gd::OwnedVariant method = gd::OwnedName("shoot");
    struct Case {
        const char* what;
        std::function<std::optional<gd::Error>()> call;
        const char* expected; // empty: the call is made
    };
    const Case cases[] = {
        {"rpc with a number",
         [&]() -> std::optional<gd::Error> {
             const gd::Result<void> sent = node.rpc("shoot", std::int64_t{3});
             return sent ? std::nullopt : std::optional<gd::Error>(sent.error());
         },
         ""},
        {"rpc with a text",
         [&]() -> std::optional<gd::Error> {
             const gd::Result<void> sent = node.rpc("shoot", std::int64_t{3}, "text");
             return sent ? std::nullopt : std::optional<gd::Error>(sent.error());
         },
         "Node.rpc: Call Invalid Arguments (argument 2)"},
        // Object.call hands on the refusal of the method it called.
        {"rpc through Object.call",
         [&]() -> std::optional<gd::Error> {
             gd::Result<gd::Any> called =
                 node.call("rpc", *reinterpret_cast<const gd::api::Variant*>(&method.raw()), 2.5);
             if (called) {
                 return std::nullopt;
             }
             return called.error();
         },
         "Object.call: Call Invalid Arguments (argument 1)"},
    };
    for (const Case& each : cases) {
        // Nothing aborts: a refusal is a value.
        std::optional<gd::Error> error;
        EXPECT_EQ(AbortOf([&] { error = each.call(); }), "") << each.what;
        if (std::string_view(each.expected).empty()) {
            EXPECT_FALSE(error.has_value()) << each.what << ": " << error->message();
        } else {
            ASSERT_TRUE(error.has_value()) << each.what;
            EXPECT_EQ(error->message(), each.expected) << each.what;
        }
    }
    // The values made for the refused calls are gone: the stand-in's leak check at the end of the
    // test names any that is left.
}

} // namespace
