// The deep-net regressor's whole process against a bare Predict of its network,
// measured alternately in one run (bench/support/PairedRatio.h).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/Processing/PipelineStage.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/DeepNetRegressor.h"
#include "bench/support/PairedRatio.h"
#include "dnn/tests/ModelWriter.h"
#include "src/ZavaVid/ZavaVid.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/internal/DeepNetInspection.h"

namespace {

using namespace BV;

// Shared by the network, the model descriptor and the baseline's tensor, which all have to agree
// on the input size.
constexpr int SIDE = 64;
constexpr int HEATS = 8;

// Builds a one-layer network in memory, so no model file is needed: a 3 x 3 convolution from 3
// channels to 8 heat maps, with 8 * 3 * 9 = 216 weights and 8 biases. Fixed seeds keep the values
// the same on every run.
std::string network() {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, SIDE, SIDE);
    auto* conv = dnn::testing::addLayer(net, "heat", "conv", {"data"}, {"heat"});
    dnn::testing::makeConv(conv, HEATS, 3, 3, dnn::testing::seededValues(HEATS * 3 * 9, 3),
                           dnn::testing::seededValues(HEATS, 4));
    return net.SerializeAsString();
}

// The regressor is set up through DeepNetInspection instead of a model on disk, and everything
// must be in place before initialize is called.
void BM_DeepNetAgainstPredict(benchmark::State& state) {
    DeepNetRegressor r;
    DeepNetInspection::setVersion(r, 4);
    DeepNetInspection::setScaleFactor(r, 1.2f);
    Shape2D mean;
    std::vector<Point<float>> landmarks;
    // One landmark for each heat map, spread 0.8 radians apart on the unit circle; the last is at
    // 5.6, short of a full turn, so no two coincide.
    for (int i = 0; i < HEATS; ++i)
        landmarks.push_back({std::cos(0.8f * static_cast<float>(i)), std::sin(0.8f * static_cast<float>(i))});
    mean.setLocalLandmarks(landmarks);
    DeepNetInspection::setMeanShape(r, mean);
    DeepNetModelDescriptor d;
    d.modelData = network();
    d.inputDimensions = {SIDE, SIDE, 3, 1};
    // These names must match the input and the convolution's output in network().
    d.inputLayerName = "data";
    d.outputLayerName = "heat";
    d.backend = 1;
    DeepNetInspection::setModelDescriptors(r, {d});
    PipelineContext context;
    PipelineStage::setTemporaryDir(context, String(std::filesystem::temp_directory_path().string()));
    r.initialize(context);

    cv::Mat picture(200, 200, CV_8UC3);
    cv::randu(picture, 0, 255);
    NnInterpolationFactory factory;
    factory.setChannelIndex(-1);
    NnInterpolation image = object_cast<NnInterpolation>(factory.createOwning(picture));
    Shape2D face = mean;
    // The last two numbers, 100 and 100, are half the side of the 200 x 200 picture.
    face.transform2D() = {30, 0, 100, 100};
    std::vector<float> input(SIDE * SIDE * 3, 0.5f);
    double sink = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            // process takes the shape to work on, so each round gets a fresh copy of the same
            // start and a new context. Both are made before the clock starts.
            Shape2D shape = face;
            ShapeRegressionContext c;
            double s = BenchSupport::secondsOf([&] { r.process(image, shape, c); });
            sink += c.confidence;
            return s;
        },
        [&] {
            // Takes the regressor's own instance for descriptor 0, the only one, so both sides run
            // the same loaded network. Taking it is not timed, and the lease is a local that is
            // gone before process runs again.
            Detail::DeepNetInstanceLease instance = DeepNetInspection::takeInstance(r, 0);
            return BenchSupport::secondsOf([&] {
                ZavaVid::Tensor t =
                    ZavaVid::Tensor::Wrap({SIDE, SIDE, 3, 1}, {ZavaVid::Float32, ZavaVid::NHWC}, input.data());
                // The sizes and the confidences are summed into one value that is used after the
                // rounds, so neither side's work can be dropped.
                sink += static_cast<double>((*instance).Predict(t, true).size());
            });
        });
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_DeepNetAgainstPredict)->UseManualTime();

}  // namespace
