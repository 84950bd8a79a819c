/*
 * Defines matrix products, their adjoint forms, the identity, filled tensors, pair products and
 * the 2-D transpose as graph operations. An operation struct pairs a dimension rule, which checks
 * input extents and derives the output's, with a kernel that writes into an output already sized
 * by that rule. The registration function publishes both, and the builders at the end add nodes by
 * passing an operation's name string to perform. Those strings must therefore equal the structs'
 * name constants, and registration has to come before a node is built. The kernels keep no state
 * between calls.
 */
#include "Src/BrevantTracking/ComputationGraph/Operations/TensorMath.h"

#include <cblas.h>

#include <cstring>
#include <mutex>

#include "Src/BrevantTracking/ComputationGraph/Core/RegistryHelper.h"
#include "Src/BrevantTracking/ComputationGraph/Detail/Broadcast.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Casting.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Shaping.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/internal/ShapeConstant.h"
#include "Src/BrevantTracking/Utilities/Assert.h"
#include "platform/accel/SerialBlas.h"

namespace BV::CG {

using Detail::shapeConstant;

namespace Ops {

using Detail::refuse;
using List = Dimensions;

// The sources the reports of these operations are known by.
constexpr char const* OPERATIONS_SOURCE = "Src/BrevantTracking/ComputationGraph/Operations/TensorMath";
constexpr char const* ALGORITHM_SOURCE = "Src/BrevantTracking/Math/Algorithm/Tensor/TensorMath";

// An extent of -1 is not known yet, so it is compatible with anything: -1 against 4 passes, 3
// against 4 does not.
inline bool differ(int a, int b) { return a != -1 && b != -1 && a != b; }
// Multiplies the extents in [from, to). An empty range gives 1, which is what lets a one-axis
// operand count as a single row in the products below.
inline std::int64_t product(DimensionView dims, std::size_t from, std::size_t to) {
    std::int64_t p = 1;
    for (std::size_t i = from; i < to; ++i)
        p *= dims[i];
    return p;
}

// Pairs every element of a with every element of b. The output has a's axes, then b's, then a last
// axis of 2: [3] and [2] give [3, 2, 2].
struct CartesianProduct {
    static constexpr char const* name = "cartesian_product";
    static List computeDimensions(DimensionViews const& in) {
        DimensionView reverse = in[2];
        // The flag must have no axes, because perform reads just its element 0.
        if (!BV_CHECK_AT(reverse.empty(), ALGORITHM_SOURCE, 79, Diagnostics::Levels::REPORT))
            refuse(name, "the reverse flag must be a scalar");
        List out(in[0].begin(), in[0].end());
        out.insert(out.end(), in[1].begin(), in[1].end());
        out.push_back(2);
        return out;
    }
    static void perform(TensorBase<float> out, TensorBase<float const> a, TensorBase<float const> b,
                        TensorBase<std::uint8_t const> reverse) {
        std::int64_t na = a.size(), nb = b.size();
        bool swap = reverse[0] != 0;
        for (std::int64_t i = 0; i < na; ++i)
            for (std::int64_t j = 0; j < nb; ++j) {
                // Pairs lie in row-major order with b running fastest. With nb = 2, i = 2 and j =
                // 1 the pair starts at 2 * (2 * 2 + 1) = 10.
                float* pair = out.data + 2 * (i * nb + j);
                // The reverse flag changes the order inside a pair, not the order of the pairs:
                // b's element then comes first.
                pair[swap ? 1 : 0] = a[i];
                pair[swap ? 0 : 1] = b[j];
            }
    }
};

// Contracts the last axis of a with the first axis of b and keeps the other axes, so [5, 2, 3] and
// [3, 4] give [5, 2, 4].
struct Dot {
    static constexpr char const* name = "dot";
    static List computeDimensions(DimensionViews const& in) {
        if (in[0].empty() || in[1].empty())
            refuse(name, "operands need at least one axis");
        if (differ(in[0].back(), in[1][0]))
            refuse(name, "inner extents differ");
        // Both contracted axes drop out here; two vectors leave an empty list, a scalar result.
        List out(in[0].begin(), in[0].end() - 1);
        out.insert(out.end(), in[1].begin() + 1, in[1].end());
        return out;
    }
    static void perform(TensorBase<float> out, TensorBase<float const> a, TensorBase<float const> b) {
        // All axes of a but the last are flattened into m rows, since BLAS works on matrices. For
        // [5, 2, 3] m is 10, and for a plain vector it is 1.
        auto m = static_cast<int>(product(a.dimensions, 0, a.dimensions.size() - 1));
        int k = b.dimensions[0];
        if (m == 0)
            return;
        if (b.dimensions.size() == 1) {
            // A sum over no terms is zero, so the output has to be written here. BLAS cannot do
            // it, as it refuses a leading dimension of 0.
            if (k == 0) {
                std::memset(out.data, 0, sizeof(float) * static_cast<std::size_t>(m));
                return;
            }
            // This path calls cblas directly, so it takes the shared BLAS lock itself and holds it
            // until the product is done.
            std::lock_guard<std::mutex> lock(accel::serialBlasLock());
            cblas_sgemv(CblasRowMajor, CblasNoTrans, m, k, 1.0f, a.data, k, b.data, 1, 0.0f, out.data, 1);
            return;
        }
        // The trailing axes of b are flattened into n columns in the same way as a's leading axes.
        auto n = static_cast<int>(product(b.dimensions, 1, b.dimensions.size()));
        if (n == 0)
            return;
        if (k == 0) {
            std::memset(out.data, 0, sizeof(float) * static_cast<std::size_t>(m) * static_cast<std::size_t>(n));
            return;
        }
        accel::sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0f, a.data, k, b.data, n, 0.0f, out.data, n);
    }
};

// Computes the product of a transposed and b without building the transpose. Here a must be a
// matrix, and its row count is the contracted extent: [3, 2] and [3, 4] give [2, 4].
struct DotAdjointLhs {
    static constexpr char const* name = "dot_adjoint_lhs";
    static List computeDimensions(DimensionViews const& in) {
        if (in[0].size() != 2 || in[1].empty())
            refuse(name, "needs a matrix and an operand with axes");
        if (differ(in[0][0], in[1][0]))
            refuse(name, "inner extents differ");
        List out(in[1].begin(), in[1].end());
        out[0] = in[0][1];
        return out;
    }
    static void perform(TensorBase<float> out, TensorBase<float const> a, TensorBase<float const> b) {
        std::int64_t total = out.size();
        // The loops below add into the output, so it must start at zero; this also gives the right
        // result when k is 0.
        std::fill(out.data, out.data + total, 0.0f);
        int k = b.dimensions[0], m = a.dimensions[1];
        std::int64_t n = product(b.dimensions, 1, b.dimensions.size());
        // The contracted index is outermost, so the inner loop walks one row of b and one row of
        // the output in memory order.
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < m; ++j) {
                float s = a[std::int64_t{i} * m + j];
                float* row = out.data + j * n;
                float const* brow = b.data + i * n;
                for (std::int64_t e = 0; e < n; ++e)
                    row[e] += s * brow[e];
            }
    }
};

