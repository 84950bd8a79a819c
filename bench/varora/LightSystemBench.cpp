// The light system's inline task (network plus every post-processing step)
// against a bare Predict of the same network on the same input, each
// alternately with the other: the ratio is the post-processing's share.
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "bench/support/PairedRatio.h"
#include "src/OE/Light/LightSystem.h"
#include "src/OE/Light/testing/LightTestModel.h"
#include "src/ZavaVid/ZavaVid.h"

namespace {

void BM_LightTaskVsBarePredict(benchmark::State& state) {
    cv::setNumThreads(1);
    const OE::Light::Testing::LightModel model{{0.1f, 0.2f, 0.3f}, 0.0f, 1.0f, true};
    OE::Light::System system({false, true, true, true, true, true});
    system.init(OE::Light::Testing::lightFolder(model), "light.dnn");

    ZavaVid::Options options;
    options.mean = {128.0f, 128.0f, 128.0f};
    options.scale = 0.0078125f;
    options.enableMeanSubtraction = true;
    options.enableScale = true;
    ZavaVid::ZavaVid network(options);
    std::istringstream stream(OE::Light::Testing::lightModel(model));
    network.LoadModel(stream, ZavaVid::Backend::DarIDO, "data", std::vector<std::string>{"conv61", "conv62"});

    cv::Mat frame(128, 128, CV_8UC3);
    cv::RNG(9).fill(frame, cv::RNG::UNIFORM, 0, 256);
    cv::Mat input;
    frame.convertTo(input, CV_32F);
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { system.update(frame); }); },
        [&] {
            return BenchSupport::secondsOf([&] {
                ZavaVid::Tensor tensor =
                    ZavaVid::Tensor::Wrap({128, 128, 3, 1}, {ZavaVid::Float32, ZavaVid::NHWC}, input.data);
                ZavaVid::TensorMap outputs = network.Predict(tensor, true);
                benchmark::DoNotOptimize(outputs.size());
            });
        });
}
BENCHMARK(BM_LightTaskVsBarePredict)->UseManualTime();

}  // namespace
