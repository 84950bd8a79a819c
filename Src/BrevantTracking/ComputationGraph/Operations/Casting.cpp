/*
 * Builds the nodes that change a tensor's element type or split and join complex numbers, and
 * registers their kernels. cast and reinterpret return their input unchanged if the type already
 * matches; otherwise they pass a second input whose element type tells the registry which output
 * type is wanted. For reinterpret that input also carries the size ratio from which the dimension
 * rule derives the new shape.
 */
#include "Src/BrevantTracking/ComputationGraph/Operations/Casting.h"

#include "Src/BrevantTracking/ComputationGraph/Core/RegistryHelper.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/CastingTags.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV::CG {

namespace {
constexpr char const* CASTING_SOURCE = "Src/BrevantTracking/ComputationGraph/Operations/Casting";
}  // namespace

void registerCastingOperations() {
    using namespace Ops;
    RegistryHelper::registerComputeDimensions<Cast>();
    // The template arguments are the target type, then the source type. There is no kernel from a
    // type to itself, which the early returns in cast and reinterpret make unnecessary.
    RegistryHelper::registerOverload<Cast, &Cast::perform<float, ComplexNumber>>();
    RegistryHelper::registerOverload<Cast, &Cast::perform<ComplexNumber, float>>();
    RegistryHelper::registerComputeDimensions<Reinterpret>();
    RegistryHelper::registerOverload<Reinterpret, &Reinterpret::perform<float, ComplexNumber>>();
    RegistryHelper::registerOverload<Reinterpret, &Reinterpret::perform<ComplexNumber, float>>();
}

void registerComplexNumbersOperations() {
    using namespace Ops;
    RegistryHelper::registerComputeDimensions<Complex>();
    RegistryHelper::registerOverload<Complex, &Complex::perform>();
    RegistryHelper::registerComputeDimensions<Conj>();
    RegistryHelper::registerOverload<Conj, &Ops::Conj::perform<ComplexNumber>>();
    RegistryHelper::registerComputeDimensions<Imag>();
    RegistryHelper::registerOverload<Imag, &Imag::perform>();
    RegistryHelper::registerComputeDimensions<Real>();
    RegistryHelper::registerOverload<Real, &Real::perform>();
}

Node cast(Node const& x, std::uint32_t typeCode) {
    if (x.typeCode() == typeCode)
        return x;
    // The constant is there for its type code. Cast::perform receives it as an unnamed Witness and
    // never reads a value from it.
    return perform("cast", {x, makeConstant(x, AnyTensor(typeCode))});
}

Node cast(Node const& x, Node const& like) {
    if (x.typeCode() == like.typeCode())
        return x;
    // Here like serves as the witness. Its shape has no effect, because the output dimensions
    // follow the first input.
    return perform("cast", {x, like});
}

Node reinterpret(Node const& x, std::uint32_t typeCode) {
    if (x.typeCode() == typeCode)
        return x;
    std::uint32_t srcTypeSize = elementSize(x.typeCode());
    std::uint32_t dstTypeSize = elementSize(typeCode);
    // Has to come before the remainder checks below, which would otherwise divide by zero.
    if (srcTypeSize == 0 || dstTypeSize == 0)
        throw std::invalid_argument("Operation reinterpret needs element types with a size");
    // Empty for equal sizes, positive if elements are split, negative if they are merged. Complex
    // to float gives {2} and turns shape [5] into [5, 2]; float to complex gives {-2} and turns
    // [5, 2] back into [5].
    std::vector<int> parameter;
    // Only code builds this node, so sizes that do not divide are misuse: a fatal check,
    // reported under the place the package's checks are known by.
    if (dstTypeSize < srcTypeSize) {
        BV_CHECK_AT(srcTypeSize % dstTypeSize == 0, CASTING_SOURCE, 43, Diagnostics::Levels::FATAL);
        parameter = {static_cast<int>(srcTypeSize / dstTypeSize)};
    } else if (dstTypeSize > srcTypeSize) {
        BV_CHECK_AT(dstTypeSize % srcTypeSize == 0, CASTING_SOURCE, 46, Diagnostics::Levels::FATAL);
        parameter = {-static_cast<int>(dstTypeSize / srcTypeSize)};
    }
    return perform("reinterpret", {x, makeConstant(x, AnyTensor(parameter, typeCode))});
}

Node complex(Node const& re, Node const& im) { return perform("complex", {re, im}); }
Node real(Node const& x) { return perform("real", {x}); }
Node imag(Node const& x) { return perform("imag", {x}); }
Node conj(Node const& x) {
    // A real number is its own conjugate, so no node is added, and "conj" has no float kernel to
    // run.
    if (!isComplexCode(x.typeCode()))
        return x;
    return perform("conj", {x});
}
// The imaginary parts cancel: 3 + 4i times 3 - 4i is 25 + 0i, and complexNorm then gives 5. x has
// to be complex, as "real" is registered for complex input only.
Node absoluteSquare(Node const& x) { return real(x * conj(x)); }
Node complexNorm(Node const& x) { return sqrt(absoluteSquare(x)); }

}  // namespace BV::CG
