// Grouping of 1,000 seeded candidate hand boxes (hard suppression, all kept)
// against OpenCV's NMSBoxes on the same boxes and threshold, run alternately.
#include <benchmark/benchmark.h>

#include <opencv2/dnn.hpp>
#include <random>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "src/OE/ObjectDetector/internal/HandDetectorInspection.h"

namespace {

using OE::ObjectDetector::ObjectDetector;

// Builds one fixed set of overlapping boxes and times two suppression passes over it. The
// constructor of Candidates fills objects for the detector's grouping and, entry by entry, rects
// and scores for OpenCV, so both sides get the same input in the same order. The benchmark hands
// runPaired one lambda per side, and each returns only the seconds spent in its own call.
constexpr int CANDIDATES = 1000;
constexpr float THRESHOLD = 0.5f;

// Candidates scattered around 40 hands, as neighbouring anchors respond.
struct Candidates {
    Candidates() {
        // The fixed seed gives the same boxes on every run of one build.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> centre(0.1f, 0.9f), offset(-0.02f, 0.02f), size(0.04f, 0.12f),
            score(0.05f, 1.0f);
        std::vector<cv::Point2f> hands;
        for (int i = 0; i < 40; ++i)
            hands.emplace_back(centre(random), centre(random));
        for (int i = 0; i < CANDIDATES; ++i) {
            // With 1,000 candidates and 40 hands, each hand gets 25, and neighbours in the list
            // belong to different hands.
            const cv::Point2f c = hands[static_cast<std::size_t>(i % 40)];
            const float w = size(random), h = size(random);
            ObjectDetector::ObjectInfo info;
            // Boxes stay inside the unit square: the lowest left edge is about 0.1 - 0.02 - 0.06 =
            // 0.02, the highest right edge 0.9 + 0.02 + 0.06 = 0.98.
            info.box = {c.x + offset(random) - w / 2, c.y + offset(random) - h / 2, w, h};
            info.score = score(random);
            info.label = "hand";
            info.keypoints = {{0.5f, 0.9f}, {0.5f, 0.5f}};
            info.directions = {{0, -1, 0}, {0, 0, 1}};
            objects.push_back(info);
            rects.push_back(info.box);
            scores.push_back(info.score);
        }
    }
    std::vector<ObjectDetector::ObjectInfo> objects;
    std::vector<cv::Rect2d> rects;
    std::vector<float> scores;
};

void BM_GroupObjectsNMSVsOpenCV(benchmark::State& state) {
    const Candidates candidates;
    BenchSupport::runPaired(
        state,
        [&] {
            // Each round groups a fresh copy of the full list, made before the clock starts so
            // that its cost is not measured.
            std::vector<ObjectDetector::ObjectInfo> objects = candidates.objects;
            return BenchSupport::secondsOf([&] {
                OE::ObjectDetector::HandDetectorInspection::groupObjectsNMS(objects, 0.0f, 0.0f, THRESHOLD, -1);
                benchmark::DoNotOptimize(objects.data());
            });
        },
        [&] {
            std::vector<int> indices;
            return BenchSupport::secondsOf([&] {
                cv::dnn::NMSBoxes(candidates.rects, candidates.scores, 0.0f, THRESHOLD, indices);
                benchmark::DoNotOptimize(indices.data());
            });
        },
        CANDIDATES);
}
BENCHMARK(BM_GroupObjectsNMSVsOpenCV)->UseManualTime();

}  // namespace
