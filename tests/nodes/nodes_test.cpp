// Node base operations against the stand-in's tree: quitting with its exit code, group calls
// with their arguments, group membership, RPC configuration.
#include "classdb/Timer/Timer.h"
#include "pkg/nodes/nodes.h"
#include "pkg/rpc/rpc.h"
#include "tree_fixture.h"
#include "variant/record.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using fakeengine::Object;

// Adds nothing to the tree fixture; it only gives these tests a suite name of their own over the
// inherited session, node helpers and abort capture.
class NodeBases : public TreeFixture {};

TEST_F(NodeBases, ExitQuitsWithTheErrorCodeThePlayersQuitWithZeroAndTheCallerGoesOn) {
    Object* node = Add("Node3D", U"Level");
    const gd::Node level(node);
    bool went_on = false;
    // No code is passed, so the 1 expected below is the default. The flag set after the call shows
    // that Exit returns to its caller instead of ending the process or throwing.
    pkg::nodes::Exit(level);
    went_on = true;
    EXPECT_TRUE(went_on);
    // The request is read only after Settle, so the test does not demand that a quit be visible
    // the moment Exit returns.
    Settle();
    EXPECT_TRUE(session->quit_requested());
    EXPECT_EQ(session->exit_code(), 1);
    // A second quit on the same session replaces the first code: 1 becomes 0. An implementation
    // that kept the first request would still report 1.
    pkg::nodes::Exit(level, pkg::nodes::ExitCode::Quit);
    Settle();
    EXPECT_EQ(session->exit_code(), 0);
}

TEST_F(NodeBases, TreeAndViewportOfANodeInTheTreeAndAbortsOutsideIt) {
    Object* node = Add("Node3D", U"Level");
    const gd::Node level(node);
    EXPECT_EQ(pkg::nodes::Tree(level).engine_pointer(), engine().main_loop);
    EXPECT_EQ(pkg::nodes::Viewport(level).engine_pointer(), session->root());

    // A node made outside the tree has no parent to free it, so the test frees it itself at the
    // end.
    Object* loose = Loose("Node3D");
    const gd::Node outside(loose);
    // Asking for the tree yields a null reference and no abort. Exit and CallGroup have to use the
    // tree, so for the same node they abort with the "invalid reference" text.
    EXPECT_TRUE(pkg::nodes::Tree(outside).is_null());
    EXPECT_NE(AbortOf([&] { pkg::nodes::Exit(outside); }).find("invalid reference"),
              std::string::npos);
    EXPECT_NE(AbortOf([&] {
                  pkg::nodes::CallGroup(outside, "levels", "wave_start");
              }).find("invalid reference"),
              std::string::npos);
    // Both calls aborted before anything reached the session, so no quit is pending.
    EXPECT_FALSE(session->quit_requested());
    Free(loose);
}

TEST_F(NodeBases, AddToGroupIsNotPersistent) {
    Object* node = Add("Node3D", U"Level");
    pkg::nodes::AddToGroup(gd::Node(node), "levels");
    const fakeengine::NodeState* state = engine().scene->find(node);
    ASSERT_NE(state, nullptr);
    // The group names and their persistence flags are parallel lists, so the single false checked
    // next belongs to "levels". The size must be right before that comparison means anything.
    ASSERT_EQ(state->groups, std::vector<std::string>{"levels"});
    EXPECT_EQ(state->persistent_groups, std::vector<bool>{false});
}

