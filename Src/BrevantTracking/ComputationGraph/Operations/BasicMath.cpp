/*
 * Supplies the unary maths functions, atan2 and pow as kernels, with Node functions that request
 * them by name. Its registration function also brings in max and min, whose kernels sit with the
 * broadcasting arithmetic, so max and min nodes depend on that call although their wrappers are
 * here.
 */
#include <cmath>

#include "Src/BrevantTracking/ComputationGraph/Core/RegistryHelper.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/UnaryKernel.h"

namespace BV::CG {

// Defined in Arithmetic.cpp, where the broadcast tags it registers are visible.
void registerMinMax();

namespace Ops {

// The expression is pasted into the body of f, so it has to name its argument x.
#define BV_CG_UNARY_OP(Type, text, expression)         \
    struct Type : Detail::ElementMap<Type> {           \
        static constexpr char const* name = text;      \
        static float f(float x) { return expression; } \
    };
BV_CG_UNARY_OP(Abs, "abs", std::fabs(x))
BV_CG_UNARY_OP(Atan, "atan", std::atan(x))
BV_CG_UNARY_OP(Cos, "cos", std::cos(x))
BV_CG_UNARY_OP(Exp, "exp", std::exp(x))
BV_CG_UNARY_OP(Log, "log", std::log(x))
BV_CG_UNARY_OP(Sign, "sign", x < 0 ? -1.0f : (x > 0 ? 1.0f : 0.0f))
BV_CG_UNARY_OP(Sin, "sin", std::sin(x))
BV_CG_UNARY_OP(Sqrt, "sqrt", std::sqrt(x))
#undef BV_CG_UNARY_OP

struct Sqr : Detail::ElementMap<Sqr> {
    static constexpr char const* name = "sqr";
    static float f(float x) { return x * x; }
    // Complex square: 1 + 2i gives 1 - 4 = -3 for the real part and (2 * 1) * 2 = 4 for the
    // imaginary part.
    static Point<float> f(Point<float> v) { return {v.x * v.x - v.y * v.y, (v.y * v.x) * 2}; }
};
struct Atan2 : Detail::ElementPairMap<Atan2> {
    static constexpr char const* name = "atan2";
    // The first operand is the ordinate: (1, 0) gives half of pi, (0, 1) gives 0.
    static float f(float a, float b) { return std::atan2(a, b); }
};
struct Pow : Detail::ElementPairMap<Pow> {
    static constexpr char const* name = "pow";
    static float f(float a, float b) { return std::pow(a, b); }
};

// For tags whose perform is a single plain function, so no element type is named when its address
// is taken.
template <class Tag>
void registerPaired() {
    RegistryHelper::registerComputeDimensions<Tag>();
    RegistryHelper::registerOverload<Tag, &Tag::perform>();
}

}  // namespace Ops

void registerBasicMathOperations() {
    using namespace Ops;
    Ops::Detail::registerUnary<Abs>();
    Ops::Detail::registerUnary<Atan>();
    registerPaired<Atan2>();
    Ops::Detail::registerUnary<Cos>();
    Ops::Detail::registerUnary<Exp>();
    Ops::Detail::registerUnary<Log>();
    registerMinMax();
    registerPaired<Pow>();
    Ops::Detail::registerUnary<Sign>();
    Ops::Detail::registerUnary<Sin>();
    Ops::Detail::registerUnary<Sqr>();
    // Adds the complex kernel beside what registerUnary has set up. absoluteSquare does not use
    // it; it multiplies by the conjugate.
    RegistryHelper::registerOverload<Sqr, &Sqr::perform<Point<float>>>();
    Ops::Detail::registerUnary<Sqrt>();
}

// These names match the cmath functions, so the kernels above must keep their std:: prefix to
// reach the scalar versions.
Node abs(Node const& x) { return perform("abs", {x}); }
Node atan(Node const& x) { return perform("atan", {x}); }
Node cos(Node const& x) { return perform("cos", {x}); }
Node exp(Node const& x) { return perform("exp", {x}); }
Node log(Node const& x) { return perform("log", {x}); }
Node sign(Node const& x) { return perform("sign", {x}); }
Node sin(Node const& x) { return perform("sin", {x}); }
Node sqr(Node const& x) { return perform("sqr", {x}); }
Node sqrt(Node const& x) { return perform("sqrt", {x}); }
Node atan2(Node const& a, Node const& b) { return perform("atan2", {a, b}); }
Node max(Node const& a, Node const& b) { return perform("max", {a, b}); }
Node min(Node const& a, Node const& b) { return perform("min", {a, b}); }
Node pow(Node const& a, Node const& b) { return perform("pow", {a, b}); }

}  // namespace BV::CG
