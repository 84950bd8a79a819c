#include "src/ZavaVid/TensorFlowNetworkDefinition.h"

#include "src/ZavaVid/Exception.h"
#include "tensorflow/graph.pb.h"

namespace ZavaVid {

namespace NetworkDefinitions {
namespace {
void dropFirstOutputSuffix(std::string& name) {
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, ":0") == 0)
        name.resize(name.size() - 2);
}

ModelInputOutput nodeRule(tensorflow::NodeDef& node, const std::string& kind) {
    ModelInputOutput entry{node.name(), {}};
    auto& attrs = *node.mutable_attr();
    if (auto dtype = attrs.find("dtype"); dtype != attrs.end() && dtype->second.type() != tensorflow::DT_FLOAT)
        throw UserVisibleException("The TensorFlow model's " + kind + " '" + node.name() + "' data type must be float");
    auto shapeAttr = attrs.find("shape");
    if (shapeAttr == attrs.end())
        return entry;
    if (!shapeAttr->second.has_shape())
        shapeAttr->second.mutable_shape();  // replaced by an empty shape
    auto* shape = shapeAttr->second.mutable_shape();
    if (shape->unknown_rank())
        throw UserVisibleException("Unknown rank is not supported for the TensorFlow model's " + kind + " '" +
                                   node.name() + "'");
    if (shape->dim_size() != 4)
        throw UserVisibleException("The TensorFlow model's " + kind + " '" + node.name() + "' must be 4-dimensional");
    if (shape->dim(0).size() < 0)
        shape->mutable_dim(0)->set_size(1);
    for (const auto& dim : shape->dim())
        if (dim.size() < 1 || dim.size() > 4294967295LL)
            throw UserVisibleException("The TensorFlow model's " + kind + " '" + node.name() +
                                       "' shape contains invalid value " + std::to_string(dim.size()));
    // Counts above the 32-bit range cannot be a tensor of this system.
    for (const auto& dim : shape->dim())
        if (dim.size() > INT32_MAX)
            throw UserVisibleException("The TensorFlow model's " + kind + " '" + node.name() +
                                       "' shape contains invalid value " + std::to_string(dim.size()));
    const auto d = [&](int i) { return static_cast<std::int32_t>(shape->dim(i).size()); };
    entry.shape = TensorShape{d(2), d(1), d(3), d(0)};
    return entry;
}
}  // namespace

TensorFlow::TensorFlow(bool flag)
    : NetworkDefinition(Backend::TensorFlow),
      m_graph(std::make_unique<tensorflow::GraphDef>()),
      m_optimizer(std::make_unique<TensorFlowModelOptimizer>(flag)) {}
TensorFlow::~TensorFlow() = default;

void TensorFlow::LoadFromStream(std::istream& stream) {
    m_graph = std::make_unique<tensorflow::GraphDef>();
    if (!m_graph->ParseFromIstream(&stream))
        throw UserVisibleException("Unable to parse TensorFlow proto.");
    for (auto& node : *m_graph->mutable_node()) {
        dropFirstOutputSuffix(*node.mutable_name());
        for (auto& input : *node.mutable_input())
            dropFirstOutputSuffix(input);
    }
    m_optimizer->Optimize(*m_graph);
    m_consumedNames.clear();
    for (const auto& node : m_graph->node()) {
        if (node.op() == "BiasAdd") {
            if (node.input_size() > 1)
                m_consumedNames.insert(node.input(1));
        } else {
            m_consumedNames.insert(node.input().begin(), node.input().end());
        }
    }
    SetupInputsOutputs();
}

bool TensorFlow::IsInputNode(const tensorflow::NodeDef& node) const { return node.op() == "Placeholder"; }

bool TensorFlow::IsOutputNode(const tensorflow::NodeDef& node) const {
    return !m_consumedNames.count(node.name()) && node.op() != "BiasAdd";
}

void TensorFlow::SetupInputsOutputs() {
    m_inputs.clear();
    m_outputs.clear();
    for (auto& node : *m_graph->mutable_node()) {
        if (IsInputNode(node))
            m_inputs.push_back(nodeRule(node, "input"));
        else if (IsOutputNode(node))
            m_outputs.push_back(nodeRule(node, "output"));
    }
}

}  // namespace NetworkDefinitions
}  // namespace ZavaVid
