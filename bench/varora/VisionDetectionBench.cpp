// The ORB-blurry natural-feature detector against OpenCV's pipeline on the
// same frames, each pair run alternately in one benchmark: graf1.png as a
// planar target seen in frames warped by seeded homographies. The detector
// (vocabulary tree of a 10-way, depth-2 k-majority clustering of pictures
// that are not targets; rotation voting; PROSAC PnP) against cv::ORB,
// cv::BFMatcher (Hamming, knn 2, ratio 0.8) and cv::solvePnPRansac (UsacParams,
// SAMPLING_PROSAC). Counters: time per frame and each side's hit rate (a pose
// with more than 18 inliers). A second pair compares the tree lookup and
// voting of one frame's features against BFMatcher knn 2 over the target's
// descriptors.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/NFT/Detection/Detector.h"
#include "src/OE/Localizer/VocabularyBuilder/VocabularyTreeBuilder.h"
#include "src/OE/NFT/Loader/ModelLoader.h"
#include "src/OE/NFT/Trackers.h"

namespace {

// Times two pairs of work over one shared scene. The scene is built on first use and then only
// read: a target picture, warped views of it, and the features and plane points that OpenCV needs.
// The first pair takes whole frames through detection and pose on both sides. The second takes the
// features of one frame through matching alone. The detector is a value that Detect consumes and
// hands back, so each call must store the returned one before the next.
[[maybe_unused]] const bool singleThreadedOpenCV = [] {
    // Runs while the file's globals are initialised, so the limit already holds when the scene is
    // built and when either side is timed.
    cv::setNumThreads(1);
    return true;
}();

// QUOR_BENCH_SMOKE: 5 frames in one round.
const bool SMOKE = std::getenv("QUOR_BENCH_SMOKE") != nullptr;
// Globals in one file initialise in order of declaration, so SMOKE is known here. It tests
// presence alone: QUOR_BENCH_SMOKE=0 also gives 5 frames.
const int FRAMES = SMOKE ? 5 : 100;
const int ROUNDS = SMOKE ? 1 : 3;
const std::string DATA = "/usr/share/doc/opencv-doc/examples/data/";
// Shared by the camera in frameData and the matrix K in openCvFinds. Both sides must assume the
// same intrinsics or their poses and inliers are not comparable.
constexpr double FOCAL = 700.0;

using OE::Localizer::ORBBlurry;

struct Scene {
    Scene() {
        // The file's raw bytes, still PNG-encoded, because the model loader is given a folder of
        // files and not a decoded picture.
        const std::vector<char> bytes = OE::readFileBytes(DATA + "graf1.png");
        auto folder = std::make_shared<OE::Testing::MemoryFileFactory>("graf1");
        folder->Add("info.json", "{}");
        folder->Add("image.png", std::string(bytes.begin(), bytes.end()));
        target = OE::NFT::LoadModel(folder);
        system = std::make_shared<OE::Testing::MemoryFileFactory>("system");
        system->Add(
            OE::NFT::DetectorConstants::BLURRY_TREE_FILE,
            OE::Localizer::buildVocabularyTreeFile(
                OE::Localizer::orbDescriptorsOf({DATA + "baboon.jpg", DATA + "fruits.jpg", DATA + "building.jpg",
                                                 DATA + "leuvenA.jpg", DATA + "aero1.jpg"},
                                                1500),
                10, 2));
        source = cv::imread(DATA + "graf1.png", cv::IMREAD_GRAYSCALE);
        // The fixed seed gives the same frames on every run of a build, so hit rates can be
        // compared between runs.
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> jitter(-40.0, 40.0);
        const std::vector<cv::Point2f> corners{{0, 0}, {800, 0}, {800, 640}, {0, 640}};
        for (int i = 0; i < FRAMES; ++i) {
            std::vector<cv::Point2f> moved;
            // Shrinks the target to 70 % and moves each corner by up to 40 pixels. Corner (800,
            // 640) lands at (660, 508) give or take 40, so x stays within 60 to 700 and y within
            // 20 to 548: the whole target is inside the 800 x 640 frame.
            for (const cv::Point2f& c : corners)
                moved.emplace_back(static_cast<float>(c.x * 0.7 + 100 + jitter(rng)),
                                   static_cast<float>(c.y * 0.7 + 60 + jitter(rng)));
            // Must be a new matrix in each pass. push_back copies only the header, so one matrix
            // reused across passes would leave every entry showing the last warp.
            cv::Mat frame;
            cv::warpPerspective(source, frame, cv::getPerspectiveTransform(corners, moved), cv::Size(800, 640),
                                cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(90));
            frames.push_back(frame);
        }
        // OpenCV's side: the target's ORB features lifted onto the same plane.
        orb = cv::ORB::create(1500);
        orb->detectAndCompute(source, cv::noArray(), targetKeypoints, targetDescriptors);
        // Centres the target on the origin, with y pointing up and height 1, so the width is 800 /
        // 640 = 1.25. Pixel (400, 320) becomes (0, 0, 0) and pixel (800, 640) becomes (0.625,
        // -0.5, 0).
        for (const cv::KeyPoint& k : targetKeypoints)
            targetPoints.emplace_back((k.pt.x / 800.0f - 0.5f) * 1.25f, 0.5f - k.pt.y / 640.0f, 0.0f);
    }

