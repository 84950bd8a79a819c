/*
 * Builds small networks in memory with the engine's test writer and wraps them into the
 * regressors, pictures, faces and model folders the tests run on. Weights and biases are set by
 * hand, so expected outputs can be worked out on paper. A network's bytes pass through
 * descriptorOf into heatRegressor, and the caller must still call initialize before processing a
 * picture. The attention mesh fixtures stand apart: writeAttentionMesh puts a backbone, three
 * region heads and the JSON of attentionConstants into a folder, and the sizes used in those
 * pieces have to agree with one another.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/tests/DeepNetFixtures.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Processing/PipelineStage.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/AttentionFaceMesh.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingStage.h"
#include "dnn/tests/ModelWriter.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/internal/DeepNetInspection.h"

namespace BV::Testing {

std::string heatNetwork() {
    protobuf_dnn::NetParameter net;
    // The writer takes batch, channels and then the two sides, while DeepNetInputDimensions puts
    // the sides first: {PATCH, PATCH, 3, 1} describes this same input.
    dnn::testing::setInput(net, "data", 1, 3, PATCH, PATCH);
    auto* conv = dnn::testing::addLayer(net, "heat", "conv", {"data"}, {"heat"});
    // Weights are listed per output, one for each input channel: {40, 0, 0} lets map 0 see channel
    // 0 alone, {0, 40, 0} lets map 1 see channel 1, and channel 2 counts for nothing. An input of
    // 1 gives 40 - 20 = 20 and an input of 0 gives -20.
    dnn::testing::makeConv(conv, 2, 3, 1, {40, 0, 0, 0, 40, 0}, {-20, -20});
    return net.SerializeAsString();
}

std::string paddedHeatNetwork(int top, int right) {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, PATCH, PATCH);
    auto* conv = dnn::testing::addLayer(net, "heat", "conv", {"data"}, {"heat"});
    dnn::testing::makeConv(conv, 2, 3, 1, {40, 0, 0, 0, 40, 0}, {-20, -20});
    auto* pad = dnn::testing::addLayer(net, "maps", "pad", {"heat"}, {"maps"});
    // With top = 4 the 16 x 16 maps become 20 rows of 16 and a hot cell in row 5 moves to row 9;
    // with right = 4 they become 16 rows of 20 and hot cells stay put. The zeros added lie between
    // -20 and 20, so they never outdo a hot cell.
    pad->set_top_padding(static_cast<std::uint32_t>(top));
    pad->set_right_padding(static_cast<std::uint32_t>(right));
    return net.SerializeAsString();
}

std::string swapNetwork() {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 2, PATCH, PATCH);
    auto* conv = dnn::testing::addLayer(net, "swap", "conv", {"data"}, {"swap"});
    // Output 0 takes {0, 1}, which is input 1, and output 1 takes {1, 0}, which is input 0. The
    // empty bias adds nothing, so the values themselves pass unchanged.
    dnn::testing::makeConv(conv, 2, 2, 1, {0, 1, 1, 0}, {});
    return net.SerializeAsString();
}

DeepNetModelDescriptor descriptorOf(std::string const& network, DeepNetInputDimensions dimensions,
                                    std::string const& output, std::int32_t backend) {
    DeepNetModelDescriptor d;
    // This holds the serialized network itself, not a path to it. The output name must be one the
    // network really produces, such as "heat" or "maps".
    d.modelData = network;
    d.inputDimensions = dimensions;
    d.inputLayerName = "data";
    d.outputLayerName = output;
    d.backend = backend;
    return d;
}

DeepNetRegressor heatRegressor(int version, bool chain, std::int32_t backend) {
    DeepNetRegressor r;
    DeepNetInspection::setVersion(r, version);
    DeepNetInspection::setScaleFactor(r, 1);
    // Two landmarks, one for each heat map; a mean shape with another count passes initialize and
    // is refused only when a picture is processed.
    DeepNetInspection::setMeanShape(r, shapeOf({{0, 0}, {1, 0}}));
    // The order of the descriptors is the order in which the networks run. The swap network is
    // therefore described with 2 channels, the number of maps the heat network hands it.
    std::vector<DeepNetModelDescriptor> descriptors{descriptorOf(heatNetwork(), {PATCH, PATCH, 3, 1}, "heat", backend)};
    if (chain)
        descriptors.push_back(descriptorOf(swapNetwork(), {PATCH, PATCH, 2, 1}, "swap", backend));
    DeepNetInspection::setModelDescriptors(r, std::move(descriptors));
    return r;
}

cv::Mat spotsPicture(cv::Point first, cv::Point second) {
    cv::Mat picture(100, 100, CV_8UC3, cv::Scalar(0, 0, 0));
    // A cv::Point is (x, y), so {46, 48} lights column 46 of row 48. The tests expect a confidence
    // of logistic(20), which means a byte of 255 has to reach the network as 1.
    picture.at<cv::Vec3b>(first)[0] = 255;
    picture.at<cv::Vec3b>(second)[1] = 255;
    return picture;
}

NnInterpolation allChannelsOver(cv::Mat const& picture) {
    NnInterpolationFactory factory;
    factory.setChannelIndex(-1);
    return object_cast<NnInterpolation>(factory.createOwning(picture));
}

Shape2D faceOverPatch() {
    // Local −1 … 1 spans patch pixels 0 … 15: scale 7.5 about (50.5, 50.5).
    return shapeOf({{-1, -1}, {1, 1}}, {7.5f, 0, 50.5f, 50.5f});
}

Object contextWith(Dynamic const& parameters) {
    PipelineContext context;
    PipelineStage::setTemporaryDir(context, String(std::filesystem::temp_directory_path().string()));
    // Without parameters the property is left unset rather than written with a none value.
    if (!parameters.isNone())
        Detail::writeValue(context, TrackingStage::InitializationParametersProperty, parameters);
    return context;
}

nlohmann::json attentionConstants() {
    using nlohmann::json;
    // A braced list becomes a JSON array even with one element, so {0.5} is written as [0.5]. A
    // scalar is therefore an empty shape together with an array of one value.
    auto constant = [](std::vector<int> shape, json values) {
        return json{{"shape", shape}, {"values", std::move(values)}};
    };
    json file = json::object();
    // The middle number of the from and to entries is a mesh point. The two must differ, since
    // they give the window its direction, and each must lie below MESH_POINTS, or the mesh refuses
    // the file.
    auto region = [&](std::string const& name, int points, int from, int to) {
        json indices = json::array();
        for (int k = 0; k < points; ++k)
            indices.push_back(k);
        json grid = json::array();
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) {
                // Each cell stores x before y. Dividing by 15 and not 16 makes the 16 steps reach
                // both 0 and 1: row 0, column 15 gives (1, 0).
                grid.push_back(c / 15.0);
                grid.push_back(r / 15.0);
            }
        json back = json::array();
        for (int k = 0; k < 16; ++k)
            back.push_back(1.0);
        file[name + ".meshScale"] = constant({1}, {0.25});
        file[name + ".indices"] = constant({points}, indices);
        file[name + ".from"] = constant({3}, {0, from, 0});
        file[name + ".to"] = constant({3}, {0, to, 0});
        file[name + ".rotation"] = constant({2, 2}, {0, 1, -1, 0});
        file[name + ".centre"] = constant({}, {0.5});
        file[name + ".size"] = constant({1, 2}, {1.5, 1.5});
        file[name + ".offsetX"] = constant({}, {0.5});
        file[name + ".offsetY"] = constant({}, {0.5});
        file[name + ".grid"] = constant({1, 16, 16, 2}, grid);
        file[name + ".lower"] = constant({2}, {0, 0});
        // 47 is the last index of a 48-wide feature map. The lower clamp may not exceed the upper
        // one, so a lower value of 48 here would make the file invalid.
        file[name + ".upper"] = constant({2}, {47, 47});
        file[name + ".step"] = constant({2}, {1, 1});
        file[name + ".upperNext"] = constant({2}, {47, 47});
        file[name + ".ones"] = constant({2}, {1, 1});
        file[name + ".back"] = constant({1, 4, 4}, back);
    };
    region("lips", AttentionFaceMeshConstants::LIPS_POINTS, 61, 291);
    region("leftEye", AttentionFaceMeshConstants::EYE_POINTS, 33, 133);
    region("rightEye", AttentionFaceMeshConstants::EYE_POINTS, 362, 263);
    return file;
}

namespace {
// A 1x1 convolution of `channels` inputs into `outputs` whose weights are all 0: its
// output is its bias.
void constantConv(protobuf_dnn::NetParameter& net, std::string const& name, std::string const& from, int channels,
                  std::vector<float> const& bias) {
    auto* conv = dnn::testing::addLayer(net, name, "conv", {from}, {name});
    // The length of the bias decides how many outputs the layer has, so a caller sizes the layer
    // by the vector it passes.
    const int outputs = static_cast<int>(bias.size());
    dnn::testing::makeConv(conv, outputs, channels, 1,
                           std::vector<float>(static_cast<std::size_t>(outputs) * static_cast<std::size_t>(channels)),
                           bias);
}

void globalPool(protobuf_dnn::NetParameter& net, std::string const& name, std::string const& from) {
    auto* pool = dnn::testing::addLayer(net, name, "pool", {from}, {name});
    // One cell per channel is left, so a 1x1 convolution after it yields a single vector instead
    // of a map.
    pool->set_pool(protobuf_dnn::LayerParameter::GLOBAL);
}

void writeFile(std::string const& path, std::string const& bytes) {
    // A file name may contain a subfolder, so its parent is created first. The stream is a
    // temporary that closes at the end of its statement, which leaves the file complete on return.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A region head: its window (16 x 16 x 32) pooled, every output 0.
std::string headNetwork(std::string const& window, std::vector<std::pair<std::string, int>> const& outputs) {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, window, 1, 32, 16, 16);
    globalPool(net, "pooled", window);
    for (auto const& [name, count] : outputs)
        constantConv(net, name, "pooled", 32, std::vector<float>(static_cast<std::size_t>(count)));
    return net.SerializeAsString();
}
}  // namespace

void writeAttentionMesh(std::string const& folder, float faceLogit, float brightnessWeight) {
    using namespace AttentionFaceMeshConstants;
    protobuf_dnn::NetParameter backbone;
    dnn::testing::setInput(backbone, "input_1", 1, INPUT_CHANNELS, INPUT_SIDE, INPUT_SIDE);
    globalPool(backbone, "pooled", "input_1");
    std::vector<float> mesh;
    // Each point is x, y, z on a circle of radius 60 about (96, 96): point 0 is (156, 96, 0), and
    // coordinates stay within 36 to 156. Every index has its own angle, so the from and to points
    // of a region never coincide.
    for (int k = 0; k < MESH_POINTS; ++k) {
        const double angle = 2 * M_PI * k / MESH_POINTS;
        mesh.push_back(static_cast<float>(96 + 60 * std::cos(angle)));
        mesh.push_back(static_cast<float>(96 + 60 * std::sin(angle)));
        mesh.push_back(0);
    }
    constantConv(backbone, "output_mesh_identity", "pooled", INPUT_CHANNELS, mesh);
    auto* flag = dnn::testing::addLayer(backbone, "conv_faceflag", "conv", {"pooled"}, {"conv_faceflag"});
    // The weights start at 0 and only channel 0 gets one, so the flag is faceLogit +
    // brightnessWeight * mean. With -20 and 40, a mean of 0.5 gives 0; with the default weight of
    // 0 the picture has no influence.
    std::vector<float> weights(INPUT_CHANNELS);
    weights[0] = brightnessWeight;
    dnn::testing::makeConv(flag, 1, INPUT_CHANNELS, 1, weights, {faceLogit});
    auto* quarter = dnn::testing::addLayer(backbone, "quarter", "pool", {"input_1"}, {"quarter"});
    quarter->set_pool(protobuf_dnn::LayerParameter::AVE);
    // Averaging 4 x 4 blocks turns an input side of 192 into 48, the map size that the clamps in
    // attentionConstants assume. The 32 channels put on top match the 32-channel window of the
    // region heads.
    quarter->set_kernelsize(4);
    quarter->set_stride(4);
    constantConv(backbone, "p_re_lu_3/Alpha_dequantize_prelu/Relu", "quarter", INPUT_CHANNELS, std::vector<float>(32));
    const std::string at = folder + "/";
    writeFile(at + AttentionFaceMeshFiles::BACKBONE, backbone.SerializeAsString());
    // Heads give two numbers per point, x and y, unlike the three of the backbone's mesh.
    writeFile(at + AttentionFaceMeshFiles::LIPS,
              headNetwork("ArithmeticOptimizer/AddOpsRewrite_Add_10", {{"conv_lips", 2 * LIPS_POINTS}}));
    writeFile(at + AttentionFaceMeshFiles::LEFT_EYE,
              headNetwork("ArithmeticOptimizer/AddOpsRewrite_Add_15",
                          {{"conv_left_eye", 2 * EYE_POINTS}, {"conv_left_iris", 2 * IRIS_POINTS}}));
    writeFile(at + AttentionFaceMeshFiles::RIGHT_EYE,
              headNetwork("ArithmeticOptimizer/AddOpsRewrite_Add_20",
                          {{"conv_right_eye", 2 * EYE_POINTS}, {"conv_right_iris", 2 * IRIS_POINTS}}));
    writeFile(at + AttentionFaceMeshFiles::CONSTANTS, attentionConstants().dump());
}

}  // namespace BV::Testing
