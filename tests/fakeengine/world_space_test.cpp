// The stand-in's physics space: move_and_collide and move_and_slide over floor and wall boxes,
// the floor snap, rays and spring arms in the physics step, and Area3D overlaps with their signals.
#include "core/space.h"
#include "world_fixture.h"

#include <cstring>
#include <functional>

namespace world_test {
namespace world_space_cases {
namespace {

namespace gdx = gd::gdextension;
namespace fn = gd::gdextension::function;

constexpr double tolerance = 1e-4;

void expect_near(const Vec3& actual, const Vec3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Signal arrivals, counted by the first argument's object id.
struct Arrivals {
    std::vector<std::uint64_t> bodies;
};

class WorldSpace : public WorldTest {
protected:
    // A body of the class with one box (or sphere) shape, at a global position.
    Object* body(const char* class_name, const char* name, Vec3 position, Vec3 size,
                 Object* parent = nullptr, bool sphere = false) {
        Object* made = node(class_name, name, parent);
        Object* shape_node = node("CollisionShape3D", "Shape", made);
        Object* shape = resource(sphere ? "SphereShape3D" : "BoxShape3D");
        if (sphere) {
            call(shape, "set_radius", {real(size.x / 2)});
        } else {
            call(shape, "set_size", {vec(size.x, size.y, size.z)});
        }
        call(shape_node, "set_shape", {object(shape)});
        call(made, "set_global_position", {vec(position.x, position.y, position.z)});
        return made;
    }
    Object* floor_box() { return body("StaticBody3D", "Floor", {0, 0, 0}, {20, 1, 20}); }

    // Connects `signal` of `source` to a counter.
    Arrivals* count(Object* source, const char32_t* signal) {
        auto& arrivals = counters_.emplace_back(std::make_unique<Arrivals>());
        gdx::CallableCustomInfo2 info{};
        info.callable_user_data = arrivals.get();
        info.token = &engine().extension;
        info.call = [](void* data, const gdx::ConstVariantPtr* arguments, gdx::Int count,
                       gdx::VariantPtr result, gdx::CallError* error) {
            auto* seen = static_cast<Arrivals*>(data);
            if (count > 0) {
                const Object* body =
                    fakeengine::variant_object(fakeengine::as_variant(arguments[0]));
                seen->bodies.push_back(body != nullptr ? body->id : 0);
            }
            std::memset(result, 0, 24);
            error->type = gdx::call_error::ok;
        };
        Variant callable{};
        callable.type = fakeengine::CallableType;
        session.function<fn::callable_custom_create2>("callable_custom_create2")(callable.data,
                                                                                 &info);
        Variant name{};
        fakeengine::variant_set_name(name, signal);
        call(source, "connect", {name, callable});
        return arrivals.get();
    }

private:
    std::vector<std::unique_ptr<Arrivals>> counters_;
};

TEST_F(WorldSpace, MoveAndCollideTable) {
    Object* floor = floor_box();
    Object* mover = body("CharacterBody3D", "Mover", {0, 1.5, 0}, {1, 1, 1});
    Object* ball = body("CharacterBody3D", "Ball", {5, 1.5, 5}, {1, 1, 1}, nullptr, true);
    struct Row {
        const char* what;
        Object* self;
        Vec3 start;
        Vec3 motion;
        std::vector<Variant> extra; // test_only, safe_margin
        bool hit;
        Vec3 end;
    };
    std::vector<Row> rows;
    rows.push_back({"hit", mover, {0, 1.5, 0}, {0, -2, 0}, {}, true, {0, 1.001, 0}});
    rows.push_back({"miss", mover, {0, 1.5, 0}, {1, 0, 0}, {}, false, {1, 1.5, 0}});
    rows.push_back({"test only", mover, {0, 1.5, 0}, {0, -2, 0}, {flag(true)}, true, {0, 1.5, 0}});
    rows.push_back(
        {"margin", mover, {0, 1.5, 0}, {0, -2, 0}, {flag(false), real(0.1)}, true, {0, 1.1, 0}});
    rows.push_back({"start overlap", mover, {0, 0.9, 0}, {0, -1, 0}, {}, false, {0, -0.1, 0}});
    rows.push_back({"sphere", ball, {5, 1.5, 5}, {0, -2, 0}, {}, true, {5, 1.001, 5}});
    for (Row& row : rows) {
        call(row.self, "set_global_position", {vec(row.start.x, row.start.y, row.start.z)});
        std::vector<Variant> arguments{vec(row.motion.x, row.motion.y, row.motion.z)};
        for (Variant& extra : row.extra) {
            arguments.push_back(extra);
        }
        Object* collision =
            fakeengine::variant_object(call(row.self, "move_and_collide", arguments));
        EXPECT_EQ(collision != nullptr, row.hit) << row.what;
        expect_near(vector_of(row.self, "get_global_position"), row.end, row.what);
        if (collision != nullptr) {
            EXPECT_EQ(object_of(collision, "get_collider"), floor) << row.what;
            expect_near(vector_of(collision, "get_normal"), {0, 1, 0}, row.what);
            const Vec3 point = vector_of(collision, "get_position");
            EXPECT_NEAR(point.y, 0.5, tolerance) << row.what << ": on the struck face";
            const Vec3 travel = vector_of(collision, "get_travel");
            const Vec3 remainder = vector_of(collision, "get_remainder");
            expect_near(travel + remainder, row.motion, row.what);
        }
    }
    // Excepted bodies and bodies outside the mask are not struck.
    call(mover, "set_global_position", {vec(0, 1.5, 0)});
    call(mover, "add_collision_exception_with", {object(floor)});
    EXPECT_EQ(fakeengine::variant_object(call(mover, "move_and_collide", {vec(0, -0.6, 0)})),
              nullptr);
    call(mover, "remove_collision_exception_with", {object(floor)});
    call(mover, "set_global_position", {vec(0, 1.5, 0)});
    call(mover, "set_collision_mask", {integer(2)});
    EXPECT_EQ(fakeengine::variant_object(call(mover, "move_and_collide", {vec(0, -0.6, 0)})),
              nullptr);
    // A null body is the engine's error and changes nothing.
    call(mover, "add_collision_exception_with", {Variant{}});
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors().back(), "Parameter \"p_node\" is null.");
    EXPECT_EQ(session.physics_log().size(), rows.size() + 2);
}

// A body under a parent strikes from where the parent's moves and turns have put it, each
// change counted at the next call; a wall on a second layer is struck only once the mask covers
// it, and an exception only while it is kept.
TEST_F(WorldSpace, MoveAndCollideStrikesFromWhereTheBodyIsNow) {
    Object* floor = floor_box();
    Object* wall = body("StaticBody3D", "Wall", {0, 5, -6}, {20, 4, 1});
    call(wall, "set_collision_layer", {integer(2)});
    Object* parent = node("Node3D", "Parent");
    Object* mover = body("CharacterBody3D", "Mover", {0, 0, 0}, {1, 1, 1}, parent);
    struct Row {
        const char* what;
        Vec3 parent_at;
        double parent_roll; // degrees about Z
        bool before_the_wall;
        std::int64_t mask;
        bool excepted;
        Vec3 motion;
        Object* struck;
        Vec3 end; // the mover's global position after the call
    };
    const Vec3 down{0, -3, 0};
    const Vec3 ahead{0, 0, -10};
    const std::vector<Row> rows = {
        {"inside the floor at the start", {0, 0, 0}, 0, false, 1, false, down, nullptr, {3, -3, 0}},
        {"lifted by the parent", {0, 3, 0}, 0, false, 1, false, down, floor, {3, 1.001, 0}},
        {"moved off the floor by the parent",
         {30, 3, 0},
         0,
         false,
         1,
         false,
         down,
         nullptr,
         {33, 0, 0}},
        {"turned up by the parent", {0, 0, 0}, 90, false, 1, false, down, floor, {0, 1.001, 0}},
        {"a wall outside the mask", {0, 0, 0}, 0, true, 1, false, ahead, nullptr, {0, 5, -10}},
        {"the wall in the mask", {0, 0, 0}, 0, true, 3, false, ahead, wall, {0, 5, -4.999}},
        {"the wall excepted", {0, 0, 0}, 0, true, 3, true, ahead, nullptr, {0, 5, -10}},
        {"the exception dropped", {0, 0, 0}, 0, true, 3, false, ahead, wall, {0, 5, -4.999}},
    };
    for (const Row& row : rows) {
        call(mover, "set_position", {vec(3, 0, 0)});
        call(parent, "set_position", {vec(row.parent_at.x, row.parent_at.y, row.parent_at.z)});
        call(parent, "set_rotation_degrees", {vec(0, 0, row.parent_roll)});
        if (row.before_the_wall) {
            call(mover, "set_global_position", {vec(0, 5, 0)});
        }
        call(mover, "set_collision_mask", {integer(row.mask)});
        call(mover,
             row.excepted ? "add_collision_exception_with" : "remove_collision_exception_with",
             {object(wall)});
        Object* collision = fakeengine::variant_object(
            call(mover, "move_and_collide", {vec(row.motion.x, row.motion.y, row.motion.z)}));
        EXPECT_EQ(collision != nullptr ? object_of(collision, "get_collider") : nullptr, row.struck)
            << row.what;
        expect_near(vector_of(mover, "get_global_position"), row.end, row.what);
    }
}

// Each sweep's record, read as text: misses are written out only when the record is read, hits
// when they happen, and both read alike in call order, also after the record was read between.
TEST_F(WorldSpace, MoveAndCollideRecordReadsAsText) {
    floor_box();
    Object* mover = body("CharacterBody3D", "Mover", {0, 1.5, 0}, {1, 1, 1});
    struct Row {
        Vec3 motion;
        bool test_only;
        const char* arguments;
        const char* result;
    };
    const std::vector<Row> rows = {
        {{1, 0, 0}, false, "(1, 0, 0)", "(0, 1.5, 0) -> (1, 1.5, 0) no hit"},
        {{0, 0, 2.5}, true, "(0, 0, 2.5) test_only", "(1, 1.5, 0) -> (1, 1.5, 0) no hit"},
        {{0, -2, 0}, false, "(0, -2, 0)", "(1, 1.5, 0) -> (1, 1.001, 0) hit Floor at (1, 0.5, 0)"},
        {{-1, 0.25, 0}, false, "(-1, 0.25, 0)", "(1, 1.001, 0) -> (0, 1.251, 0) no hit"},
    };
    const std::size_t before = session.physics_log().size();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Row& row = rows[index];
        call(mover, "move_and_collide",
             {vec(row.motion.x, row.motion.y, row.motion.z), flag(row.test_only)});
        if (index == 0) {
            ASSERT_EQ(session.physics_log().size(), before + 1);
            EXPECT_EQ(session.physics_log().back().result, row.result) << "read at once";
        }
    }
    const auto& log = session.physics_log();
    ASSERT_EQ(log.size(), before + rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& entry = log[before + index];
        EXPECT_EQ(entry.node, "Mover") << index;
        EXPECT_EQ(entry.call, "move_and_collide") << index;
        EXPECT_EQ(entry.arguments, rows[index].arguments) << index;
        EXPECT_EQ(entry.result, rows[index].result) << index;
    }
}

// The record names the mover and what it struck as they were named at the call, also when either
// is renamed or freed before the record is read.
TEST_F(WorldSpace, TheRecordKeepsTheNamesTheCallsSaw) {
    Object* floor = floor_box();
    Object* mover = body("CharacterBody3D", "Mover", {0, 1.5, 0}, {1, 1, 1});
    const std::size_t before = session.physics_log().size();
    call(mover, "move_and_collide", {vec(0, -2, 0)});
    call(mover, "set_name", {text("Runner")});
    call(floor, "set_name", {text("Ground")});
    call(mover, "move_and_collide", {vec(0, 2, 0)});
    call(mover, "move_and_collide", {vec(0, -3, 0)});
    call(mover, "set_name", {text("Mover")});
    call(mover, "move_and_collide", {vec(1, 0, 0)});
    call(root(), "remove_child", {object(floor)});
    engine().destroy_object(floor, "test");
    call(root(), "remove_child", {object(mover)});
    engine().destroy_object(mover, "test");
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"Mover", "(0, 1.5, 0) -> (0, 1.001, 0) hit Floor at (0, 0.5, 0)"},
        {"Runner", "(0, 1.001, 0) -> (0, 3.001, 0) no hit"},
        {"Runner", "(0, 3.001, 0) -> (0, 1.001, 0) hit Ground at (0, 0.5, 0)"},
        {"Mover", "(0, 1.001, 0) -> (1, 1.001, 0) no hit"},
    };
    const auto& log = session.physics_log();
    ASSERT_EQ(log.size(), before + expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(log[before + index].node, expected[index].first) << index;
        EXPECT_EQ(log[before + index].result, expected[index].second) << index;
    }
}