    // Wraps frame i for the detector; the caller owns the result. i must lie in 0 to FRAMES - 1,
    // as the index is not checked. The row step is passed along because matrix rows may be padded.
    std::unique_ptr<OE::FrameData> frameData(int i) const {
        auto data = std::make_unique<OE::FrameData>(7, OE::ImagePyramid::Box2x2);
        const OE::Camera camera(800, 640, Eigen::Vector2d(400, 320), Eigen::Vector2d(FOCAL, FOCAL),
                                Eigen::Vector2d::Zero());
        data->SetImageData(camera, i, frames[static_cast<std::size_t>(i)].data,
                           frames[static_cast<std::size_t>(i)].step, false);
        return data;
    }

    std::shared_ptr<const OE::NFT::NaturalFeaturesModel> target;
    std::shared_ptr<OE::Testing::MemoryFileFactory> system;
    cv::Mat source;
    std::vector<cv::Mat> frames;
    cv::Ptr<cv::ORB> orb;
    // Entry i here, row i of targetDescriptors and entry i of targetPoints describe one feature. A
    // match's trainIdx relies on that, so the three must not be sorted or filtered separately.
    std::vector<cv::KeyPoint> targetKeypoints;
    cv::Mat targetDescriptors;
    std::vector<cv::Point3f> targetPoints;
};

// The local static puts the file reading and tree building into the first benchmark that runs,
// ahead of its timed part. A run that filters out both benchmarks never pays for it.
const Scene& scene() {
    static const Scene s;
    return s;
}

// Keeps a match only if it is clearly better than the runner-up: distances 30 and 40 pass, since
// 30 < 32, while 33 and 40 fail. A query with fewer than two neighbours is dropped, as there is
// nothing to compare with. Results stay in query order.
std::vector<cv::DMatch> ratioMatches(const cv::Mat& query, const cv::Mat& train) {
    std::vector<std::vector<cv::DMatch>> knn;
    cv::BFMatcher(cv::NORM_HAMMING).knnMatch(query, train, knn, 2);
    std::vector<cv::DMatch> kept;
    for (const auto& pair : knn)
        if (pair.size() == 2 && pair[0].distance < 0.8f * pair[1].distance)
            kept.push_back(pair[0]);
    return kept;
}

bool openCvFinds(const Scene& s, const cv::Mat& frame) {
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    s.orb->detectAndCompute(frame, cv::noArray(), keypoints, descriptors);
    // A frame without keypoints yields no descriptors and counts as a miss before any matching.
    if (descriptors.empty())
        return false;
    std::vector<cv::DMatch> matches = ratioMatches(descriptors, s.targetDescriptors);
    // PROSAC draws its samples from the front of the list first, so the best matches must come
    // first. The sort has to precede the split into point arrays, which keep this order.
    std::sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) { return a.distance < b.distance; });
    std::vector<cv::Point3f> object;
    std::vector<cv::Point2f> image;
    for (const cv::DMatch& m : matches) {
        object.push_back(s.targetPoints[static_cast<std::size_t>(m.trainIdx)]);
        image.push_back(keypoints[static_cast<std::size_t>(m.queryIdx)].pt);
    }
    // With fewer than 19 matches, more than 18 inliers are impossible, so leaving early cannot
    // change the answer.
    if (object.size() < 19)
        return false;
    cv::UsacParams params;
    params.confidence = 0.99;
    params.maxIterations = 400;
    params.sampler = cv::SAMPLING_PROSAC;
    params.threshold = 9.0;
    params.isParallel = false;
    // Not const, because this overload of solvePnPRansac takes the camera matrix as input and
    // output.
    cv::Mat K = (cv::Mat_<double>(3, 3) << FOCAL, 0, 400, 0, FOCAL, 320, 0, 0, 1);
    cv::Mat rvec, tvec, inliers;
    return cv::solvePnPRansac(object, image, K, cv::noArray(), rvec, tvec, inliers, params) && inliers.total() > 18;
}