TEST_F(NodeBases, CallGroupPassesExactlyTheGivenArgumentsInOrder) {
    // Timer.start takes one optional argument, so the stand-in tells none from one.
    Object* first = Add("Timer", U"First");
    Object* second = Add("Timer", U"Second");
    Object* other = Add("Timer", U"Other");
    // The caller joins no group; it serves only as the node through which the tree is reached.
    const gd::Node caller(Add("Node3D", U"Caller"));
    pkg::nodes::AddToGroup(gd::Node(first), "timers");
    pkg::nodes::AddToGroup(gd::Node(second), "timers");
    pkg::nodes::CallGroup(caller, "timers", "set_wait_time", 2.5);
    for (Object* timer : {first, second}) {
        EXPECT_EQ(gd::Timer(timer).get_wait_time(), 2.5);
    }
    // This timer is outside the group. The check asks only for a value other than 2.5, so it does
    // not pin down the engine's default wait time.
    EXPECT_NE(gd::Timer(other).get_wait_time(), 2.5);
    pkg::nodes::CallGroup(caller, "timers", "start");
    // The wait time set by the group call before is what start counts down from, and no frame has
    // run in between, so the full 2.5 is left. Calling start before set_wait_time would break
    // this.
    EXPECT_EQ(gd::Timer(first).get_time_left(), 2.5);
    EXPECT_EQ(gd::Timer(other).get_time_left(), 0);
    // A group nobody joined does nothing.
    pkg::nodes::CallGroup(caller, "nobody", "start");
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

// The game's group calls pass records and lists as well as plain values.
struct Wave {
    std::string Name;
    std::int64_t Count = 0;
    // The order of the Add calls is the order of the keys in the resulting dictionary: "Name"
    // comes before "Count" in the text expected below.
    static gd::Fields<Wave> describe() {
        return gd::Fields<Wave>().Add("Name", &Wave::Name).Add("Count", &Wave::Count);
    }
};

TEST_F(NodeBases, CallGroupTakesEveryValueTheConversionsKnow) {
    Object* member = Add("Node", U"Member");
    const gd::Node caller(Add("Node3D", U"Caller"));
    pkg::nodes::AddToGroup(gd::Node(member), "levels");
    // Each case makes one group call that stores a value on the member under `key`, then compares
    // the engine's text of that value with `stored`.
    struct Case {
        const char* key;
        std::function<void()> call;
        const char* stored;
    };
    const Case cases[] = {
        {"record",
         [&] {
             // Two arguments of different kinds follow the method name, so this also covers a
             // plain string travelling beside a converted value.
             pkg::nodes::CallGroup(caller, "levels", "set_meta", "record", Wave{"boss", 3});
         },
         "{ \"Name\": \"boss\", \"Count\": 3 }"},
        {"list",
         [&] {
             pkg::nodes::CallGroup(caller, "levels", "set_meta", "list",
                                   std::vector<std::int64_t>{4, 5});
         },
         "[4, 5]"},
        {"vector",
         [&] {
             pkg::nodes::CallGroup(caller, "levels", "set_meta", "vector", gd::Vector3{1, 2, 3});
         },
         "(1.0, 2.0, 3.0)"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.key);
        test.call();
        // The key is looked up on the member and not on the caller, which proves that the call
        // went through the group.
        const auto found = member->meta.find(test.key);
        ASSERT_NE(found, member->meta.end());
        EXPECT_EQ(fakeengine::to_utf8(fakeengine::variant_stringify(found->second, "test")),
                  test.stored);
    }
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

TEST_F(NodeBases, RPCConfigGivesTheEngineThePresetsDictionary) {
    Object* node = Add("Node3D", U"Level");
    pkg::nodes::RPCConfig(gd::Node(node), "wave_start", pkg::rpc::ConfigClient);
    Object* tower = Add("StaticBody3D", U"Tower");
    pkg::nodes::RPCConfig(gd::Node(tower), "sell", pkg::rpc::Config);
    // For the second preset only the presence of the entry is checked, under "rpc_config/" plus
    // the method name; the full text is compared for the client preset below.
    EXPECT_TRUE(tower->properties.contains("rpc_config/sell"));
    const auto found = node->properties.find("rpc_config/wave_start");
    ASSERT_NE(found, node->properties.end());
    EXPECT_EQ(fakeengine::to_utf8(fakeengine::variant_stringify(found->second, "test")),
              "{ \"rpc_mode\": 1, \"transfer_mode\": 2, \"call_local\": false, \"channel\": 2 }");
}

} // namespace
