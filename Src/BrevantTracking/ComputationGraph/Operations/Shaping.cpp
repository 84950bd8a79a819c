/*
 * Computes with shapes inside the graph and reshapes tensors. A shape value is a void-typed node
 * whose dimension list is the data, so nearly all the work is in the computeDimensions rules and
 * the kernels are empty; Reshape is the one that copies elements. An extent of -1 stands for
 * unknown while the graph is built, and several rules pass it on until real extents arrive. The
 * functions at the end turn plain integers into constants and chain the named operations.
 */
#include "Src/BrevantTracking/ComputationGraph/Operations/Shaping.h"

#include <cstring>

#include "Src/BrevantTracking/ComputationGraph/Core/RegistryHelper.h"
#include "Src/BrevantTracking/ComputationGraph/Detail/Broadcast.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/internal/ShapeConstant.h"

namespace BV::CG {

using Detail::shapeConstant;

namespace Ops {

using Detail::refuse;
using List = Dimensions;

// A list of one entry serves every position, so a single rank or divisor can be paired with a
// longer list. Otherwise the second list must reach as far as the first; extra entries are
// ignored.
inline int entry(DimensionView list, std::size_t i, char const* operation) {
    if (list.size() == 1)
        return list[0];
    if (i >= list.size())
        refuse(operation, "the second list is shorter than the first");
    return list[i];
}

// The rules read the first entry; an empty list has none to read.
inline int single(DimensionView list, char const* operation) {
    if (list.empty())
        refuse(operation, "expects a value");
    return list[0];
}

namespace Detail {
// Shape values carry everything in their dimensions: the kernel has nothing to do.
struct VoidPerform {
    // The first parameter is the output and the others are the inputs, so perform2 serves one
    // input, perform3 two and perform4 three.
    static void perform2(DimensionView, DimensionView) {}
    static void perform3(DimensionView, DimensionView, DimensionView) {}
    static void perform4(DimensionView, DimensionView, DimensionView, DimensionView) {}
};
}  // namespace Detail

// Depends on the number of entries in the first list, not on their values: four entries with step
// 2 give 0, 2. A step of 0 would never end the loop, hence the check.
struct AxesRange {
    static constexpr char const* name = "axes_range";
    static List computeDimensions(DimensionViews const& in) {
        int step = single(in[1], name);
        if (step <= 0)
            refuse(name, "the step must be positive");
        List out;
        for (int i = 0; i < static_cast<int>(in[0].size()); i += step)
            out.push_back(i);
        return out;
    }
};
// Lists the axes of the first shape along which the second would have to be stretched. Shapes are
// aligned at their last axes: [4, 2, 3] against [1, 3] has d = 1, axis 0 has no partner and axis 1
// differs, so the result is 0, 1.
struct BroadcastAxes {
    static constexpr char const* name = "broadcast.axes";
    static List computeDimensions(DimensionViews const& in) {
        DimensionView a = in[0], b = in[1];
        if (b.size() > a.size())
            refuse(name, "the second shape is longer than the first");
        std::size_t d = a.size() - b.size();
        List out;
        // A leading axis without a partner is listed when its extent is above 1 or still unknown;
        // with extent 1 nothing is stretched.
        for (std::size_t i = 0; i < a.size(); ++i)
            if (i < d ? (a[i] > 1 || a[i] == -1) : a[i] != b[i - d])
                out.push_back(static_cast<int>(i));
        return out;
    }
};
// Applies f entry by entry; the result has the length of the first list. The Tag supplies the
// operation name for the refusal raised in entry().
template <class Tag, class F>
List elementWise(DimensionViews const& in, F f) {
    List out;
    for (std::size_t i = 0; i < in[0].size(); ++i)
        out.push_back(f(in[0][i], entry(in[1], i, Tag::name)));
    return out;
}
struct DivideShapes {
    static constexpr char const* name = "divide_shapes";
    static List computeDimensions(DimensionViews const& in) {
        return elementWise<DivideShapes>(in, [](int a, int b) {
            if (b == 0)
                refuse(name, "division by zero");
            // Integer division drops the remainder: 7 by 2 gives 3.
            return a / b;
        });
    }
};
struct SubtractShapes {
    static constexpr char const* name = "subtract_shapes";
    static List computeDimensions(DimensionViews const& in) {
        return elementWise<SubtractShapes>(in, [](int a, int b) { return a - b; });
    }
};
// Alternates the two lists: [2, 3] and [4, 5] give [2, 4, 3, 5]. Unlike the element-wise rules, a
// single second entry is not repeated.
struct InterleaveShapes {
    static constexpr char const* name = "interleave_shapes";
    static List computeDimensions(DimensionViews const& in) {
        if (in[1].size() < in[0].size())
            refuse(name, "the second list is shorter than the first");
        List out;
        for (std::size_t i = 0; i < in[0].size(); ++i) {
            out.push_back(in[0][i]);
            out.push_back(in[1][i]);
        }
        return out;
    }
};
struct InsertDimension {
    static constexpr char const* name = "insert_dimension";
    static List computeDimensions(DimensionViews const& in) {
        int position = single(in[1], name);
        // A position equal to the length is allowed and appends. [2, 3] with position 1 and value
        // 1 becomes [2, 1, 3]. Negative positions are refused, so they must be wrapped beforehand.
        if (position < 0 || position > static_cast<int>(in[0].size()))
            refuse(name, "position outside the shape");
        List out(in[0].begin(), in[0].begin() + position);
        out.push_back(single(in[2], name));
        out.insert(out.end(), in[0].begin() + position, in[0].end());
        return out;
    }
};
struct Rank {
    static constexpr char const* name = "rank";
    static List computeDimensions(DimensionViews const& in) { return {static_cast<int>(in[0].size())}; }
};
// Writes one value at each listed axis; a repeated axis just writes it again. Axes must already be
// wrapped to non-negative ones.
struct ReplaceDimensions {
    static constexpr char const* name = "replace_dimensions";
    static List computeDimensions(DimensionViews const& in) {
        List out(in[0].begin(), in[0].end());
        int value = single(in[2], name);
        for (int axis : in[1]) {
            if (axis < 0 || axis >= static_cast<int>(out.size()))
                refuse(name, "axis outside the shape");
            out[axis] = value;
        }
        return out;
    }
};
struct Reshape {
    static constexpr char const* name = "reshape";
    static List computeDimensions(DimensionViews const& in) {
        // One unknown extent makes the whole input count unknown, written as -1.
        std::int64_t count = 1;
        for (int d : in[0])
            count = (count == -1 || d == -1) ? -1 : count * d;
        List out(in[1].begin(), in[1].end());
        std::int64_t known = 1;
        int unknownAt = -1;
        // A shape computed from extents unknown while the graph is built may hold other
        // negative entries; they stay until the run, which refuses a negative result.
        bool exact = true;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (out[i] == -1) {
                unknownAt = static_cast<int>(i);
                continue;
            }
            exact = exact && out[i] >= 0;
            known *= out[i];
        }
        // With an unknown input count the requested list is passed on unchanged, -1 included, and
        // is resolved once the rule runs on real extents.
        if (count == -1)
            return out;
        // The open entry takes what the known ones leave: 24 elements as [-1, 6] have known = 6
        // and become [4, 6]. A known product of 0 is refused before it can be a divisor. The
        // quotient is truncated, so 7 elements as [-1, 2] become [3, 2].
        if (unknownAt >= 0) {
            if (known == 0)
                refuse(name, "the element count does not divide");
            out[unknownAt] = static_cast<int>(count / known);
        } else if (exact && known > count) {
            // The output takes the first elements of the input: never more than it holds.
            refuse(name, "the shape holds more elements than the input");
        }
        return out;
    }
    template <class T>
    static void perform(TensorBase<T> out, TensorBase<T const> x, DimensionView) {
        // The count comes from the output, which may hold fewer elements than the input. When both
        // share storage nothing is moved, as memcpy must not be given overlapping ranges.
        std::int64_t n = out.size();
        if (n > 0 && out.data != x.data)
            std::memcpy(static_cast<void*>(out.data), static_cast<void const*>(x.data),
                        static_cast<std::size_t>(n) * sizeof(T));
    }
};
// Turns a tensor's extents into a shape value. Its input is a real tensor, so the empty kernel is
// registered once per element type instead of through VoidPerform.
struct Shape {
    static constexpr char const* name = "shape";
    static List computeDimensions(DimensionViews const& in) { return {in[0].begin(), in[0].end()}; }
    template <class T>
    static void perform(DimensionView, Witness<T>) {}
};
// Product of the extents as a one-entry list: [2, 3, 4] gives 24, an empty shape gives 1, and one
// unknown extent gives -1. The product is taken in 64 bits so that the limit can be tested before
// narrowing.
struct Size {
    static constexpr char const* name = "size";
    static List computeDimensions(DimensionViews const& in) {
        std::int64_t product = 1;
        for (int d : in[0])
            product = (product == -1 || d == -1) ? -1 : product * d;
        if (product > 0x7FFFFFFF)
            refuse(name, "the size does not fit 32 bits");
        return {static_cast<int>(product)};
    }
};
// Adds the limit to entries that count from the end. The two forms differ at 0: as an axis or a
// begin it stays 0, as an end it means the full extent. With limit 5, a begin of -2 becomes 3, an
// end of -1 becomes 4 and an end of 0 becomes 5.
template <bool ends>
struct Wrap {
    static constexpr char const* name = ends ? "wrap_end_axes" : "wrap_axes";
    static List computeDimensions(DimensionViews const& in) {
        if (in[1].empty() && !in[0].empty())
            refuse(name, "no limits");
        List out;
        for (std::size_t i = 0; i < in[0].size(); ++i) {
            int a = in[0][i];
            if (ends ? a > 0 : a >= 0) {
                out.push_back(a);
                continue;
            }
            int l = entry(in[1], i, name);
            // An unknown limit leaves the wrapped entry unknown too; adding to -1 would yield a
            // number that looks real.
            out.push_back(l == -1 ? -1 : a + l);
        }
        return out;
    }
};

template <class Tag, auto kernel>
void registerVoid() {
    RegistryHelper::registerComputeDimensions<Tag>();
    RegistryHelper::registerOverload<Tag, kernel>();
}

}  // namespace Ops

