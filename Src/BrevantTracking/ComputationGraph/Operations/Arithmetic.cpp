/*
 * Implements broadcasting arithmetic, comparison, cross product and in-place assignment, and the
 * Node operators on top of them. A tag type supplies a name, a rule for the output dimensions and
 * a typed kernel; the register functions enter these in the registry, and the operators request
 * them by name through perform. Products and quotients of operands with different type codes take
 * a detour through mixedProduct, which recasts them into same-typed operations. The comparisons
 * yield 1 or 0 as floats, and two of them are composed from others.
 */
#include <cstring>

#include "Src/BrevantTracking/ComputationGraph/Core/RegistryHelper.h"
#include "Src/BrevantTracking/ComputationGraph/Detail/Broadcast.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Casting.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/MathFunctors.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Shaping.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/UnaryKernel.h"

namespace BV::CG {

namespace Ops {

// The derived type passes itself as Tag. Tag::name is read inside a member function body, which is
// instantiated on use, when the derived type is complete.
template <class Tag>
struct BroadcastRule {
    static Dimensions computeDimensions(DimensionViews const& in) {
        return Detail::broadcastDimensions(Tag::name, in[0], in[1]);
    }
};

// Generates one tag per functor. The kernel is a template, so its Point<float> form is
// instantiated only if registerBinary asks for it; functors without a complex apply compile as
// long as they are registered with false.
#define BV_CG_BROADCAST_OP(Type, text, Functor)                                                \
    struct Type : BroadcastRule<Type> {                                                        \
        static constexpr char const* name = text;                                              \
        template <class T>                                                                     \
        static void perform(TensorBase<T> out, TensorBase<T const> a, TensorBase<T const> b) { \
            Detail::broadcastKernel<T, Math::Functor>(out, a, b);                              \
        }                                                                                      \
    };
BV_CG_BROADCAST_OP(Add, "add", Addition)
BV_CG_BROADCAST_OP(Subtract, "subtract", Subtraction)
BV_CG_BROADCAST_OP(Multiply, "multiply", Multiplication)
BV_CG_BROADCAST_OP(Divide, "divide", Division)
BV_CG_BROADCAST_OP(Less, "less", Less)
BV_CG_BROADCAST_OP(Max, "max", Maximum)
BV_CG_BROADCAST_OP(Min, "min", Minimum)
#undef BV_CG_BROADCAST_OP

struct Cross {
    static constexpr char const* name = "cross";
    static Dimensions computeDimensions(DimensionViews const& in) {
        // Both operands are checked before the shapes are combined. A last extent of 1 is refused,
        // so the vector axis itself is not stretched by broadcasting; -1 is let through.
        for (int k = 0; k < 2; ++k)
            if (in[k].empty() || (in[k].back() != 3 && in[k].back() != -1))
                Detail::refuse(name, "operands need a last extent of 3");
        return Detail::broadcastDimensions(name, in[0], in[1]);
    }
    // Handles one vector of three: (1, 0, 0) and (0, 1, 0) give (0, 0, 1). out must not overlap a
    // or b, because out[0] is written before a[0] and b[0] are read. The unnamed int is not
    // needed, as computeDimensions fixes the extent.
    static void row(float* out, float const* a, float const* b, int) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    }
    static void perform(TensorBase<float> out, TensorBase<float const> a, TensorBase<float const> b) {
        Detail::broadcastOperation(out, a, b, &row);
    }
};

struct Negate : Detail::ElementMap<Negate> {
    static constexpr char const* name = "negate";
    static float f(float x) { return -x; }
    // The complex form negates both parts. ElementMap needs this overload for the Point<float>
    // kernel registered below.
    static Point<float> f(Point<float> x) { return {-x.x, -x.y}; }
};

// The result takes the shape of the variable, input 0. The kernels then read as many elements from
// the value as the variable has, so the value must hold at least that many.
struct AssignRule {
    static Dimensions computeDimensions(DimensionViews const& in) { return {in[0].begin(), in[0].end()}; }
};
struct Assign : AssignRule {
    static constexpr char const* name = "assign";
    template <class T>
    static void perform(TensorBase<T> variable, TensorBase<T const> value) {
        std::int64_t n = variable.size();
        // memcpy may not be given overlapping ranges, so assigning a tensor to itself is skipped,
        // as is an empty one.
        if (n > 0 && variable.data != value.data)
            std::memcpy(static_cast<void*>(variable.data), static_cast<void const*>(value.data),
                        static_cast<std::size_t>(n) * sizeof(T));
    }
};
// Updates the variable's memory in place. Each index is read before it is written and no other
// index is touched, so a value sharing the variable's data simply doubles it.
struct AssignAdd : AssignRule {
    static constexpr char const* name = "assign_add";
    template <class T>
    static void perform(TensorBase<T> variable, TensorBase<T const> value) {
        std::int64_t n = variable.size();
        for (std::int64_t i = 0; i < n; ++i)
            variable.data[i] = Math::Addition::apply(variable.data[i], value.data[i]);
    }
};
struct AssignSub : AssignRule {
    static constexpr char const* name = "assign_sub";
    template <class T>
    static void perform(TensorBase<T> variable, TensorBase<T const> value) {
        std::int64_t n = variable.size();
        for (std::int64_t i = 0; i < n; ++i)
            variable.data[i] = Math::Subtraction::apply(variable.data[i], value.data[i]);
    }
};

// complexToo = false leaves out the Point<float> kernel. The if constexpr matters: for Less, Max
// and Min that kernel would not compile, since their functors have no complex apply.
template <class Tag, bool complexToo = true>
void registerBinary() {
    RegistryHelper::registerComputeDimensions<Tag>();
    RegistryHelper::registerOverload<Tag, &Tag::template perform<float>>();
    if constexpr (complexToo)
        RegistryHelper::registerOverload<Tag, &Tag::template perform<Point<float>>>();
}

}  // namespace Ops

