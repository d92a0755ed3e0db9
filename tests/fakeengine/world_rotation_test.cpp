// Node3D rotations: the basis built from Euler angles, bit for bit the product of the three turns
// (signed zeros included) whichever angles are zero, and rotation setters given their Vector3 in
// place.
#include "world_fixture.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace world_test {
namespace {

// The three turns multiplied out, each angle through cos and sin.
fakeengine::Mat3 product_of_turns(const Vec3& euler) {
    fakeengine::Mat3 about_x, about_y, about_z;
    about_x.rows[1] = {0, std::cos(euler.x), -std::sin(euler.x)};
    about_x.rows[2] = {0, std::sin(euler.x), std::cos(euler.x)};
    about_y.rows[0] = {std::cos(euler.y), 0, std::sin(euler.y)};
    about_y.rows[2] = {-std::sin(euler.y), 0, std::cos(euler.y)};
    about_z.rows[0] = {std::cos(euler.z), -std::sin(euler.z), 0};
    about_z.rows[1] = {std::sin(euler.z), std::cos(euler.z), 0};
    return about_y * about_x * about_z;
}

TEST(WorldRotation, TheBasisOfEulerAnglesIsTheProductOfTheTurnsBitForBit) {
    const Vec3 angles[] = {
        {0, 0, 0},         {-0.0, 0, 0}, {0, -0.0, -0.0}, {0.5, 0, 0},
        {0, -1.25, 0},     {0, 0, 2},    {0.3, -0.7, 0},  {-0.0, 0.4, 0},
        {0.2, -0.0, -0.9}, {1, 2, 3},    {-3, 0, 0},      {0, 1e-300, 0},
    };
    for (const Vec3& angle : angles) {
        const fakeengine::Mat3 made = fakeengine::Mat3::from_euler(angle);
        const fakeengine::Mat3 expected = product_of_turns(angle);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                const double got = made.rows[row][column];
                const double want = expected.rows[row][column];
                EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                    << "angles (" << angle.x << ", " << angle.y << ", " << angle.z << ") row "
                    << row << " column " << column << ": " << got << " against " << want;
            }
        }
    }
}

using WorldRotationSetters = WorldTest;

TEST_F(WorldRotationSetters, TheGivenRotationIsKeptAsGivenAndTurnsTheBasis) {
    Object* item = node("Node3D", "Item");
    struct Row {
        const char* setter;
        const char* getter;
        Vec3 given;
        Vec3 radians; // the angles the basis is built from
    };
    const double per_degree = 1 / (180 / std::numbers::pi);
    const Row rows[] = {
        {"set_rotation_degrees", "get_rotation_degrees", {30, 0, 0}, {30 * per_degree, 0, 0}},
        {"set_rotation_degrees",
         "get_rotation_degrees",
         {0, -0.4F, 0},
         {0, static_cast<double>(-0.4F) * per_degree, 0}},
        {"set_rotation", "get_rotation", {0.25, -1.5, 0.75}, {0.25, -1.5, 0.75}},
    };
    for (const Row& row : rows) {
        call(item, row.setter, {vec(row.given.x, row.given.y, row.given.z)});
        const Vec3 read = vector_of(item, row.getter);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_FLOAT_EQ(read[axis], static_cast<float>(row.given[axis]))
                << row.setter << " axis " << axis;
        }
        fakeengine::Mat3 basis;
        ASSERT_TRUE(fakeengine::read_basis(call(item, "get_basis"), basis));
        const fakeengine::Mat3 expected = fakeengine::Mat3::from_euler(row.radians);
        for (int axis = 0; axis < 3; ++axis) {
            for (int column = 0; column < 3; ++column) {
                EXPECT_FLOAT_EQ(basis.rows[axis][column],
                                static_cast<float>(expected.rows[axis][column]))
                    << row.setter << " basis " << axis << ", " << column;
            }
        }
    }
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
}

} // namespace
} // namespace world_test
