// The check and orthonormalisation of a body's placement.
#include "pkg/scenes/players/placement.h"

#include <cmath>

namespace pkg::scenes::players {

namespace {

bool Finite(gd::Vector3 value) noexcept {
    return std::isfinite(value.X) && std::isfinite(value.Y) && std::isfinite(value.Z);
}

} // namespace

// Cofactor expansion, widened to double before multiplying so that products of single-precision
// values don't overflow or lose digits. Axes scaled by 2, 3 and 4 give 2 * (3 * 4) = 24.
double Determinant(const gd::Basis& basis) noexcept {
    const gd::Vector3& x = basis.X;
    const gd::Vector3& y = basis.Y;
    const gd::Vector3& z = basis.Z;
    return double(x.X) * (double(y.Y) * z.Z - double(y.Z) * z.Y) -
           double(y.X) * (double(x.Y) * z.Z - double(x.Z) * z.Y) +
           double(z.X) * (double(x.Y) * y.Z - double(x.Z) * y.Y);
}

std::optional<gd::Transform3D> Placement(const gd::Transform3D& transform) noexcept {
    const gd::Basis& basis = transform.Basis;
    // Must precede the determinant test: a NaN determinant compares unequal to zero and would pass
    // it.
    if (!Finite(basis.X) || !Finite(basis.Y) || !Finite(basis.Z) || !Finite(transform.Origin)) {
        return std::nullopt;
    }
    // Catches only an exact zero; nearly singular bases are left to the check after
    // orthonormalising.
    if (Determinant(basis) == 0) {
        return std::nullopt;
    }
    // Scale is dropped here: a uniform scale of 2 has determinant 8 before and 1 after. A mirrored
    // basis, at -1, is accepted too.
    const gd::Basis orthonormal = gd::Basis::Orthonormalized(basis);
    // Columns so nearly parallel that single precision loses them leave nothing usable either.
    if (!Finite(orthonormal.X) || !Finite(orthonormal.Y) || !Finite(orthonormal.Z) ||
        std::fabs(std::fabs(Determinant(orthonormal)) - 1) > 1e-3) {
        return std::nullopt;
    }
    return gd::Transform3D{orthonormal, transform.Origin};
}

} // namespace pkg::scenes::players
