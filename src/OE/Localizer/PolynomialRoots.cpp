/*
 * Finds real roots of polynomials up to degree four in closed form. The solvers build on each
 * other: the quartic needs one root of a cubic, and quartic and cubic drop to the next lower
 * degree when the leading coefficient is exactly zero. The returned count says how many outputs,
 * from the first on, are roots; the others may be unset or hold filler.
 */
#include "src/OE/Localizer/PolynomialRoots.h"

#include <cmath>

namespace OE::Localizer {
namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double ONE_THIRD = 0.3333333333333333;
// Below this the quartic's R counts as zero.
constexpr double QUARTIC_R_EPSILON = 1e-11;

}  // namespace

int solve_deg2(double a, double b, double c, double& x1, double& x2) {
    if (a == 0.0) {
        // A vanishing leading coefficient would divide by zero below.
        if (b == 0.0)
            return 0;
        x1 = x2 = -c / b;
        return 1;
    }
    const double delta = b * b - 4 * a * c;
    if (delta < 0)
        return 0;
    const double inv = 0.5 / a;
    if (delta == 0) {
        // A double root is reported once here, though both outputs are set; solve_deg4 counts its
        // double roots twice.
        x1 = x2 = -b * inv;
        return 1;
    }
    const double root = std::sqrt(delta);
    x1 = (root - b) * inv;
    x2 = (-b - root) * inv;
    return 2;
}

// For x^3 - 6x^2 + 11x - 6, Q is -1/3, R is 0 and s is -2, so theta is 90 degrees and the roots
// come out as 3, 1, 2.
int solve_deg3(double a, double b, double c, double d, double& x0, double& x1, double& x2) {
    if (a == 0.0) {
        if (b == 0.0) {
            if (c == 0.0)
                return 0;
            x0 = -d / c;
            return 1;
        }
        x2 = 0;
        return solve_deg2(b, c, d, x0, x1);
    }
    const double inv = 1 / a;
    const double bn = b * inv;
    const double cn = c * inv;
    const double dn = d * inv;
    const double Q = (3 * cn - bn * bn) / 9;
    const double R = (9 * bn * cn - 27 * dn - 2 * bn * bn * bn) / 54;
    const double s = bn * ONE_THIRD;
    if (Q == 0.0) {
        if (R == 0.0) {
            x0 = x1 = x2 = -s;
            return 3;
        }
        x0 = std::cbrt(2 * R) - s;
        return 1;
    }
    const double D = Q * Q * Q + R * R;
    // Q is nonzero here, so D <= 0 implies Q < 0 and both square roots are real. Of the three
    // roots x0 is the largest.
    if (D <= 0) {
        const double theta = std::acos(R / std::sqrt(-Q * Q * Q));
        const double k = 2 * std::sqrt(-Q);
        x0 = k * std::cos(theta / 3) - s;
        x1 = k * std::cos((theta + 2 * PI) / 3) - s;
        x2 = k * std::cos((theta + 4 * PI) / 3) - s;
        return 3;
    }
    const double sign = R > 0 ? 1.0 : (R < 0 ? -1.0 : 0.0);
    // pow needs a base that is not negative, hence the separate sign. R = 0 makes A zero, and the
    // guard on B then avoids a division by zero and leaves x0 = -s.
    const double A = std::pow(std::fabs(R) + std::sqrt(D), ONE_THIRD) * sign;
    const double B = A == 0.0 ? 0.0 : -Q / A;
    x0 = A + B - s;
    return 1;
}

int solve_deg4(double a, double b, double c, double d, double e, double& x0, double& x1, double& x2, double& x3) {
    if (a == 0.0) {
        x3 = 0;
        return solve_deg3(b, c, d, e, x0, x1, x2);
    }
    const double inv = 1 / a;
    b *= inv;
    c *= inv;
    d *= inv;
    e *= inv;
    const double b2 = b * b;

    double r0 = 0;
    double r1 = 0;
    double r2 = 0;
    // Any real root of this cubic splits the quartic into two quadratics; r0 is the one used.
    if (solve_deg3(1, -c, b * d - 4 * e, 4 * c * e - d * d - b2 * e, r0, r1, r2) == 0)
        return 0;

    const double R2 = 0.25 * b2 - c + r0;
    if (R2 < 0)
        return 0;
    const double R = std::sqrt(R2);
    double D2 = 0;
    double E2 = 0;
    // The general formula divides by R, so a vanishing R needs its own expressions for D2 and E2.
    if (R < QUARTIC_R_EPSILON) {
        const double t = r0 * r0 - 4 * e;
        if (t < 0)
            return 0;
        const double st = std::sqrt(t);
        D2 = 0.75 * b2 - 2 * c + 2 * st;
        E2 = D2 - 4 * st;
    } else {
        const double u = 0.75 * b2 - 2 * c - R2;
        const double v = (4 * b * c - 8 * d - b2 * b) * 0.25 / R;
        D2 = u + v;
        E2 = u - v;
    }

    // For x^4 - 5x^2 + 4, r0 is 4, R is 3 and D2 = E2 = 1, giving 2, 1, -1, -2.
    const double b4 = 0.25 * b;
    const double h = 0.5 * R;
    int count = 0;
    if (D2 >= 0) {
        const double sd = std::sqrt(D2);
        x0 = 0.5 * sd + h - b4;
        x1 = x0 - sd;
        count = 2;
    }
    if (E2 >= 0) {
        const double se = std::sqrt(E2);
        const double y = 0.5 * se - h - b4;
        // If the first pair is complex, the second moves to x0 and x1, so the roots always fill
        // the outputs from the front.
        if (count == 2) {
            x2 = y;
            x3 = y - se;
            count = 4;
        } else {
            x0 = y;
            x1 = y - se;
            count = 2;
        }
    }
    return count;
}

}  // namespace OE::Localizer
