#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/TensorFlowNetworkDefinition.h"
#include "src/ZavaVid/TensorFlowUtils.h"
#include "tensorflow/graph.pb.h"

namespace ZavaVid {
namespace {
using Graph = tensorflow::GraphDef;

// Where a bypassed node's readers read now: the end of its chain of redirects.
// Every name walked is pointed at that end, so a chain of n nodes costs O(n)
// over all its readers, not O(n) each.
std::string resolveRedirect(std::unordered_map<std::string, std::string>& redirects, const std::string& name) {
    std::vector<std::string> walked;
    std::unordered_set<std::string> seen;
    std::string end = name;
    for (auto found = redirects.find(end); found != redirects.end(); found = redirects.find(end)) {
        if (!seen.insert(end).second)
            throw UserVisibleException("TensorFlow graph nodes redirect to each other in a cycle at '" + end + "'");
        walked.push_back(end);
        end = found->second;
    }
    for (const std::string& step : walked)
        redirects[step] = end;
    return end;
}

using FloatView = ModelConversion::TensorFlowUtils::TensorView<float>;
using IntView = ModelConversion::TensorFlowUtils::TensorView<int>;
using ModelConversion::TensorFlowUtils::GetAttr;

// A constant's values as its view reads them, a single stored value expanded
// to every element.
struct Values {
    std::vector<float> data;
    std::vector<int> dims;
};
Values values(const tensorflow::NodeDef& node) {
    const FloatView view(node);
    Values out{std::vector<float>(static_cast<std::size_t>(view.size())), view.dims()};
    for (int i = 0; i < view.size(); ++i)
        out.data[static_cast<std::size_t>(i)] = view[i];
    return out;
}

std::vector<std::int32_t> intValues(const tensorflow::NodeDef& node) {
    const IntView view(node);
    std::vector<std::int32_t> out(static_cast<std::size_t>(view.size()));
    for (int i = 0; i < view.size(); ++i)
        out[static_cast<std::size_t>(i)] = view[i];
    return out;
}

// A new "value" tensor holding only its shape and every value.
void replaceValue(tensorflow::NodeDef& node, const std::vector<float>& data, const std::vector<int>& dims) {
    tensorflow::TensorProto t;
    for (int d : dims)
        t.mutable_tensor_shape()->add_dim()->set_size(d);
    for (float v : data)
        t.add_float_val(v);
    *(*node.mutable_attr())["value"].mutable_tensor() = std::move(t);
}

// The values written into the constant's own tensor, the rest of it kept. A
// single stored value that stood for every element is written out in full:
// the elements differ from now on.
void writeInPlace(tensorflow::NodeDef& node, const std::vector<float>& data) {
    tensorflow::TensorProto& t = *(*node.mutable_attr())["value"].mutable_tensor();
    if (t.float_val_size() == 0 && t.tensor_content().size() == data.size() * sizeof(float)) {
        std::memcpy(t.mutable_tensor_content()->data(), data.data(), t.tensor_content().size());
        return;
    }
    t.clear_float_val();
    for (float v : data)
        t.add_float_val(v);
}

// A constant holding integers, as the readers expect them.
void intConstant(Graph& graph, const std::string& name, std::vector<std::int64_t> dims,
                 const std::vector<std::int32_t>& values) {
    auto* k = graph.add_node();
    k->set_op("Const");
    k->set_name(name);
    (*k->mutable_attr())["dtype"].set_type(tensorflow::DT_INT32);
    auto* t = (*k->mutable_attr())["value"].mutable_tensor();
    t->set_dtype(tensorflow::DT_INT32);
    for (std::int64_t d : dims)
        t->mutable_tensor_shape()->add_dim()->set_size(d);
    for (std::int32_t v : values)
        t->add_int_val(v);
}

std::string freeName(const std::unordered_map<std::string, int>& names, std::string name) {
    while (names.count(name))
        name += "_";
    return name;
}

// The engine pads height and width only. Zero channels added by a constant
// Pad become the first channels of the input times zero, joined to it: a
// slice, a scaling and a concatenation. The slice is marked to refuse an input
// with fewer channels than the padding asks for.
void splitChannelPadding(Graph& graph) {
    std::unordered_map<std::string, int> names;
    for (int i = 0; i < graph.node_size(); ++i)
        names.emplace(graph.node(i).name(), i);
    std::unordered_set<std::string> replacedPaddings;
    const int count = graph.node_size();
    for (int i = 0; i < count; ++i) {
        if (graph.node(i).op() != "Pad" || graph.node(i).input_size() != 2)
            continue;
        const auto paddingsNode = names.find(graph.node(i).input(1));
        if (paddingsNode == names.end() || graph.node(paddingsNode->second).op() != "Const")
            continue;
        const std::vector<std::int32_t> p = intValues(graph.node(paddingsNode->second));
        if (p.size() != 8 || (p[6] == 0 && p[7] == 0) || p[6] < 0 || p[7] < 0)
            continue;
        const std::string name = graph.node(i).name();
        std::string source = graph.node(i).input(0);
        replacedPaddings.insert(graph.node(i).input(1));
        tensorflow::AttrValue type;
        type.set_type(tensorflow::DT_FLOAT);
        if (p[2] || p[3] || p[4] || p[5]) {
            const std::string spatial = freeName(names, name + "/Spatial");
            names.emplace(spatial, -1);
            const std::string spatialPaddings = freeName(names, spatial + "/paddings");
            names.emplace(spatialPaddings, -1);
            intConstant(graph, spatialPaddings, {4, 2}, {p[0], p[1], p[2], p[3], p[4], p[5], 0, 0});
            auto* pad = graph.add_node();
            pad->set_op("Pad");
            pad->set_name(spatial);
            pad->add_input(source);
            pad->add_input(spatialPaddings);
            (*pad->mutable_attr())["T"] = type;
            source = spatial;
        }
        const auto zeros = [&](std::int32_t channels, const std::string& side) {
            const std::string base = freeName(names, name + "/" + side + "Zeros");
            names.emplace(base, -1);
            intConstant(graph, base + "/begin", {4}, {0, 0, 0, 0});
            intConstant(graph, base + "/end", {4}, {0, 0, 0, channels});
            intConstant(graph, base + "/strides", {4}, {1, 1, 1, 1});
            auto* slice = graph.add_node();
            slice->set_op("StridedSlice");
            slice->set_name(base + "/Slice");
            for (const char* input : {"", "/begin", "/end", "/strides"})
                slice->add_input(*input ? base + input : source);
            auto& attrs = *slice->mutable_attr();
            attrs["T"] = type;
            attrs["begin_mask"].set_i(0);
            attrs["end_mask"].set_i(7);  // batch, height and width whole
            for (const char* mask : {"ellipsis_mask", "new_axis_mask", "shrink_axis_mask"})
                attrs[mask].set_i(0);
            attrs["_exact_extent"].set_b(true);
            auto* zero = graph.add_node();
            zero->set_op("Const");
            zero->set_name(base + "/zero");
            (*zero->mutable_attr())["dtype"].set_type(tensorflow::DT_FLOAT);
            auto* value = (*zero->mutable_attr())["value"].mutable_tensor();
            value->set_dtype(tensorflow::DT_FLOAT);
            value->add_float_val(0.0f);
            auto* mul = graph.add_node();
            mul->set_op("Mul");
            mul->set_name(base);
            mul->add_input(base + "/Slice");
            mul->add_input(base + "/zero");
            (*mul->mutable_attr())["T"] = type;
            return base;
        };
        std::vector<std::string> parts;
        if (p[6] > 0)
            parts.push_back(zeros(p[6], "Before"));
        parts.push_back(source);
        if (p[7] > 0)
            parts.push_back(zeros(p[7], "After"));
        const std::string axis = freeName(names, name + "/axis");
        names.emplace(axis, -1);
        intConstant(graph, axis, {}, {3});
        // The concatenation takes the Pad's place under its name.
        tensorflow::NodeDef& concat = *graph.mutable_node(i);
        concat.Clear();
        concat.set_op("ConcatV2");
        concat.set_name(name);
        for (const std::string& part : parts)
            concat.add_input(part);
        concat.add_input(axis);
        (*concat.mutable_attr())["T"] = type;
        (*concat.mutable_attr())["N"].set_i(static_cast<std::int64_t>(parts.size()));
        (*concat.mutable_attr())["Tidx"].set_type(tensorflow::DT_INT32);
    }
    // Paddings nobody reads any more would look like outputs.
    for (const auto& node : graph.node())
        for (const auto& input : node.input())
            replacedPaddings.erase(input);
    auto* nodes = graph.mutable_node();
    int kept = 0;
    for (int i = 0; i < nodes->size(); ++i) {
        if (replacedPaddings.count(nodes->Get(i).name()))
            continue;
        if (kept != i)
            nodes->SwapElements(kept, i);
        ++kept;
    }
    nodes->DeleteSubrange(kept, nodes->size() - kept);
}
// The TensorFlow shape of a node's output where the graph fixes it: a
// reshape to constant extents, a placeholder, a joining of such (its joined
// extent unknown). -1 marks an unknown extent; no value, an unknown rank.
std::optional<std::vector<std::int64_t>> fixedShape(const Graph& graph,
                                                    const std::unordered_map<std::string, int>& names,
                                                    const std::string& name, int depth = 0) {
    const auto found = names.find(name);
    if (found == names.end() || found->second < 0 || depth > 64)
        return std::nullopt;
    const tensorflow::NodeDef& node = graph.node(found->second);
    const auto constant = [&](const std::string& input) -> const tensorflow::NodeDef* {
        const auto k = names.find(input);
        return k != names.end() && k->second >= 0 && graph.node(k->second).op() == "Const" ? &graph.node(k->second)
                                                                                           : nullptr;
    };
    if (node.op() == "Reshape" && node.input_size() == 2) {
        const tensorflow::NodeDef* shape = constant(node.input(1));
        if (!shape)
            return std::nullopt;
        std::vector<std::int64_t> dims;
        for (std::int32_t d : intValues(*shape))
            dims.push_back(d < 0 ? -1 : d);
        return dims;
    }
    if (node.op() == "Placeholder") {
        const auto shape = node.attr().find("shape");
        if (shape == node.attr().end() || !shape->second.has_shape() || shape->second.shape().unknown_rank())
            return std::nullopt;
        std::vector<std::int64_t> dims;
        for (const auto& d : shape->second.shape().dim())
            dims.push_back(d.size() < 0 ? -1 : d.size());
        return dims;
    }
    if (node.op() == "ConcatV2" && node.input_size() >= 2) {
        const tensorflow::NodeDef* axis = constant(node.input(node.input_size() - 1));
        auto dims = fixedShape(graph, names, node.input(0), depth + 1);
        if (!axis || !dims)
            return std::nullopt;
        const std::vector<std::int32_t> a = intValues(*axis);
        const auto rank = static_cast<std::int64_t>(dims->size());
        if (a.size() != 1 || a[0] < -rank || a[0] >= rank)
            return std::nullopt;
        (*dims)[static_cast<std::size_t>(a[0] < 0 ? a[0] + rank : a[0])] = -1;
        return dims;
    }
    return std::nullopt;
}

// The engine joins tensors along channels (or batches), reading every axis as
// NHWC; tensors of other ranks keep their row-major order as n x 1 x a x b
// ([n, a, b]) or n x 1 x 1 x c. A joining whose inputs' rank the graph fixes
// is put in those terms: along the last axis it joins channels; along an axis
// with only extents of 1 before it, it is an append of the flattened inputs,
// so they are joined flat as channels and the result reshaped back.
void joinAlongFixedAxes(Graph& graph) {
    std::unordered_map<std::string, int> names;
    for (int i = 0; i < graph.node_size(); ++i)
        names.emplace(graph.node(i).name(), i);
    tensorflow::AttrValue type;
    type.set_type(tensorflow::DT_FLOAT);
    const auto added = [&](const std::string& name) { names[name] = graph.node_size() - 1; };
    std::unordered_set<std::string> replacedAxes;
    const int count = graph.node_size();
    for (int i = 0; i < count; ++i) {
        const tensorflow::NodeDef node = graph.node(i);  // a copy: adding nodes may move it
        if (node.op() != "ConcatV2" || node.input_size() < 3)
            continue;
        const auto axisNode = names.find(node.input(node.input_size() - 1));
        if (axisNode == names.end() || graph.node(axisNode->second).op() != "Const")
            continue;
        const std::vector<std::int32_t> axisValue = intValues(graph.node(axisNode->second));
        std::vector<std::vector<std::int64_t>> shapes;
        for (int k = 0; k + 1 < node.input_size(); ++k)
            if (const auto shape = fixedShape(graph, names, node.input(k)))
                shapes.push_back(*shape);
        if (axisValue.size() != 1 || shapes.size() + 1 != static_cast<std::size_t>(node.input_size()))
            continue;
        const auto rank = static_cast<std::int64_t>(shapes[0].size());
        if (rank == 0 || std::any_of(shapes.begin(), shapes.end(),
                                     [&](const auto& s) { return static_cast<std::int64_t>(s.size()) != rank; }))
            continue;
        if (axisValue[0] < -rank || axisValue[0] >= rank)
            continue;  // the converter refuses it
        const std::int64_t axis = axisValue[0] < 0 ? axisValue[0] + rank : axisValue[0];
        if (rank == 4 && (axis == 0 || axis == 3))
            continue;  // already in the engine's terms
        const std::string name = node.name();
        const std::string last = freeName(names, name + "/axis");
        const std::string oldAxis = node.input(node.input_size() - 1);
        if (axis == rank - 1) {
            replacedAxes.insert(oldAxis);
            intConstant(graph, last, {}, {-1});
            added(last);
            graph.mutable_node(i)->set_input(node.input_size() - 1, last);
            continue;
        }
        // Extents before the axis 1, those after it fixed and equal in every input.
        std::vector<std::int64_t> after(shapes[0].begin() + axis + 1, shapes[0].end());
        bool flat = std::all_of(after.begin(), after.end(),
                                [](std::int64_t d) { return d > 0 && d <= std::numeric_limits<std::int32_t>::max(); });
        for (const auto& s : shapes) {
            flat = flat && std::all_of(s.begin(), s.begin() + axis, [](std::int64_t d) { return d == 1; });
            flat = flat && std::equal(after.begin(), after.end(), s.begin() + axis + 1);
        }
        if (!flat)
            continue;
        replacedAxes.insert(oldAxis);
        intConstant(graph, last, {}, {-1});
        added(last);
        const std::string flatShape = freeName(names, name + "/flat_shape");
        intConstant(graph, flatShape, {4}, {1, 1, 1, -1});
        added(flatShape);
        std::vector<std::string> parts;
        for (int k = 0; k + 1 < node.input_size(); ++k) {
            const std::string part = freeName(names, name + "/flat_" + std::to_string(k));
            auto* reshape = graph.add_node();
            reshape->set_op("Reshape");
            reshape->set_name(part);
            reshape->add_input(node.input(k));
            reshape->add_input(flatShape);
            (*reshape->mutable_attr())["T"] = type;
            added(part);
            parts.push_back(part);
        }
        const std::string joined = freeName(names, name + "/joined");
        auto* concat = graph.add_node();
        *concat = node;
        concat->set_name(joined);
        concat->clear_input();
        for (const std::string& part : parts)
            concat->add_input(part);
        concat->add_input(last);
        added(joined);
        std::vector<std::int32_t> extents(static_cast<std::size_t>(axis), 1);
        extents.push_back(-1);
        for (const std::int64_t d : after)
            extents.push_back(static_cast<std::int32_t>(d));
        const std::string shape = freeName(names, name + "/shape");
        intConstant(graph, shape, {rank}, extents);
        added(shape);
        // The reshape back takes the joining's place under its name.
        tensorflow::NodeDef& back = *graph.mutable_node(i);
        back.Clear();
        back.set_op("Reshape");
        back.set_name(name);
        back.add_input(joined);
        back.add_input(shape);
        (*back.mutable_attr())["T"] = type;
    }
    // Axes nobody reads any more would look like outputs.
    for (const auto& n : graph.node())
        for (const auto& input : n.input())
            replacedAxes.erase(input);
    auto* nodes = graph.mutable_node();
    int kept = 0;
    for (int i = 0; i < nodes->size(); ++i) {
        if (replacedAxes.count(nodes->Get(i).name()))
            continue;
        if (kept != i)
            nodes->SwapElements(kept, i);
        ++kept;
    }
    nodes->DeleteSubrange(kept, nodes->size() - kept);
}
const std::string& inputOf(const tensorflow::NodeDef& n, int index) {
    if (n.input_size() <= index)
        throw UserVisibleException("TensorFlow model " + n.op() + " layer '" + n.name() + "' has too few inputs");
    return n.input(index);
}

bool isLinearLayer(const std::string& op) {
    return op == "Conv2D" || op == "MatMul" || op == "DepthwiseConv2dNative" || op == "Conv2DBackpropInput";
}
}  // namespace

int GetOutputChannels(const std::string& op, const std::vector<int>& dims) {
    if (op == "MatMul")
        return dims.at(1);
    if (op == "Conv2D" || op == "Conv2DBackpropInput")
        return dims.at(3);
    if (op == "DepthwiseConv2dNative") {
        // A filter with an empty dimension may carry any two inner extents.
        const std::int64_t channels = std::int64_t{dims.at(2)} * dims.at(3);
        if (channels > std::numeric_limits<int>::max())
            throw UserVisibleException("TensorFlow model depthwise filter has too many output channels");
        return static_cast<int>(channels);
    }
    throw std::runtime_error("Invalid op type " + op + " for calculating output channel numbers");
}

void TensorFlowModelOptimizer::Setup(tensorflow::GraphDef& graph) {
    m_graph = &graph;
    m_nodeByName.clear();
    for (auto& node : *graph.mutable_node())
        m_nodeByName.emplace(node.name(), &node);
}

// The clean-up passes share one walk over the nodes as parsed; the fusions
// each walk the graph as the clean-up left it. The engine's own rewrites of
// channel padding and joining run first.
void TensorFlowModelOptimizer::Optimize(tensorflow::GraphDef& graph) {
    splitChannelPadding(graph);
    joinAlongFixedAxes(graph);
    Setup(graph);
    const int parsed = graph.node_size();
    for (int i = 0; i < parsed; ++i) {
        tensorflow::NodeDef& node = *graph.mutable_node(i);
        PruneNodes(node);
        FoldReshape(node);
        FoldResize(node);
        ReformatQueueOp(node);
    }
    UpdateGraph();
    // Nodes a fusion appends (bias holders) are not visited.
    if (m_fuseBatchNorm) {
        const int count = graph.node_size();
        for (int i = 0; i < count; ++i)
            FuseBatchNorm(graph.node(i));
        UpdateGraph();
    }
    const int count = graph.node_size();
    for (int i = 0; i < count; ++i)
        FuseConstArithmetic(graph.node(i));
    UpdateGraph();
    CleanUp();
}

tensorflow::NodeDef* TensorFlowModelOptimizer::FindNode(const std::string& name) const {
    const auto found = m_nodeByName.find(name);
    return found == m_nodeByName.end() ? nullptr : found->second;
}

tensorflow::NodeDef& TensorFlowModelOptimizer::NodeNamed(const std::string& name) const {
    if (tensorflow::NodeDef* node = FindNode(name))
        return *node;
    // A name no node has fails as the index's own lookup would.
    throw std::out_of_range("unordered_map::at: key not found");
}

std::string TensorFlowModelOptimizer::Resolve(const std::string& name) { return resolveRedirect(m_redirects, name); }

// The integer axis goes; readers read the data.
void TensorFlowModelOptimizer::PruneIdentitySplit(const tensorflow::NodeDef& node) {
    if (node.op() != "Split")
        return;
    const tensorflow::AttrValue& parts = GetAttr(node, "num_split", nullptr);
    if (parts.value_case() != tensorflow::AttrValue::kI || parts.i() != 1)
        return;
    for (const std::string& name : node.input()) {
        const tensorflow::NodeDef& in = NodeNamed(name);
        if (in.op() == "Const" && GetAttr(in, "dtype", nullptr).type() == tensorflow::DT_INT32)
            Remove(name);
        else
            Redirect(node.name(), name);
    }
    Remove(node.name());
}

// Bias additions stay as the holders of their producers' biases.
void TensorFlowModelOptimizer::PruneNodes(const tensorflow::NodeDef& node) {
    PruneIdentitySplit(node);
    const std::string& op = node.op();
    if (op != "Identity" && op != "IdentityN" && op != "Squeeze" && op != "BiasAdd")
        return;
    Redirect(node.name(), inputOf(node, 0));
    if (op == "BiasAdd")
        m_biasByProducer.emplace(node.input(0), node.name());
    else
        Remove(node.name());
}

void TensorFlowModelOptimizer::FoldReshape(const tensorflow::NodeDef& node) {
    if (node.op() != "Reshape")
        return;
    if (node.input_size() != 2)
        throw UserVisibleException("TensorFlow model reshape layer must have 2 inputs");
    const tensorflow::NodeDef& shape = NodeNamed(node.input(1));
    if (shape.op() == "Shape") {
        Remove(node.name());
        Remove(shape.name());
        Redirect(node.name(), inputOf(shape, 0));
    } else if (shape.op() == "Pack") {
        // A reshape to the input's own packed extents.
        const tensorflow::NodeDef& slice = NodeNamed(inputOf(shape, 0));
        if (slice.op() != "StridedSlice" || NodeNamed(inputOf(slice, 0)).op() != "Shape")
            return;
        Remove(node.name());
        Remove(shape.name());
        m_removed.insert(shape.input().begin(), shape.input().end());
        m_removed.insert(slice.input().begin(), slice.input().end());
        Redirect(node.name(), node.input(0));
    }
}

void TensorFlowModelOptimizer::FoldResize(tensorflow::NodeDef& node) {
    if (node.op() != "ResizeBilinear")
        return;
    if (node.input_size() != 2)
        throw UserVisibleException("TensorFlow model resize bilinear layer must have 2 inputs");
    const tensorflow::NodeDef& slice = NodeNamed(node.input(1));
    if (slice.op() != "StridedSlice")
        return;
    tensorflow::NodeDef& sizes = NodeNamed(inputOf(slice, 0));
    std::int32_t hw[2];
    {
        const IntView shape(sizes);
        if (shape.size() < 3)
            throw UserVisibleException("TensorFlow model resize bilinear layer's shape constant '" + sizes.name() +
                                       "' must hold height and width");
        hw[0] = shape[1];
        hw[1] = shape[2];
    }
    // The constant now holds (height, width) alone; its old value list would contradict that.
    auto& tensor = *(*sizes.mutable_attr())["value"].mutable_tensor();
    if (tensor.tensor_shape().dim_size() == 0)
        tensor.mutable_tensor_shape()->add_dim();
    tensor.mutable_tensor_shape()->mutable_dim(0)->set_size(2);
    tensor.clear_int_val();
    std::string bytes(sizeof hw, '\0');
    std::memcpy(bytes.data(), hw, sizeof hw);
    tensor.set_tensor_content(bytes);
    for (int k = 1; k < slice.input_size(); ++k)
        Remove(slice.input(k));
    Remove(slice.name());
    node.set_input(1, sizes.name());
}

void TensorFlowModelOptimizer::ReformatQueueOp(tensorflow::NodeDef& node) {
    if (node.op() == "FIFOQueueV2") {
        node.set_op("Placeholder");
        const tensorflow::AttrValue& shapes = GetAttr(node, "shape", nullptr);
        if (shapes.list().shape_size() < 1 || shapes.list().shape(0).dim_size() != 3)
            throw UserVisibleException("TensorFlow model Placeholder layer shape attribute must have 3 input");
        const tensorflow::TensorShapeProto first = shapes.list().shape(0);
        tensorflow::AttrValue shape;
        shape.mutable_shape()->add_dim()->set_size(-1);
        for (const auto& d : first.dim())
            shape.mutable_shape()->add_dim()->set_size(d.size());
        (*node.mutable_attr())["shape"] = std::move(shape);
    } else if (node.op() == "QueueDequeueManyV2") {
        Remove(node.name());
        Remove(inputOf(node, 1));
        Redirect(node.name(), node.input(0));
    }
}

void TensorFlowModelOptimizer::UpdateGraph() {
    auto* nodes = m_graph->mutable_node();
    int kept = 0;
    for (int i = 0; i < nodes->size(); ++i) {
        tensorflow::NodeDef& node = *nodes->Mutable(i);
        // A BiasAdd's own first input resolves too, so that it names the layer it belongs to.
        for (int k = 0; k < node.input_size(); ++k)
            node.set_input(k, Resolve(node.input(k)));
        if (m_removed.count(node.name()))
            continue;
        if (kept != i)
            nodes->SwapElements(kept, i);
        ++kept;
    }
    nodes->DeleteSubrange(kept, nodes->size() - kept);
    m_removed.clear();
    m_consumers.clear();
    // The bias holders follow their layers' redirected names.
    std::unordered_map<std::string, std::string> biases;
    for (const auto& node : m_graph->node()) {
        if (node.op() == "BiasAdd") {
            if (node.input_size() > 1)
                biases.emplace(node.input(0), node.name());
            continue;
        }
        for (const auto& input : node.input())
            m_consumers[input].insert(node.name());
    }
    m_biasByProducer = std::move(biases);
    Setup(*m_graph);
}

void TensorFlowModelOptimizer::CleanUp() {
    m_graph = nullptr;
    m_nodeByName.clear();
    m_consumers.clear();
    m_biasByProducer.clear();
    m_redirects.clear();
    m_removed.clear();
}

// Consumers as of the last graph update: a layer whose only reader was folded into it in
// this pass is not seen as free again before the next pass.
bool TensorFlowModelOptimizer::CanFuse(const tensorflow::NodeDef& node) const {
    // Without its weights input a layer has nothing to fold into.
    if (!isLinearLayer(node.op()) || node.input_size() < 2)
        return false;
    const auto readers = m_consumers.find(node.name());
    if (readers == m_consumers.end())
        throw std::out_of_range("unordered_map::at: key not found");
    return readers->second.size() == 1;
}

tensorflow::NodeDef& TensorFlowModelOptimizer::GetOrCreateBias(const std::string& name, int size) {
    // A recorded holder whose constant names no node is a broken model, not a missing bias.
    if (const auto found = m_biasByProducer.find(name); found != m_biasByProducer.end())
        return NodeNamed(inputOf(NodeNamed(found->second), 1));
    std::string holderName = name + "/BiasAdd";
    while (FindNode(holderName) || FindNode(holderName + "/Bias"))  // one holder per name
        holderName += "_";
    auto* holder = m_graph->add_node();
    holder->set_op("BiasAdd");
    holder->set_name(holderName);
    holder->add_input(name);
    holder->add_input(holderName + "/Bias");
    m_nodeByName.emplace(holder->name(), holder);
    auto* bias = m_graph->add_node();
    bias->set_op("Const");
    bias->set_name(holder->input(1));
    (*bias->mutable_attr())["dtype"].set_type(tensorflow::DT_FLOAT);
    replaceValue(*bias, std::vector<float>(static_cast<std::size_t>(size), 0.0f), {size});
    m_nodeByName.emplace(bias->name(), bias);
    m_biasByProducer[name] = holderName;
    return *bias;
}

// The node named by input 0 as the graph read at its last update (a node folded earlier in
// this pass is still there under its own name).
tensorflow::NodeDef* TensorFlowModelOptimizer::FusableProducer(const tensorflow::NodeDef& node) {
    if (node.input_size() == 0)
        return nullptr;
    tensorflow::NodeDef& producer = NodeNamed(node.input(0));
    return CanFuse(producer) ? &producer : nullptr;
}

void TensorFlowModelOptimizer::Folded(const tensorflow::NodeDef& node) {
    Remove(node.name());
    Redirect(node.name(), node.input(0));
}

void TensorFlowModelOptimizer::FuseBatchNorm(const tensorflow::NodeDef& node) {
    if (node.op() != "FusedBatchNorm" && node.op() != "FusedBatchNormV3")
        return;
    tensorflow::NodeDef* producer = FusableProducer(node);
    if (!producer)
        return;
    if (node.input_size() != 5)
        throw UserVisibleException("TensorFlow model Batch Normalization layer must have five input nodes.");
    Values v[4];  // scale, offset, mean, variance
    for (int j = 0; j < 4; ++j)
        v[j] = values(NodeNamed(node.input(j + 1)));
    for (const auto& list : v)
        if (list.dims.size() != 1)
            throw UserVisibleException(
                "TensorFlow model batch normalization layer scale, offset, mean, and variance tensors must be 1-D.");
    for (const auto& list : v)
        if (list.dims[0] != v[0].dims[0])
            throw UserVisibleException(
                "TensorFlow model batch normalization layer scale, offset, mean, and variance tensors must have "
                "same number of channels.");
    tensorflow::NodeDef& weightsNode = NodeNamed(producer->input(1));
    Values weights = values(weightsNode);
    const int c = v[0].dims[0];
    if (GetOutputChannels(producer->op(), weights.dims) != c)
        throw UserVisibleException("TensorFlow model shapes of input and batch norm don't match.");
    const auto channels = static_cast<std::size_t>(c);
    tensorflow::NodeDef& biasNode = GetOrCreateBias(producer->name(), c);
    const float eps = GetAttr(node, "epsilon", [](const tensorflow::AttrValue& value) {
                          return value.value_case() == tensorflow::AttrValue::kF && value.f() != 0;
                      }).f();
    std::vector<float> factor(channels);
    for (std::size_t j = 0; j < channels; ++j)
        factor[j] = v[0].data[j] / std::sqrt(v[3].data[j] + eps);
    // A longer bias has its first values folded; a shorter one would be read past its end.
    std::vector<float> bias = values(biasNode).data;
    if (bias.size() < channels)
        throw UserVisibleException("TensorFlow model bias of '" + producer->name() +
                                   "' must hold one value per output");
    for (std::size_t j = 0; j < channels; ++j)
        bias[j] = (bias[j] * factor[j] + v[1].data[j]) - factor[j] * v[2].data[j];
    writeInPlace(biasNode, bias);
    for (std::size_t j = 0; j < weights.data.size(); ++j)
        weights.data[j] = weights.data[j] * factor[j % channels];
    replaceValue(weightsNode, weights.data, weights.dims);
    for (int j = 1; j < 5; ++j)
        Remove(node.input(j));
    Folded(node);
}

// A multiplication or division of (layer + bias) scales an existing bias as
// well; an addition and a subtraction always have one to go into.
void TensorFlowModelOptimizer::FuseConstArithmetic(const tensorflow::NodeDef& node) {
    const std::string& op = node.op();
    if ((op != "RealDiv" && op != "AddV2" && op != "Add" && op != "Sub" && op != "Mul") || node.input_size() != 2)
        return;
    // Both inputs are looked up before either is looked at.
    tensorflow::NodeDef& producerNode = NodeNamed(node.input(0));
    const tensorflow::NodeDef& constantNode = NodeNamed(node.input(1));
    if (!CanFuse(producerNode) || constantNode.op() != "Const")
        return;
    tensorflow::NodeDef* producer = &producerNode;
    const tensorflow::NodeDef* constant = &constantNode;
    tensorflow::NodeDef& weightsNode = NodeNamed(producer->input(1));
    Values weights = values(weightsNode);
    const int c = GetOutputChannels(producer->op(), weights.dims);
    const auto channels = static_cast<std::size_t>(c);
    const Values k = values(*constant);
    if (k.dims.size() != 1 || k.dims[0] != c)
        return;
    const auto apply = [&op](float x, float y) {
        if (op == "Mul")
            return x * y;
        if (op == "RealDiv")
            return x / y;
        if (op == "Sub")
            return x - y;
        return x + y;
    };
    const bool scalesOnly = op == "Mul" || op == "RealDiv";
    if (!scalesOnly || m_biasByProducer.count(producer->name())) {
        tensorflow::NodeDef& biasNode = GetOrCreateBias(producer->name(), c);
        std::vector<float> bias = values(biasNode).data;
        if (bias.size() < channels)
            throw UserVisibleException("TensorFlow model bias of '" + producer->name() +
                                       "' must hold one value per output");
        for (std::size_t j = 0; j < channels; ++j)
            bias[j] = apply(bias[j], k.data[j]);
        writeInPlace(biasNode, bias);
    }
    if (scalesOnly) {
        for (std::size_t j = 0; j < weights.data.size(); ++j)
            weights.data[j] = apply(weights.data[j], k.data[j % channels]);
        writeInPlace(weightsNode, weights.data);
    }
    Remove(constant->name());
    Folded(node);
}

}  // namespace ZavaVid
