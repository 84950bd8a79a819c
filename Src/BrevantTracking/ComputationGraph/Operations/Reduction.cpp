/*
 * Reduces tensors over chosen axes and builds means, norms and moments from that one sum. The
 * lower half builds graph nodes: it normalises the axes, adds a "reduce_sum" node and, where
 * dimensions are kept, a reshape back to the input's rank. The structs in Ops hold the dimension
 * rules and kernels behind those names. Mean and moments take their divisor from a second
 * operation that multiplies the listed extents at run time, so batch sizes unknown while building
 * still count correctly.
 */
#include "Src/BrevantTracking/ComputationGraph/Operations/Reduction.h"

#include "Src/BrevantTracking/ComputationGraph/Core/RegistryHelper.h"
#include "Src/BrevantTracking/ComputationGraph/Detail/Broadcast.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/MathFunctors.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Shaping.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/TensorMath.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/internal/ShapeConstant.h"

namespace BV::CG {

using Detail::shapeConstant;

namespace Ops {

using Detail::refuse;

// Marks the listed axes; repeated or out-of-range axes are refused. The marks take a
// recycled array, as the dimension rules run on every execution.
inline Detail::AxisList<char> markAxes(DimensionView axes, std::size_t rank, char const* operation) {
    Detail::AxisList<char> marked(rank, 0);
    for (int axis : axes) {
        if (axis < 0 || static_cast<std::size_t>(axis) >= rank)
            refuse(operation, "axis outside the tensor");
        // A repeated axis would be multiplied twice into the count of ReduceSumOnes, while the sum
        // would run over it once.
        if (marked[axis])
            refuse(operation, "axis listed twice");
        marked[axis] = 1;
    }
    return marked;
}

struct ReduceSum {
    static constexpr char const* name = "reduce_sum";
    static Dimensions computeDimensions(DimensionViews const& in) {
        // The listed axes are dropped, not kept as 1: [2, 3, 4] over axis 1 gives [2, 4]. Listing
        // every axis gives an empty list, a scalar.
        Detail::AxisList<char> marked = markAxes(in[1], in[0].size(), name);
        Dimensions out;
        for (std::size_t i = 0; i < in[0].size(); ++i)
            if (!marked[i])
                out.push_back(in[0][i]);
        return out;
    }
    template <class T>
    static void perform(TensorBase<T> out, TensorBase<T const> x, DimensionView axes) {
        std::int64_t total = x.size();
        std::int64_t outCount = out.size();
        if (outCount == 0)
            return;
        // Reached when a listed axis is empty but the remaining ones are not, as [0, 3] over axis
        // 0, which gives three zeros.
        if (total == 0) {
            // A sum of nothing is zero.
            std::fill(out.data, out.data + outCount, T{});
            return;
        }
        // Besides being the short way for full sums, this takes every rank 0 input, so r is at
        // least 1 below and r - 1 cannot wrap around.
        if (outCount == 1) {
            T sum = x[0];
            for (std::int64_t i = 1; i < total; ++i)
                sum = Math::Addition::apply(sum, x[i]);
            out[0] = sum;
            return;
        }
        std::size_t r = x.dimensions.size();
        Detail::AxisList<char> marked = markAxes(axes, r, name);
        // Output stride of each input axis (0 for a listed one), and the rewind of each
        // outer axis: how far the position moved while that axis and the ones inside it ran.
        Detail::AxisList<std::int64_t> ostride(r, 0);
        Detail::AxisList<std::int64_t> rewind(r, 0);
        std::int64_t s = 1;
        for (std::size_t k = r; k-- > 0;)
            if (!marked[k]) {
                ostride[k] = s;
                s *= x.dimensions[k];
            }
        // For [2, 3, 4] over axis 0 the output strides are 0, 4, 1 and rewind[1] is 2 * 4 = 8.
        // Stepping axis 0 then moves the position by 0 - 8, back to the start, and the second
        // block is added onto the first. The last axis has rewind 0, as the row loops leave the
        // position where it is.
        for (std::size_t k = r - 1; k-- > 0;)
            rewind[k] = (x.dimensions[k] - 1) * ostride[k] + rewind[k + 1];
        int row = x.dimensions[r - 1];
        bool lastReduced = marked[r - 1];
        Detail::AxisList<int> counter(r - 1, 0);
        // Listed outer axes whose counter is past 0: while there are none, the position
        // is reached for the first time.
        int revisits = 0;
        T const* in = x.data;
        T* at = out.data;
        for (;;) {
            // The output is not cleared beforehand, so the first visit to a position must assign
            // and later visits must add.
            bool first = revisits == 0;
            if (lastReduced) {
                T sum = in[0];
                for (int i = 1; i < row; ++i)
                    sum = Math::Addition::apply(sum, in[i]);
                *at = first ? sum : Math::Addition::apply(*at, sum);
            } else if (first) {
                std::copy(in, in + row, at);
            } else {
                for (int i = 0; i < row; ++i)
                    at[i] = Math::Addition::apply(at[i], in[i]);
            }
            in += row;
            int k = static_cast<int>(r) - 2;
            // Counts up the outer axes like an odometer. A listed axis that returns to 0 leaves
            // the revisits count; one of extent 1 never entered it, hence the test for a counter
            // other than 0.
            while (k >= 0 && counter[k] + 1 >= x.dimensions[k]) {
                if (marked[k] && counter[k] != 0)
                    --revisits;
                counter[k--] = 0;
            }
            if (k < 0)
                return;
            if (marked[k] && counter[k] == 0)
                ++revisits;
            ++counter[k];
            at += ostride[k] - rewind[k + 1];
        }
    }
};

// Number of input elements behind each output element of a sum, as a float scalar: [2, 3, 4] over
// axes 0 and 2 gives 2 * 4 = 8. The kernel reads the extents of x and none of its elements; an
// empty axis list gives 1.
struct ReduceSumOnes {
    static constexpr char const* name = "reduce_sum.ones";
    static Dimensions computeDimensions(DimensionViews const& in) {
        markAxes(in[1], in[0].size(), name);
        return {};
    }
    static void perform(TensorBase<float> out, Witness<float> x, DimensionView axes) {
        float count = 1.0f;
        for (int axis : axes)
            count *= static_cast<float>(x.dimensions[axis]);
        out[0] = count;
    }
};

}  // namespace Ops

void registerReductionOperations() {
    using namespace Ops;
    RegistryHelper::registerComputeDimensions<ReduceSum>();
    RegistryHelper::registerOverload<ReduceSum, &ReduceSum::perform<float>>();
    RegistryHelper::registerComputeDimensions<ReduceSum>();
    RegistryHelper::registerOverload<ReduceSum, &ReduceSum::perform<Point<float>>>();
    RegistryHelper::registerComputeDimensions<ReduceSumOnes>();
    RegistryHelper::registerOverload<ReduceSumOnes, &ReduceSumOnes::perform>();
}

namespace {

// The default node of id -1 becomes the list 0 to rank - 1. Otherwise negative axes count from the
// end, so -1 on a rank 3 tensor is axis 2; the kernels refuse negative axes.
Node normaliseAxes(Node const& x, Node const& axes) {
    if (axes.id() == -1)
        return axesRange(shape(x), 1);
    return wrapAxes(axes, rank(x));
}

Node reduceAlongAxes(char const* name, Node const& x, Node const& axes, bool keepDims) {
    Node normalised = normaliseAxes(x, axes);
    // With no axis to sum over, x itself is returned and no node is added.
    if (normalised.dimensions().empty())
        return x;
    Node result = perform(name, {x, normalised});
    // The sum has lost its listed axes, so they are put back as 1: [2, 3] over axis 1 sums to [2]
    // and is reshaped to [2, 1].
    if (keepDims)
        result = reshape(result, replaceDimensions(shape(x), normalised, 1));
    return result;
}

Node axesNode(Node const& x, std::vector<int> const& axes) { return shapeConstant(x, axes); }

}  // namespace

Node reducedElementCount(Node const& x, Node const& axes) {
    return perform("reduce_sum.ones", {x, normaliseAxes(x, axes)});
}

Node reduceSum(Node const& x, Node const& axes, bool keepDims) {
    return reduceAlongAxes("reduce_sum", x, axes, keepDims);
}
Node reduceSum(Node const& x, std::vector<int> const& axes, bool keepDims) {
    return reduceSum(x, axesNode(x, axes), keepDims);
}
// Operands are built in separate statements: the order of a binary operator's
// operands is unspecified, and the node order is part of a stored graph.
Node reduceMean(Node const& x, Node const& axes, bool keepDims) {
    Node sum = reduceAlongAxes("reduce_sum", x, axes, keepDims);
    Node count = reducedElementCount(x, axes);
    return sum / count;
}
Node reduceMean(Node const& x, std::vector<int> const& axes, bool keepDims) {
    return reduceMean(x, axesNode(x, axes), keepDims);
}
Node l2Norm(Node const& x, Node const& axes) { return sqrt(reduceAlongAxes("reduce_sum", sqr(x), axes, false)); }
Node l2Norm(Node const& x, std::vector<int> const& axes) { return l2Norm(x, axesNode(x, axes)); }

// The mean is built twice: first with its axes kept so that x - m0 broadcasts, then in the shape
// the caller asked for. Values 1, 2, 3 have mean 2, squares summing to 2 and variance 2 / (3 - 1)
// = 1. At least two elements must be reduced, since one makes the divisor 0.
std::pair<Node, Node> reduceMoments(Node const& x, Node const& axes, bool keepDims) {
    Node m0 = reduceMean(x, axes, true);
    Node d = x - m0;
    Node n = reducedElementCount(x, axes);
    Node squares = reduceAlongAxes("reduce_sum", sqr(d), axes, keepDims);
    Node divisor = n - onesLike(n);
    Node v = squares / divisor;
    Node m = reduceMean(x, axes, keepDims);
    return {m, v};
}
std::pair<Node, Node> reduceMoments(Node const& x, std::vector<int> const& axes, bool keepDims) {
    return reduceMoments(x, axesNode(x, axes), keepDims);
}

Node batchMean(Node const& x) { return reduceMean(stackBatch(x), std::vector<int>{0}, false); }

}  // namespace BV::CG
