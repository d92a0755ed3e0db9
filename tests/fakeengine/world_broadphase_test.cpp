// The physics space's grid of body boxes: queries over a random layout of bodies far apart meet
// what a pass over every body finds, and a body's box follows every change it is measured from.
#include "core/space.h"
#include "world_fixture.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <optional>
#include <random>

namespace world_test {
namespace {

using fakeengine::Aabb;

// A box body placed by hand: where the layout put it, for the pass over every body.
struct Placed {
    Object* node = nullptr;
    Aabb box;
    std::uint32_t layer = 1;
};

class WorldBroadphase : public WorldTest {
protected:
    // A static body with one box shape of `size`, its center at `position` under `parent`.
    Object* box_body(const char* name, const Vec3& position, const Vec3& size, Object* parent,
                     std::uint32_t layer = 1) {
        Object* made = node("StaticBody3D", name, parent);
        Object* shape_node = node("CollisionShape3D", "Shape", made);
        Object* shape = resource("BoxShape3D");
        call(shape, "set_size", {vec(size.x, size.y, size.z)});
        call(shape_node, "set_shape", {object(shape)});
        call(made, "set_position", {vec(position.x, position.y, position.z)});
        call(made, "set_collision_layer", {integer(layer)});
        return made;
    }

    // The first time in [0, 1] the point `from` moving by `motion` enters `box` strictly.
    static std::optional<double> entry(const Aabb& box, const Vec3& from, const Vec3& motion) {
        double enter = -std::numeric_limits<double>::infinity();
        double leave = std::numeric_limits<double>::infinity();
        bool entered = false;
        for (int axis = 0; axis < 3; ++axis) {
            if (motion[axis] == 0) {
                if (from[axis] <= box.low[axis] || from[axis] >= box.high[axis]) {
                    return std::nullopt;
                }
                continue;
            }
            const double a = (box.low[axis] - from[axis]) / motion[axis];
            const double b = (box.high[axis] - from[axis]) / motion[axis];
            if (std::min(a, b) > enter) {
                enter = std::min(a, b);
                entered = true;
            }
            leave = std::min(leave, std::max(a, b));
        }
        if (!entered || enter >= leave || enter < 0 || enter > 1) {
            return std::nullopt;
        }
        return enter;
    }

    // The body a box swept by `motion` strikes first, by a look at every body; bodies it
    // starts in are never struck.
    static Object* first_struck(const std::vector<Placed>& bodies, const Aabb& box,
                                const Vec3& motion, std::uint32_t mask) {
        Object* best = nullptr;
        double best_fraction = 2;
        const Vec3 half = box.half();
        for (const Placed& placed : bodies) {
            if ((placed.layer & mask) == 0 || box.overlaps(placed.box)) {
                continue;
            }
            const Aabb grown{placed.box.low - half, placed.box.high + half};
            const auto fraction = entry(grown, box.center(), motion);
            if (fraction && *fraction < best_fraction) {
                best_fraction = *fraction;
                best = placed.node;
            }
        }
        return best;
    }

    static Object* first_on_ray(const std::vector<Placed>& bodies, const Vec3& from, const Vec3& to,
                                std::uint32_t mask) {
        Object* best = nullptr;
        double best_fraction = 2;
        for (const Placed& placed : bodies) {
            if ((placed.layer & mask) == 0 || placed.box.contains(from)) {
                continue;
            }
            const auto fraction = entry(placed.box, from, to - from);
            if (fraction && *fraction < best_fraction) {
                best_fraction = *fraction;
                best = placed.node;
            }
        }
        return best;
    }

