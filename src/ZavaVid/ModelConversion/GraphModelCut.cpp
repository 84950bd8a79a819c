/*
 * Parses a textual cut and extracts the part of a graph that lies between the cut inputs and the
 * outputs. ParseCut builds the Cut; CutGraph resolves its names through Index, walks back from
 * each output with ancestors, settles a shape for each cut input and lets subgraph copy the kept
 * nodes. inferShape uses the same two helpers to convert whatever feeds an input. These helpers
 * exchange node positions in the source graph, which stays unmodified throughout;
 * nameJoinedOutputs runs last and edits only the copy.
 */
#include "src/ZavaVid/ModelConversion/GraphModelCut.h"

#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/ModelConversion/ModelConverter.h"
#include "tensorflow/graph.pb.h"

namespace ZavaVid::ModelConversion::GraphModel {
namespace {

[[noreturn]] void fail(const std::string& source, const std::string& message) {
    throw UserVisibleException(source + ": " + message);
}

// Empty items are kept so that ParseCut can refuse them: "a,,b" gives three parts, the middle one
// empty. An empty text gives no parts at all.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ','))
        parts.push_back(part);
    // getline yields nothing after a final separator, so "a," would otherwise look the same as
    // "a".
    if (!text.empty() && text.back() == ',')
        parts.emplace_back();
    return parts;
}

// "a", "a:0" -> "a"; any other output of a node cannot be cut.
std::string tensorNode(const std::string& tensor, const std::string& source) {
    const std::size_t colon = tensor.find(':');
    if (colon == std::string::npos)
        return tensor;
    if (tensor.substr(colon) != ":0")
        fail(source, "the tensor '" + tensor + "' is not a node's first output, which is all a cut can name");
    return tensor.substr(0, colon);
}

// Unlike tensorNode this accepts any output index, "a:1" giving "a" too, because it follows the
// graph's own edges rather than a user's cut.
std::string nodeOf(const std::string& input) {
    const std::size_t colon = input.find(':');
    return colon == std::string::npos ? input : input.substr(0, colon);
}

// The NHWC shape a node records: a placeholder's own, else its first recorded
// output shape; unspecified when it records none of four known extents.
TensorShape recordedShape(const tensorflow::NodeDef& node) {
    const tensorflow::TensorShapeProto* shape = nullptr;
    // A node's own shape attribute takes precedence; when it is present, _output_shapes is not
    // consulted, even if the own shape turns out to be incomplete.
    if (const auto own = node.attr().find("shape"); own != node.attr().end() && own->second.has_shape())
        shape = &own->second.shape();
    else if (const auto outs = node.attr().find("_output_shapes");
             outs != node.attr().end() && outs->second.list().shape_size() > 0)
        shape = &outs->second.list().shape(0);
    if (!shape || shape->dim_size() != 4)
        return {};
    // TensorFlow records an unknown extent as -1, so one such dimension makes the whole shape
    // unspecified and CutGraph goes on to infer it.
    for (const auto& d : shape->dim())
        if (d.size() <= 0)
            return {};
    const auto d = [&](int i) { return static_cast<std::int32_t>(shape->dim(i).size()); };
    // TensorShape is filled as width, height, channels, batch: a recorded 1x16x24x32 becomes {24,
    // 16, 32, 1}.
    return TensorShape{d(2), d(1), d(3), d(0)};
}

// Maps names to positions in one particular graph; adding, removing or reordering that graph's
// nodes would make the positions stale.
struct Index {
    std::unordered_map<std::string, int> byName;
    explicit Index(const tensorflow::GraphDef& graph) {
        for (int i = 0; i < graph.node_size(); ++i)
            byName.emplace(graph.node(i).name(), i);
    }
    // For names a user gave, where a miss is an error. ancestors searches byName directly instead,
    // because there a miss is only skipped.
    int find(const std::string& name, const std::string& source) const {
        const auto found = byName.find(name);
        if (found == byName.end())
            fail(source, "the graph has no tensor '" + name + "'");
        return found->second;
    }
};

// The nodes `from` needs, walking inputs up to (and including) the stops.
std::unordered_set<int> ancestors(const tensorflow::GraphDef& graph, const Index& index, int from,
                                  const std::unordered_set<int>& stops) {
    std::unordered_set<int> seen;
    std::vector<int> pending{from};
    while (!pending.empty()) {
        const int i = pending.back();
        pending.pop_back();
        // The insert comes before the stop test, so a stop is part of the result while its inputs
        // are not followed. A node already seen is not expanded again, which also ends the walk on
        // a cycle.
        if (!seen.insert(i).second || stops.count(i))
            continue;
        // An input that names no node is passed over here; the walk reports nothing about it.
        for (const auto& input : graph.node(i).input())
            if (const auto found = index.byName.find(nodeOf(input)); found != index.byName.end())
                pending.push_back(found->second);
    }
    return seen;
}

// The nodes of `keep` in stored order, the cut inputs made placeholders.
tensorflow::GraphDef subgraph(const tensorflow::GraphDef& graph, const std::unordered_set<int>& keep,
                              const std::unordered_map<int, TensorShape>& placeholders) {
    tensorflow::GraphDef part;
    for (int i = 0; i < graph.node_size(); ++i) {
        if (!keep.count(i))
            continue;
        const auto made = placeholders.find(i);
        if (made == placeholders.end()) {
            *part.add_node() = graph.node(i);
            continue;
        }
        // Only the name is taken over. The old inputs are left out, which detaches everything
        // upstream, and readers still find the node under the name they already use.
        tensorflow::NodeDef& node = *part.add_node();
        node.set_name(graph.node(i).name());
        node.set_op("Placeholder");
        (*node.mutable_attr())["dtype"].set_type(tensorflow::DT_FLOAT);
        auto* shape = (*node.mutable_attr())["shape"].mutable_shape();
        const TensorShape& s = made->second;
        // Written back in NHWC order, the reverse of the reordering in recordedShape and ParseCut.
        for (std::int32_t d : {s.batch, s.height, s.width, s.channels})
            shape->add_dim()->set_size(d);
    }
    return part;
}

// The shape the graph's part feeding `node` converts to.
TensorShape inferShape(const tensorflow::GraphDef& graph, const Index& index, int node, const std::string& source) {
    const std::string& name = graph.node(node).name();
    try {
        // No stops and no placeholders are passed: the part reaches back to the graph's own
        // placeholders, even past other cut inputs.
        const tensorflow::GraphDef part = subgraph(graph, ancestors(graph, index, node, {}), {});
        std::istringstream stream(part.SerializeAsString());
        ModelParams params;
        // The node is requested as a model output under its own name, which is how its shape is
        // found among the converted network's outputs.
        params.m_modelOutputs.push_back({name, {}});
        const auto network = ModelConverter(Backend::TensorFlow, Backend::DarIDO).Convert(stream, params, {});
        for (const auto& output : network->m_outputs)
            if (output.name == name && !output.shape.IsUnspecified())
                return output.shape;
        throw UserVisibleException("the conversion gives it no shape");
    } catch (const std::exception& e) {
        fail(source, "the shape of the cut input '" + name + "' cannot be inferred (give it as " + name +
                         "=NxHxWxC): " + e.what());
    }
}

// "1x16x16x32" -> its extents; empty for anything but positive integers.
std::vector<std::int32_t> parseExtents(const std::string& text) {
    // The limit is 16777216, itself eight digits long. Refusing longer text first keeps std::stoll
    // from overflowing; "99999999" passes that length test and is then refused by value.
    constexpr std::int64_t LARGEST = std::int64_t{1} << 24;
    std::vector<std::int32_t> extents;
    std::stringstream dims(text);
    std::string dim;
    while (std::getline(dims, dim, 'x')) {
        if (dim.empty() || dim.size() > 8 || dim.find_first_not_of("0123456789") != std::string::npos)
            return {};
        const std::int64_t value = std::stoll(dim);
        if (value <= 0 || value > LARGEST)
            return {};
        extents.push_back(static_cast<std::int32_t>(value));
    }
    // As in splitList, getline hides a trailing empty piece: without this test "1x16x16x32x" would
    // pass as four extents.
    if (!text.empty() && text.back() == 'x')
        return {};
    return extents;
}

// The engine joins an addition of constants to the convolution or product
// before it and names the joined layer after that: an output that is such an
// addition (read by nothing inside the part) gives its name to the layer, the
// addition keeping "<name>/BiasAdd", so the output keeps its name.
void nameJoinedOutputs(tensorflow::GraphDef& part, const std::vector<std::string>& outputs) {
    // Reader counts are per input entry, so a node that reads the same tensor twice counts as two
    // readers.
    std::unordered_map<std::string, int> index;
    std::unordered_map<std::string, int> readers;
    for (int i = 0; i < part.node_size(); ++i) {
        index.emplace(part.node(i).name(), i);
        for (const auto& input : part.node(i).input())
            ++readers[nodeOf(input)];
    }
    static const std::unordered_set<std::string> additions = {"BiasAdd", "Add", "AddV2"};
    static const std::unordered_set<std::string> cores = {"Conv2D", "DepthwiseConv2dNative", "MatMul"};
    for (const std::string& output : outputs) {
        const auto found = index.find(nodeOf(output));
        // Renaming changes only the addition and its core, so an output that some node in the part
        // still reads is left alone.
        if (found == index.end() || readers[found->first] != 0)
            continue;
        tensorflow::NodeDef& add = *part.mutable_node(found->second);
        if (!additions.count(add.op()) || add.input_size() != 2)
            continue;
        // The first input is looked up exactly as written: "c:0" matches no node name and the
        // addition is left as it is. The bias may carry an output index, since its reference is
        // not rewritten.
        const auto core = index.find(add.input(0));
        const auto bias = index.find(nodeOf(add.input(1)));
        // The core must have the addition as its only reader, because any other reader would keep
        // referring to the core's old name.
        if (core == index.end() || bias == index.end() || readers[core->first] != 1 ||
            !cores.count(part.node(core->second).op()) || part.node(bias->second).op() != "Const")
            continue;
        // For a convolution "c" read by the addition "out", the convolution becomes "out" and the
        // addition becomes "out/BiasAdd", reading "out". The name "c" disappears from the part.
        const std::string name = add.name();
        std::string addName = name + "/BiasAdd";
        while (index.count(addName))
            addName += "_";
        part.mutable_node(core->second)->set_name(name);
        add.set_name(addName);
        add.set_input(0, name);
        index.erase(core->first);
        index[addName] = found->second;
    }
}

}  // namespace

