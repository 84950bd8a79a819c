// One tracking step over 8 followed hands against 8 bare Predict calls of
// the same tracking network on prepared 8 × 8 inputs, run alternately: the
// ratio is what cropping, turning, mapping back and track upkeep add.
#include <benchmark/benchmark.h>

#include <memory>
#include <opencv2/core.hpp>
#include <sstream>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/ObjectDetector/HandBoxTracker.h"
#include "src/OE/ObjectDetector/testing/HandRegressorTestModel.h"
#include "src/ZavaVid/ZavaVid.h"

namespace {

using namespace OE::ObjectDetector;

// Sets up a HandBoxTracker and a bare network from the same test model, then times them in turn.
// The tracker is first given eight detected boxes at frame 0, and every measured round advances it
// by one frame on the same still image. The bare side runs its network once per hand on a constant
// input. A round in which the number of followed hands is no longer eight ends in an error instead
// of a misleading time.
constexpr int HANDS = 8;

void BM_TrackFrameVsBarePredict(benchmark::State& state) {
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("track.dnn", Testing::handTrackingTestModel());
    const nlohmann::json config = {{"tracker", Testing::handTrackerTestSection()}};
    HandBoxTracker tracker({"hand"}, files, OE::JsonFileReader(config), nullptr, OE::TargetDeviceClass{3});
    std::vector<ObjectDetector::ObjectInfo> hands;
    for (int i = 0; i < HANDS; ++i) {
        ObjectDetector::ObjectInfo hand;
        // The boxes stand in a row without touching: each is 0.08 wide and starts 0.12 after the
        // last, so hand 7 covers 0.86 to 0.94.
        hand.box = {0.02f + 0.12f * static_cast<float>(i), 0.4f, 0.08f, 0.08f};
        hand.score = 0.95f;
        hand.id = i;
        hand.directions = {{0, -1, 0}, {0, 0, 1}};
        hands.push_back(hand);
    }
    // This seeds the tracks and has to come before the first TrackFrame, which otherwise would
    // have no hands to follow.
    tracker.TrackDetectedBoxes({}, {}, hands, 0);
    // Red keeps every hand's score near 1, so the tracks stay alive.
    const cv::Mat frame(480, 640, CV_8UC4, cv::Scalar(255, 0, 0, 255));

    ZavaVid::Options options;
    // Subtracting a mean of zero leaves the input values as they are.
    options.mean = {0, 0, 0};
    options.enableMeanSubtraction = true;
    ZavaVid::ZavaVid network(options);
    std::istringstream model(Testing::handTrackingTestModel());
    network.LoadModel(model, ZavaVid::Backend::DarIDO, "data", {"loc", "dir", "pose", "cls"});
    // The size must match the shape wrapped below: 8 * 8 * 3 * 1 = 192 floats.
    std::vector<float> input(8 * 8 * 3, 255.0f);

    // Frame 0 was used for seeding, so tracking starts at 1, and the index rises with each round.
    std::uint64_t frameIndex = 1;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                benchmark::DoNotOptimize(tracker.TrackFrame(frame, frameIndex++));
                if (tracker.GetTrackedObjects().size() != HANDS)
                    state.SkipWithError("a track was lost");
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int i = 0; i < HANDS; ++i) {
                    ZavaVid::Tensor tensor =
                        ZavaVid::Tensor::Wrap({8, 8, 3, 1}, {ZavaVid::Float32, ZavaVid::NHWC}, input.data());
                    benchmark::DoNotOptimize(network.Predict(tensor, true));
                }
            });
        },
        HANDS);
}
BENCHMARK(BM_TrackFrameVsBarePredict)->UseManualTime();

}  // namespace