// A bounded record drops its older half when full and says how many went; what it keeps are the
// latest entries in call order, read as text before the drop or not.
TEST_F(WorldSpace, TheRecordKeepsItsLatestEntriesWithinItsLimit) {
    Object* mover = body("CharacterBody3D", "Mover", {0, 50, 0}, {1, 1, 1});
    session.set_physics_log_limit(8);
    const std::size_t before = session.physics_log().size() + session.physics_log_dropped();
    constexpr int sweeps = 21;
    for (int index = 0; index < sweeps; ++index) {
        call(mover, "move_and_collide", {vec(index, 0, 0), flag(true)});
        if (index == 5) {
            ASSERT_FALSE(session.physics_log().empty()) << "read between";
        }
    }
    const auto& log = session.physics_log();
    EXPECT_EQ(log.size() + session.physics_log_dropped(), before + sweeps);
    EXPECT_GE(log.size(), 4u);
    EXPECT_LE(log.size(), 8u);
    for (std::size_t index = 0; index < log.size(); ++index) {
        const int motion = sweeps - static_cast<int>(log.size() - index);
        EXPECT_EQ(log[index].arguments, "(" + std::to_string(motion) + ", 0, 0) test_only")
            << index;
    }
}

TEST_F(WorldSpace, MoveAndSlideSetsFloorWallAndCeiling) {
    floor_box();
    body("StaticBody3D", "Wall", {3, 3, 0}, {1, 6, 20});
    body("StaticBody3D", "Roof", {0, 6, 0}, {2, 1, 20});
    Object* walker = body("CharacterBody3D", "Walker", {0, 1.05, 0}, {1, 1, 1});
    EXPECT_FALSE(boolean_of(walker, "is_on_floor")) << "false before any call";

    struct Row {
        const char* what;
        Vec3 start;
        Vec3 velocity;
        bool floor, wall, ceiling;
        Vec3 velocity_after;
    };
    const Row rows[] = {
        {"falls onto the floor", {0, 1.05, 0}, {0, -60, 0}, true, false, false, {0, 0, 0}},
        {"walks into the wall", {2, 1.5, 0}, {60, 0, 0}, false, true, false, {0, 0, 0}},
        {"jumps into the roof", {0, 4.8, 0}, {0, 60, 0}, false, false, true, {0, 0, 0}},
        {"moves freely up: flags reset", {0, 2, 0}, {0, 6, 0}, false, false, false, {0, 6, 0}},
    };
    for (const Row& row : rows) {
        call(walker, "set_global_position", {vec(row.start.x, row.start.y, row.start.z)});
        call(walker, "set_velocity", {vec(row.velocity.x, row.velocity.y, row.velocity.z)});
        call(walker, "move_and_slide");
        EXPECT_EQ(boolean_of(walker, "is_on_floor"), row.floor) << row.what;
        EXPECT_EQ(boolean_of(walker, "is_on_wall"), row.wall) << row.what;
        EXPECT_EQ(boolean_of(walker, "is_on_ceiling"), row.ceiling) << row.what;
        expect_near(vector_of(walker, "get_velocity"), row.velocity_after, row.what);
    }
    // Out of the physics step the frame's process delta applies.
    call(walker, "set_global_position", {vec(0, 2, 0)});
    call(walker, "set_velocity", {vec(0, 0, 6)});
    call(walker, "move_and_slide");
    expect_near(vector_of(walker, "get_global_position"), {0, 2, 6 * engine().frame_delta},
                "delta");
    // Landing leaves the body on the floor, margin above it, with its normal.
    call(walker, "set_velocity", {vec(0, -60, 0)});
    call(walker, "move_and_slide");
    expect_near(vector_of(walker, "get_floor_normal"), {0, 1, 0}, "floor normal");
    EXPECT_NEAR(vector_of(walker, "get_global_position").y, 1.001, tolerance);
}