// Only the text is checked here; whether the names exist is settled in CutGraph. Empty inputs mean
// no cut inputs, and empty outputs pass through to be refused there.
Cut ParseCut(const std::string& inputs, const std::string& outputs) {
    Cut cut;
    if (!inputs.empty())
        for (const std::string& item : splitList(inputs)) {
            CutInput input;
            const std::size_t equals = item.find('=');
            // Without an '=' the position is npos and substr returns the whole item.
            input.name = item.substr(0, equals);
            if (input.name.empty())
                throw UserVisibleException("a cut input has no name in '" + inputs + "'");
            if (equals != std::string::npos) {
                const std::string text = item.substr(equals + 1);
                const std::vector<std::int32_t> e = parseExtents(text);
                if (e.size() != 4)
                    throw UserVisibleException("the cut input '" + input.name + "' has the shape '" + text +
                                               "', not four positive extents NxHxWxC");
                // "b=1x16x24x32" gives batch 1, height 16, width 24 and 32 channels, stored width
                // first.
                input.shape = TensorShape{e[2], e[1], e[3], e[0]};
            }
            cut.inputs.push_back(std::move(input));
        }
    for (const std::string& name : splitList(outputs)) {
        if (name.empty())
            throw UserVisibleException("a cut output has no name in '" + outputs + "'");
        cut.outputs.push_back(name);
    }
    return cut;
}

