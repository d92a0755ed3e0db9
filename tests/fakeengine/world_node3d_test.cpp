// The stand-in's property defaults, Object.set and get through setters, and Node3D transforms:
// the rotation and scale cache, global chains, global setters, look_at and the engine's errors.
#include "world_fixture.h"

#include <cmath>
#include <numbers>

namespace world_test {
namespace world_node3d_cases {
namespace {

constexpr double tolerance = 1e-4;

void expect_near(const Vec3& actual, const Vec3& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

using WorldNode3D = WorldTest;

TEST_F(WorldNode3D, FreshObjectsReadTheEngineDefaults) {
    struct Row {
        const char* class_name;
        const char* getter;
        Variant expected;
    };
    Variant white{};
    const float colour[4] = {1, 1, 1, 1};
    fakeengine::variant_from_native(white, fakeengine::Color, colour, "test");
    const Row rows[] = {
        {"Node3D", "is_visible", flag(true)},
        {"Node3D", "get_scale", vec(1, 1, 1)},
        {"StaticBody3D", "get_collision_layer", integer(1)},
        {"CharacterBody3D", "get_collision_mask", integer(1)},
        {"RayCast3D", "get_collision_mask", integer(1)},
        {"SpringArm3D", "get_collision_mask", integer(1)},
        {"CollisionShape3D", "is_disabled", flag(false)},
        {"BoxShape3D", "get_size", vec(1, 1, 1)},
        {"SphereShape3D", "get_radius", real(0.5)},
        {"RayCast3D", "is_enabled", flag(true)},
        {"RayCast3D", "get_exclude_parent_body", flag(true)},
        {"RayCast3D", "get_target_position", vec(0, -1, 0)},
        {"SpringArm3D", "get_length", real(1)},
        {"SpringArm3D", "get_margin", real(0.01)},
        {"CharacterBody3D", "get_up_direction", vec(0, 1, 0)},
        {"CharacterBody3D", "get_floor_max_angle", real(0.785398)},
        {"CharacterBody3D", "get_floor_snap_length", real(0.1)},
        {"CharacterBody3D", "get_safe_margin", real(0.001)},
        {"Area3D", "is_monitoring", flag(true)},
        {"PathFollow3D", "has_loop", flag(true)},
        {"Curve3D", "get_bake_interval", real(0.2)},
        {"AnimationPlayer", "is_active", flag(true)},
        {"SkeletonModifier3D", "get_influence", real(1)},
        {"SkeletonModifier3D", "is_active", flag(true)},
        {"BoxMesh", "get_size", vec(1, 1, 1)},
        {"StandardMaterial3D", "get_albedo", white},
    };
    for (const Row& row : rows) {
        const fakeengine::ClassInfo* cls = engine().find_class(row.class_name);
        Object* made = cls->refcounted ? resource(row.class_name)
                                       : node(row.class_name, "Fresh", outside_marker());
        const Variant actual = call(made, row.getter);
        EXPECT_TRUE(fakeengine::variant_equal(actual, row.expected))
            << row.class_name << "." << row.getter << " gave "
            << fakeengine::to_utf8(fakeengine::variant_stringify(actual, "test"));
    }
    fakeengine::variant_destroy(white, "test");
}

TEST_F(WorldNode3D, ObjectSetAndGetByNameRunTheSetterAndGetter) {
    Object* parent = node("Node3D", "Parent");
    Object* child = node("Node3D", "Child", parent);
    call(parent, "set_position", {vec(1, 2, 3)});
    // Through the setter the rotation rebuilds the basis; the store alone would leave it.
    call(child, "set", {text("rotation_degrees"), vec(0, 90, 0)});
    expect_near(vector_of(child, "get_rotation"), {0, std::numbers::pi / 2, 0}, "rotation");
    Vec3 position;
    ASSERT_TRUE(fakeengine::read_vec3(call(child, "get", {text("global_position")}), position));
    expect_near(position, {1, 2, 3}, "global position read by name");
    call(child, "set", {text("global_position"), vec(0, 0, 0)});
    expect_near(vector_of(child, "get_position"), {-1, -2, -3}, "local after global by name");
}

TEST_F(WorldNode3D, RotationAndScaleReadBackTheCacheUntilTheBasisIsReplaced) {
    Object* item = node("Node3D", "Item");
    // Facing +X with the engine's -Z forward is a yaw of -90 degrees.
    call(item, "look_at", {vec(5, 0, 0)});
    expect_near(vector_of(item, "get_rotation_degrees"), {0, -90, 0}, "facing +X");

    call(item, "set_rotation_degrees", {vec(400, 0, 0)});
    expect_near(vector_of(item, "get_rotation_degrees"), {400, 0, 0}, "unnormalised kept");
    call(item, "set_basis", {copy(call(item, "get_basis"))});
    expect_near(vector_of(item, "get_rotation_degrees"), {40, 0, 0}, "recomputed from basis");

    call(item, "set_rotation_degrees", {vec(0, 30, 0)});
    call(item, "set_scale", {vec(0, 0, 0)});
    expect_near(vector_of(item, "get_rotation_degrees"), {0, 30, 0}, "zero scale keeps rotation");
    call(item, "set_scale", {vec(2, 2, 2)});
    expect_near(vector_of(item, "get_rotation_degrees"), {0, 30, 0}, "and brings it back");
    expect_near(vector_of(item, "to_global", {vec(0, 0, -1)}),
                {-2 * std::sin(std::numbers::pi / 6), 0, -2 * std::cos(std::numbers::pi / 6)},
                "scaled and turned point");
}

TEST_F(WorldNode3D, GlobalTransformsFollowNode3DParentsOnly) {
    Object* outer = node("Node3D", "Outer");
    Object* inner = node("Node3D", "Inner", outer);
    Object* leaf = node("Node3D", "Leaf", inner);
    Object* plain = node("Node", "Plain", leaf);
    Object* cut = node("Node3D", "Cut", plain);
    call(outer, "set_position", {vec(10, 0, 0)});
    call(outer, "set_rotation_degrees", {vec(0, 90, 0)});
    call(inner, "set_position", {vec(0, 0, -2)});
    call(leaf, "set_position", {vec(1, 0, 0)});
    call(cut, "set_position", {vec(7, 7, 7)});
    // Yaw 90 turns local -Z onto -X and local +X onto -Z.
    expect_near(vector_of(inner, "get_global_position"), {8, 0, 0}, "nested");
    expect_near(vector_of(leaf, "get_global_position"), {8, 0, -1}, "two levels");
    expect_near(vector_of(cut, "get_global_position"), {7, 7, 7}, "a plain Node ends the chain");
    expect_near(vector_of(leaf, "to_local", {vec(8, 0, -1)}), {0, 0, 0}, "to_local");
    expect_near(vector_of(inner, "get_global_rotation_degrees"), {0, 90, 0}, "global rotation");

    // Top level keeps the node where it is and makes its transform its own.
    call(leaf, "set_as_top_level", {flag(true)});
    expect_near(vector_of(leaf, "get_position"), {8, 0, -1}, "top level local = global");
    call(outer, "set_position", {vec(0, 0, 0)});
    expect_near(vector_of(leaf, "get_global_position"), {8, 0, -1}, "parent moves, it stays");
    call(leaf, "set_as_top_level", {flag(false)});
    expect_near(vector_of(leaf, "get_global_position"), {8, 0, -1}, "back under its parent");

    call(leaf, "set_global_rotation_degrees", {vec(0, 0, 0)});
    expect_near(vector_of(leaf, "get_global_rotation_degrees"), {0, 0, 0}, "global rotation set");
    expect_near(vector_of(leaf, "get_rotation_degrees"), {0, -90, 0}, "solved locally");
    call(leaf, "set_global_position", {vec(1, 1, 1)});
    expect_near(vector_of(leaf, "get_global_position"), {1, 1, 1}, "global position set");

    call(leaf, "set_scale", {vec(3, 3, 3)});
    call(leaf, "look_at", {vec(1, 1, -5)});
    expect_near(vector_of(leaf, "get_scale"), {3, 3, 3}, "look_at keeps the scale");
    expect_near(vector_of(leaf, "get_global_rotation_degrees"), {0, 0, 0}, "facing -Z");
    call(leaf, "look_at_from_position", {vec(0, 5, 0), vec(-4, 5, 0)});
    expect_near(vector_of(leaf, "get_global_position"), {0, 5, 0}, "moved there");
    expect_near(vector_of(leaf, "get_global_rotation_degrees"), {0, 90, 0}, "facing -X");
    expect_near(vector_of(leaf, "get_scale"), {3, 3, 3}, "scale still kept");
}

TEST_F(WorldNode3D, EngineErrorsChangeNothing) {
    Object* loose = node("Node3D", "Loose", outside_marker());
    Object* placed = node("Node3D", "Placed");
    call(loose, "set_position", {vec(4, 5, 6)});
    call(placed, "set_position", {vec(1, 0, 0)});
    struct Row {
        Object* self;
        const char* method;
        std::vector<Variant> arguments;
        const char* error;
    };
    const char* outside = "Condition \"!is_inside_tree()\" is true.";
    std::vector<Row> rows;
    rows.push_back({loose, "get_global_transform", {}, outside});
    rows.push_back({loose, "get_global_position", {}, outside});
    rows.push_back({loose,
                    "look_at",
                    {vec(0, 0, 0)},
                    "Node not inside tree. Use look_at_from_position() instead."});
    rows.push_back({placed,
                    "look_at",
                    {vec(1, 0, 0)},
                    "Node origin and target are in the same position, look_at() failed."});
    rows.push_back({placed,
                    "look_at",
                    {vec(0, 0, 0), vec(0, 0, 0)},
                    "The up vector can't be zero, look_at() failed."});
    rows.push_back({placed,
                    "look_at",
                    {vec(1, 5, 0)},
                    "Up vector and direction between node origin and target are aligned, "
                    "look_at() failed."});
    rows.push_back(
        {placed, "set_position", {text("east")}, "Invalid type in argument 0, expected Vector3."});
    for (Row& row : rows) {
        const std::size_t before = errors().size();
        const Variant result = call(row.self, row.method, std::move(row.arguments));
        const std::vector<std::string> logged = errors();
        ASSERT_EQ(logged.size(), before + 1) << row.method;
        EXPECT_EQ(logged.back(), row.error) << row.method;
        if (result.type == fakeengine::Vector3) {
            Vec3 value;
            fakeengine::read_vec3(result, value);
            expect_near(value, {0, 0, 0}, "identity read");
        }
    }
    expect_near(vector_of(loose, "get_position"), {4, 5, 6}, "loose unchanged");
    expect_near(vector_of(placed, "get_position"), {1, 0, 0}, "placed unchanged");
    expect_near(vector_of(placed, "get_rotation"), {0, 0, 0}, "placed not turned");
}

TEST_F(WorldNode3D, VisibleInTreeThroughNode3DParents) {
    Object* outer = node("Node3D", "Outer");
    Object* inner = node("Node3D", "Inner", outer);
    EXPECT_TRUE(boolean_of(inner, "is_visible_in_tree"));
    call(outer, "hide");
    EXPECT_TRUE(boolean_of(inner, "is_visible"));
    EXPECT_FALSE(boolean_of(inner, "is_visible_in_tree"));
    call(outer, "set", {text("visible"), flag(true)});
    EXPECT_TRUE(boolean_of(inner, "is_visible_in_tree"));
}

} // namespace
} // namespace world_node3d_cases
} // namespace world_test
