/*
 * Infers tensor shapes through the layer list and uses them to bring a converted network into its
 * final form. InferAllShapes walks the layers once and yields a map from tensor name to shape;
 * UpdateOutputShapes copies the entries for the network outputs into m_outputs and the message.
 * FinalizeInternal builds on both: it infers first, then rewrites resize and slice layers, then
 * removes layers that change nothing, and sets the output shapes last. CompatibleBackends stands
 * apart and only reads the layers.
 */
#include <cmath>
#include <unordered_set>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/DaridoNetwork.h"
#include "src/ZavaVid/ModelConversion/ShapeInference.h"

namespace ZavaVid::ModelConversion::Network {
namespace {
using ShapeMap = std::unordered_map<std::string, TensorShape>;

// Returns a reference into the map, so the map must outlive it. "kind" only words the error
// message.
const TensorShape& shapeOf(const ShapeMap& shapes, const std::string& name, const char* kind) {
    auto found = shapes.find(name);
    if (found == shapes.end())
        throw UserVisibleException(std::string("Missing shape for ") + kind + " '" + name + "'");
    return found->second;
}
}  // namespace

// Layers must be stored with producers ahead of readers, since a bottom whose shape isn't known
// yet throws. emplace keeps the first shape given for a name, so a layer top can't replace the
// shape of an input with the same name.
ShapeMap Darido::InferAllShapes(const std::vector<ModelInputOutput>& inputs) const {
    ShapeMap shapes;
    for (const auto& input : inputs)
        shapes.emplace(input.name, input.shape);
    for (const auto& connection : m_netParameter->layers()) {
        const auto& p = connection.layer();
        auto layer = ProtoLayer::WrapProto(GetLayerTypeFromDaridoName(p.type()), m_backendType, &connection);
        std::vector<TensorShape> in;
        for (const auto& bottom : connection.bottom()) {
            auto found = shapes.find(bottom);
            if (found == shapes.end())
                throw UserVisibleException("Missing input '" + bottom + "' shape for layer '" + p.name() + "'");
            in.push_back(found->second);
        }
        // Flattening gives the same order in both layouts only if there is one channel or one
        // position. Height x width x channels of 5x5x1 and 1x1x8 pass, 5x5x8 throws.
        if (layer->m_layerType == Layer::Flat && !in.empty() && in[0].channels != 1 &&
            !(in[0].height == 1 && in[0].width == 1))
            throw UserVisibleException(
                "Flatten layer converter only supports tensors with the channel equal to 1 or "
                "with both height and width equal to 1");
        std::vector<TensorShape> out = ShapeInference::InferShapes(*layer, in, NHWC);
        // The engine reshapes channel-last memory; an ONNX reshape is over
        // channel-first order. They agree only where one of the two is trivial.
        auto mixed = [](const TensorShape& s) { return s.channels != 1 && !(s.height == 1 && s.width == 1); };
        // Both sides are tested, so this has to follow the inference: 1x1x12 to 2x2x3 fails on its
        // output, while 4x3x1 to 1x1x12 passes.
        if (m_sourceBackendType == Backend::ONNX && layer->m_layerType == Layer::Reshape &&
            ((!in.empty() && mixed(in[0])) || (!out.empty() && mixed(out[0]))))
            throw UserVisibleException(
                "Reshape layer converter only supports tensors with the channel equal to 1 or "
                "with both height and width equal to 1");
        // The loop below indexes "out" by top, so the counts must agree first.
        if (out.size() != static_cast<std::size_t>(connection.top_size()))
            throw UserVisibleException("The number of output shapes doesn't match the number of outputs for layer '" +
                                       p.name() + "'");
        for (int i = 0; i < connection.top_size(); ++i)
            shapes.emplace(connection.top(i), out[static_cast<std::size_t>(i)]);
    }
    return shapes;
}

void Darido::UpdateOutputShapes(const std::vector<ModelInputOutput>& inputs) {
    m_inputs = inputs;
    UpdateOutputShapes(InferAllShapes(m_inputs));
}

void Darido::UpdateOutputShapes(const ShapeMap& shapes) {
    // Works on a copy, so a missing shape throws with m_outputs still unchanged.
    std::vector<ModelInputOutput> outputs = m_outputs;
    for (auto& output : outputs) {
        auto found = shapes.find(output.name);
        if (found == shapes.end())
            throw UserVisibleException("Missing output shape for '" + output.name + "'");
        output.shape = found->second;
    }
    m_outputs = std::move(outputs);
    ConfigureInputsAndOutputsInternal();
}

void Darido::FinalizeInternal() {
    // For a TensorFlow source only the model type and the output shapes are set; the layer
    // rewrites below are skipped.
    if (m_sourceBackendType == Backend::TensorFlow) {
        m_netParameter->set_model_type(protobuf_dnn::NetParameter::TENSOR_FLOW);
        UpdateOutputShapes(InferAllShapes(m_inputs));
        return;
    }
    m_netParameter->set_model_type(protobuf_dnn::NetParameter::CAFFE);
    // Inferred once, before any layer is edited, and used by each step below.
    const ShapeMap shapes = InferAllShapes(m_inputs);

    for (auto& connection : *m_netParameter->mutable_layers()) {
        auto* p = connection.mutable_layer();
        const Layer::Type type = GetLayerTypeFromDaridoName(p->type());
        if (type == Layer::Resize) {
            if (connection.bottom_size() != 1)
                throw UserVisibleException("'resize' layer must have a single input");
            if (connection.top_size() != 1)
                throw UserVisibleException("'resize' layer must have a single output");
            // A ratio that is already present wins, and the shapes are not consulted.
            if (p->has_resize_ratio())
                continue;
            const TensorShape& in = shapeOf(shapes, connection.bottom(0), "input");
            const TensorShape& out = shapeOf(shapes, connection.top(0), "output");
            // One ratio has to serve both axes. From 64x48 to 128x96 both are 2 and 2 is stored;
            // from 64x48 to 128x48 they are 2 and 1, which throws.
            const float r = static_cast<float>(out.width) / static_cast<float>(in.width);
            const float q = static_cast<float>(out.height) / static_cast<float>(in.height);
            // Written as a negated "less than" so that NaN, as from 0 / 0, is rejected as well.
            if (!(std::fabs(q - r) < 0.001f))
                throw UserVisibleException("Only equal spatial upsampling scales for upsampling layers are supported");
            p->set_resize_ratio(r);
            // The target size is dropped once the ratio is stored, so the ratio alone describes
            // the resize.
            p->clear_outputs_x();
            p->clear_outputs_y();
        } else if (type == Layer::SliceRange) {
            if (connection.bottom_size() != 1)
                throw UserVisibleException("'slice' layer must have a single input");
            if (p->slice_point_size() != 2)
                throw UserVisibleException("Slice range must have format [begin; end)");
            // Entries 1 and 2 become the begin and end that the range check further down compares,
            // so this pass must come before that one.
            const auto range = Utils::GetNormalizedSliceRange(*p, shapeOf(shapes, connection.bottom(0), "input"));
            p->set_slice_point(0, range[1]);
            p->set_slice_point(1, range[2]);
        }
    }

    // Layers are marked by name here and taken out later, since the loop reads the list that would
    // change. Every layer bearing a marked name is dropped.
    std::unordered_set<std::string> removed;
    std::vector<std::pair<std::string, std::string>> removedWiring;  // (bottom, top), in layer order
    for (const auto& connection : m_netParameter->layers()) {
        const auto& p = connection.layer();
        const Layer::Type type = GetLayerTypeFromDaridoName(p.type());
        // These types only regroup, cut or join values, so an equal input and output shape means
        // that the data passes through unchanged.
        const bool candidate = type == Layer::Flat || type == Layer::Reshape || type == Layer::SliceRange ||
                               (type == Layer::Concat && connection.bottom_size() == 1);
        if (!candidate)
            continue;
        if (connection.bottom_size() != 1 || connection.top_size() != 1)
            throw UserVisibleException("'" + p.type() + "' layer must have exactly one input and one output");
        const TensorShape& in = shapeOf(shapes, connection.bottom(0), "input");
        const TensorShape& out = shapeOf(shapes, connection.top(0), "output");
        // This comes before the slice checks: a slice that keeps its whole input is dropped
        // without its axis or range being looked at.
        if (in == out) {
            if (removed.insert(p.name()).second)
                removedWiring.emplace_back(connection.bottom(0), connection.top(0));
            continue;
        }
        if (type == Layer::SliceRange) {
            // With no dims given the axis is 3, the channel axis in batch, height, width, channel
            // order.
            const int axis = p.dims_size() > 0 ? static_cast<int>(p.dims(0)) : 3;
            if (axis != 3)
                throw UserVisibleException("Slice is supported along channel axis only");
            if (!(p.slice_point(0) < p.slice_point(1)))
                throw UserVisibleException("Invalid slice range [" + std::to_string(p.slice_point(0)) + "; " +
                                           std::to_string(p.slice_point(1)) + ")");
        }
    }

    std::unordered_set<std::string> outputNames;
    for (const auto& output : m_outputs)
        outputNames.insert(output.name);
    std::unordered_map<std::string, std::string> renames;
    for (const auto& [bottom, top] : removedWiring) {
        // If the dropped layer wrote a network output, its producer takes over that name: for conv
        // -> r with r an output, the conv layer now writes r. Otherwise the readers of r are
        // pointed at conv. Two dropped layers in a row, a -> f1 -> f2, give f1 -> a and f2 -> f1,
        // and UpdateConnections follows f2 down to a.
        if (outputNames.count(top))
            renames.emplace(bottom, top);
        else
            renames.emplace(top, bottom);
    }
    // Kept layers are swapped over in order, weights included, and the marked ones go away with
    // the old list.
    google::protobuf::RepeatedPtrField<protobuf_dnn::LayerConnection> kept;
    for (auto& connection : *m_netParameter->mutable_layers())
        if (!removed.count(connection.layer().name()))
            kept.Add()->Swap(&connection);
    m_netParameter->mutable_layers()->Swap(&kept);
    UpdateConnections(renames);
    // The map from before the removal still holds, because the dropped layers had equal input and
    // output shapes.
    UpdateOutputShapes(shapes);
}

// Builds one report per layer, in layer order. A single layer without outputs throws and no report
// is returned.
std::vector<LayerCompatibilityReport> Darido::CompatibleBackends() const {
    std::vector<LayerCompatibilityReport> reports;
    reports.reserve(static_cast<std::size_t>(m_netParameter->layers_size()));
    for (const auto& connection : m_netParameter->layers()) {
        const auto& p = connection.layer();
        const Layer::Type type = GetLayerTypeFromDaridoName(p.type());
        if (connection.top_size() == 0)
            throw UserVisibleException(p.name() + " layer's output size should be larger than or equal to 1");
        LayerCompatibilityReport report{p.name(), BackendCompatibility::GetReadableTypeName(p.type()), {}};
        // The engine's own format is listed as supported without a check; the other two are asked
        // per layer.
        report.backends.push_back({Backend::DarIDO, true, {}});
        for (Backend::Type backend : {Backend::CoreML, Backend::MACE})
            report.backends.push_back(BackendCompatibility::GetLayerBackendCompatibility(p, type, backend));
        reports.push_back(std::move(report));
    }
    return reports;
}

}  // namespace ZavaVid::ModelConversion::Network