tensorflow::GraphDef CutGraph(const tensorflow::GraphDef& graph, const Cut& cut, const std::string& source) {
    if (cut.outputs.empty())
        fail(source, "a cut names no outputs");
    const Index index(graph);
    std::unordered_set<int> stops;
    // From node position to index in cut.inputs. Keying by position catches one tensor written two
    // ways: "a" and "a:0" resolve to the same node and count as a duplicate.
    std::unordered_map<int, std::size_t> inputOf;
    for (std::size_t k = 0; k < cut.inputs.size(); ++k) {
        const int i = index.find(tensorNode(cut.inputs[k].name, source), source);
        if (!inputOf.emplace(i, k).second)
            fail(source, "the cut input '" + cut.inputs[k].name + "' is named twice");
        stops.insert(i);
    }
    std::unordered_set<int> keep;
    for (const std::string& output : cut.outputs) {
        const int o = index.find(tensorNode(output, source), source);
        for (int i : ancestors(graph, index, o, stops)) {
            const tensorflow::NodeDef& node = graph.node(i);
            // As soon as one cut input is given, the graph's own placeholders are no longer
            // accepted as sources unless they are listed too. With no cut inputs they stay as they
            // are.
            if (!cut.inputs.empty() && node.op() == "Placeholder" && !stops.count(i))
                fail(source, "the output '" + output + "' needs '" + node.name() + "', which no cut input feeds");
            keep.insert(i);
        }
    }
    std::unordered_map<int, TensorShape> placeholders;
    for (const auto& [i, k] : inputOf) {
        const CutInput& input = cut.inputs[k];
        // This also catches an input hidden behind another one: if "b" is reached only through the
        // cut input "a", the walk stops at "a" and never keeps "b".
        if (!keep.count(i))
            fail(source, "the cut input '" + input.name + "' feeds none of the outputs");
        const tensorflow::NodeDef& node = graph.node(i);
        // The given shape wins, then the recorded one. Inference comes last because it runs a
        // conversion of everything upstream, which can itself fail on an operation outside the
        // part.
        TensorShape shape = input.shape;
        if (shape.IsUnspecified())
            shape = recordedShape(node);
        if (shape.IsUnspecified())
            shape = inferShape(graph, index, i, source);
        placeholders.emplace(i, shape);
    }
    tensorflow::GraphDef part = subgraph(graph, keep, placeholders);
    nameJoinedOutputs(part, cut.outputs);
    return part;
}

}  // namespace ZavaVid::ModelConversion::GraphModel
