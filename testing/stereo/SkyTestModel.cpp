#include "testing/stereo/SkyTestModel.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "dnn/tests/ModelWriter.h"
#include "src/PellinCV/Depth/ORV_Sky/ORV_SkyDetection_DNN_Module.h"

namespace StereoTesting {

std::string skyTestModel(const std::string& input, const std::string& output) {
    using namespace SkyTestModel;
    protobuf_dnn::NetParameter net;
    // The declared size is a default; the engine takes each input's own.
    dnn::testing::setInput(net, input, 1, 3, 96, 128);
    auto* conv = dnn::testing::addLayer(net, "score", "conv", {input}, {"score"});
    // Weights (class, channel): the ground row stays 0.
    const std::vector<float> weights = {0.0f, 0.0f, 0.0f, SCALE, SCALE, 0.0f};
    dnn::testing::makeConv(conv, 2, 3, 1, weights, {0.0f, -SKY_THRESHOLD * SCALE});
    dnn::testing::addLayer(net, output, "softmax", {"score"}, {output});
    return net.SerializeAsString();
}

namespace {
std::string writeModel(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write the sky model " + path);
    return path;
}
}  // namespace

std::string writeSkyModelFolder(const std::string& folder) {
    return writeModel(folder + ORV_STEREO::SkyDetection::ENET_MODEL, skyTestModel());
}

std::string writeQuantizedSkyModelFolder(const std::string& folder) {
    return writeModel(folder + ORV_STEREO::SkyDetection::QUANTIZED_MODEL, skyTestModel("data", "output_0"));
}

}  // namespace StereoTesting