    Object* struck(Object* mover, const Vec3& motion) {
        Object* collision = fakeengine::variant_object(
            call(mover, "move_and_collide", {vec(motion.x, motion.y, motion.z), flag(true)}));
        return collision != nullptr ? object_of(collision, "get_collider") : nullptr;
    }
};

// Bodies scattered far apart in small clusters, some under a moved parent, wide zones filed
// under the coarse cells (some moving), one too wide for any cell; sweeps and rays in every
// direction, short and long.
TEST_F(WorldBroadphase, RandomLayoutMeetsAPassOverEveryBody) {
    std::mt19937 random(20261216);
    // Values as the engine keeps them, in single precision, so both passes measure alike.
    const auto uniform = [&random](double low, double high) {
        return static_cast<double>(
            static_cast<float>(std::uniform_real_distribution<double>(low, high)(random)));
    };
    Object* group = node("Node3D", "Group");
    const Vec3 offset{35, -12, 7};
    call(group, "set_position", {vec(offset.x, offset.y, offset.z)});
    std::vector<Placed> bodies;
    for (int index = 0; index < 160; ++index) {
        const Vec3 cluster{std::floor(uniform(-4, 4)) * 40, std::floor(uniform(-2, 2)) * 30,
                           std::floor(uniform(-4, 4)) * 40};
        const Vec3 position = cluster + Vec3{uniform(-10, 10), uniform(-10, 10), uniform(-10, 10)};
        const Vec3 size{uniform(0.2, 5), uniform(0.2, 5), uniform(0.2, 5)};
        const auto layer = static_cast<std::uint32_t>(1 + index % 3);
        const bool grouped = index % 4 == 0;
        const std::string name = "Body" + std::to_string(index);
        Object* made = box_body(name.c_str(), position, size, grouped ? group : nullptr, layer);
        const Vec3 center = grouped ? position + offset : position;
        bodies.push_back({made, {center - size * 0.5, center + size * 0.5}, layer});
    }
    for (const Vec3 center : {Vec3{0, -40, 0}, Vec3{90, 20, -60}}) {
        const Vec3 size{70, 2, 70};
        Object* made = box_body(center.y < 0 ? "Ground" : "Shelf", center, size, nullptr);
        bodies.push_back({made, {center - size * 0.5, center + size * 0.5}, 1});
    }
    // Zones too wide for the finest cells, as a tower's reach is (some of them moved between
    // queries, over wider cells' boundaries), and one too wide for every level of cells.
    std::vector<std::size_t> zones;
    for (int index = 0; index < 24; ++index) {
        const Vec3 center{std::floor(uniform(-4, 4)) * 40 + uniform(-8, 8), uniform(-30, 30),
                          std::floor(uniform(-4, 4)) * 40 + uniform(-8, 8)};
        const Vec3 size{uniform(9, 80), uniform(3, 30), uniform(9, 80)};
        const std::string name = "Zone" + std::to_string(index);
        Object* made = box_body(name.c_str(), center, size, nullptr,
                                static_cast<std::uint32_t>(1 + index % 3));
        zones.push_back(bodies.size());
        bodies.push_back({made,
                          {center - size * 0.5, center + size * 0.5},
                          static_cast<std::uint32_t>(1 + index % 3)});
    }
    {
        const Vec3 center{0, -400, 0};
        const Vec3 size{3000, 4, 3000};
        Object* made = box_body("Deep", center, size, nullptr);
        bodies.push_back({made, {center - size * 0.5, center + size * 0.5}, 1});
    }
    Object* mover = box_body("Mover", {0, 0, 0}, {1, 1, 1}, nullptr, 0);
    Object* eye = node("Node3D", "Eye");
    Object* ray = node("RayCast3D", "Ray", eye);

    int sweeps_struck = 0;
    int rays_struck = 0;
    for (int query = 0; query < 400; ++query) {
        const Placed& near = bodies[static_cast<std::size_t>(query) % bodies.size()];
        const Vec3 from =
            near.box.center() + Vec3{uniform(-12, 12), uniform(-12, 12), uniform(-12, 12)};
        // Most motions head for the body picked, past it or short of it; short ones look at a
        // few cells, every fifth at more cells than there are bodies.
        const double reach = query % 5 == 0 ? 200 : 4;
        const Vec3 toward = (near.box.center() - from) * uniform(0.5, 1.5);
        const Vec3 motion{static_cast<float>(toward.x + uniform(-reach, reach)),
                          static_cast<float>(toward.y + uniform(-reach, reach)),
                          static_cast<float>(toward.z + uniform(-reach, reach))};
        const auto mask = static_cast<std::uint32_t>(1 + query % 7);
        const std::string what = "query " + std::to_string(query);
        if (query % 10 == 5) {
            Placed& zone = bodies[zones[static_cast<std::size_t>(query / 10) % zones.size()]];
            const Vec3 travel{uniform(-20, 20), uniform(-5, 5), uniform(-20, 20)};
            const Vec3 moved = zone.box.center() + travel;
            const Vec3 center{static_cast<float>(moved.x), static_cast<float>(moved.y),
                              static_cast<float>(moved.z)};
            call(zone.node, "set_position", {vec(center.x, center.y, center.z)});
            const Vec3 half = zone.box.half();
            zone.box = {center - half, center + half};
        }

        call(mover, "set_global_position", {vec(from.x, from.y, from.z)});
        call(mover, "set_collision_mask", {integer(mask)});
        const Aabb box{from - Vec3{0.5, 0.5, 0.5}, from + Vec3{0.5, 0.5, 0.5}};
        Object* expected = first_struck(bodies, box, motion, mask);
        EXPECT_EQ(struck(mover, motion), expected) << what << ": sweep";
        sweeps_struck += expected != nullptr ? 1 : 0;

        call(eye, "set_global_position", {vec(from.x, from.y, from.z)});
        call(ray, "set_target_position", {vec(motion.x, motion.y, motion.z)});
        call(ray, "set_collision_mask", {integer(mask)});
        call(ray, "force_raycast_update");
        Object* expected_ray = first_on_ray(bodies, from, from + motion, mask);
        EXPECT_EQ(boolean_of(ray, "is_colliding") ? object_of(ray, "get_collider") : nullptr,
                  expected_ray)
            << what << ": ray";
        rays_struck += expected_ray != nullptr ? 1 : 0;
    }
    // The layout is only a test of the grid when both hits and misses happen often.
    EXPECT_GT(sweeps_struck, 40);
    EXPECT_LT(sweeps_struck, 360);
    EXPECT_GT(rays_struck, 20);
    EXPECT_LT(rays_struck, 380);
}

// A sweep strikes a body, or misses it, before and after one change to what its box is
// measured from; the query before the change keeps the box the space had measured.
TEST_F(WorldBroadphase, ABodysBoxFollowsEachChangeItIsMeasuredFrom) {
    struct Case {
        Object* mover;
        Object* group;
        Object* body;
        Object* shape_node;
        Object* shape;
    };
    // The mover's box spans y from -0.5 to 0.5 on its way along +X; the target's box is 2 wide,
    // its center at (10, height, 0).
    struct Row {
        const char* what;
        double height;
        bool struck_before;
        std::function<void(Case&)> change;
        bool struck_after;
    };
    const std::vector<Row> rows = {
        {"the body moved", 0, true,
         [this](Case& made) { call(made.body, "set_position", {vec(10, 40, 0)}); }, false},
        {"the body moved into the path", 3, false,
         [this](Case& made) { call(made.body, "set_position", {vec(10, 1, 0)}); }, true},
        {"the parent moved", 0, true,
         [this](Case& made) { call(made.group, "set_position", {vec(0, 40, 0)}); }, false},
        {"the shape node moved", 0, true,
         [this](Case& made) { call(made.shape_node, "set_position", {vec(0, 40, 0)}); }, false},
        {"the shape node disabled", 0, true,
         [this](Case& made) { call(made.shape_node, "set_disabled", {flag(true)}); }, false},
        {"the layer changed", 0, true,
         [this](Case& made) { call(made.body, "set_collision_layer", {integer(2)}); }, false},
        {"the shape shrunk out of the path", 1.4, true,
         [this](Case& made) { call(made.shape, "set_size", {vec(2, 1, 2)}); }, false},
        {"the shape grown into the path", 3, false,
         [this](Case& made) { call(made.shape, "set_size", {vec(2, 6, 2)}); }, true},
        {"the shape replaced by a small sphere", 1.4, true,
         [this](Case& made) {
             Object* other = resource("SphereShape3D");
             call(other, "set_radius", {real(0.1)});
             call(made.shape_node, "set_shape", {object(other)});
         },
         false},
        {"the shape grown, then the body moved with no query between", 40, false,
         [this](Case& made) {
             call(made.shape, "set_size", {vec(2, 6, 2)});
             call(made.body, "set_position", {vec(10, 3, 0)});
         },
         true},
        {"the body moved, then the shape shrunk with no query between", 40, false,
         [this](Case& made) {
             call(made.body, "set_position", {vec(10, 1.4, 0)});
             call(made.shape, "set_size", {vec(2, 1, 2)});
         },
         false},
        {"the layer cleared, missed, moved into the path, the layer back", 40, false,
         [this](Case& made) {
             call(made.body, "set_collision_layer", {integer(0)});
             call(made.body, "set_position", {vec(10, 0, 0)});
             EXPECT_EQ(struck(made.mover, {20, 0, 0}), nullptr) << "on no layer";
             call(made.body, "set_collision_layer", {integer(1)});
         },
         true},
        // Physics steps with no area and no query between the moves: the boxes wait for the
        // next query, which must see where the body ended.
        {"moved over cells on steps with no query, ending in the path", 40, false,
         [this](Case& made) {
             for (int step = 1; step <= 5; ++step) {
                 call(made.body, "set_position", {vec(10 + 7 * step, 40 - 9 * step, 0)});
                 session.frame();
             }
             call(made.body, "set_position", {vec(10, 0.5, 0)});
             session.frame();
         },
         true},
        {"moved over cells on steps with no query, ending out of the path", 0, true,
         [this](Case& made) {
             for (int step = 1; step <= 5; ++step) {
                 call(made.body, "set_position", {vec(10 - 5 * step, 0, 9 * step)});
                 session.frame();
             }
             call(made.body, "set_position", {vec(10, 40, 0)});
             session.frame();
         },
         false},
        {"top level, then the parent moved", 0, true,
         [this](Case& made) {
             call(made.body, "set_as_top_level", {flag(true)});
             call(made.group, "set_position", {vec(0, 40, 0)});
         },
         true},
        {"top level ended while the parent was away", 0, true,
         [this](Case& made) {
             call(made.body, "set_as_top_level", {flag(true)});
             call(made.group, "set_position", {vec(0, 40, 0)});
             call(made.body, "set_as_top_level", {flag(false)});
             call(made.group, "set_position", {vec(0, 80, 0)});
         },
         false},
    };
    Object* mover = box_body("Mover", {0, 0, 0}, {1, 1, 1}, nullptr, 0);
    const Vec3 motion{20, 0, 0};
    int index = 0;
    for (const Row& row : rows) {
        const std::string name = "Case" + std::to_string(index++);
        Case made{};
        made.mover = mover;
        made.group = node("Node3D", name.c_str());
        made.body = box_body("Target", {10, row.height, 0}, {2, 2, 2}, made.group);
        made.shape_node = fakeengine::variant_object(call(made.body, "get_child", {integer(0)}));
        made.shape = object_of(made.shape_node, "get_shape");
        EXPECT_EQ(struck(mover, motion) == made.body, row.struck_before) << row.what;
        row.change(made);
        EXPECT_EQ(struck(mover, motion) == made.body, row.struck_after) << row.what;
        call(root(), "remove_child", {object(made.group)});
        engine().destroy_object(made.group, "test");
    }
}

// Setting a property measures a body again only when its box, layer or mask is read from it: a
// character's velocity, written every frame, leaves the kept measurement as it was, and each
// property the measurement does read still reaches the next query.
TEST_F(WorldBroadphase, OnlyWhatABodyIsMeasuredFromMeasuresItAgain) {
    struct Row {
        const char* what;
        bool sphere;
        std::function<void(Object* body, Object* shape_node, Object* shape)> change;
        bool measured_again;
        bool struck_after;
    };
    const std::vector<Row> rows = {
        {"velocity", false,
         [this](Object* body, Object*, Object*) { call(body, "set_velocity", {vec(3, 0, 0)}); },
         false, true},
        {"floor settings", false,
         [this](Object* body, Object*, Object*) {
             call(body, "set_floor_max_angle", {real(0.2)});
             call(body, "set_up_direction", {vec(0, 0, 1)});
         },
         false, true},
        {"layer", false,
         [this](Object* body, Object*, Object*) {
             call(body, "set_collision_layer", {integer(2)});
         },
         true, false},
        {"own mask", false,
         [this](Object* body, Object*, Object*) { call(body, "set_collision_mask", {integer(4)}); },
         true, true},
        {"shape switched off", false,
         [this](Object*, Object* shape_node, Object*) {
             call(shape_node, "set_disabled", {flag(true)});
         },
         true, false},
        {"box shrunk", false,
         [this](Object*, Object*, Object* shape) { call(shape, "set_size", {vec(2, 0.2, 2)}); },
         true, false},
        {"sphere shrunk", true,
         [this](Object*, Object*, Object* shape) { call(shape, "set_radius", {real(0.1)}); }, true,
         false},
    };
    Object* mover = box_body("Mover", {0, 0, 0}, {1, 1, 1}, nullptr, 0);
    const Vec3 motion{20, 0, 0};
    const fakeengine::Space& space = engine().world->space();
    for (const Row& row : rows) {
        // A character whose shape reaches down into the path (to y = 0.4) until it is shrunk.
        Object* body = node("CharacterBody3D", "Target");
        Object* shape_node = node("CollisionShape3D", "Shape", body);
        Object* shape = resource(row.sphere ? "SphereShape3D" : "BoxShape3D");
        if (row.sphere) {
            call(shape, "set_radius", {real(1)});
        } else {
            call(shape, "set_size", {vec(2, 2, 2)});
        }
        call(shape_node, "set_shape", {object(shape)});
        call(body, "set_position", {vec(10, 1.4, 0)});
        EXPECT_EQ(struck(mover, motion), body) << row.what;
        const std::uint64_t before = space.measurements();
        row.change(body, shape_node, shape);
        EXPECT_EQ(struck(mover, motion) == body, row.struck_after) << row.what;
        EXPECT_EQ(space.measurements() != before, row.measured_again) << row.what;
        call(root(), "remove_child", {object(body)});
        engine().destroy_object(body, "test");
    }
}

// A turned, scaled or mirrored box body's world box is the box of its eight corners, to the bit
// (a zero's sign included), both when it is first measured and when it is placed again after a
// move; so are the boxes of a flat shape and of one too far out to be finite.
TEST_F(WorldBroadphase, ABoxsWorldBoxIsTheBoxOfItsCorners) {
    struct Row {
        const char* what;
        Vec3 parent_degrees;
        Vec3 degrees;
        Vec3 scale;
        Vec3 position;
        Vec3 size;
    };
    const std::vector<Row> rows = {
        {"still", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}},
        {"idle spin", {0, 0, 0}, {0, 42, 0}, {1, 1, 1}, {5, 0.4, 5}, {0.4, 0.8, 0.4}},
        {"every axis", {0, 0, 0}, {30, 45, 60}, {1, 1, 1}, {-3, 2, 7}, {1, 2, 3}},
        {"under a turned parent", {10, -70, 5}, {-20, 135, 80}, {1, 1, 1}, {1, 1, 1}, {2, 1, 1}},
        {"scaled and mirrored",
         {0, 90, 0},
         {15, 0, -35},
         {0.5, 3, -2},
         {1e6, -1e-3, 4},
         {0.3, 0.3, 0.3}},
        {"flat", {0, 0, 0}, {0, 0, 0}, {1, 0, 1}, {-0.0, -0.0, -0.0}, {2, 2, 2}},
        {"flat and turned", {0, 0, 0}, {0, 90, 0}, {0, 1, 1}, {0, 0, 0}, {1, 1, 1}},
        {"not finite", {0, 0, 0}, {0, 0, 0}, {1e308, 1e308, 1}, {0, 0, 0}, {10, 10, 10}},
    };
    const auto bits = [](const Aabb& box) {
        std::vector<std::uint64_t> result;
        for (const Vec3* corner : {&box.low, &box.high}) {
            for (int axis = 0; axis < 3; ++axis) {
                result.push_back(std::bit_cast<std::uint64_t>((*corner)[axis]));
            }
        }
        return result;
    };
    // The corners one by one, merged from the first as a walk over them makes the box.
    const auto corners_box = [](const fakeengine::Xform& placed, const Vec3& half) {
        Aabb box;
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 point =
                placed.apply({(corner & 1) ? half.x : -half.x, (corner & 2) ? half.y : -half.y,
                              (corner & 4) ? half.z : -half.z});
            box = corner == 0 ? Aabb{point, point} : box.merged(Aabb{point, point});
        }
        return box;
    };
    fakeengine::Space& space = engine().world->space();
    for (const Row& row : rows) {
        Object* parent = node("Node3D", "Parent");
        Object* body = box_body("Body", {0, 0, 0}, row.size, parent);
        Object* shape_node = fakeengine::variant_object(call(body, "get_child", {integer(0)}));
        Object* shape = fakeengine::variant_object(call(shape_node, "get_shape"));
        // The size as the engine keeps it, in single precision.
        Vec3 size;
        ASSERT_TRUE(fakeengine::read_vec3(call(shape, "get_size"), size)) << row.what;
        const Vec3 half = size * 0.5;
        const auto expect_corners = [&](const char* when) {
            const std::optional<Aabb> box = space.bounds(body);
            ASSERT_TRUE(box.has_value()) << row.what << " " << when;
            const Aabb expected = corners_box(engine().world->global_of(shape_node), half);
            EXPECT_EQ(bits(*box), bits(expected)) << row.what << " " << when;
        };
        expect_corners("before the move");
        call(parent, "set_rotation_degrees",
             {vec(row.parent_degrees.x, row.parent_degrees.y, row.parent_degrees.z)});
        call(body, "set_rotation_degrees", {vec(row.degrees.x, row.degrees.y, row.degrees.z)});
        call(body, "set_scale", {vec(row.scale.x, row.scale.y, row.scale.z)});
        call(body, "set_position", {vec(row.position.x, row.position.y, row.position.z)});
        expect_corners("placed again");
        // The same size again: the body is measured from its shapes anew.
        call(shape, "set_size", {vec(row.size.x, row.size.y, row.size.z)});
        expect_corners("measured anew");
        call(root(), "remove_child", {object(parent)});
        engine().destroy_object(parent, "test");
    }
}

