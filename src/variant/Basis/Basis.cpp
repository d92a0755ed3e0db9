// Basis rotation, inverse and orthonormalisation.
#include "variant/Basis/Basis.h"

namespace gd {

// Rodrigues' formula, with each returned triple the image of one coordinate axis. The axis must
// have length 1, as it is not normalised here. A quarter turn about (0, 0, 1) gives c = 0, s = 1,
// so X becomes (0, 1, 0) and Y becomes (-1, 0, 0).
Basis Basis::RotatesAxisAngle(Vector3 axis, Angle::Radians angle) noexcept {
    const float c = Angle::cos32(angle.value);
    const float s = Angle::sin32(angle.value);
    const float t = 1 - c;
    const float x = axis.X;
    const float y = axis.Y;
    const float z = axis.Z;
    return {{x * x * t + c, x * y * t + z * s, x * z * t - y * s},
            {x * y * t - z * s, y * y * t + c, y * z * t + x * s},
            {x * z * t + y * s, y * z * t - x * s, z * z * t + c}};
}

Basis Basis::Inverse(const Basis& m) noexcept {
    // Rows of the matrix are m.X, m.Y, m.Z.
    const Vector3& r0 = m.X;
    const Vector3& r1 = m.Y;
    const Vector3& r2 = m.Z;
    // Signed cofactors, first index row, second column; the return transposes them.
    const float c00 = r1.Y * r2.Z - r1.Z * r2.Y;
    const float c01 = -(r1.X * r2.Z - r1.Z * r2.X);
    const float c02 = r1.X * r2.Y - r1.Y * r2.X;
    const float c10 = -(r0.Y * r2.Z - r0.Z * r2.Y);
    const float c11 = r0.X * r2.Z - r0.Z * r2.X;
    const float c12 = -(r0.X * r2.Y - r0.Y * r2.X);
    const float c20 = r0.Y * r1.Z - r0.Z * r1.Y;
    const float c21 = -(r0.X * r1.Z - r0.Z * r1.X);
    const float c22 = r0.X * r1.Y - r0.Y * r1.X;
    const float det = r0.X * (r1.Y * r2.Z - r1.Z * r2.Y) - r1.X * (r0.Y * r2.Z - r0.Z * r2.Y) +
                      r2.X * (r0.Y * r1.Z - r0.Z * r1.Y);
    // The determinant must be nonzero. For diagonal 2, 4, 5 it is 40 and c00 is 20, giving 0.5.
    const float scale = 1 / det;
    return {{c00 * scale, c10 * scale, c20 * scale},
            {c01 * scale, c11 * scale, c21 * scale},
            {c02 * scale, c12 * scale, c22 * scale}};
}

// Gram-Schmidt: X keeps its direction, and Y and Z lose their parts along earlier axes.
Basis Basis::Orthonormalized(const Basis& b) noexcept {
    const Vector3 x = Vector3::Normalized(b.X);
    const Vector3 y = Vector3::Normalized(b.Y - x * Vector3::Dot(b.Y, x));
    // Starting from b.Z rather than a cross product preserves a mirrored basis's handedness.
    const Vector3 z =
        Vector3::Normalized(b.Z - x * Vector3::Dot(b.Z, x) - y * Vector3::Dot(b.Z, y));
    return {x, y, z};
}

} // namespace gd