// The performN chosen for each operation must match its number of inputs plus one for the output.
// Reshape and Shape take typed tensors, so each element type they accept needs its own overload.
void registerShapingOperations() {
    using namespace Ops;
    registerVoid<AxesRange, &Ops::Detail::VoidPerform::perform3>();
    registerVoid<BroadcastAxes, &Ops::Detail::VoidPerform::perform3>();
    registerVoid<DivideShapes, &Ops::Detail::VoidPerform::perform3>();
    registerVoid<InsertDimension, &Ops::Detail::VoidPerform::perform4>();
    registerVoid<InterleaveShapes, &Ops::Detail::VoidPerform::perform3>();
    registerVoid<Rank, &Ops::Detail::VoidPerform::perform2>();
    registerVoid<ReplaceDimensions, &Ops::Detail::VoidPerform::perform4>();
    RegistryHelper::registerComputeDimensions<Reshape>();
    RegistryHelper::registerOverload<Reshape, &Reshape::perform<std::uint8_t>>();
    RegistryHelper::registerOverload<Reshape, &Reshape::perform<std::int32_t>>();
    RegistryHelper::registerOverload<Reshape, &Reshape::perform<float>>();
    RegistryHelper::registerOverload<Reshape, &Reshape::perform<Point<float>>>();
    RegistryHelper::registerComputeDimensions<Shape>();
    RegistryHelper::registerOverload<Shape, &Shape::perform<std::uint8_t>>();
    RegistryHelper::registerOverload<Shape, &Shape::perform<std::int32_t>>();
    RegistryHelper::registerOverload<Shape, &Shape::perform<float>>();
    RegistryHelper::registerOverload<Shape, &Shape::perform<Point<float>>>();
    registerVoid<Size, &Ops::Detail::VoidPerform::perform2>();
    registerVoid<SubtractShapes, &Ops::Detail::VoidPerform::perform3>();
    registerVoid<Wrap<false>, &Ops::Detail::VoidPerform::perform3>();
    registerVoid<Wrap<true>, &Ops::Detail::VoidPerform::perform3>();
}