TEST_F(WorldSpace, FloorSnapOnABoxTopAndOverAnEdge) {
    floor_box();
    Object* hovering = body("CharacterBody3D", "Hover", {0, 1.05, 0}, {1, 1, 1});
    call(hovering, "apply_floor_snap");
    EXPECT_TRUE(boolean_of(hovering, "is_on_floor"));
    expect_near(vector_of(hovering, "get_floor_normal"), {0, 1, 0}, "snapped normal");
    EXPECT_NEAR(vector_of(hovering, "get_global_position").y, 1.001, tolerance);

    Object* beyond = body("CharacterBody3D", "Beyond", {10.6, 1.05, 0}, {1, 1, 1});
    call(beyond, "apply_floor_snap");
    EXPECT_FALSE(boolean_of(beyond, "is_on_floor")) << "past the edge";
    EXPECT_NEAR(vector_of(beyond, "get_global_position").y, 1.05, tolerance) << "not moved";

    Object* high = body("CharacterBody3D", "High", {-5, 1.2, 0}, {1, 1, 1});
    call(high, "apply_floor_snap");
    EXPECT_FALSE(boolean_of(high, "is_on_floor")) << "farther than the snap length";
}

TEST_F(WorldSpace, RaysSeeBodiesOfTheirMaskFromOutsideOnly) {
    floor_box();
    Object* holder = body("CharacterBody3D", "Holder", {0, 2, 0}, {1, 1, 1});
    Object* ray = node("RayCast3D", "Ray", holder);
    call(ray, "set_target_position", {vec(0, -5, 0)});
    call(ray, "force_raycast_update");
    ASSERT_TRUE(boolean_of(ray, "is_colliding")) << "the parent is skipped, the floor is struck";
    EXPECT_EQ(object_of(ray, "get_collider"), session.node_at(U"/root/Floor"));
    expect_near(vector_of(ray, "get_collision_point"), {0, 0.5, 0}, "point");
    expect_near(vector_of(ray, "get_collision_normal"), {0, 1, 0}, "normal");

    call(ray, "set_exclude_parent_body", {flag(false)});
    call(ray, "set_target_position", {vec(0, -0.2, 0)});
    call(ray, "force_raycast_update");
    EXPECT_FALSE(boolean_of(ray, "is_colliding")) << "no hit from inside the parent's box";

    call(ray, "set_target_position", {vec(0, -5, 0)});
    call(ray, "set_collision_mask", {integer(2)});
    call(ray, "force_raycast_update");
    EXPECT_FALSE(boolean_of(ray, "is_colliding")) << "the floor is outside the mask";

    call(ray, "set_collision_mask", {integer(1)});
    // Forcing the update casts a disabled ray too, as the engine documents.
    call(ray, "set_enabled", {flag(false)});
    call(ray, "force_raycast_update");
    EXPECT_TRUE(boolean_of(ray, "is_colliding")) << "disabled, forced";

    // In the physics step the ray updates itself: moved away, it misses after one frame.
    call(ray, "set_enabled", {flag(true)});
    call(ray, "set_exclude_parent_body", {flag(true)});
    call(ray, "force_raycast_update");
    ASSERT_TRUE(boolean_of(ray, "is_colliding"));
    call(holder, "set_global_position", {vec(50, 2, 0)});
    EXPECT_TRUE(boolean_of(ray, "is_colliding")) << "the result holds until the next step";
    session.frame();
    EXPECT_FALSE(boolean_of(ray, "is_colliding"));
}

