// Basis: three column vectors X, Y, Z (the engine keeps rows, so crossings transpose), with the
// constants and the rotation, product, inverse and orthonormalisation the game uses.
#pragma once

#include "variant/Angle/Angle.h"
#include "variant/Vector3/Vector3.h"

namespace gd {

struct Basis {
    Vector3 X;
    Vector3 Y;
    Vector3 Z;

    static const Basis Identity;
    static const Basis FlipX;
    static const Basis FlipY;
    static const Basis FlipZ;

    // The rotation about `axis` (not normalised) by `angle`, from the fast cosine and sine.
    static Basis RotatesAxisAngle(Vector3 axis, Angle::Radians angle) noexcept;
    // a's vectors scaled by each of b's vectors' components and summed: the product a * b.
    static constexpr Basis Mul(const Basis& a, const Basis& b) noexcept {
        return {Xform(a, b.X), Xform(a, b.Y), Xform(a, b.Z)};
    }
    // The rotation applied on the left, in the parent's space.
    static Basis Rotated(const Basis& b, Vector3 axis, Angle::Radians angle) noexcept {
        return Mul(RotatesAxisAngle(axis, angle), b);
    }
    // No test for a zero determinant: a singular basis gives infinities or not-a-number.
    static Basis Inverse(const Basis& m) noexcept;
    // Classical Gram-Schmidt in single precision.
    static Basis Orthonormalized(const Basis& b) noexcept;
    // The basis applied to a vector: X*v.X + Y*v.Y + Z*v.Z.
    static constexpr Vector3 Xform(const Basis& b, Vector3 v) noexcept {
        return {v.X * b.X.X + v.Y * b.Y.X + v.Z * b.Z.X, v.X * b.X.Y + v.Y * b.Y.Y + v.Z * b.Z.Y,
                v.X * b.X.Z + v.Y * b.Y.Z + v.Z * b.Z.Z};
    }
    // Rows become columns: the form the engine holds.
    static constexpr Basis Transposed(const Basis& b) noexcept {
        return {{b.X.X, b.Y.X, b.Z.X}, {b.X.Y, b.Y.Y, b.Z.Y}, {b.X.Z, b.Y.Z, b.Z.Z}};
    }

    friend constexpr bool operator==(const Basis&, const Basis&) = default;
};

inline constexpr Basis Basis::Identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
inline constexpr Basis Basis::FlipX{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
inline constexpr Basis Basis::FlipY{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
inline constexpr Basis Basis::FlipZ{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};

} // namespace gd
