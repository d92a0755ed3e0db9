// Math records: layouts, constants, the fast sine and cosine, basis operations and helpers.
#include "variant/AABB/AABB.h"
#include "variant/Angle/Angle.h"
#include "variant/Basis/Basis.h"
#include "variant/Color/Color.h"
#include "variant/Euler/Euler.h"
#include "variant/Float/Float.h"
#include "variant/Plane/Plane.h"
#include "variant/Projection/Projection.h"
#include "variant/Quaternion/Quaternion.h"
#include "variant/RID/RID.h"
#include "variant/Rect2/Rect2.h"
#include "variant/Rect2i/Rect2i.h"
#include "variant/Transform2D/Transform2D.h"
#include "variant/Transform3D/Transform3D.h"
#include "variant/Vector2i/Vector2i.h"
#include "variant/Vector3i/Vector3i.h"
#include "variant/Vector4i/Vector4i.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace {

using gd::Angle::cos32;
using gd::Angle::sin32;
using gd::Angle::sincos32;

// The engine's layouts, byte for byte.
static_assert(sizeof(gd::Vector2) == 8 && sizeof(gd::Vector2i) == 8);
static_assert(sizeof(gd::Rect2) == 16 && sizeof(gd::Rect2i) == 16);
static_assert(sizeof(gd::Vector3) == 12 && sizeof(gd::Vector3i) == 12);
static_assert(sizeof(gd::Transform2D) == 24);
static_assert(sizeof(gd::Vector4) == 16 && sizeof(gd::Vector4i) == 16);
// D follows three floats, so the plane's normal fills bytes 0 to 11.
static_assert(sizeof(gd::Plane) == 16 && offsetof(gd::Plane, D) == 12);
// X sits in the last of the four floats, so a brace list or raw copy must not assume that X comes
// first.
static_assert(sizeof(gd::Quaternion) == 16 && offsetof(gd::Quaternion, X) == 12);
static_assert(sizeof(gd::AABB) == 24 && offsetof(gd::AABB, Size) == 12);
static_assert(sizeof(gd::Basis) == 36);
// The 36 bytes of the basis are followed directly by the origin: 36 + 12 = 48, with no padding.
static_assert(sizeof(gd::Transform3D) == 48 && offsetof(gd::Transform3D, Origin) == 36);
static_assert(sizeof(gd::Projection) == 64);
static_assert(sizeof(gd::Color) == 16 && offsetof(gd::Color, A) == 12);
static_assert(sizeof(gd::RID::Any) == 8);
// The NamedColors test reads this struct as an array of 140 colors, which works only while it
// holds nothing else and has no padding.
static_assert(sizeof(gd::NamedColors) == 140 * sizeof(gd::Color));
static_assert(std::is_trivially_copyable_v<gd::Transform3D>);

// Comparing bits is stricter than comparing floats: 0.0f and -0.0f are equal under ==, but their
// bits differ in the sign.
std::uint32_t Bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

TEST(MathRecords, DefaultsAreAllZero) {
    const gd::Transform3D transform;
    // The 48 bytes are viewed as twelve 32-bit words, so a negative zero would fail here although
    // it equals 0 as a float.
    const auto* words = reinterpret_cast<const std::uint32_t*>(&transform);
    for (int index = 0; index < 12; ++index) {
        EXPECT_EQ(words[index], 0u) << index;
    }
    EXPECT_EQ(gd::Color{}, (gd::Color{0, 0, 0, 0}));
    EXPECT_EQ(gd::Projection{}, gd::Projection{});
}

TEST(MathRecords, Constants) {
    EXPECT_EQ(Bits(gd::Float::Inf), 0x7F800000u);
    EXPECT_EQ(gd::Vector2::Right, (gd::Vector2{1, 0}));
    EXPECT_TRUE(std::isinf(gd::Vector2::Inf.Y));
    EXPECT_EQ(gd::Vector3::Forward, (gd::Vector3{0, 0, -1}));
    EXPECT_EQ(gd::Vector3::Back, (gd::Vector3{0, 0, 1}));
    EXPECT_EQ(gd::Vector3::Left, (gd::Vector3{-1, 0, 0}));
    EXPECT_EQ(gd::Vector3::Down, (gd::Vector3{0, -1, 0}));
    EXPECT_TRUE(std::isinf(gd::Vector4::Inf.W));
    EXPECT_EQ(gd::Basis::Identity.X, gd::Vector3::Right);
    EXPECT_EQ(gd::Basis::Identity.Y, gd::Vector3::Up);
    // The third axis of the identity is Back, (0, 0, 1), because Forward points along negative Z.
    EXPECT_EQ(gd::Basis::Identity.Z, gd::Vector3::Back);
    EXPECT_EQ(gd::Basis::FlipY.Y, gd::Vector3::Down);
    EXPECT_EQ(gd::Basis::FlipZ.Z, gd::Vector3::Forward);
    EXPECT_EQ(gd::Transform3D::FlipX.Basis, gd::Basis::FlipX);
    EXPECT_EQ(gd::Transform3D::Identity.Origin, gd::Vector3::Zero);
    EXPECT_EQ(gd::Transform2D::FlipY.Y, (gd::Vector2{0, -1}));
    EXPECT_EQ(gd::Transform2D::Identity.X, (gd::Vector2{1, 0}));
}

