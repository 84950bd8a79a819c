/*
 * Sorts a TensorFlow graph so that each node follows its inputs, then serves it to converters by
 * layer index and by node name. The constructor does all the sorting and classifying. Every entry
 * has one slot in m_entries; m_index maps names to slots, and m_layers lists the slots that
 * GetLayer hands out. The constant and bias maps hold pointers into the graph that m_definition
 * keeps alive. Afterwards only SetShape changes the object, and a shape has to be set before
 * GetShape can return it for a node that is not a constant.
 */
#include "src/ZavaVid/ModelConversion/TensorFlowNetwork.h"

#include <cctype>
#include <unordered_set>

#include "src/ZavaVid/TensorFlowUtils.h"
#include "src/ZavaVid/TensorFlowNetworkDefinition.h"
#include "tensorflow/graph.pb.h"

namespace ZavaVid::ModelConversion::Network {
namespace {
// Several operations share one layer type, as Add and Mul both give Eltwise, so the type alone
// does not identify the operation. GetLayer therefore passes the node along with it.
const std::unordered_map<std::string, Layer::Type>& opTypes() {
    static const std::unordered_map<std::string, Layer::Type> table = {
        {"Conv2D", Layer::Conv},
        {"DepthwiseConv2dNative", Layer::Conv},
        {"Conv2DBackpropInput", Layer::Deconv},
        {"FusedBatchNorm", Layer::BatchNorm},
        {"FusedBatchNormV3", Layer::BatchNorm},
        {"Relu", Layer::Relu},
        {"Relu6", Layer::Relu6},
        {"LeakyRelu", Layer::PRelu},
        {"Prelu", Layer::PRelu},
        {"Sigmoid", Layer::Sigmoid},
        {"Tanh", Layer::Tanh},
        {"Softmax", Layer::Softmax},
        {"ConcatV2", Layer::Concat},
        {"ResizeBilinear", Layer::Resize},
        {"ResizeNearestNeighbor", Layer::Resize},
        {"Add", Layer::Eltwise},
        {"AddV2", Layer::Eltwise},
        {"Sub", Layer::Eltwise},
        {"Mul", Layer::Eltwise},
        {"RealDiv", Layer::Eltwise},
        {"Maximum", Layer::Eltwise},
        {"Minimum", Layer::Eltwise},
        {"Const", Layer::Constant},
        {"AvgPool", Layer::Pool},
        {"MaxPool", Layer::Pool},
        {"Pad", Layer::Pad},
        {"MirrorPad", Layer::Pad},
        {"MatMul", Layer::InnerProduct},
        {"Reshape", Layer::Reshape},
        {"Mean", Layer::Reduce},
        {"Sum", Layer::Reduce},
        {"ArgMax", Layer::ArgMax},
        {"ArgMin", Layer::ArgMin},
        {"StridedSlice", Layer::SliceRange},
        {"Split", Layer::Slice},
        {"Exp", Layer::Exp},
        {"Log", Layer::Log},
        {"Pow", Layer::Power},
        {"Sqrt", Layer::Sqrt},
        {"Rsqrt", Layer::Rsqrt},
        {"Reciprocal", Layer::Inverse},
        {"Abs", Layer::Abs},
        {"Sin", Layer::Sin},
        {"Cos", Layer::Cos},
    };
    return table;
}

// conv1:0 -> conv1, a:1:2 -> a; names not ending in a digit stay.
std::string nodeName(std::string name) {
    // The cast matters because isdigit is undefined for negative char values. For "conv1" the last
    // non-digit is 'v', not a colon, so the name stays whole; a name made only of digits gives
    // npos and stays too.
    while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back()))) {
        const std::size_t colon = name.find_last_not_of("0123456789");
        if (colon == std::string::npos || name[colon] != ':')
            break;
        name.resize(colon);
    }
    return name;
}

// All four sizes at zero mark a shape nobody has set yet. One non-zero size is enough to count as
// set.
bool empty(const TensorShape& s) { return s.width == 0 && s.height == 0 && s.channels == 0 && s.batch == 0; }
}  // namespace

