/*
 * Defines four activation functions as tag types, each a name plus a scalar f, and the Node
 * functions that add them to a graph. registerActivationFunctions hands the tags to the registry,
 * while elu, relu, sigmoid and tanh refer to them by string, so each string has to stay equal to
 * its tag's name.
 */
#include <cmath>

#include "Src/BrevantTracking/ComputationGraph/Core/RegistryHelper.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/UnaryKernel.h"

namespace BV::Math {
// In both branches the argument of exp is at most 0, so exp stays between 0 and 1. At x = 0 the
// second branch gives 1 / (1 + 1) = 0.5.
float logistic(float x) { return x < 0 ? 1.0f - 1.0f / (std::exp(x) + 1.0f) : 1.0f / (std::exp(-x) + 1.0f); }
}  // namespace BV::Math

namespace BV::CG {

namespace Ops {
struct Elu : Detail::ElementMap<Elu> {
    static constexpr char const* name = "elu";
    // Both branches meet at 0, and negative inputs level off towards -1: x = -1 gives about
    // -0.632.
    static float f(float x) { return x < 0 ? std::exp(x) + -1.0f : x; }
};
struct Relu : Detail::ElementMap<Relu> {
    static constexpr char const* name = "relu";
    // A NaN fails the comparison and is passed on instead of turning into 0.
    static float f(float x) { return 0 > x ? 0.0f : x; }
};
struct Sigmoid : Detail::ElementMap<Sigmoid> {
    static constexpr char const* name = "sigmoid";
    static float f(float x) { return Math::logistic(x); }
};
struct Tanh : Detail::ElementMap<Tanh> {
    static constexpr char const* name = "tanh";
    static float f(float x) { return std::tanh(x); }
};
}  // namespace Ops

void registerActivationFunctions() {
    Ops::Detail::registerUnary<Ops::Elu>();
    Ops::Detail::registerUnary<Ops::Relu>();
    Ops::Detail::registerUnary<Ops::Sigmoid>();
    Ops::Detail::registerUnary<Ops::Tanh>();
}

Node elu(Node const& x) { return perform("elu", {x}); }
Node relu(Node const& x) { return perform("relu", {x}); }
Node sigmoid(Node const& x) { return perform("sigmoid", {x}); }
Node tanh(Node const& x) { return perform("tanh", {x}); }

}  // namespace BV::CG