// Max and Min are absent here because registerBasicMathOperations adds them through
// registerMinMax.
void registerArithmeticOperations() {
    using namespace Ops;
    registerBinary<Add>();
    registerBinary<Assign>();
    registerBinary<AssignAdd>();
    registerBinary<AssignSub>();
    RegistryHelper::registerComputeDimensions<Cross>();
    RegistryHelper::registerOverload<Cross, &Cross::perform>();
    registerBinary<Divide>();
    registerBinary<Less, false>();
    RegistryHelper::registerComputeDimensions<Negate>();
    RegistryHelper::registerOverload<Negate, &Ops::Negate::perform<float>>();
    RegistryHelper::registerOverload<Negate, &Ops::Negate::perform<Point<float>>>();
    registerBinary<Multiply>();
    registerBinary<Subtract>();
}

// Called from BasicMath.cpp, which carries its own declaration of it, so a change to the signature
// has to be made in both places.
void registerMinMax() {
    Ops::registerBinary<Ops::Max, false>();
    Ops::registerBinary<Ops::Min, false>();
}

namespace {

// The shift test accepts the codes 16 to 31. An unknown type counts as real too.
bool isRealCode(std::uint32_t code) { return code == TypeCodes::UNKNOWN || (code >> 4) == 1; }

// One real and one complex operand: the complex one is viewed as pairs of reals so the
// real one scales both parts.
Node mixedProduct(Node const& a, Node const& b, bool divide) {
    // Real times complex: with both of shape [2, 3], b is viewed as reals of shape [2, 3, 2] and a
    // becomes [2, 3, 1]. Broadcasting then multiplies both parts by the same real, and the product
    // is viewed as complex [2, 3] again.
    if (isRealCode(a.typeCode()) && !divide) {
        Node pairs = reinterpret(b, a.typeCode());  // the complex operand's view comes first
        Node product = perform("multiply", {unsqueeze(a, -1), pairs});
        return reinterpret(product, b.typeCode());
    }
    // A real divided by a complex number cannot be done part by part, since both parts of the
    // divisor affect both parts of the result: 1 / i is -i. The real operand is therefore cast to
    // complex and divided in full.
    if (isRealCode(a.typeCode()))
        return perform("divide", {cast(a, b.typeCode()), b});
    // The complex operand is a here, so scaling by parts works for both operations: (2 + 4i) / 2
    // gives 1 + 2i.
    Node scaled = perform(divide ? "divide" : "multiply", {reinterpret(a, b.typeCode()), unsqueeze(b, -1)});
    return reinterpret(scaled, a.typeCode());
}

// The constant has no dimensions, so it broadcasts against a tensor of any shape. The cast gives
// it a's element type and adds no node if that is already float.
Node oneLike(Node const& a) {
    float const value = 1.0f;
    return cast(makeConstant(a, AnyTensor({}, &value)), a.typeCode());
}

}  // namespace

Node operator-(Node const& x) { return perform("negate", {x}); }
Node operator+(Node const& a, Node const& b) { return perform("add", {a, b}); }
Node operator-(Node const& a, Node const& b) { return perform("subtract", {a, b}); }
Node operator*(Node const& a, Node const& b) {
    return a.typeCode() == b.typeCode() ? perform("multiply", {a, b}) : mixedProduct(a, b, false);
}
Node operator/(Node const& a, Node const& b) {
    return a.typeCode() == b.typeCode() ? perform("divide", {a, b}) : mixedProduct(a, b, true);
}
// The compound operators build a new node and rebind the handle a to it. They do not write into
// a's tensor, which is what assign_add and assign_sub do.
Node& operator+=(Node& a, Node const& b) { return a = a + b; }
Node& operator-=(Node& a, Node const& b) { return a = a - b; }
Node& operator*=(Node& a, Node const& b) { return a = a * b; }
Node& operator/=(Node& a, Node const& b) { return a = a / b; }
Node operator<(Node const& a, Node const& b) { return perform("less", {a, b}); }
Node operator>(Node const& a, Node const& b) { return perform("less", {b, a}); }
// Computed as 1 - (a < b): for a = b = 2, less gives 0 and the result is 1. operator<= reuses this
// with the operands swapped.
Node operator>=(Node const& a, Node const& b) { return perform("subtract", {oneLike(a), perform("less", {a, b})}); }
Node operator<=(Node const& a, Node const& b) { return b >= a; }
Node cross(Node const& a, Node const& b) { return perform("cross", {a, b}); }

}  // namespace BV::CG
