#include "Src/BrevantTracking/ComputationGraph/Operations/Casting.h"

#include <cstring>
#include <type_traits>

#include "Src/BrevantTracking/ComputationGraph/Core/RegistryHelper.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/UnaryKernel.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV::CG {

namespace {
constexpr char const* CASTING_SOURCE = "Src/BrevantTracking/ComputationGraph/Operations/Casting";
}  // namespace

namespace Ops {

using ComplexNumber = Point<float>;

struct Cast : Detail::FirstInputRule {
    static constexpr char const* name = "cast";
    // Complex to real keeps the real part; real to complex adds a zero imaginary part.
    template <class To, class From>
    static void perform(TensorBase<To> out, TensorBase<From const> x, Witness<To>) {
        for (std::int64_t i = 0, n = out.size(); i < n; ++i) {
            if constexpr (std::is_same_v<To, float>)
                out[i] = x[i].x;
            else
                out[i] = {x[i], 0.0f};
        }
    }
};

struct Reinterpret {
    static constexpr char const* name = "reinterpret";
    static Dimensions computeDimensions(DimensionViews const& in) {
        Dimensions out(in[0].begin(), in[0].end());
        if (in[1].empty())
            return out;
        int parameter = in[1][0];
        if (parameter > 0) {
            out.push_back(parameter);
            return out;
        }
        // Pairs of smaller elements become one larger one: the last axis must be the pair.
        if (out.empty() || (out.back() != -parameter && out.back() != -1))
            Detail::refuse(name, "the last extent is not the size ratio");
        out.pop_back();
        return out;
    }
    template <class To, class From>
    static void perform(TensorBase<To> out, TensorBase<From const> x, Witness<To>) {
        std::int64_t bytes = x.size() * static_cast<std::int64_t>(sizeof(From));
        if (bytes > 0)
            std::memcpy(static_cast<void*>(out.data), static_cast<void const*>(x.data),
                        static_cast<std::size_t>(bytes));
    }
};

struct Complex : Detail::PairedInputRule<Complex> {
    static constexpr char const* name = "complex";
    static void perform(TensorBase<ComplexNumber> out, TensorBase<float const> re, TensorBase<float const> im) {
        for (std::int64_t i = 0, n = out.size(); i < n; ++i)
            out[i] = {re[i], im[i]};
    }
};
struct Conj : Detail::ElementMap<Conj> {
    static constexpr char const* name = "conj";
    static ComplexNumber f(ComplexNumber v) { return {v.x, -v.y}; }
};
struct Real : Detail::FirstInputRule {
    static constexpr char const* name = "real";
    static void perform(TensorBase<float> out, TensorBase<ComplexNumber const> x) {
        for (std::int64_t i = 0, n = out.size(); i < n; ++i)
            out[i] = x[i].x;
    }
};
struct Imag : Detail::FirstInputRule {
    static constexpr char const* name = "imag";
    static void perform(TensorBase<float> out, TensorBase<ComplexNumber const> x) {
        for (std::int64_t i = 0, n = out.size(); i < n; ++i)
            out[i] = x[i].y;
    }
};

}  // namespace Ops

void registerCastingOperations() {
    using namespace Ops;
    RegistryHelper::registerComputeDimensions<Cast>();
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
    return perform("cast", {x, makeConstant(x, AnyTensor(typeCode))});
}

Node cast(Node const& x, Node const& like) {
    if (x.typeCode() == like.typeCode())
        return x;
    return perform("cast", {x, like});
}

Node reinterpret(Node const& x, std::uint32_t typeCode) {
    if (x.typeCode() == typeCode)
        return x;
    std::uint32_t srcTypeSize = elementSize(x.typeCode());
    std::uint32_t dstTypeSize = elementSize(typeCode);
    if (srcTypeSize == 0 || dstTypeSize == 0)
        throw std::invalid_argument("Operation reinterpret needs element types with a size");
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
    if (!isComplexCode(x.typeCode()))
        return x;
    return perform("conj", {x});
}
Node absoluteSquare(Node const& x) { return real(x * conj(x)); }
Node complexNorm(Node const& x) { return sqrt(absoluteSquare(x)); }

}  // namespace BV::CG
