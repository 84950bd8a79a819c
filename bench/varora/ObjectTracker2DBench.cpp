// Suppression of 1,000 scored boxes, hard and Gaussian soft, against OpenCV's
// NMSBoxes and softNMSBoxes on the same boxes; and one frame of a 21-landmark
// track's two-stage filter chain against copying its landmarks. Each pair
// runs alternately in one benchmark.
#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <opencv2/dnn.hpp>
#include <random>
#include <string>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/ObjectTracker2D/Core/BoxGeometry.h"
#include "src/OE/ObjectTracker2D/Filtering/IFilteringProvider.h"

namespace {

using namespace OE::ObjectTracker2D;

constexpr int BOXES = 1000;
// The side of the square that holds the boxes. The furthest edge is at most 900 + 20 + 60 = 980
// and the nearest at least 100 - 20 - 60 = 20, so no box leaves it.
constexpr float FRAME = 1000.0f;

// Boxes scattered around 40 centres, so suppression has overlaps to resolve.
struct ScoredBoxes {
    // The fixed seed makes both suppression benchmarks work on the same boxes. Scores start at
    // 0.05, so roughly one in twenty falls below the 0.1 score threshold used later.
    ScoredBoxes() {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> centre(100.0f, 900.0f), offset(-20.0f, 20.0f), size(40.0f, 120.0f),
            score(0.05f, 1.0f);
        std::vector<cv::Point2f> centres;
        for (int i = 0; i < 40; ++i)
            centres.emplace_back(centre(random), centre(random));
        for (int i = 0; i < BOXES; ++i) {
            // Centres are dealt in turn: boxes 3, 43, 83 and so on share centre 3, which gives
            // 1000 / 40 = 25 boxes per centre.
            const cv::Point2f c = centres[static_cast<std::size_t>(i % 40)];
            const float w = size(random), h = size(random);
            // Goes from centre to top-left corner and cuts to whole pixels, as OpenCV's side takes
            // integer rectangles. With c.x = 500, an offset of 10 and w = 81.5, the left edge is
            // 469.25, stored as 469, and the width 81.
            const cv::Rect pixels(static_cast<int>(c.x + offset(random) - w / 2),
                                  static_cast<int>(c.y + offset(random) - h / 2), static_cast<int>(w),
                                  static_cast<int>(h));
            rects.push_back(pixels);
            scores.push_back(score(random));
            auto object = std::make_shared<Object>();
            // Made from the truncated rectangle, not from the floats, so both sides judge the same
            // geometry. One divisor for both axes leaves overlap ratios unchanged.
            object->boundingBox = NormalizeBoundingBox(cv::Rect_<float>(pixels), FRAME, FRAME);
            object->confidence = scores.back();
            objects.push_back(object);
        }
    }
    // The three vectors run in parallel: index i is the same box in each.
    std::vector<cv::Rect> rects;
    std::vector<float> scores;
    std::vector<std::shared_ptr<Object>> objects;
};

void BM_ApplyNMSHardVsOpenCV(benchmark::State& state) {
    const ScoredBoxes boxes;
    BenchSupport::runPaired(
        state,
        [&] {
            // Each run gets its own list, copied before the clock starts.
            std::vector<std::shared_ptr<Object>> objects = boxes.objects;
            return BenchSupport::secondsOf([&] {
                // The 0.1 score and 0.5 overlap thresholds match the peer's. Two 100x100 boxes
                // shifted by 20 pixels overlap by 8000 / 12000 = 0.67, so the weaker goes; shifted
                // by 40 they reach 6000 / 14000 = 0.43 and both stay.
                ApplyNMS(objects, 0.1f, 0.0f, 0.5f, -1);
                benchmark::DoNotOptimize(objects.data());
            });
        },
        [&] {
            std::vector<int> indices;
            return BenchSupport::secondsOf([&] {
                cv::dnn::NMSBoxes(boxes.rects, boxes.scores, 0.1f, 0.5f, indices);
                benchmark::DoNotOptimize(indices.data());
            });
        },
        BOXES);
}
BENCHMARK(BM_ApplyNMSHardVsOpenCV)->UseManualTime();

void BM_ApplyNMSSoftVsOpenCV(benchmark::State& state) {
    const ScoredBoxes boxes;
    BenchSupport::runPaired(
        state,
        [&] {
            std::vector<std::shared_ptr<Object>> objects = boxes.objects;
            return BenchSupport::secondsOf([&] {
                ApplyNMS(objects, 0.1f, -0.2f, 0.2f, -1);
                benchmark::DoNotOptimize(objects.data());
            });
        },
        [&] {
            std::vector<int> indices;
            std::vector<float> updated;
            return BenchSupport::secondsOf([&] {
                // Gaussian decay multiplies a score by exp(-overlap² / sigma). With sigma 0.2 an
                // overlap of 0.5 gives 0.29: a score of 0.9 drops to 0.26 and stays, while 0.3
                // drops to 0.09, below the 0.1 threshold. The 0 before sigma sets no limit on the
                // number kept.
                cv::dnn::softNMSBoxes(boxes.rects, boxes.scores, updated, 0.1f, 0.2f, indices, 0, 0.2f);
                benchmark::DoNotOptimize(indices.data());
            });
        },
        BOXES);
}
BENCHMARK(BM_ApplyNMSSoftVsOpenCV)->UseManualTime();

void BM_TwoStageFilterChainVsLandmarkCopy(benchmark::State& state) {
    constexpr int FRAMES = 100;
    IFilteringProvider provider;
    provider.Setup({std::make_shared<OE::JsonFileReader>(nlohmann::json::parse(R"({"type": "OneEuroFilter"})")),
                    std::make_shared<OE::JsonFileReader>(nlohmann::json::parse(
                        R"({"type": "AdaptiveMovingAverage", "stage": "after_postprocessing"})"))});
    std::mt19937 random(9);
    // A deviation of 0.003 is about two pixels on a 640-pixel side, so the filters have noise to
    // smooth.
    std::normal_distribution<float> jitter(0.0f, 0.003f);
    // Prepared in advance, so random draws and building the string keys are not timed.
    std::vector<Object> measurements(FRAMES);
    for (Object& m : measurements) {
        m.boundingBox = {0.3f + jitter(random), 0.3f + jitter(random), 0.4f, 0.4f};
        // The landmarks run from x = 0.3 to 0.3 + 0.02 * 20 = 0.7, the width of the box, before
        // jitter.
        for (int i = 0; i < 21; ++i)
            m.landmarks[std::to_string(i)] = {0.3f + 0.02f * static_cast<float>(i) + jitter(random),
                                              0.5f + jitter(random), 1.0f, true};
    }
    // Kept outside the lambda because the provider also lives across runs: the first run uses
    // stamps 1 to 100, the next starts at 101, so time never goes back.
    std::uint64_t stamp = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            auto object = std::make_shared<Object>();
            return BenchSupport::secondsOf([&] {
                for (const Object& m : measurements) {
                    // Each frame starts again from its raw measurement, not from what the filters
                    // left in the object a frame earlier.
                    object->boundingBox = m.boundingBox;
                    object->landmarks = m.landmarks;
                    // Both stages share one set of parameters, so the stamp advances once per
                    // frame, not once per stage.
                    const IFilter::StateParams params{++stamp, 480, 640};
                    provider.Update(object, params, FilteringStage::BeforePostprocessing);
                    provider.Update(object, params, FilteringStage::AfterPostprocessing);
                }
                benchmark::DoNotOptimize(object.get());
            });
        },
        [&] {
            auto object = std::make_shared<Object>();
            return BenchSupport::secondsOf([&] {
                for (const Object& m : measurements) {
                    object->boundingBox = m.boundingBox;
                    object->landmarks = m.landmarks;
                    // Inside the loop, so the compiler cannot drop the copies that the next frame
                    // overwrites.
                    benchmark::DoNotOptimize(object.get());
                }
            });
        },
        FRAMES);
}
BENCHMARK(BM_TwoStageFilterChainVsLandmarkCopy)->UseManualTime();

}  // namespace
