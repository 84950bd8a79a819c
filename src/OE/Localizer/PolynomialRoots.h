#pragma once
// Real roots of polynomials of degree 2, 3 and 4 in closed form (quadratic
// formula, trigonometric and Cardano cubic, Ferrari's quartic). Each returns
// the number of roots written; outputs past that count keep their values.
// Roots are unsorted and a double root may be reported twice.

namespace OE::Localizer {

// a = 0 solves the linear equation: one root when b != 0, none otherwise.
int solve_deg2(double a, double b, double c, double& x1, double& x2);
int solve_deg3(double a, double b, double c, double d, double& x0, double& x1, double& x2);
int solve_deg4(double a, double b, double c, double d, double e, double& x0, double& x1, double& x2, double& x3);

}  // namespace OE::Localizer