// The integers become the dimensions of a void tensor; no element storage is filled.
Node Detail::shapeConstant(Node const& inGraphOf, std::vector<int> const& list) {
    return makeConstant(inGraphOf, AnyTensor(list, TypeCodes::VOID));
}

Node axesRange(Node const& s, int step) { return perform("axes_range", {s, shapeConstant(s, {step})}); }
Node broadcastAxes(Node const& a, Node const& b) { return perform("broadcast.axes", {a, b}); }
Node divideShapes(Node const& a, Node const& b) { return perform("divide_shapes", {a, b}); }
Node interleaveShapes(Node const& a, Node const& b) { return perform("interleave_shapes", {a, b}); }
Node subtractShapes(Node const& a, Node const& b) { return perform("subtract_shapes", {a, b}); }
Node wrapAxes(Node const& axes, Node const& limits) { return perform("wrap_axes", {axes, limits}); }
Node wrapEndAxes(Node const& ends, Node const& limits) { return perform("wrap_end_axes", {ends, limits}); }
// A void-typed node already is a shape value and is returned as it stands. So rank() and size()
// accept a tensor or its shape alike, and Shape needs no void overload.
Node shape(Node const& x) { return x.typeCode() == TypeCodes::VOID ? x : perform("shape", {x}); }
Node rank(Node const& x) { return perform("rank", {shape(x)}); }
Node size(Node const& x) { return perform("size", {shape(x)}); }
Node reshape(Node const& x, std::vector<int> const& dimensions) {
    return perform("reshape", {x, shapeConstant(x, dimensions)});
}
Node reshape(Node const& x, Node const& s) { return perform("reshape", {x, s}); }
Node replaceDimensions(Node const& s, Node const& axes, int value) {
    return perform("replace_dimensions", {s, axes, shapeConstant(s, {value})});
}
// The result has one axis more than x, hence rank + 1: for a rank 2 tensor, -1 becomes 2 and the
// new axis goes last. The overload taking a node does not wrap, so its axis must already be
// non-negative.
Node unsqueeze(Node const& x, int axis) {
    if (axis < 0)
        axis += x.rank() + 1;
    return unsqueeze(x, shapeConstant(x, {axis}));
}
Node unsqueeze(Node const& x, Node const& axis) {
    return perform("reshape", {x, perform("insert_dimension", {shape(x), axis, shapeConstant(x, {1})})});
}

}  // namespace BV::CG
