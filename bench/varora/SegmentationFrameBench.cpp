// One segmentation frame at 1280x720 with the models folder's person
// segmentation: the system's synchronous update (network at 480x256, the
// short side 256) and the person mask refined by the fast guided filter,
// against OpenCV's dnn on the same network at its own 256x256 input followed
// by OpenCV's full-size guided filter, one thread each, interleaved. The
// frame's budget is a 30 Hz camera's 33.3 ms. Skipped without the models
// (tools/fetch-models.sh, tools/convert-models.sh).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "Src/Common/Utils.h"
#include "bench/support/PairedRatio.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Segmentation/SegmentationSystem.h"
#include "src/ZavaVid/ModelConversion/GraphModelReader.h"
#include "tensorflow/graph.pb.h"

namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr double BUDGET_MS = 1000.0 / 30.0;

void BM_SegmentationFrameWithGuidedFilter(benchmark::State& state) {
    cv::setNumThreads(1);
    const std::string models = BV::Utils::getModelsPath();
    const std::string engine = models + "engine";
    const std::string json = models + "human-models-3.0.4/models/selfie.json";
    if (!std::filesystem::exists(engine + "/selfie-segmentation.json") || !std::filesystem::exists(json)) {
        state.SkipWithError("no person segmentation in the models folder: tools/convert-models.sh writes it");
        return;
    }
    cv::Mat picture = cv::imread("/usr/share/doc/opencv-doc/examples/data/messi5.jpg", cv::IMREAD_COLOR);
    if (picture.empty()) {
        state.SkipWithError("no opencv-doc messi5.jpg");
        return;
    }
    cv::resize(picture, picture, {WIDTH, HEIGHT});
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);

    OE::Segmentation::System::GlobalParams params;
    params.runSystemAsync = false;
    params.opticalFlowEnabled = false;
    params.opticalFlowSkippingEnabled = false;
    params.imageWidth = WIDTH;
    params.imageHeight = HEIGHT;
    params.guidedFilterUsed = true;
    params.guidedFilterResizeDim = HEIGHT;
    params.inputSizeIndex = 0;
    OE::Segmentation::System system(params);
    system.Init(params, std::make_shared<OE::SystemFileFactory>(engine), "selfie-segmentation.json");
    OE::Segmentation::System::MaskParams mask;
    mask.guidedFilterEnabled = true;
    system.RegisterMaskLabelWithParams({"person"}, {mask});
    if (!system.IsSystemAvailable()) {
        state.SkipWithError("the person segmentation did not load");
        return;
    }
    const auto [width, height] = system.GetSystemInputSize();
    cv::Mat colour = picture, frameGrey = grey;
    if (width != WIDTH || height != HEIGHT) {
        cv::resize(picture, colour, {width, height});
        cv::resize(grey, frameGrey, {width, height});
    }

    const tensorflow::GraphDef graph = ZavaVid::ModelConversion::GraphModel::ReadFile(json);
    const std::string bytes = graph.SerializeAsString();
    cv::dnn::Net theirs = cv::dnn::readNetFromTensorflow(bytes.data(), bytes.size());
    theirs.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    theirs.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    cv::Mat blob = cv::dnn::blobFromImage(picture, 1.0 / 255, {256, 256}, cv::Scalar(), true, false);
    cv::Mat theirMask;

    cv::Mat ours;
    state.counters["budget_ms"] = BUDGET_MS;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                system.Update(colour, frameGrey);
                ours = system.GetMask("person");
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                theirs.setInput(blob);
                cv::Mat scores = theirs.forward();
                cv::Mat small(256, 256, CV_32F, scores.ptr<float>()), big;
                cv::resize(small, big, {WIDTH, HEIGHT});
                big.convertTo(big, CV_8U, 255);
                cv::ximgproc::guidedFilter(grey, big, theirMask, 15, 6.5025);
            });
        });
    state.counters["mask_pixels"] = static_cast<double>(ours.total());
}
BENCHMARK(BM_SegmentationFrameWithGuidedFilter)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
