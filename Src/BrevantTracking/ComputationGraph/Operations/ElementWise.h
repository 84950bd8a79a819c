#pragma once
// Activations, arithmetic with broadcasting, comparisons and basic maths, built on the
// graph of the first operand.

#include "Src/BrevantTracking/ComputationGraph/Core/Node.h"

namespace BV::CG {

void registerActivationFunctions();
void registerArithmeticOperations();
void registerBasicMathOperations();

Node elu(Node const& x);
Node relu(Node const& x);
Node sigmoid(Node const& x);
Node tanh(Node const& x);

Node abs(Node const& x);
Node atan(Node const& x);
Node cos(Node const& x);
Node exp(Node const& x);
Node log(Node const& x);
Node sign(Node const& x);
Node sin(Node const& x);
Node sqr(Node const& x);
Node sqrt(Node const& x);
Node atan2(Node const& a, Node const& b);
Node max(Node const& a, Node const& b);
Node min(Node const& a, Node const& b);
Node pow(Node const& a, Node const& b);
Node cross(Node const& a, Node const& b);

Node operator-(Node const& x);
Node operator+(Node const& a, Node const& b);
Node operator-(Node const& a, Node const& b);
Node operator*(Node const& a, Node const& b);
Node operator/(Node const& a, Node const& b);
Node& operator+=(Node& a, Node const& b);
Node& operator-=(Node& a, Node const& b);
Node& operator*=(Node& a, Node const& b);
Node& operator/=(Node& a, Node const& b);
Node operator<(Node const& a, Node const& b);
Node operator>(Node const& a, Node const& b);
Node operator>=(Node const& a, Node const& b);
Node operator<=(Node const& a, Node const& b);

}  // namespace BV::CG

namespace BV::Math {
// The logistic function, split at 0 so that neither branch overflows.
float logistic(float x);
}  // namespace BV::Math
