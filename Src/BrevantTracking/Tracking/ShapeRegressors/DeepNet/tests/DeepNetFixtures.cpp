#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/tests/DeepNetFixtures.h"

#include <filesystem>

#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Processing/PipelineStage.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/DeepNetClasses.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingStage.h"
#include "dnn/tests/ModelWriter.h"

namespace BV::Testing {

namespace {
[[maybe_unused]] bool const REGISTERED = (registerDeepNetClasses(), true);
}  // namespace

std::string heatNetwork() {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, PATCH, PATCH);
    auto* conv = dnn::testing::addLayer(net, "heat", "conv", {"data"}, {"heat"});
    dnn::testing::makeConv(conv, 2, 3, 1, {40, 0, 0, 0, 40, 0}, {-20, -20});
    return net.SerializeAsString();
}

std::string swapNetwork() {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 2, PATCH, PATCH);
    auto* conv = dnn::testing::addLayer(net, "swap", "conv", {"data"}, {"swap"});
    dnn::testing::makeConv(conv, 2, 2, 1, {0, 1, 1, 0}, {});
    return net.SerializeAsString();
}

DeepNetModelDescriptor descriptorOf(std::string const& network, DeepNetInputDimensions dimensions,
                                    std::string const& output, std::int32_t backend) {
    DeepNetModelDescriptor d;
    d.modelData = network;
    d.inputDimensions = dimensions;
    d.inputLayerName = "data";
    d.outputLayerName = output;
    d.backend = backend;
    return d;
}

DeepNetRegressor heatRegressor(int version, bool chain, std::int32_t backend) {
    DeepNetRegressor r;
    r.setVersion(version);
    r.setScaleFactor(1);
    r.setMeanShape(shapeOf({{0, 0}, {1, 0}}));
    std::vector<DeepNetModelDescriptor> descriptors{descriptorOf(heatNetwork(), {PATCH, PATCH, 3, 1}, "heat", backend)};
    if (chain)
        descriptors.push_back(descriptorOf(swapNetwork(), {PATCH, PATCH, 2, 1}, "swap", backend));
    r.setModelDescriptors(std::move(descriptors));
    return r;
}

cv::Mat spotsPicture(cv::Point first, cv::Point second) {
    cv::Mat picture(100, 100, CV_8UC3, cv::Scalar(0, 0, 0));
    picture.at<cv::Vec3b>(first)[0] = 255;
    picture.at<cv::Vec3b>(second)[1] = 255;
    return picture;
}

ImageDecorator allChannelsOver(cv::Mat const& picture) {
    NnInterpolationFactory factory;
    factory.setChannelIndex(-1);
    return object_cast<ImageDecorator>(factory.createOwning(picture));
}

Shape2D faceOverPatch() {
    // Local −1 … 1 spans patch pixels 0 … 15: scale 7.5 about (50.5, 50.5).
    return shapeOf({{-1, -1}, {1, 1}}, {7.5f, 0, 50.5f, 50.5f});
}

Object contextWith(Dynamic const& parameters) {
    PipelineContext context;
    PipelineStage::setTemporaryDir(context, String(std::filesystem::temp_directory_path().string()));
    if (!parameters.isNone())
        Detail::writeValue(context, TrackingStage::InitializationParametersProperty, parameters);
    return context;
}

}  // namespace BV::Testing
