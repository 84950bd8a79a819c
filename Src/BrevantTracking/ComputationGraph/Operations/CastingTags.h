#pragma once
// The operation tags of "cast", "reinterpret", "complex", "conj", "real" and "imag": each
// carries its registered name, its dimension rule and its kernel.

#include <cstring>
#include <type_traits>

#include "Src/BrevantTracking/ComputationGraph/Detail/Broadcast.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/UnaryKernel.h"

namespace BV::CG {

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

}  // namespace BV::CG