TEST_F(WorldSpace, SpringArmsPlaceTheirChildrenAtTheFreeLength) {
    Object* floor = floor_box();
    Object* arm = node("SpringArm3D", "Arm");
    Object* end = node("Node3D", "End", arm);
    call(end, "set_rotation_degrees", {vec(0, 45, 0)});
    // Pointing +Z down from 3 units up: the floor's top is 2.5 away.
    call(arm, "set_global_position", {vec(0, 3, 0)});
    call(arm, "set_rotation_degrees", {vec(90, 0, 0)});
    call(arm, "set_length", {real(5)});
    session.frame();
    EXPECT_NEAR(real_of(arm, "get_hit_length"), 2.5 - 0.01, tolerance) << "hit less margin";
    expect_near(vector_of(end, "get_position"), {0, 0, 2.49}, "child origin");
    expect_near(vector_of(end, "get_rotation_degrees"), {0, 45, 0}, "child basis kept");

    call(arm, "set_length", {real(1)});
    session.frame();
    EXPECT_NEAR(real_of(arm, "get_hit_length"), 1, tolerance) << "free";

    call(arm, "set_length", {real(5)});
    call(arm, "add_excluded_object", {call(floor, "get_rid")});
    session.frame();
    EXPECT_NEAR(real_of(arm, "get_hit_length"), 5, tolerance) << "excluded";

    Object* box = resource("BoxShape3D");
    call(box, "set_size", {vec(0.5, 0.5, 0.5)});
    call(arm, "set_shape", {object(box)});
    call(arm, "clear_excluded_objects");
    call(arm, "set_global_position", {vec(0, 0.3, 0)});
    session.frame();
    EXPECT_NEAR(real_of(arm, "get_hit_length"), 0, tolerance) << "shape starting in overlap";

    // RIDs are unique, non-zero and stable.
    const Variant first = call(floor, "get_rid");
    const Variant again = call(floor, "get_rid");
    const Variant other = call(body("StaticBody3D", "Other", {0, 9, 0}, {1, 1, 1}), "get_rid");
    EXPECT_NE(first.as<std::uint64_t>(), 0u);
    EXPECT_EQ(first.as<std::uint64_t>(), again.as<std::uint64_t>());
    EXPECT_NE(first.as<std::uint64_t>(), other.as<std::uint64_t>());
}

