// Global transforms kept between reads: every change read after them, at any depth of the chain,
// whatever was read before it.
#include "world_fixture.h"

#include <functional>

namespace world_test {
namespace world_space_transforms_cases {
namespace {

constexpr double tolerance = 1e-4;

using WorldKeptGlobals = WorldTest;

// A chain A > B > C > D of Node3D at (1, 0, 0), (0, 2, 0), (0, 0, 3) and (4, 0, 0), D at
// (5, 2, 3) in the world, and E at (0, 10, 0) beside it. Every global is read before the change,
// so each one is kept when the change comes.
TEST_F(WorldKeptGlobals, EveryChangeReachesTheNodesBelowAfterTheyWereRead) {
    struct Chain {
        Object* a;
        Object* b;
        Object* c;
        Object* d;
        Object* e;
    };
    struct Row {
        const char* what;
        std::function<void(Chain&)> change;
        Vec3 d_after;
    };
    const std::vector<Row> rows = {
        {"the top moved", [this](Chain& at) { call(at.a, "set_position", {vec(11, 0, 0)}); },
         {15, 2, 3}},
        {"the parent turned",
         [this](Chain& at) { call(at.c, "set_rotation_degrees", {vec(0, 90, 0)}); },
         {1, 2, -1}},
        {"a middle node moved", [this](Chain& at) { call(at.b, "set_position", {vec(0, 5, 0)}); },
         {5, 5, 3}},
        {"two moves at two depths with no read between",
         [this](Chain& at) {
             call(at.a, "set_position", {vec(11, 0, 0)});
             call(at.b, "set_position", {vec(0, 4, 0)});
         },
         {15, 4, 3}},
        {"the parent read again between two moves above it",
         [this](Chain& at) {
             call(at.a, "set_position", {vec(11, 0, 0)});
             vector_of(at.c, "get_global_position");
             call(at.b, "set_position", {vec(0, 4, 0)});
         },
         {15, 4, 3}},
        {"moved under another parent",
         [this](Chain& at) {
             call(at.c, "remove_child", {object(at.d)});
             call(at.e, "add_child", {object(at.d)});
         },
         {4, 10, 0}},
        {"the parent made top level, then the top moved",
         [this](Chain& at) {
             call(at.c, "set_as_top_level", {flag(true)});
             call(at.a, "set_position", {vec(11, 0, 0)});
         },
         {5, 2, 3}},
        {"top level ended while the top was away, then the top moved again",
         [this](Chain& at) {
             call(at.c, "set_as_top_level", {flag(true)});
             call(at.a, "set_position", {vec(11, 0, 0)});
             call(at.c, "set_as_top_level", {flag(false)});
             call(at.a, "set_position", {vec(21, 0, 0)});
         },
         {15, 2, 3}},
        {"the node itself placed globally under a turned parent",
         [this](Chain& at) {
             call(at.c, "set_rotation_degrees", {vec(0, 90, 0)});
             call(at.d, "set_global_position", {vec(-3, 0, 0)});
             call(at.c, "set_position", {vec(0, 0, 4)});
         },
         {-3, 0, 1}},
    };
    int index = 0;
    for (const Row& row : rows) {
        const std::string name = "Chain" + std::to_string(index++);
        Chain at{};
        at.a = node("Node3D", name.c_str());
        at.b = node("Node3D", "B", at.a);
        at.c = node("Node3D", "C", at.b);
        at.d = node("Node3D", "D", at.c);
        at.e = node("Node3D", "E", at.a);
        call(at.a, "set_position", {vec(1, 0, 0)});
        call(at.b, "set_position", {vec(0, 2, 0)});
        call(at.c, "set_position", {vec(0, 0, 3)});
        call(at.d, "set_position", {vec(4, 0, 0)});
        call(at.e, "set_position", {vec(-1, 10, 0)});
        for (Object* each : {at.a, at.b, at.c, at.d, at.e}) {
            vector_of(each, "get_global_position");
        }
        const Vec3 before = vector_of(at.d, "get_global_position");
        EXPECT_NEAR(before.x, 5, tolerance) << row.what;
        EXPECT_NEAR(before.y, 2, tolerance) << row.what;
        EXPECT_NEAR(before.z, 3, tolerance) << row.what;
        row.change(at);
        const Vec3 after = vector_of(at.d, "get_global_position");
        EXPECT_NEAR(after.x, row.d_after.x, tolerance) << row.what;
        EXPECT_NEAR(after.y, row.d_after.y, tolerance) << row.what;
        EXPECT_NEAR(after.z, row.d_after.z, tolerance) << row.what;
        call(root(), "remove_child", {object(at.a)});
        engine().destroy_object(at.a, "test");
    }
}

} // namespace
} // namespace world_space_transforms_cases
} // namespace world_test