// Computes the product of a and b transposed, where b must be a matrix whose columns match a's
// last axis: [5, 3] and [4, 3] give [5, 4].
struct DotAdjointRhs {
    static constexpr char const* name = "dot_adjoint_rhs";
    static List computeDimensions(DimensionViews const& in) {
        if (in[0].empty() || in[1].size() != 2)
            refuse(name, "needs an operand with axes and a matrix");
        if (differ(in[0].back(), in[1][1]))
            refuse(name, "inner extents differ");
        List out(in[0].begin(), in[0].end());
        out.back() = in[1][0];
        return out;
    }
    static void perform(TensorBase<float> out, TensorBase<float const> a, TensorBase<float const> b) {
        std::int64_t r = product(a.dimensions, 0, a.dimensions.size() - 1);
        int k = b.dimensions[1], n = b.dimensions[0];
        for (std::int64_t i = 0; i < r; ++i)
            for (int j = 0; j < n; ++j) {
                float s = 0.0f;
                // The sum starts from the first product instead of adding it to 0.0f, which would
                // turn a negative zero into a positive one. With k = 0 the result stays 0.
                for (int e = 0; e < k; ++e)
                    s = e == 0 ? a[i * k] * b[std::int64_t{j} * k] : s + a[i * k + e] * b[std::int64_t{j} * k + e];
                out[i * n + j] = s;
            }
    }
};

// The first entry of the requested size gives both extents, so [5] yields a 5 by 5 identity.
struct Eye {
    static constexpr char const* name = "eye";
    static List computeDimensions(DimensionViews const& in) {
        if (in[0].empty())
            refuse(name, "needs a size");
        return {in[0][0], in[0][0]};
    }
    static void perform(TensorBase<float> out, Witness<float>) {
        std::int64_t total = out.size();
        std::fill(out.data, out.data + total, 0.0f);
        int n = out.dimensions[0], c = out.dimensions[1];
        for (int i = 0; i < n; ++i)
            out[std::int64_t{i} * c + i] = 1.0f;
    }
};