TEST_F(WorldSpace, AreasSeeBodiesEnterAndLeaveOnceAtTheStepStart) {
    Object* area = body("Area3D", "Zone", {0, 0, 0}, {2, 2, 2});
    Arrivals* entered = count(area, U"body_entered");
    Arrivals* exited = count(area, U"body_exited");
    Object* visitor = body("CharacterBody3D", "Visitor", {10, 0, 0}, {1, 1, 1});
    Object* toucher = body("StaticBody3D", "Toucher", {0, 1.5, 0}, {1, 1, 1});
    Object* other_layer = body("StaticBody3D", "OtherLayer", {0, 0, 0.2}, {1, 1, 1});
    call(other_layer, "set_collision_layer", {integer(2)});

    session.frame();
    EXPECT_TRUE(entered->bodies.empty()) << "touching faces and other layers do not count";
    call(visitor, "set_global_position", {vec(0.5, 0, 0)});
    EXPECT_FALSE(boolean_of(area, "has_overlapping_bodies")) << "read before the next step";
    session.frame();
    session.frame();
    ASSERT_EQ(entered->bodies.size(), 1u);
    EXPECT_EQ(entered->bodies[0], visitor->id);
    ASSERT_TRUE(boolean_of(area, "has_overlapping_bodies"));

    call(visitor, "set_global_position", {vec(10, 0, 0)});
    session.frame();
    session.frame();
    ASSERT_EQ(exited->bodies.size(), 1u);
    EXPECT_EQ(exited->bodies[0], visitor->id);

    call(visitor, "set_global_position", {vec(0, 0, 0)});
    session.frame();
    ASSERT_EQ(entered->bodies.size(), 2u);
    // Freed inside, it leaves at once.
    engine().destroy_object(visitor, "test");
    ASSERT_EQ(exited->bodies.size(), 2u);
    EXPECT_FALSE(boolean_of(area, "has_overlapping_bodies"));

    call(area, "set_monitoring", {flag(false)});
    const std::size_t before = errors().size();
    EXPECT_FALSE(boolean_of(area, "has_overlapping_bodies"));
    ASSERT_EQ(errors().size(), before + 1);
    EXPECT_EQ(errors().back(), "Can't find overlapping bodies when monitoring is off.");
    (void)toucher;
}