void BM_DetectorVsOpenCv(benchmark::State& state) {
    const Scene& s = scene();
    std::vector<std::unique_ptr<OE::FrameData>> data;
    for (int i = 0; i < FRAMES; ++i)
        data.push_back(s.frameData(i));
    auto detector = OE::NFT::InitDetection<ORBBlurry>(*s.system, OE::NFT::DetectParameters{});
    int hits = 0;
    int baselineHits = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            // Reset in every round, so the counter ends up with the last round's hits and not a
            // sum over rounds.
            hits = 0;
            return BenchSupport::secondsOf([&] {
                for (const auto& frame : data) {
                    // The detector is moved in, and its successor must be stored before the next
                    // frame. It carries on through later rounds too; it is not rebuilt.
                    auto [detections, next] = OE::NFT::Detect<ORBBlurry>(*frame, {s.target}, std::move(detector));
                    detector = std::move(next);
                    hits += detections.empty() ? 0 : 1;
                }
            });
        },
        [&] {
            baselineHits = 0;
            return BenchSupport::secondsOf([&] {
                for (const cv::Mat& frame : s.frames)
                    baselineHits += openCvFinds(s, frame) ? 1 : 0;
            });
        },
        FRAMES);
    // The cast keeps the fraction: 4 hits in 5 frames give 0.8, where integer division would give
    // 0.
    state.counters["hits_measured"] = static_cast<double>(hits) / FRAMES;
    state.counters["hits_baseline"] = static_cast<double>(baselineHits) / FRAMES;
}
BENCHMARK(BM_DetectorVsOpenCv)->UseManualTime()->Iterations(ROUNDS)->Unit(benchmark::kMillisecond);

void BM_TreeMatchingVsBruteForce(benchmark::State& state) {
    const Scene& s = scene();
    auto detector = OE::NFT::InitDetection<ORBBlurry>(*s.system, OE::NFT::DetectParameters{});
    {
        auto [detections, next] = OE::NFT::Detect<ORBBlurry>(*s.frameData(0), {s.target}, std::move(detector));
        detector = std::move(next);  // the target is registered and active
    }
    // Extracted once, outside the timing, so both sides match the same query descriptors.
    const OE::Localizer::ORBFeatures features = ORBBlurry::extractBaseLevelFeatures(
        s.frames[0], OE::NFT::extractionSettings(OE::NFT::DetectParameters{}, 800, 640));
    // The reference cast throws std::bad_cast if the loaded target is not an image model.
    const auto& image = dynamic_cast<const OE::NFT::ImageModel&>(*s.target);
    cv::Mat targetRows;
    for (const OE::Measurement& m : image.measurements)
        targetRows.push_back(m.keypoint.descriptor);
    std::size_t voted = 0;
    std::size_t kept = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                voted =
                    OE::NFT::matchFeatures(detector->matcher, features.keypoints, features.descriptors, false, 3, -1.0f)
                        .size();
            });
        },
        [&] { return BenchSupport::secondsOf([&] { kept = ratioMatches(features.descriptors, targetRows).size(); }); },
        static_cast<std::int64_t>(features.keypoints.size()));
    state.counters["matches_measured"] = static_cast<double>(voted);
    state.counters["matches_baseline"] = static_cast<double>(kept);
}
BENCHMARK(BM_TreeMatchingVsBruteForce)->UseManualTime()->Iterations(SMOKE ? 1 : 20)->Unit(benchmark::kMillisecond);

}  // namespace