struct Fill {
    static constexpr char const* name = "fill";
    static List computeDimensions(DimensionViews const& in) {
        // The kernel reads value[0] even if the output is empty, so a value with a zero extent is
        // turned away here. An unknown extent of -1 passes.
        for (int d : in[1])
            if (d == 0)
                refuse(name, "the value has no element");
        return {in[0].begin(), in[0].end()};
    }
    template <class T>
    static void perform(TensorBase<T> out, DimensionView, TensorBase<T const> value) {
        std::int64_t total = out.size();
        std::fill(out.data, out.data + total, value[0]);
    }
};

struct Transpose {
    static constexpr char const* name = "transpose";
    static List computeDimensions(DimensionViews const& in) {
        if (in[0].size() != 2)
            refuse(name, "needs exactly two axes");
        return {in[0][1], in[0][0]};
    }
    static void perform(TensorBase<float> out, TensorBase<float const> x, DimensionView) {
        std::int64_t r = x.dimensions[0], c = x.dimensions[1];
        // Row i of x becomes column i of the output. For a 2 by 3 input, x[0 * 3 + 2] goes to
        // out[2 * 2 + 0], so element 2 moves to position 4.
        for (std::int64_t i = 0; i < r; ++i)
            for (std::int64_t j = 0; j < c; ++j)
                out[j * r + i] = x[i * c + j];
    }
};

}  // namespace Ops

void registerTensorMathOperations() {
    using namespace Ops;
    RegistryHelper::registerComputeDimensions<CartesianProduct>();
    RegistryHelper::registerOverload<CartesianProduct, &CartesianProduct::perform>();
    RegistryHelper::registerComputeDimensions<Dot>();
    RegistryHelper::registerOverload<Dot, &Dot::perform>();
    RegistryHelper::registerComputeDimensions<DotAdjointLhs>();
    RegistryHelper::registerOverload<DotAdjointLhs, &DotAdjointLhs::perform>();
    RegistryHelper::registerComputeDimensions<DotAdjointRhs>();
    RegistryHelper::registerOverload<DotAdjointRhs, &DotAdjointRhs::perform>();
    RegistryHelper::registerComputeDimensions<Eye>();
    RegistryHelper::registerOverload<Eye, &Eye::perform>();
    RegistryHelper::registerComputeDimensions<Fill>();
    // The fill kernel is a template, so an element type is usable only if it has its own
    // registration line here.
    RegistryHelper::registerOverload<Fill, &Fill::perform<float>>();
    RegistryHelper::registerOverload<Fill, &Fill::perform<Point<float>>>();
    RegistryHelper::registerComputeDimensions<Transpose>();
    RegistryHelper::registerOverload<Transpose, &Transpose::perform>();
}

Node cartesianProduct(Node const& a, Node const& b, bool reverse) {
    // Empty dimensions make the flag a scalar, as the dimension rule demands, and UINT8 matches
    // the kernel's third parameter.
    AnyTensor flag({}, TypeCodes::UINT8);
    flag.allocateStorage();
    *flag.dataAs<std::uint8_t>() = reverse ? 1 : 0;
    return perform("cartesian_product", {a, b, makeConstant(a, flag)});
}

Node dot(Node const& a, Node const& b, bool adjointA, bool adjointB) {
    // This is checked before anything is built, so a refused call leaves no product node behind.
    if (adjointA && adjointB) {
        BV_CHECK_AT(false, Ops::OPERATIONS_SOURCE, 43, Diagnostics::Levels::REPORT, "not implemented");
        throw std::invalid_argument("Operation dot: both adjoint flags are not implemented");
    }
    // Each flag selects a separate operation with its own rule: the adjoint operand has to be a
    // matrix, while plain dot takes any operand with at least one axis.
    char const* name = adjointA ? "dot_adjoint_lhs" : adjointB ? "dot_adjoint_rhs" : "dot";
    return perform(name, {a, b});
}

Node fill(Node const& s, Node const& value) { return perform("fill", {s, value}); }

namespace {
Node filledLike(Node const& x, float v) {
    AnyTensor scalar({}, TypeCodes::FLOAT);
    scalar.allocateStorage();
    *scalar.dataAs<float>() = v;
    Node s = shape(x);  // shape then value, whatever the compiler's argument order
    // The scalar starts as a float and is cast to x's element type, so that fill receives a value
    // of the type the result should have.
    Node value = cast(makeConstant(x, scalar), x.typeCode());
    return fill(s, value);
}
}  // namespace

Node onesLike(Node const& x) { return filledLike(x, 1.0f); }
Node zerosLike(Node const& x) { return filledLike(x, 0.0f); }
Node transpose(Node const& x, std::vector<int> const& permutation) {
    return perform("transpose", {x, shapeConstant(x, permutation)});
}

}  // namespace BV::CG