// A shape the space does not model, put into a live body, is reported on the next physics step,
// whether or not an area in the tree looks at the boxes that step.
TEST_F(WorldBroadphase, AShapeNotModelledIsReportedOnTheNextStep) {
    for (const bool with_area : {false, true}) {
        const char* what = with_area ? "with an area" : "with no area";
        Object* holder = node("Node3D", with_area ? "WithArea" : "WithoutArea");
        if (with_area) {
            box_body("Other", {0, 0, 0}, {1, 1, 1}, holder);
            Object* area = node("Area3D", "Zone", holder);
            Object* shape_node = node("CollisionShape3D", "Shape", area);
            Object* shape = resource("BoxShape3D");
            call(shape_node, "set_shape", {object(shape)});
        }
        Object* body = box_body("Body", {5, 0, 0}, {1, 1, 1}, holder);
        session.frame();
        call(body, "set_position", {vec(6, 0, 0)});
        session.frame();
        ASSERT_TRUE(session.failures().empty()) << what << ": " << session.failures().front();
        Object* shape_node = fakeengine::variant_object(call(body, "get_child", {integer(0)}));
        call(shape_node, "set_shape", {object(resource("ConvexPolygonShape3D"))});
        session.frame();
        const auto failures = session.failures();
        ASSERT_FALSE(failures.empty()) << what;
        EXPECT_NE(failures.front().find("ConvexPolygonShape3D"), std::string::npos)
            << failures.front();
        EXPECT_NE(failures.front().find("is not modelled"), std::string::npos) << failures.front();
        session.clear_failures();
        call(root(), "remove_child", {object(holder)});
        engine().destroy_object(holder, "test");
    }
}

} // namespace
} // namespace world_test