TEST(FastSineCosine, ThePointsThatMustBeExact) {
    EXPECT_EQ(Bits(sin32(0.0f)), Bits(0.0f));
    // The sign of zero must survive, which only the bit comparison can show.
    EXPECT_EQ(Bits(sin32(-0.0f)), Bits(-0.0f));
    // The float nearest to pi/2 is not pi/2 itself, yet the result must still come out as exactly
    // 1.
    EXPECT_EQ(sin32(static_cast<float>(M_PI / 2)), 1.0f);
    EXPECT_EQ(cos32(0.0f), 1.0f);
    EXPECT_EQ(cos32(static_cast<float>(M_PI)), -1.0f);
    // The expected value is computed in double and then rounded once to float, so equality here
    // means a correctly rounded result.
    EXPECT_EQ(sin32(1.0f), static_cast<float>(std::sin(1.0)));
    EXPECT_EQ(cos32(1.0f), static_cast<float>(std::cos(1.0)));
    // No angle can be reduced from an infinity or a NaN, so each of the three functions must
    // answer NaN.
    for (const float bad :
         {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_TRUE(std::isnan(sin32(bad)));
        EXPECT_TRUE(std::isnan(cos32(bad)));
        EXPECT_TRUE(std::isnan(sincos32(bad).sine));
        EXPECT_TRUE(std::isnan(sincos32(bad).cosine));
    }
    // An angle of zero points along positive X, with the cosine in X and the sine in Y.
    EXPECT_EQ(gd::Angle::AsVector2({0}), (gd::Vector2{1, 0}));
}

TEST(FastSineCosine, SymmetryAndLargestErrorOverASweep) {
    double worst_sine = 0;
    double worst_cosine = 0;
    for (int step = 0; step <= 400000; ++step) {
        // Each x is computed from the step number instead of by repeated addition, so rounding
        // errors do not pile up over the 400001 points.
        const float x = -200.0f + static_cast<float>(step) * 0.001f;
        const float sine = sin32(x);
        const float cosine = cos32(x);
        // Sine must be odd and cosine even down to the last bit, not just within the error bound.
        ASSERT_EQ(Bits(sin32(-x)), Bits(-sine)) << x;
        ASSERT_EQ(Bits(cos32(-x)), Bits(cosine)) << x;
        // The combined function must give the same bits as the separate ones, so callers can swap
        // one for the other without changing results.
        const gd::Angle::SineCosine both = sincos32(x);
        ASSERT_EQ(Bits(both.sine), Bits(sine)) << x;
        ASSERT_EQ(Bits(both.cosine), Bits(cosine)) << x;
        // The reference is taken in double at the exact float x, so its own error is negligible
        // beside the 1e-7 limit.
        worst_sine = std::max(worst_sine, std::fabs(sine - std::sin(static_cast<double>(x))));
        worst_cosine = std::max(worst_cosine, std::fabs(cosine - std::cos(static_cast<double>(x))));
    }
    std::printf("largest error over [-200, 200]: sine %.3g, cosine %.3g\n", worst_sine,
                worst_cosine);
    // Single-precision results with a short polynomial: within a few units in the last place.
    EXPECT_LT(worst_sine, 1e-7);
    EXPECT_LT(worst_cosine, 1e-7);
}

TEST(Basis, RotationInverseAndProduct) {
    // A quarter turn about Z takes X to (0, 1, 0) and Y to (-1, 0, 0). The checks allow a
    // tolerance because the float angle is slightly off pi/2, which leaves a tiny cosine.
    const gd::Basis turned =
        gd::Basis::Rotated(gd::Basis::Identity, {0, 0, 1}, {static_cast<float>(M_PI / 2)});
    EXPECT_NEAR(turned.X.X, 0, 1e-6);
    EXPECT_NEAR(turned.X.Y, 1, 1e-6);
    EXPECT_NEAR(turned.Y.X, -1, 1e-6);
    EXPECT_NEAR(turned.Y.Y, 0, 1e-6);
    EXPECT_NEAR(turned.Z.Z, 1, 1e-6);
    EXPECT_EQ(turned.Z.X, 0);

    EXPECT_EQ(gd::Basis::Inverse(gd::Basis::Identity), gd::Basis::Identity);
    // The determinant is 2 * (3 * 4 - 0) + 1 * (1 * 1 - 0) = 25, so this basis can be inverted,
    // and multiplying by the inverse must give the identity.
    const gd::Basis skew{{2, 0, 1}, {1, 3, 0}, {0, 1, 4}};
    const gd::Basis product = gd::Basis::Mul(skew, gd::Basis::Inverse(skew));
    for (const auto& [got, want] :
         {std::pair{product.X, gd::Vector3::Right}, std::pair{product.Y, gd::Vector3::Up},
          std::pair{product.Z, gd::Vector3::Back}}) {
        EXPECT_NEAR(got.X, want.X, 1e-6);
        EXPECT_NEAR(got.Y, want.Y, 1e-6);
        EXPECT_NEAR(got.Z, want.Z, 1e-6);
    }
    // The second vector is twice the first, so the determinant is 0. The inverse reports this only
    // through values that are not finite, and callers have to check for them.
    const gd::Basis singular = gd::Basis::Inverse({{1, 2, 3}, {2, 4, 6}, {0, 0, 1}});
    EXPECT_FALSE(std::isfinite(singular.X.X) && std::isfinite(singular.Y.Y));

    // Mul scales a's vectors by each of b's components.
    const gd::Basis a{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const gd::Basis b{{1, 0, 0}, {0, 0, 1}, {0, 2, 0}};
    // b.X = (1, 0, 0) picks a.X, b.Y = (0, 0, 1) picks a.Z, and b.Z = (0, 2, 0) gives twice a.Y,
    // which is (8, 10, 12). Swapping the arguments would give another result.
    const gd::Basis ab = gd::Basis::Mul(a, b);
    EXPECT_EQ(ab.X, a.X);
    EXPECT_EQ(ab.Y, a.Z);
    EXPECT_EQ(ab.Z, a.Y * 2);
    EXPECT_EQ(gd::Basis::Xform(a, {0, 1, 0}), a.Y);
}

TEST(Basis, Orthonormalized) {
    // Worked by hand: X shrinks to (1, 0, 0); Y = (1, 3, 0) loses its part along X and becomes (0,
    // 1, 0); Z = (1, 1, 5) loses both parts and becomes (0, 0, 1).
    const gd::Basis result = gd::Basis::Orthonormalized({{2, 0, 0}, {1, 3, 0}, {1, 1, 5}});
    EXPECT_EQ(result.X, gd::Vector3::Right);
    EXPECT_NEAR(result.Y.Y, 1, 1e-6);
    EXPECT_NEAR(result.Y.X, 0, 1e-6);
    EXPECT_NEAR(result.Z.Z, 1, 1e-6);
    // A zero vector has no length to divide by; it must stay zero and leave the other two axes
    // usable instead of spreading NaN.
    const gd::Basis zero_x = gd::Basis::Orthonormalized({{0, 0, 0}, {0, 2, 0}, {0, 0, 3}});
    EXPECT_EQ(zero_x.X, gd::Vector3::Zero);
    EXPECT_EQ(zero_x.Y, gd::Vector3::Up);
    EXPECT_EQ(zero_x.Z, gd::Vector3::Back);
}

TEST(Helpers, MoveToward) {
    struct Case {
        float from, to, delta, want;
    };
    // The step never passes the target: from 0 to 2 by 3 stops at 2, while from 0 to -10 by 3
    // gives -3, so delta is a distance without a sign.
    for (const Case& c : {Case{0, 10, 3, 3}, Case{0, 2, 3, 2}, Case{5, 5, 0, 5},
                          Case{0, -10, 3, -3}, Case{1, 1.5f, 0.5f, 1.5f}}) {
        EXPECT_EQ(gd::Float::MoveToward(c.from, c.to, c.delta), c.want)
            << c.from << " " << c.to << " " << c.delta;
    }
    EXPECT_EQ(gd::Float::MoveToward(0.0, 10.0, 4.0), 4.0);
}

TEST(Helpers, VectorsAndAngles) {
    // Two equal points have no direction between them, and the answer is zero instead of a
    // division by zero.
    EXPECT_EQ(gd::Vector3::Direction({1, 2, 3}, {1, 2, 3}), gd::Vector3::Zero);
    // A 3-4-5 triangle: the length is 5, so the parts are 3/5 and 4/5.
    const gd::Vector3 direction = gd::Vector3::Direction({0, 0, 0}, {0, 3, 4});
    EXPECT_FLOAT_EQ(direction.Y, 0.6f);
    EXPECT_FLOAT_EQ(direction.Z, 0.8f);
    // The limit itself is outside: 0.00001 is not approximately zero, 0.000009 is, and NaN never
    // is.
    EXPECT_FALSE(gd::Vector3::IsApproximatelyZero({0.00001f, 0, 0}));
    EXPECT_TRUE(gd::Vector3::IsApproximatelyZero({0.000009f, -0.000009f, 0}));
    EXPECT_FALSE(gd::Vector3::IsApproximatelyZero({std::nanf(""), 0, 0}));
    EXPECT_EQ(gd::Vector3::Cross(gd::Vector3::Right, gd::Vector3::Up), gd::Vector3::Back);
    EXPECT_EQ(gd::Vector2::Normalized({}), gd::Vector2::Zero);
    // The weight is not clamped to 1, so 1.5 goes past the end point: 2 * 1.5 = 3.
    EXPECT_EQ(gd::Vector3::Lerp({0, 0, 0}, {2, 4, 8}, 1.5f), (gd::Vector3{3, 6, 12}));

    EXPECT_EQ(Bits(gd::Euler::kDegreesPerRadian), 0x42652EE0u);
    EXPECT_EQ(gd::Euler::kDegreesPerRadian, 57.2957763671875f);
    const gd::Euler::Degrees degrees = gd::Euler::ToDegrees({{static_cast<float>(M_PI)}, {0}, {0}});
    EXPECT_NEAR(degrees.X.value, 180, 1e-4);
    // Equality is exact on purpose: the conversion has to be one float multiplication by this
    // constant, with no other rounding.
    EXPECT_EQ(degrees.X.value, static_cast<float>(M_PI) * 57.2957763671875f);
    EXPECT_EQ(gd::Euler::ToRadians({{180}, {0}, {0}}).X.value, 180.0f * 0.01745329238474369f);

    EXPECT_FALSE(gd::RID::IsValid(gd::RID::Any{0}));
    EXPECT_TRUE(gd::RID::IsValid(gd::RID::Any{5}));
    // The 64 bits are reread as signed, so all ones give -1.
    EXPECT_EQ(gd::RID::Int64(gd::RID::Any{~0ull}), -1);
}

TEST(NamedColors, WebValuesAndTheWholeTable) {
    EXPECT_EQ(Bits(gd::Color::W3C.Gray.R), 0x3F008084u);
    // This value lies three float steps above 128 / 255.0f, whose bits are 0x3F008081, so
    // computing the quotient would not match these four colors.
    const float replaced = std::bit_cast<float>(std::uint32_t{0x3F008084});
    EXPECT_EQ(gd::Color::W3C.Gray, (gd::Color{replaced, replaced, replaced, 1}));
    EXPECT_EQ(gd::Color::W3C.Green, (gd::Color{0, replaced, 0, 1}));
    EXPECT_EQ(gd::Color::W3C.Maroon, (gd::Color{replaced, 0, 0, 1}));
    EXPECT_EQ(gd::Color::W3C.Purple, (gd::Color{replaced, 0, replaced, 1}));
    // Other 128 channels are the plain quotient.
    EXPECT_EQ(gd::Color::W3C.NavyBlue.B, 128 / 255.0f);

    // Every entry against the published list, in field order.
    std::ifstream list(GD_TEST_DATA_DIR "/named_colors.txt");
    ASSERT_TRUE(list) << "named_colors.txt";
    const auto* table = reinterpret_cast<const gd::Color*>(&gd::Color::W3C);
    std::string line;
    int index = 0;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string name;
        int red = 0, green = 0, blue = 0;
        // A line holds a name and three channel bytes split by white space. Alpha is not in the
        // list, and each entry is expected to have 1.
        fields >> name >> red >> green >> blue;
        // Must stop the test before the table is indexed, since a 141st line would read past its
        // end.
        ASSERT_LT(index, 140);
        const auto channel = [&](int byte) {
            const bool replaced_entry =
                name == "Gray" || name == "Green" || name == "Maroon" || name == "Purple";
            // Only the 128 channels of the four colors change; their zero channels still go
            // through the quotient and give 0.
            return replaced_entry && byte == 128 ? replaced : static_cast<float>(byte) / 255.0f;
        };
        EXPECT_EQ(table[index], (gd::Color{channel(red), channel(green), channel(blue), 1}))
            << name;
        ++index;
    }
    // The loop checks only the lines it finds, so a list cut short would pass without this count.
    EXPECT_EQ(index, 140);
    EXPECT_EQ(gd::Color::W3C.AliceBlue, table[0]);
    EXPECT_EQ(gd::Color::W3C.YellowGreen, table[139]);
}

} // namespace
