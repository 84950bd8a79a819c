// The face aligner's 4-level pyramid blend of a 720p picture against OpenCV's
// multi-band blender with 4 bands, and the effect model's runInference (with
// its padding and normalisation undone) against a bare Predict on the same
// network; each pair runs alternately.
#include <benchmark/benchmark.h>

#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/blenders.hpp>

#include "bench/support/PairedRatio.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/NeuralEffect/LaplacianPyramidBlender.h"
#include "src/OE/NeuralEffect/NeuralModelInference.h"
#include "src/OE/NeuralEffect/testing/EffectTestModels.h"
#include "src/ZavaVid/ZavaVid.h"
#include "testing/base/TempFolder.h"

namespace {

// Both sides are multiples of 16, so four halvings end at 80x45 without rounding or padding.
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;

// A fixed seed gives the same picture on every run. The fill's upper bound is exclusive, so 256
// yields bytes from 0 to 255. Sigma 0 lets OpenCV derive it from the 9-pixel kernel, which gives
// 1.7.
cv::Mat picture(unsigned seed) {
    cv::Mat image(HEIGHT, WIDTH, CV_8UC3);
    cv::RNG(seed).fill(image, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(image, image, cv::Size(9, 9), 0);
    return image;
}

void BM_PyramidBlendVsMultiBandBlender(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat left = picture(1);
    const cv::Mat right = picture(2);
    // Starts at zero because the ellipse writes only its inside. It is centred on (640, 360) with
    // half-axes of 320 and 240 pixels and marks its pixels with 1, not 255.
    cv::Mat weights = cv::Mat::zeros(HEIGHT, WIDTH, CV_8UC1);
    cv::ellipse(weights, {WIDTH / 2, HEIGHT / 2}, {WIDTH / 4, HEIGHT / 3}, 0, 0, 360, cv::Scalar(1), cv::FILLED);
    // The two masks are complements: inside the ellipse they are 255 and 0, outside 0 and 255, so
    // each pixel counts for exactly one picture.
    const cv::Mat leftMask = weights * 255;
    const cv::Mat rightMask = 255 - leftMask;
    cv::Mat left16;
    cv::Mat right16;
    // The peer is fed 16-bit signed pictures. Converting them here keeps that cost out of its
    // time.
    left.convertTo(left16, CV_16SC3);
    right.convertTo(right16, CV_16SC3);
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                benchmark::DoNotOptimize(OE::NeuralEffect::LaplacianPyramidBlender(left, right, weights, 4).blend());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                // Blending uses up the pyramids that the feeds accumulate, so each run needs a new
                // sequence: prepare, both feeds, then blend. Construction is timed on both sides.
                cv::detail::MultiBandBlender blender(false, 4);
                blender.prepare(cv::Rect(0, 0, WIDTH, HEIGHT));
                blender.feed(left16, leftMask, {0, 0});
                blender.feed(right16, rightMask, {0, 0});
                cv::Mat result;
                cv::Mat resultMask;
                blender.blend(result, resultMask);
                benchmark::DoNotOptimize(result.data);
            });
        });
}
BENCHMARK(BM_PyramidBlendVsMultiBandBlender)->UseManualTime();

void BM_RunInferenceVsPredict(benchmark::State& state) {
    cv::setNumThreads(1);
    // Declared before the inference that uses its path, so the folder is destroyed after it.
    QuorTesting::TempFolder cache;
    // The network's side is the 256-pixel texture plus 16 pixels of padding at each edge: 256 + 16
    // + 16 = 288.
    const OE::NeuralEffect::Testing::EffectNet net{.weight = -1.0f, .bias = 255.0f, .width = 288, .height = 288};
    const std::string model = OE::NeuralEffect::Testing::effectTestModel(net);
    auto factory = std::make_shared<OE::Testing::MemoryFileFactory>();
    factory->Add("config.json", R"({"inputLayer": "image", "outputLayer": "out", "textureSize": [256, 256],
        "inputPadding": {"top": 16, "bottom": 16, "left": 16, "right": 16},
        "zavaVidOptions": {"scale": 0.5, "mean": [1, 2, 3]}})");
    factory->Add("model.pb", model);
    OE::NeuralEffect::NeuralModelInference inference(cache.path());
    inference.registerModel(
        std::make_shared<OE::NeuralEffect::NeuralModelParameters>(factory, OE::TargetDeviceClass{3}));

    ZavaVid::Options options;
    // Scale and mean repeat the values in config.json above. Change them together, or the two
    // sides run different preprocessing.
    options.scale = 0.5f;
    options.enableScale = true;
    options.mean = {1, 2, 3};
    options.enableMeanSubtraction = true;
    ZavaVid::ZavaVid bare(options);
    std::istringstream stream(model);
    bare.LoadModel(stream, ZavaVid::Backend::DarIDO, "image", {"out"});

    cv::Mat image(256, 256, CV_8UC3);
    cv::RNG(4).fill(image, cv::RNG::UNIFORM, 0, 256);
    cv::Mat padded;
    // The peer's border is added once, outside the timing, while runInference receives the
    // unpadded 256x256 image.
    cv::copyMakeBorder(image, padded, 16, 16, 16, 16, cv::BORDER_REFLECT);
    BenchSupport::runPaired(
        state,
        [&] { return BenchSupport::secondsOf([&] { benchmark::DoNotOptimize(inference.runInference(image).first); }); },
        [&] {
            return BenchSupport::secondsOf([&] {
                // The float conversion belongs to the timed work. The tensor is given a bare
                // pointer into this matrix, so the matrix must outlive the Predict call.
                cv::Mat input;
                padded.convertTo(input, CV_32F);
                ZavaVid::Tensor tensor = ZavaVid::Tensor::Wrap({288, 288, 3, 1}, {}, input.data);
                benchmark::DoNotOptimize(bare.Predict(tensor, true));
            });
        });
}
BENCHMARK(BM_RunInferenceVsPredict)->UseManualTime();

}  // namespace
