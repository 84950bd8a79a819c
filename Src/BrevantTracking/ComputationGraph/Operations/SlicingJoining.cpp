/*
 * Joins, cuts, pads, repeats and gathers tensors. Each struct in Ops pairs a dimension rule, which
 * also runs on extents still unknown (-1) while the graph is built, with a kernel that checks the
 * actual extents before it copies. Concat and Slice share blockCopy, while Pad and Tile walk the
 * output in order with loops of their own. The builder functions at the end wrap negative axes and
 * bounds first, since the rules read -1 as unknown or refuse it.
 */
#include "Src/BrevantTracking/ComputationGraph/Operations/SlicingJoining.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/RegistryHelper.h"
#include "Src/BrevantTracking/ComputationGraph/Detail/Broadcast.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Casting.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Shaping.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/internal/ShapeConstant.h"

namespace BV::CG {

using Detail::shapeConstant;

namespace Ops {

using Detail::refuse;
using List = Dimensions;

// Takes the first entry as the axis. It must already be wrapped, so a negative one is refused
// here.
inline int singleAxis(DimensionView axis, std::size_t rank, char const* operation) {
    if (axis.empty() || axis[0] < 0 || static_cast<std::size_t>(axis[0]) >= rank)
        refuse(operation, "axis outside the tensor");
    return axis[0];
}

// Row-major strides, the last axis being contiguous: [2, 3, 4] gives 12, 4, 1. An empty list gives
// no strides.
inline Detail::AxisList<std::int64_t> stridesOf(DimensionView dims) {
    Detail::AxisList<std::int64_t> stride(dims.size(), 1);
    for (std::size_t k = dims.size(); k-- > 1;)
        stride[k - 1] = stride[k] * dims[k];
    return stride;
}

// Copies between the small tensor S and the block of the large tensor L at `offset`
// (a negative entry counts from L's end); the block must lie inside L.
template <class T>
void blockCopy(T* small, DimensionView smallDims, T* large, DimensionView largeDims, DimensionView offset,
               bool intoLarge, char const* operation) {
    std::size_t r = smallDims.size();
    if (largeDims.size() != r || offset.size() < r)
        refuse(operation, "block and tensor ranks differ");
    Detail::AxisList<std::int64_t> start(r);
    std::int64_t count = 1;
    for (std::size_t k = 0; k < r; ++k) {
        // Widened to 64 bits so that neither the wrap nor the end of the block overflows. On an
        // extent of 5, offset -2 becomes 3, and a block of 2 just fits.
        std::int64_t o = offset[k] < 0 ? std::int64_t{offset[k]} + largeDims[k] : offset[k];
        if (o < 0 || o + smallDims[k] > largeDims[k])
            refuse(operation, "block outside the tensor");
        start[k] = o;
        count *= smallDims[k];
    }
    // Tested after the bounds, so an empty block must still lie inside the large tensor.
    if (count == 0)
        return;
    // Rank 0 means one element and has no last axis, so it must leave before r - 1 is used.
    if (r == 0) {
        intoLarge ? (*large = *small) : (*small = *large);
        return;
    }
    Detail::AxisList<std::int64_t> stride = stridesOf(largeDims);
    // The last axis's offset is included here, so each row copy starts at the right column. A [2,
    // 2] block at offset [1, 1] of a [3, 4] tensor has position 5, and its rows lie at 5 and 9.
    std::int64_t position = 0;
    for (std::size_t k = 0; k < r; ++k)
        position += start[k] * stride[k];
    // Entries along the last axis are adjacent in both tensors, so a whole row moves with one
    // memcpy. T must therefore be copyable byte by byte.
    std::int64_t row = smallDims[r - 1];
    Detail::AxisList<int> counter(r, 0);
    T* s = small;
    for (;;) {
        std::int64_t at = position;
        for (std::size_t k = 0; k + 1 < r; ++k)
            at += counter[k] * stride[k];
        if (intoLarge)
            std::memcpy(static_cast<void*>(large + at), static_cast<void const*>(s),
                        sizeof(T) * static_cast<std::size_t>(row));
        else
            std::memcpy(static_cast<void*>(s), static_cast<void const*>(large + at),
                        sizeof(T) * static_cast<std::size_t>(row));
        s += row;
        // Steps the outer axes like an odometer, resetting full ones from the right; running past
        // axis 0 means that all rows are done.
        int k = static_cast<int>(r) - 2;
        while (k >= 0 && counter[k] + 1 >= smallDims[k])
            counter[k--] = 0;
        if (k < 0)
            return;
        ++counter[k];
    }
}

struct Concat {
    static constexpr char const* name = "concat";
    static List computeDimensions(DimensionViews const& in) {
        if (in[0].size() != in[1].size())
            refuse(name, "operands of different ranks");
        int axis = singleAxis(in[2], in[0].size(), name);
        List out(in[0].size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            int a = in[0][i], b = in[1][i];
            if (static_cast<int>(i) == axis) {
                // Off the shortcut for unknowns, the extents add up: 3 and 5 give 8. An unknown
                // one on either side leaves the sum unknown.
                out[i] = (a == -1 || b == -1) ? -1 : a + b;
            } else {
                if (a != -1 && b != -1 && a != b)
                    refuse(name, "extents off the axis differ");
                // Picks the known extent without a branch: -1 has all bits set, so -1 & 7 is 7, 7
                // & 7 is 7, and two unknowns stay -1. This relies on the check above, which leaves
                // no two different known extents.
                out[i] = a & b;
            }
        }
        return out;
    }
    static void perform(TensorBase<float> out, TensorBase<float const> a, TensorBase<float const> b,
                        DimensionView axis) {
        // The first operand goes in at offset 0, the second shifted along the axis by the first
        // one's extent. Joining [2, 3] and [2, 5] on axis 1 puts the second at [0, 3] of a [2, 8]
        // output. The const_casts are there because blockCopy takes both sides as mutable; with
        // intoLarge set it only reads the small one.
        Detail::AxisList<int> zero(a.dimensions.size(), 0);
        blockCopy(const_cast<float*>(a.data), a.dimensions, out.data, out.dimensions, zero, true, name);
        zero[axis[0]] = a.dimensions[axis[0]];
        blockCopy(const_cast<float*>(b.data), b.dimensions, out.data, out.dimensions, zero, true, name);
    }
};

// Gives the offset at which the second operand of a concat starts, the same one Concat::perform
// uses: [2, 3] on axis 1 gives [0, 3]. The result is a dimension list, so the kernel is empty.
struct ConcatCutIndices {
    static constexpr char const* name = "concat.cut_indices";
    static List computeDimensions(DimensionViews const& in) {
        int axis = singleAxis(in[1], in[0].size(), name);
        List out(in[0].size(), 0);
        out[axis] = in[0][axis];
        return out;
    }
    static void perform(DimensionView, DimensionView, DimensionView) {}
};

struct Gather {
    static constexpr char const* name = "gather";
    static List computeDimensions(DimensionViews const& in) {
        int axis = singleAxis(in[2], in[0].size(), name);
        // Indices of the data's rank give the output their own shape. Otherwise the data's shape
        // is kept and the axis takes the first extent of the indices: data [2, 5, 3] with two
        // indices on axis 1 gives [2, 2, 3].
        if (in[1].size() == in[0].size())
            return {in[1].begin(), in[1].end()};
        if (in[1].empty())
            refuse(name, "indices need an axis");
        List out(in[0].begin(), in[0].end());
        out[axis] = in[1][0];
        return out;
    }
    template <class T>
    static void perform(TensorBase<T> out, TensorBase<T const> d, TensorBase<std::int32_t const> indices,
                        DimensionView axisView) {
        int axis = axisView[0];
        // Views the data as outer * c * inner. For [2, 5, 3] on axis 1 that is 2, 5 and 3, and
        // entry 4 of the second outer block starts at (1 * 5 + 4) * 3 = 27.
        std::int64_t outer = 1, inner = 1;
        for (int i = 0; i < axis; ++i)
            outer *= d.dimensions[i];
        for (std::size_t i = axis + 1; i < d.dimensions.size(); ++i)
            inner *= d.dimensions[i];
        int c = d.dimensions[axis];
        int n = out.dimensions[axis];
        // A list of one axis picks the same indices for every o; any other index tensor holds
        // one index per output element.
        bool perElement = indices.dimensions.size() != 1;
        // The loops below use outer and inner of the data to address the output and the indices as
        // well, so extents off the axis must agree and there must be an index for each output
        // element.
        if (perElement) {
            for (int k = 0; k < static_cast<int>(out.dimensions.size()); ++k)
                if (k != axis && out.dimensions[k] != d.dimensions[k])
                    refuse(name, "index tensor extents off the axis differ from the data");
            if (indices.size() < out.size())
                refuse(name, "index tensor holds fewer indices than the output");
        }
        for (std::int64_t o = 0; o < outer; ++o)
            for (int k = 0; k < n; ++k) {
                std::int64_t row = (o * n + k) * inner;
                if (!perElement) {
                    // The same index for the whole inner run: copied as a block.
                    std::int32_t index = indices[k];
                    // Indices are data and known only now, so each is tested before the read.
                    // Negative ones are refused, not counted from the end.
                    if (index < 0 || index >= c)
                        refuse(name, "index outside the axis");
                    std::copy_n(d.data + (o * c + index) * inner, inner, out.data + row);
                    continue;
                }
                for (std::int64_t e = 0; e < inner; ++e) {
                    std::int32_t index = indices[row + e];
                    if (index < 0 || index >= c)
                        refuse(name, "index outside the axis");
                    // The outer and inner position stay, the index replaces the place on the axis.
                    // With data [3, 2], axis 0 and indices [[2, 0]], the output takes d[4] and
                    // d[1], that is row 2 column 0 and row 0 column 1.
                    out[row + e] = d[(o * c + index) * inner + e];
                }
            }
    }
};

struct Pad {
    static constexpr char const* name = "pad";
    static List computeDimensions(DimensionViews const& in) {
        std::size_t r = in[0].size();
        if (in[1].size() < r || in[2].size() < r)
            refuse(name, "paddings must list every axis");
        List out(r);
        // Paddings computed from an extent fixed only at run time (a placeholder's shape
        // minus a constant) may leave a negative extent while building: the run refuses
        // what is still negative then, and the kernel a block outside the output.
        for (std::size_t i = 0; i < r; ++i) {
            if (in[0][i] == -1) {
                out[i] = -1;
                continue;
            }
            // Summed in 64 bits so the range test sees the true value: extent 3 with paddings 1
            // and 2 gives 6.
            std::int64_t extent = std::int64_t{in[0][i]} + in[1][i] + in[2][i];
            if (extent > std::numeric_limits<int>::max() || extent < std::numeric_limits<int>::min())
                refuse(name, "padding leaves an extent no tensor can hold");
            out[i] = static_cast<int>(extent);
        }
        return out;
    }
    static void perform(TensorBase<float> out, TensorBase<float const> x, DimensionView before, DimensionView,
                        TensorBase<float const> value) {
        std::int64_t total = out.size();
        // One element into one element is a plain copy; ranks, offsets and the padding value are
        // not looked at on this path.
        if (total == 1 && x.size() == 1) {
            out[0] = x[0];
            return;
        }
        std::size_t r = x.dimensions.size();
        if (out.dimensions.size() != r || before.size() < r)
            refuse(name, "block and tensor ranks differ");
        Detail::AxisList<std::int64_t> stride = stridesOf(out.dimensions);
        std::int64_t start = 0;
        for (std::size_t k = 0; k < r; ++k) {
            // As in blockCopy, a negative entry counts from the end of the output: with extent 6,
            // -2 places the block at 4.
            std::int64_t o = before[k] < 0 ? std::int64_t{before[k]} + out.dimensions[k] : before[k];
            if (o < 0 || o + x.dimensions[k] > out.dimensions[k])
                refuse(name, "block outside the tensor");
            start += o * stride[k];
        }
        // A stored graph may hand an empty value.
        if (value.size() < 1)
            refuse(name, "the value has no element");
        float const v = value[0];
        std::int64_t count = x.size();
        // An empty X leaves nothing but padding. Past this point the row length is at least 1, so
        // the loop below advances.
        if (count == 0 || r == 0) {
            std::fill(out.data, out.data + total, v);
            return;
        }
        // V[0] up to X's block, then X's rows with V[0] between them, then V[0] to the end.
        std::int64_t row = x.dimensions[r - 1];
        Detail::AxisList<int> counter(r, 0);
        std::int64_t written = 0;
        // Rows are met in rising output order, so each gap can be filled just before its row and
        // each element is written once. A [2, 2] input padded by 1 on every side has start 5 in a
        // [4, 4] output: fill 0 to 4, copy 5 and 6, fill 7 and 8, copy 9 and 10, fill 11 to 15.
        for (std::int64_t copied = 0; copied < count; copied += row) {
            std::int64_t at = start;
            for (std::size_t k = 0; k + 1 < r; ++k)
                at += counter[k] * stride[k];
            std::fill(out.data + written, out.data + at, v);
            std::copy_n(x.data + copied, row, out.data + at);
            written = at + row;
            for (int k = static_cast<int>(r) - 2; k >= 0; --k) {
                if (++counter[k] < x.dimensions[k])
                    break;
                counter[k] = 0;
            }
        }
        std::fill(out.data + written, out.data + total, v);
    }
};

struct Slice {
    static constexpr char const* name = "slice";
    static List computeDimensions(DimensionViews const& in) {
        std::size_t r = in[0].size();
        if (in[1].size() < r || in[2].size() < r)
            refuse(name, "bounds must list every axis");
        List out(r);
        for (std::size_t i = 0; i < r; ++i) {
            std::int64_t b = in[1][i], e = in[2][i];
            // Negative bounds have been wrapped by slice() before they get here, so a -1 means
            // that the bound is not known yet.
            if (b == -1 || e == -1) {
                out[i] = -1;
                continue;
            }
            // Bounds computed from an extent fixed only at run time may be out of place while
            // building: the run refuses a negative extent, and the block copy a block outside X
            // (a negative begin counts from the end of X's axis).
            std::int64_t extent = std::int64_t{e} - b;
            if (extent > std::numeric_limits<int>::max() || extent < std::numeric_limits<int>::min())
                refuse(name, "bounds outside the tensor");
            out[i] = static_cast<int>(extent);
        }
        return out;
    }
    template <class T>
    static void perform(TensorBase<T> out, TensorBase<T const> x, DimensionView begins, DimensionView) {
        // The block's size comes from the output, so the ends are not needed again. The const_cast
        // serves blockCopy's signature; with intoLarge false x is only read.
        blockCopy(out.data, out.dimensions, const_cast<T*>(x.data), x.dimensions, begins, false, name);
    }
};

struct Tile {
    static constexpr char const* name = "tile";
    static List computeDimensions(DimensionViews const& in) {
        std::size_t r = in[0].size();
        if (in[1].size() < r)
            refuse(name, "repeats must list every axis");
        List out(r);
        // A repeat below -1 may come from an extent fixed only at run time (a placeholder's
        // shape minus a constant): the run refuses what is still negative then.
        for (std::size_t i = 0; i < r; ++i)
            out[i] = (in[0][i] == -1 || in[1][i] == -1) ? -1 : in[0][i] * in[1][i];
        return out;
    }
    static void perform(TensorBase<float> out, TensorBase<float const> x, DimensionView) {
        std::int64_t total = out.size();
        if (total == 0)
            return;
        // Also guarantees that the lists below are not empty: with more than one element in X,
        // some extent exceeds 1, so extent[m - 1] exists.
        if (x.size() == 1) {
            std::fill(out.data, out.data + total, x[0]);
            return;
        }
        // The output as combined axes: per axis of X a repeat axis (extent R[i], stride 0 into
        // X) when R[i] > 1, then a data axis (extent X[i], X's stride) when X[i] > 1.
        std::size_t r = x.dimensions.size();
        Detail::AxisList<std::int64_t> xs = stridesOf(x.dimensions);
        std::vector<std::int64_t> extent, step;
        for (std::size_t k = 0; k < r; ++k) {
            // The repeats are recovered from the two shapes: output extent 6 over input extent 3
            // gives 2.
            std::int64_t repeats = x.dimensions[k] == 0 ? 0 : out.dimensions[k] / x.dimensions[k];
            if (repeats > 1) {
                extent.push_back(repeats);
                step.push_back(0);
            }
            if (x.dimensions[k] > 1) {
                extent.push_back(x.dimensions[k]);
                step.push_back(xs[k]);
            }
        }
        std::size_t m = extent.size();
        std::int64_t run = extent[m - 1];
        // If the innermost combined axis is a data axis, any axes after it have extent 1, so its
        // stride is 1 and the run is contiguous in X.
        bool repeatInnermost = step[m - 1] == 0;
        std::vector<std::int64_t> counter(m, 0);
        float* o = out.data;
        // For X of [2, 3] repeated [2, 1], the extents are 2, 2, 3 with steps 0, 3, 1, and runs of
        // 3 start at 0, 3, 0, 3. For [3, 1] repeated [1, 2], the extents are 3, 2 with steps 1, 0,
        // and each element is written twice in a row.
        for (std::int64_t written = 0; written < total; written += run) {
            std::int64_t source = 0;
            for (std::size_t k = 0; k + 1 < m; ++k)
                source += counter[k] * step[k];
            // One contiguous run of X, or one element of X written along the repeat axis.
            if (repeatInnermost)
                std::fill(o, o + run, x[source]);
            else
                std::copy_n(x.data + source, run, o);
            o += run;
            // The innermost axis is consumed by the run itself, so counting starts at the one
            // before it.
            for (std::size_t k = m - 1; k-- > 0;) {
                if (++counter[k] < extent[k])
                    break;
                counter[k] = 0;
            }
        }
    }
};

}  // namespace Ops

// Gather and Slice are registered for float and Point<float>; Concat, Pad and Tile for float.
// Another element type needs its own overload line, and for these three a templated kernel too.
void registerSlicingAndJoiningOperations() {
    using namespace Ops;
    RegistryHelper::registerComputeDimensions<Concat>();
    RegistryHelper::registerOverload<Concat, &Concat::perform>();
    RegistryHelper::registerComputeDimensions<ConcatCutIndices>();
    RegistryHelper::registerOverload<ConcatCutIndices, &ConcatCutIndices::perform>();
    RegistryHelper::registerComputeDimensions<Gather>();
    RegistryHelper::registerOverload<Gather, &Gather::perform<float>>();
    RegistryHelper::registerOverload<Gather, &Gather::perform<Point<float>>>();
    RegistryHelper::registerComputeDimensions<Pad>();
    RegistryHelper::registerOverload<Pad, &Pad::perform>();
    RegistryHelper::registerComputeDimensions<Slice>();
    RegistryHelper::registerOverload<Slice, &Slice::perform<float>>();
    RegistryHelper::registerOverload<Slice, &Slice::perform<Point<float>>>();
    RegistryHelper::registerComputeDimensions<Tile>();
    RegistryHelper::registerOverload<Tile, &Tile::perform>();
}

namespace {
// Joins by halves, so the nesting grows with the logarithm of the count: five nodes split into two
// and three. The count must be at least 1, as 0 would recurse without end; concat() returns early
// for an empty list. Braces evaluate from left to right, which fixes the node order.
Node join(std::vector<Node> const& nodes, std::size_t from, std::size_t count, Node const& axis) {
    if (count == 1)
        return nodes[from];
    std::size_t half = count / 2;
    return perform("concat", {join(nodes, from, half, axis), join(nodes, from + half, count - half, axis), axis});
}
}  // namespace

Node concat(std::vector<Node> const& nodes, int axis) {
    if (nodes.empty())
        return Node();
    Node axes = shapeConstant(nodes[0], {axis});  // built first, whatever the compiler's argument order
    // The rank of the first node stands for all of them; Concat refuses operands of different
    // ranks. A single node is returned by join as it is.
    Node wrapped = wrapAxes(axes, rank(nodes[0]));
    return join(nodes, 0, nodes.size(), wrapped);
}

Node gather(Node const& data, Node const& indices, int axis) {
    return gather(data, indices, shapeConstant(data, {axis}));
}
Node gather(Node const& data, Node const& indices, Node const& axis) {
    return perform("gather", {data, indices, wrapAxes(axis, rank(data))});
}

// Without a value (id -1) the padding is a rank 0 float zero, cast to x's type. Its storage has to
// be allocated before the zero is written.
Node pad(Node const& x, Node const& before, Node const& after, Node const& value) {
    Node v = value;
    if (v.id() == -1) {
        AnyTensor zero({}, TypeCodes::FLOAT);
        zero.allocateStorage();
        *zero.dataAs<float>() = 0.0f;
        v = cast(makeConstant(x, zero), x.typeCode());
    }
    return perform("pad", {x, before, after, v});
}

// Negative entries of c are counted from the rank of d, not from that of a or b.
Node scatter(Node const& a, Node const& b, Node const& c, Node const& d) {
    return perform("scatter", {a, b, wrapAxes(c, rank(d)), d});
}

Node slice(Node const& x, std::vector<int> const& begins, std::vector<int> const& ends) {
    Node first = shapeConstant(x, begins);  // begins then ends, whatever the compiler's argument order
    Node last = shapeConstant(x, ends);
    return slice(x, first, last);
}
// Begins and ends are wrapped by different rules against the same shape node. On an extent of 5,
// begin 1 with end 0 means 1 to 5, four entries, and begin -2 with end 0 the last two.
Node slice(Node const& x, Node const& begins, Node const& ends) {
    Node s = shape(x);
    return perform("slice", {x, wrapAxes(begins, s), wrapEndAxes(ends, s)});
}

Node tile(Node const& x, std::vector<int> const& repeats) { return tile(x, shapeConstant(x, repeats)); }
Node tile(Node const& x, Node const& repeats) { return perform("tile", {x, repeats}); }

}  // namespace BV::CG