TensorFlow::TensorFlow(std::shared_ptr<NetworkDefinitions::TensorFlow> definition)
    : Network(Backend::TensorFlow), m_definition(std::move(definition)) {
    const auto& graph = m_definition->GetGraph();
    const int n = graph.node_size();
    std::unordered_map<std::string, int> sortIndex;
    // Names are stored without output index, as inputs are looked up below. If two nodes share a
    // name, emplace keeps the first.
    for (int k = 0; k < n; ++k)
        sortIndex.emplace(nodeName(graph.node(k).name()), k);
    // The in-degree counts input entries, not distinct nodes. Mul(x, x) starts at 2 and appears
    // twice among the successors of x, so it still comes down to 0.
    std::vector<int> inDegree(static_cast<std::size_t>(n)), ready;
    std::vector<std::vector<int>> successors(static_cast<std::size_t>(n));
    const std::string unsorted = "TensorFlow graph could not be sorted in topological order";
    for (int k = 0; k < n; ++k) {
        const auto& node = graph.node(k);
        inDegree[static_cast<std::size_t>(k)] = node.input_size();
        if (node.input_size() == 0)
            ready.push_back(k);
        for (const auto& input : node.input()) {
            const auto found = sortIndex.find(nodeName(input));
            if (found == sortIndex.end())
                throw UserVisibleException(unsorted);
            successors[static_cast<std::size_t>(found->second)].push_back(k);
        }
    }
    std::vector<int> order;
    // A node becomes ready once its last input has been placed. Taking from the back makes this a
    // stack, so the order is topological but need not follow the file's order.
    while (!ready.empty()) {
        const int k = ready.back();
        ready.pop_back();
        order.push_back(k);
        for (int s : successors[static_cast<std::size_t>(k)])
            if (inDegree[static_cast<std::size_t>(s)] > 0 && --inDegree[static_cast<std::size_t>(s)] == 0)
                ready.push_back(s);
    }
    // Nodes on a cycle, and those depending on them, never reach in-degree 0, so a short order
    // means the graph cannot be sorted.
    if (static_cast<int>(order.size()) < n)
        throw UserVisibleException(unsorted);

    m_entries.reserve(static_cast<std::size_t>(n));
    m_layers.reserve(static_cast<std::size_t>(n));
    m_index.reserve(static_cast<std::size_t>(n));
    for (int k : order) {
        const auto& node = graph.node(k);
        const std::size_t p = m_entries.size();
        // The entry must exist before the SetShape calls below, which find it through m_index;
        // otherwise they would add a second one without a node.
        m_entries.push_back({&node, {}});
        m_index.emplace(node.name(), p);
        if (m_definition->IsInputNode(node)) {
            bool found = false;
            for (const auto& input : m_definition->GetInputs())
                if (input.name == node.name()) {
                    m_entries[p].shape = input.shape;
                    found = true;
                    break;
                }
            if (!found)
                throw UserVisibleException("Missing shape information of TensorFlow graph input node '" + node.name() +
                                           "'");
        }
        if (node.op() == "Placeholder")
            continue;
        if (node.op() == "Const") {
            m_constants.emplace(node.name(), &node);
            // Only float constants get a shape here. Dimensions {3, 5, 8, 16} become {8, 5, 16,
            // 3}, and a vector of 7 becomes {1, 1, 7, 1}. Ranks 2 and 3 are left unset, which
            // GetShape tolerates for names still in m_constants.
            const auto& dtype = TensorFlowUtils::GetAttr(node, "dtype", nullptr);
            if (dtype.value_case() == tensorflow::AttrValue::kType && dtype.type() == tensorflow::DT_FLOAT) {
                const TensorFlowUtils::TensorView<float> view(node);
                const auto& d = view.dims();
                if (view.rank() == 1)
                    SetShape(node.name(), {1, 1, d[0], 1});
                else if (view.rank() == 4)
                    SetShape(node.name(), {d[2], d[1], d[3], d[0]});
                else if (view.rank() == 0 || view.rank() >= 5)
                    SetShape(node.name(), {1, 1, 1, 1});
            }
        } else if (node.op() == "BiasAdd") {
            // The key is the input exactly as the graph spells it, and the first BiasAdd on an
            // input wins. The addition gets no layer; it is found through HasBias and GetBiasNode
            // under that input's name.
            if (node.input_size() > 0)
                m_biases.emplace(node.input(0), &node);
        } else {
            m_layers.push_back(p);
        }
    }
    // The loop inserts into m_layers, which would invalidate iterators over it, so it walks a
    // copy.
    const std::vector<std::size_t> layers = m_layers;
    for (std::size_t p : layers) {
        const auto& node = *m_entries[p].node;
        const std::string& op = node.op();
        std::vector<std::string> candidates;
        // The last input of ConcatV2 is the axis, a parameter and not data, so it stays a
        // constant.
        if (op == "ConcatV2" && node.input_size() >= 2)
            candidates.assign(node.input().begin(), node.input().end() - 1);
        else if (op == "Add" || op == "AddV2" || op == "Sub" || op == "Mul" || op == "RealDiv") {
            for (const auto& input : node.input()) {
                // An input written with an output index (x:0) has no entry: not a constant.
                const auto entry = m_index.find(input);
                const tensorflow::NodeDef* in = entry == m_index.end() ? nullptr : m_entries[entry->second].node;
                if (!in || in->op() != "Const")
                    continue;
                // Only constants with at least one dimension become layers; a scalar operand stays
                // in m_constants.
                const auto value = in->attr().find("value");
                if (value != in->attr().end() && value->second.tensor().tensor_shape().dim_size() > 0)
                    candidates.push_back(input);
            }
        } else if (op == "Reshape" && node.input_size() > 0)
            candidates.push_back(node.input(0));
        for (const auto& name : candidates) {
            const std::size_t entry = m_index.at(name);
            // A promoted constant leaves m_constants, so IsConstantNode then answers false for it.
            // The erase succeeds once, so a constant shared by two layers is inserted once.
            // Inserting at the front keeps it ahead of its users, and needs no further sorting
            // because constants have no inputs.
            if (m_entries[entry].node && m_entries[entry].node->op() == "Const" && m_constants.erase(name))
                m_layers.insert(m_layers.begin(), entry);
        }
    }
}

