#pragma once
// Shared pieces of the flat element-wise operations: the first-input dimension rule
// and the kernels that map each element (or pair of elements at one flat position).

#include "Src/BrevantTracking/ComputationGraph/Detail/Broadcast.h"

namespace BV::CG::Ops::Detail {

struct FirstInputRule {
    static Dimensions computeDimensions(DimensionViews const& in) { return {in[0].begin(), in[0].end()}; }
};

// Two inputs read at the same flat positions: the second must hold as many elements.
template <class Tag>
struct PairedInputRule {
    static Dimensions computeDimensions(DimensionViews const& in) {
        std::int64_t first = 1, second = 1;
        for (int d : in[0])
            first = d < 0 || first < 0 ? -1 : first * d;
        for (int d : in[1])
            second = d < 0 || second < 0 ? -1 : second * d;
        if (first >= 0 && second >= 0 && second < first)
            refuse(Tag::name, "the second input holds fewer elements than the first");
        return {in[0].begin(), in[0].end()};
    }
};

// The tag's perform applies its scalar f at every flat position.
template <class Tag>
struct ElementMap : FirstInputRule {
    template <class T>
    static void perform(TensorBase<T> out, TensorBase<T const> x) {
        std::int64_t n = out.size();
        for (std::int64_t i = 0; i < n; ++i)
            out.data[i] = Tag::f(x.data[i]);
    }
};

template <class Tag>
struct ElementPairMap : PairedInputRule<Tag> {
    static void perform(TensorBase<float> out, TensorBase<float const> a, TensorBase<float const> b) {
        std::int64_t n = out.size();
        for (std::int64_t i = 0; i < n; ++i)
            out.data[i] = Tag::f(a.data[i], b.data[i]);
    }
};

template <class Tag>
void registerUnary() {
    RegistryHelper::registerComputeDimensions<Tag>();
    RegistryHelper::registerOverload<Tag, &Tag::template perform<float>>();
}

}  // namespace BV::CG::Ops::Detail
