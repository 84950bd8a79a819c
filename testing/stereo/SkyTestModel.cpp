#include "testing/stereo/SkyTestModel.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "dnn/tests/ModelWriter.h"
#include "src/PellinCV/Depth/ORV_Sky/ORV_SkyDetection_DNN_Module.h"

namespace StereoTesting {

std::string skyTestModel() {
    using namespace SkyTestModel;
    protobuf_dnn::NetParameter net;
    // The declared size is a default; the engine takes each input's own.
    dnn::testing::setInput(net, "image", 1, 3, 96, 128);
    auto* conv = dnn::testing::addLayer(net, "score", "conv", {"image"}, {"score"});
    // Weights (class, channel): the ground row stays 0.
    const std::vector<float> weights = {0.0f, 0.0f, 0.0f, SCALE, SCALE, 0.0f};
    dnn::testing::makeConv(conv, 2, 3, 1, weights, {0.0f, -SKY_THRESHOLD * SCALE});
    dnn::testing::addLayer(net, "prob", "softmax", {"score"}, {"prob"});
    return net.SerializeAsString();
}

std::string writeSkyModelFolder(const std::string& folder) {
    const std::string path = folder + ORV_STEREO::SkyDetection::ENET_MODEL;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = skyTestModel();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write the sky model " + path);
    return path;
}

}  // namespace StereoTesting