TensorFlow::~TensorFlow() = default;

// A true answer does not promise a layer: an Identity node still in the graph would be listed in
// m_layers, and GetLayer would throw for it.
bool TensorFlow::IsSupportedOperation(const std::string& op) {
    // Read by the definition's optimiser or this network itself, never layers of their own.
    static const std::unordered_set<std::string> handled = {"Placeholder", "BiasAdd",     "Identity",
                                                            "IdentityN",   "Squeeze",     "Shape",
                                                            "Pack",        "FIFOQueueV2", "QueueDequeueManyV2"};
    return opTypes().count(op) != 0 || handled.count(op) != 0;
}

void TensorFlow::WriteToStream(std::ostream&) { throw MethodNotImplemented(ClassName(this), "WriteToStream"); }
int TensorFlow::GetNumLayers() const { return static_cast<int>(m_layers.size()); }
void TensorFlow::AddLayer(std::unique_ptr<Layer>) { throw MethodNotImplemented(ClassName(this), "AddLayer"); }
void TensorFlow::ConfigureInputsAndOutputsInternal() {
    throw MethodNotImplemented(ClassName(this), "ConfigureInputsAndOutputsInternal");
}

// Unsupported operations are reported here, when the layer is asked for, and not by the
// constructor. The node pointer is never null, since m_layers holds only slots the constructor
// filled from the graph.
std::shared_ptr<Layer> TensorFlow::GetLayer(int index) const {
    if (index < 0 || index >= GetNumLayers())
        throw InvalidArgumentException(ClassName(this), "GetLayer", "Layer index out of range");
    const tensorflow::NodeDef& node = *m_entries[m_layers[static_cast<std::size_t>(index)]].node;
    const auto found = opTypes().find(node.op());
    if (found == opTypes().end())
        throw UserVisibleException("'" + node.op() + "' layer is not supported");
    return ProtoLayer::WrapProto(found->second, Backend::TensorFlow, &node);
}

// An all-zero shape is refused because it would read as unset. An unknown name gets a new entry
// with a null node, so shapes can be kept for names that are not in the graph.
void TensorFlow::SetShape(const std::string& name, const TensorShape& shape) {
    if (empty(shape))
        throw RuntimeException(ClassName(this), "SetShape", ConditionMessage("shape.empty()", false));
    const auto found = m_index.find(name);
    if (found != m_index.end()) {
        m_entries[found->second].shape = shape;
        return;
    }
    m_index.emplace(name, m_entries.size());
    m_entries.push_back({nullptr, shape});
}

// An unknown name throws std::out_of_range, a known one without a shape UserVisibleException. The
// reference points into m_entries, so a later SetShape with a new name may invalidate it; copy the
// shape first if both are needed.
const TensorShape& TensorFlow::GetShape(const std::string& name) const {
    const TensorShape& shape = m_entries[m_index.at(name)].shape;
    if (empty(shape) && !IsConstantNode(name))
        throw UserVisibleException("Missing shape info for node '" + name + "'.");
    return shape;
}

// Returns null for a name that only SetShape introduced, and throws std::out_of_range for an
// unknown one.
const tensorflow::NodeDef* TensorFlow::GetNode(const std::string& name) const {
    return m_entries[m_index.at(name)].node;
}

bool TensorFlow::IsConstantNode(const std::string& name) const { return m_constants.count(name) != 0; }

const tensorflow::NodeDef& TensorFlow::GetConstantNode(const std::string& name) const {
    const auto found = m_constants.find(name);
    if (found == m_constants.end())
        throw UserVisibleException("TensorFlow model does not have a constant node for '" + name + "'.");
    return *found->second;
}

bool TensorFlow::HasBias(const std::string& name) const { return m_biases.count(name) != 0; }

// Throws std::out_of_range when there is no bias, so ask HasBias first.
const tensorflow::NodeDef& TensorFlow::GetBiasNode(const std::string& name) const { return *m_biases.at(name); }

}  // namespace ZavaVid::ModelConversion::Network
