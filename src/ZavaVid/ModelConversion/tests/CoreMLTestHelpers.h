/*
 * Gives converter tests a single call from an engine layer's parameters to the finished Core ML
 * message. The input names and shapes serve twice: as entries of the network's shape table and as
 * the layer's inputs.
 */
#pragma once
// Converts one engine layer into a Core ML layer the way a model conversion
// does: a Core ML network of the given version knowing the input shapes.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "coreml/Model.pb.h"
#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/CoreMLNetwork.h"
#include "src/ZavaVid/ModelConversion/LayerConverter.h"

namespace ZavaVidTest {

using NamedShape = std::pair<std::string, ZavaVid::TensorShape>;

// The layer's only output is named "out". The message is returned as a copy, because the converted
// layer that owns it ends with this function.
inline CoreML::Specification::NeuralNetworkLayer convertToCoreML(ZavaVid::ModelConversion::Layer::Type type,
                                                                 const protobuf_dnn::LayerParameter& parameter,
                                                                 ZavaVid::CoreMLVersion version,
                                                                 const std::vector<NamedShape>& inputs) {
    using namespace ZavaVid;
    using namespace ZavaVid::ModelConversion;
    auto coreML = std::make_unique<Network::CoreML>();
    coreML->SetNetworkVersion(version);
    auto connection = std::make_unique<protobuf_dnn::LayerConnection>();
    // The order of the inputs is the order in which the converter sees them.
    for (const auto& [name, shape] : inputs) {
        coreML->SetShape(name, shape);
        connection->add_bottom(name);
    }
    connection->add_top("out");
    *connection->mutable_layer() = parameter;
    const std::unique_ptr<Network::Network> written = std::move(coreML);
    // The source network stays null, so a converter that reads it cannot be run through this
    // helper.
    const std::unique_ptr<Network::Network> source;
    LayerConversion::Factory factory;
    auto layer = ProtoLayer::TransferProto(type, Backend::DarIDO, std::move(connection));
    auto converted =
        factory.Get(type, Backend::DarIDO, Backend::CoreML)->Convert(*layer, Backend::CoreML, written, source);
    return *static_cast<ProtoLayer&>(*converted).GetProtoConst<CoreML::Specification::NeuralNetworkLayer>();
}

// The order is width, height, channels, batch, unlike the NHWC order of reshape dimensions.
inline ZavaVid::TensorShape shapeOf(int width, int height, int channels, int batch = 1) {
    return ZavaVid::TensorShape{width, height, channels, batch};
}

}  // namespace ZavaVidTest
