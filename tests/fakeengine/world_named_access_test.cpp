// Object.set and Object.get by the name of a described property: the accessor of each engine
// class is found once and then reached again, so every later write and read runs the class's own
// setter and getter, whichever class declares the property.
#include "world_fixture.h"

#include <cstdint>
#include <numbers>
#include <string_view>

namespace world_test {
namespace {

using WorldNamedAccess = WorldTest;

TEST_F(WorldNamedAccess, EachClassRunsItsOwnAccessorsOnEveryAccessByName) {
    struct Row {
        const char* class_name;
        const char* property;
        const char* getter;
        bool vector; // a Vector3 (value, value + 1, value + 2), else an integer
        double values[3];
    };
    const Row rows[] = {
        {"CharacterBody3D", "velocity", "get_velocity", true, {1, -4, 0.5}},
        // Declared by CollisionObject3D, reached on two classes below it.
        {"StaticBody3D", "collision_layer", "get_collision_layer", false, {5, 9, 2}},
        {"CharacterBody3D", "collision_layer", "get_collision_layer", false, {3, 6, 12}},
        // A setter with behaviour: the basis follows.
        {"Node3D", "rotation_degrees", "get_rotation_degrees", true, {10, 20, 30}},
    };
    for (const Row& row : rows) {
        Object* made = node(row.class_name, "Made");
        for (const double value : row.values) {
            call(made, "set",
                 {text(row.property), row.vector ? vec(value, value + 1, value + 2)
                                                 : integer(static_cast<std::int64_t>(value))});
            const Variant by_getter = call(made, row.getter);
            const Variant by_name = call(made, "get", {text(row.property)});
            for (const Variant* read : {&by_getter, &by_name}) {
                const char* how = read == &by_getter ? "getter" : "by name";
                if (row.vector) {
                    Vec3 got{-999, -999, -999};
                    ASSERT_TRUE(fakeengine::read_vec3(*read, got))
                        << row.class_name << "." << row.property << " " << how;
                    EXPECT_FLOAT_EQ(got.x, value) << row.class_name << "." << row.property;
                    EXPECT_FLOAT_EQ(got.y, value + 1) << row.class_name << "." << row.property;
                    EXPECT_FLOAT_EQ(got.z, value + 2) << row.class_name << "." << row.property;
                } else {
                    ASSERT_EQ(read->type, fakeengine::Int)
                        << row.class_name << "." << row.property << " " << how;
                    EXPECT_EQ(read->as<std::int64_t>(), static_cast<std::int64_t>(value))
                        << row.class_name << "." << row.property << " " << how;
                }
            }
        }
        if (std::string_view(row.property) == "rotation_degrees") {
            const Vec3 last{30 / (180 / std::numbers::pi), 31 / (180 / std::numbers::pi),
                            32 / (180 / std::numbers::pi)};
            fakeengine::Mat3 basis;
            ASSERT_TRUE(fakeengine::read_basis(call(made, "get_basis"), basis));
            const fakeengine::Mat3 expected = fakeengine::Mat3::from_euler(last);
            for (int axis = 0; axis < 3; ++axis) {
                for (int column = 0; column < 3; ++column) {
                    EXPECT_NEAR(basis.rows[axis][column], expected.rows[axis][column], 1e-5)
                        << "the basis follows the last rotation set by name";
                }
            }
        }
    }
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
}

} // namespace
} // namespace world_test
