#include "src/ZavaVid/OnnxNetworkDefinition.h"

#include <onnx/onnx_pb.h>

#include "src/ZavaVid/Exception.h"

namespace ZavaVid {

namespace NetworkDefinitions {
namespace {
ModelInputOutput valueRule(onnx::ValueInfoProto& value, const std::string& kind) {
    const std::string& name = value.name();
    if (!value.type().has_tensor_type() || value.type().tensor_type().elem_type() != onnx::TensorProto::FLOAT)
        throw UserVisibleException("Onnx network " + kind + " '" + name + "' should have float data type");
    auto* shape = value.mutable_type()->mutable_tensor_type()->mutable_shape();
    if (shape->dim_size() >= 1) {
        auto* batch = shape->mutable_dim(0);
        if (!batch->has_dim_value() || batch->dim_value() < 1)
            batch->set_dim_value(1);
        if (shape->dim_size() == 2) {
            shape->add_dim()->set_dim_value(1);
            shape->add_dim()->set_dim_value(1);
        } else if (shape->dim_size() == 1) {
            const auto n = shape->dim(0).dim_value();
            shape->clear_dim();
            for (std::int64_t d : {std::int64_t{1}, n, std::int64_t{1}, std::int64_t{1}})
                shape->add_dim()->set_dim_value(d);
        }
    }
    if (shape->dim_size() != 4)
        throw UserVisibleException("The ONNX network's " + kind + " '" + name + "' should have rank " +
                                   std::to_string(4));
    for (const auto& dim : shape->dim())
        if (!dim.has_dim_value() || dim.dim_value() <= 0 || dim.dim_value() > INT32_MAX)
            throw UserVisibleException("The ONNX network's " + kind + " '" + name +
                                       "' dimensions should be non-negative");
    const auto d = [&](int i) { return static_cast<std::int32_t>(shape->dim(i).dim_value()); };
    return {name, TensorShape{d(3), d(2), d(1), d(0)}};
}
}  // namespace

Onnx::Onnx(bool flag) : NetworkDefinition(Backend::ONNX), m_optimizer(std::make_unique<OnnxModelOptimizer>(flag)) {}
Onnx::~Onnx() = default;

void Onnx::LoadFromStream(std::istream& stream) {
    m_model = std::make_shared<onnx::ModelProto>();
    if (!m_model->ParseFromIstream(&stream))
        throw UserVisibleException("Unable to parse ONNX proto");
    m_optimizer->Optimize(*m_model);
    m_initializerNames.clear();
    for (const auto& initializer : m_model->graph().initializer())
        m_initializerNames.insert(initializer.name());
    SetupInputs();
    SetupOutputs();
}

void Onnx::SetupInputs() {
    m_inputs.clear();
    for (auto& input : *m_model->mutable_graph()->mutable_input())
        if (!m_initializerNames.count(input.name()))
            m_inputs.push_back(valueRule(input, "input"));
}

void Onnx::SetupOutputs() {
    m_outputs.clear();
    for (auto& output : *m_model->mutable_graph()->mutable_output())
        m_outputs.push_back(valueRule(output, "output"));
}

}  // namespace NetworkDefinitions
}  // namespace ZavaVid
