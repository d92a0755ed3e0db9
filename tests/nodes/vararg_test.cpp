// Wrapper methods with trailing values against the stand-in: the fixed arguments first, then each
// trailing value as one engine variant, temporaries destroyed, refusals and bad receivers aborting.
#include "classdb/SceneTree/SceneTree.h"
#include "classdb/Timer/Timer.h"
#include "pkg/nodes/nodes.h"
#include "pkg/nodes/value.h"
#include "tree_fixture.h"

#include <gtest/gtest.h>

namespace {

using fakeengine::Object;
using pkg::nodes::Value;

class VarargCalls : public TreeFixture {};

TEST_F(VarargCalls, GroupCallThroughTheWrapperCarriesEachTrailingValue) {
    Object* first = Add("Timer", U"First");
    Object* second = Add("Timer", U"Second");
    pkg::nodes::AddToGroup(gd::Node(first), "timers");
    pkg::nodes::AddToGroup(gd::Node(second), "timers");
    const gd::SceneTree tree = pkg::nodes::Tree(gd::Node(first));
    Value group = Value::Name("timers");
    Value method = Value::Name("set_wait_time");
    // A number made for the call, then a variant lent as it is.
    tree.call_group(group.As<gd::api::StringName>(), method.As<gd::api::StringName>(), 3.25);
    EXPECT_EQ(gd::Timer(first).get_wait_time(), 3.25);
    Value seconds = Value::Of(0.5);
    tree.call_group(group.As<gd::api::StringName>(), method.As<gd::api::StringName>(),
                    seconds.AsVariant<gd::api::Variant>());
    EXPECT_EQ(gd::Timer(first).get_wait_time(), 0.5);
    EXPECT_EQ(gd::Timer(second).get_wait_time(), 0.5);
    // The lent variant is still the caller's and intact.
    EXPECT_EQ(gd::convert::ToNative<double>(gd::Type::Float, seconds.raw()), 0.5);
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

TEST_F(VarargCalls, VariantResultIsTheCallersAndIntegerResultsConvert) {
    Object* node = Add("Timer", U"Timer");
    const gd::Timer timer(node);
    Value method = Value::Name("set_wait_time");
    gd::api::Variant result = timer.call_deferred(method.As<gd::api::StringName>(), 1.75);
    Value owned(*reinterpret_cast<gd::convert::Raw*>(&result));
    EXPECT_EQ(owned.type(), gd::Type::Nil);
    EXPECT_NE(timer.get_wait_time(), 1.75);
    session->frame();
    EXPECT_EQ(timer.get_wait_time(), 1.75);

    Value signal = Value::Name("tree_entered");
    EXPECT_EQ(static_cast<std::int64_t>(timer.emit_signal(signal.As<gd::api::StringName>(),
                                                          std::int64_t{7}, true, "text")),
              0);
}

TEST_F(VarargCalls, EmptyOrDeletedReceiverAbortsAndLeavesNothingBehind) {
    Object* loose = Loose("Timer");
    const gd::Timer deleted(gd::gdreference::LetObject(loose));
    Free(loose);
    gd::gdreference::Barrier();
    Value method = Value::Name("start");
    for (const gd::Timer& timer : {gd::Timer{}, deleted}) {
        EXPECT_NE(AbortOf([&] {
                      (void)timer.call_deferred(method.As<gd::api::StringName>(), 1.0, "text");
                  }).find("invalid reference"),
                  std::string::npos);
    }
}

} // namespace
