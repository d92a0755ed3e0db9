// Kept global transforms: a node placed in world space under a parent keeps the local transform
// that puts it there, and follows the parent (or any Node3D above it) once that changes; the next
// world-space placement solves against the parent as it is now, not as it was.
#include "world_fixture.h"

#include <functional>

namespace world_test {
namespace world_node3d_globals_cases {
namespace {

constexpr double tolerance = 1e-4;

void expect_near(const Vec3& actual, const Vec3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

using WorldNode3DGlobals = WorldTest;

TEST_F(WorldNode3DGlobals, APlacedChildFollowsAndIsPlacedAgainstItsParentAsItIsNow) {
    using Call = std::function<void(Object*, std::string_view, std::vector<Variant>)>;
    const Call engine_call = [this](Object* self, std::string_view method,
                                    std::vector<Variant> arguments) {
        call(self, method, std::move(arguments));
    };
    struct Row {
        const char* what;
        // Changes Outer (at the origin) or Inner (at (0,0,-2) under it).
        std::function<void(const Call&, Object* outer, Object* inner)> change;
        Vec3 follows; // the leaf's global position right after the change
        Vec3 solved;  // its local position once placed at (1,2,3) again
    };
    const std::vector<Row> rows = {
        {"parent moved",
         [](const Call& t, Object*, Object* inner) {
             t(inner, "set_position", {vec(10, 0, -2)});
         },
         {11, 2, 3}, {-9, 2, 5}},
        // Yaw 90 turns local +X onto -Z and local +Z onto +X.
        {"parent turned",
         [](const Call& t, Object*, Object* inner) {
             t(inner, "set_rotation_degrees", {vec(0, 90, 0)});
         },
         {5, 2, -3}, {-5, 2, 1}},
        {"parent scaled",
         [](const Call& t, Object*, Object* inner) {
             t(inner, "set_scale", {vec(2, 2, 2)});
         },
         {2, 4, 8}, {0.5, 1, 2.5}},
        {"parent's parent turned",
         [](const Call& t, Object* outer, Object*) {
             t(outer, "set_rotation_degrees", {vec(0, 90, 0)});
         },
         {3, 2, -1}, {-3, 2, 3}},
        {"parent placed in world space",
         [](const Call& t, Object*, Object* inner) {
             t(inner, "set_global_position", {vec(0, 0, 0)});
         },
         {1, 2, 5}, {1, 2, 3}},
        {"parent made top level, then its old parent moved",
         [](const Call& t, Object* outer, Object* inner) {
             t(inner, "set_as_top_level", {flag(true)});
             t(outer, "set_position", {vec(50, 0, 0)});
         },
         {1, 2, 3}, {1, 2, 5}},
    };
    for (const Row& row : rows) {
        Object* outer = node("Node3D", "Outer");
        Object* inner = node("Node3D", "Inner", outer);
        Object* leaf = node("Node3D", "Leaf", inner);
        call(inner, "set_position", {vec(0, 0, -2)});
        call(leaf, "set_global_position", {vec(1, 2, 3)});
        expect_near(vector_of(leaf, "get_global_position"), {1, 2, 3},
                    std::string(row.what) + ": placed");
        expect_near(vector_of(leaf, "get_position"), {1, 2, 5}, std::string(row.what) + ": local");

        row.change(engine_call, outer, inner);
        expect_near(vector_of(leaf, "get_global_position"), row.follows,
                    std::string(row.what) + ": follows");
        call(leaf, "set_global_position", {vec(1, 2, 3)});
        expect_near(vector_of(leaf, "get_global_position"), {1, 2, 3},
                    std::string(row.what) + ": placed again");
        expect_near(vector_of(leaf, "get_position"), row.solved,
                    std::string(row.what) + ": solved locally");
    }
}

// A node placed in world space twice in a row, its parent unchanged, and a sibling placed under
// the same parent: each solves against the one parent, a move keeps the node's own rotation, and
// the parent's own reads are unchanged.
TEST_F(WorldNode3DGlobals, SiblingsPlacedInTurnShareTheirParent) {
    Object* parent = node("Node3D", "Parent");
    call(parent, "set_position", {vec(4, 0, 0)});
    call(parent, "set_rotation_degrees", {vec(0, 90, 0)});
    Object* first = node("Node3D", "First", parent);
    Object* second = node("Node3D", "Second", parent);
    call(first, "set_global_position", {vec(4, 0, -1)});
    call(second, "set_global_position", {vec(5, 0, 0)});
    call(first, "set_rotation_degrees", {vec(0, 30, 0)});
    call(first, "set_global_position", {vec(4, 1, -1)});
    expect_near(vector_of(first, "get_position"), {1, 1, 0}, "first");
    expect_near(vector_of(first, "get_rotation_degrees"), {0, 30, 0}, "a move keeps the rotation");
    expect_near(vector_of(first, "get_global_rotation_degrees"), {0, 120, 0},
                "turned with its parent");
    expect_near(vector_of(second, "get_position"), {0, 0, 1}, "second");
    expect_near(vector_of(first, "get_global_position"), {4, 1, -1}, "first in world space");
    expect_near(vector_of(second, "get_global_position"), {5, 0, 0}, "second in world space");
    expect_near(vector_of(parent, "get_global_position"), {4, 0, 0}, "the parent stays");
}

} // namespace
} // namespace world_node3d_globals_cases
} // namespace world_test