// An area's monitoring switch and mask, changed between steps by their setters or by name, count
// from the next step on: a body inside leaves when monitoring goes off or the mask stops covering
// its layer, stays out while they stay so, and enters again when they come back.
TEST_F(WorldSpace, AnAreaFollowsItsMonitoringAndMaskFromTheNextStep) {
    struct Row {
        const char* what;
        std::function<void(Object* area, bool on)> set;
    };
    const std::vector<Row> rows = {
        {"monitoring by its setter",
         [this](Object* area, bool on) { call(area, "set_monitoring", {flag(on)}); }},
        {"monitoring by name",
         [this](Object* area, bool on) {
             call(area, "set", {text("monitoring"), flag(on)});
         }},
        {"mask by its setter",
         [this](Object* area, bool on) {
             call(area, "set_collision_mask", {integer(on ? 1 : 2)});
         }},
        {"mask by name",
         [this](Object* area, bool on) {
             call(area, "set", {text("collision_mask"), integer(on ? 1 : 2)});
         }},
    };
    double along = 0;
    for (const Row& row : rows) {
        // Each row's pair far from the others'.
        along += 100;
        Object* area = body("Area3D", "Zone", {along, 0, 0}, {2, 2, 2});
        Arrivals* entered = count(area, U"body_entered");
        Arrivals* exited = count(area, U"body_exited");
        body("StaticBody3D", "Inside", {along + 0.5, 0, 0}, {1, 1, 1});
        session.frame();
        ASSERT_EQ(entered->bodies.size(), 1u) << row.what;
        row.set(area, false);
        EXPECT_TRUE(exited->bodies.empty()) << row.what << ": before the next step";
        session.frame();
        session.frame();
        EXPECT_EQ(exited->bodies.size(), 1u) << row.what;
        EXPECT_EQ(entered->bodies.size(), 1u) << row.what;
        row.set(area, true);
        session.frame();
        EXPECT_EQ(entered->bodies.size(), 2u) << row.what;
        EXPECT_EQ(exited->bodies.size(), 1u) << row.what;
    }
}

TEST_F(WorldSpace, ASubViewportWithItsOwnWorldHasItsOwnSpace) {
    Object* viewport = node("SubViewport", "Preview");
    Object* inside = body("StaticBody3D", "Inside", {0, 0, 0}, {2, 2, 2}, viewport);
    Object* ray = node("RayCast3D", "Ray");
    call(ray, "set_global_position", {vec(0, 5, 0)});
    call(ray, "set_target_position", {vec(0, -10, 0)});
    call(ray, "force_raycast_update");
    EXPECT_EQ(object_of(ray, "get_collider"), inside) << "shared with the parent's world";
    call(viewport, "set", {text("own_world_3d"), flag(true)});
    call(ray, "force_raycast_update");
    EXPECT_FALSE(boolean_of(ray, "is_colliding")) << "a world of its own";
    // Each viewport has its own current camera.
    Object* outer = node("Camera3D", "Outer");
    Object* preview = node("Camera3D", "PreviewCamera", viewport);
    EXPECT_EQ(object_of(root(), "get_camera_3d"), outer);
    EXPECT_EQ(object_of(viewport, "get_camera_3d"), preview);
}

} // namespace
} // namespace world_space_cases
} // namespace world_test
