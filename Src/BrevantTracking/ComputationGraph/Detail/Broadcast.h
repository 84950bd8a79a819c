#pragma once
// The row-broadcast driver of the element-wise operations: walks the output row by
// row, moving each operand's position by strides and rewinds so that axes of extent 1
// and missing leading axes repeat the same data. Row kernels are plain loops.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/RegistryHelper.h"
#include "Src/Common/Base/BlockRecycler.h"

namespace BV::CG::Ops::Detail {

[[noreturn]] inline void refuse(char const* operation, std::string const& what) {
    throw std::invalid_argument(std::string("Operation ") + operation + ": " + what);
}

// Right-aligned broadcast of two dimension lists; -1 yields the other extent. Two
// different known extents, neither 1, are refused.
inline Dimensions broadcastDimensions(char const* operation, DimensionView a, DimensionView b) {
    DimensionView longer = a.size() >= b.size() ? a : b;
    DimensionView shorter = a.size() >= b.size() ? b : a;
    Dimensions result(longer.begin(), longer.end());
    std::size_t offset = longer.size() - shorter.size();
    for (std::size_t i = 0; i < shorter.size(); ++i) {
        int x = longer[offset + i];
        int y = shorter[i];
        if (x == 1 || x == -1)
            result[offset + i] = (x == -1 && y == 1) ? -1 : y;
        else if (y == 1 || y == -1 || y == x)
            result[offset + i] = x;
        else
            refuse(operation, "extents " + std::to_string(x) + " and " + std::to_string(y) + " do not broadcast");
    }
    return result;
}

template <class T>
using RowKernel = void (*)(T* out, T const* lhs, T const* rhs, int count);

template <class T, class Op, bool lhsScalar, bool rhsScalar>
void vectorOperation(T* out, T const* lhs, T const* rhs, int count) {
    if (count < 1)
        return;
    if constexpr (lhsScalar && rhsScalar) {
        T value = Op::apply(lhs[0], rhs[0]);
        for (int i = 0; i < count; ++i)
            out[i] = value;
    } else {
        for (int i = 0; i < count; ++i)
            out[i] = Op::apply(lhs[lhsScalar ? 0 : i], rhs[rhsScalar ? 0 : i]);
    }
}

// Per-axis lists of one operation: tensors of up to 8 axes take recycled arrays, as
// the graphs run every frame.
template <class V>
using AxisList = std::vector<V, SmallArrayAllocator<V>>;

template <class T>
struct BroadcastCursor {
    T const* pointer;
    AxisList<std::int64_t> stride;
    AxisList<std::int64_t> rewind;
    DimensionView dims;

    BroadcastCursor(T const* data, DimensionView dimensions) : pointer(data), dims(dimensions) {
        std::size_t r = dimensions.size();
        stride.assign(r, 1);
        rewind.assign(r, 0);
        for (std::size_t k = r; k-- > 1;)
            stride[k - 1] = stride[k] * dimensions[k];
        for (std::size_t k = r; k-- > 1;)
            rewind[k - 1] = (dimensions[k - 1] - 1) * stride[k - 1] + rewind[k];
    }

    void step(int k, int outputRank) {
        int r = static_cast<int>(dims.size());
        if (r == 0)
            return;
        int b = k + r - outputRank;
        pointer -= rewind[(b < -1 ? -1 : b) + 1];
        if (b >= 0 && dims[b] != 1)
            pointer += stride[b];
    }
};

// Fills `out` (rank >= 1) row by row; an output without elements gets no kernel call.
template <class T, class Kernel>
void broadcastOperation(TensorBase<T> out, TensorBase<T const> lhs, TensorBase<T const> rhs, Kernel kernel) {
    int n = static_cast<int>(out.dimensions.size());
    for (int d : out.dimensions)
        if (d == 0)
            return;
    int row = out.dimensions[n - 1];
    BroadcastCursor<T> left(lhs.data, lhs.dimensions);
    BroadcastCursor<T> right(rhs.data, rhs.dimensions);
    AxisList<int> counter(n > 1 ? n - 1 : 0, 0);
    T* output = out.data;
    for (;;) {
        kernel(output, left.pointer, right.pointer, row);
        int k = n - 2;
        while (k >= 0 && counter[k] + 1 >= out.dimensions[k])
            counter[k--] = 0;
        if (k < 0)
            return;
        ++counter[k];
        left.step(k, n);
        right.step(k, n);
        output += row;
    }
}

inline bool singleRow(DimensionView dims) { return dims.empty() || dims.back() == 1; }

// The element-wise binary kernel: rank 0 directly, else the driver with the row kernel
// chosen by the two single-value flags.
template <class T, class Op>
void broadcastKernel(TensorBase<T> out, TensorBase<T const> a, TensorBase<T const> b) {
    if (out.dimensions.empty()) {
        out.data[0] = Op::apply(a.data[0], b.data[0]);
        return;
    }
    bool ls = singleRow(a.dimensions);
    bool rs = singleRow(b.dimensions);
    RowKernel<T> kernel = ls ? (rs ? &vectorOperation<T, Op, true, true> : &vectorOperation<T, Op, true, false>)
                             : (rs ? &vectorOperation<T, Op, false, true> : &vectorOperation<T, Op, false, false>);
    broadcastOperation(out, a, b, kernel);
}

}  // namespace BV::CG::Ops::Detail
