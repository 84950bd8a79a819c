#include "src/OE/ObjectDetector/HandBoxTracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <opencv2/core.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/Utility/ZavaVidModelConverter.h"
#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/ZavaVid.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/ObjectDetector/HandCrop.h"
#include "src/OE/ObjectDetector/internal/HandClock.h"
#include "src/OE/ObjectDetector/testing/HandRegressorTestModel.h"

namespace OE::ObjectDetector {
namespace {

using Info = ObjectDetector::ObjectInfo;

constexpr int FRAME = 64;

nlohmann::json trackerConfig(nlohmann::json overrides = nlohmann::json::object()) {
    nlohmann::json tracker = Testing::handTrackerTestSection();
    tracker.merge_patch(overrides);
    return {{"tracker", tracker}};
}

struct TrackerFixture {
    explicit TrackerFixture(const nlohmann::json& config = trackerConfig()) {
        auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
        files->Add("track.dnn", Testing::handTrackingTestModel());
        tracker = std::make_unique<HandBoxTracker>(std::vector<std::string>{"hand"}, files, JsonFileReader(config),
                                                   nullptr, TargetDeviceClass{3});
        HandClockAccess::use(*tracker, [this] { return now; });
    }
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    std::unique_ptr<HandBoxTracker> tracker;
};

Info detection(cv::Rect_<float> box, float score, int id = 7) {
    Info info;
    info.box = box;
    info.score = score;
    info.label = "hand";
    info.id = id;
    info.keypoints = {{0.5f, 0.9f}, {0.5f, 0.5f}};
    info.directions = {{0, -1, 0}, {0, 0, 1}};
    info.isPoint = true;
    return info;
}

cv::Mat frameOf(int red, int green = 0) { return cv::Mat(FRAME, FRAME, CV_8UC4, cv::Scalar(red, green, 0, 255)); }

const cv::Rect_<float> HAND{0.25f, 0.25f, 0.375f, 0.25f};
// Overlaps HAND by exactly 0.5.
const cv::Rect_<float> HALF_OVER{0.375f, 0.25f, 0.375f, 0.25f};

TEST(HandBoxTracker, DetectionsStartAndRefreshTracks) {
    struct Case {
        std::string name;
        std::vector<std::vector<Info>> merges;  // each merged at frame 5
        std::size_t tracks;
    };
    const Case cases[] = {
        {"StrongStarts", {{detection(HAND, 0.85f)}}, 1},
        {"WeakIgnored", {{detection(HAND, 0.84f)}}, 0},
        {"HalfOverlapDoesNotMatch", {{detection(HAND, 0.9f)}, {detection(HALF_OVER, 0.9f, 8)}}, 2},
        {"NewTracksDoNotMatchInTheirOwnSet", {{detection(HAND, 0.9f), detection(HAND, 0.9f, 8)}}, 1},
    };
    for (const Case& c : cases) {
        TrackerFixture f;
        for (const auto& merge : c.merges)
            f.tracker->TrackDetectedBoxes({}, {}, merge, 5);
        EXPECT_EQ(f.tracker->GetTrackedObjects().size(), c.tracks) << c.name;
    }
}

TEST(HandBoxTracker, TimeToLiveFromMergesAndScores) {
    // maxTtl 3. Each merge takes 1; a weak match restores at least 2, a strong one 3.
    TrackerFixture f;
    f.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.9f)}, 1);
    f.tracker->TrackDetectedBoxes({}, {}, {}, 1);                       // 2
    f.tracker->TrackDetectedBoxes({}, {}, {}, 1);                       // 1
    f.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.5f)}, 1);  // max(0, 2) = 2
    f.tracker->TrackDetectedBoxes({}, {}, {}, 1);                       // 1
    ASSERT_EQ(f.tracker->GetTrackedObjects().size(), 1u);
    f.tracker->TrackDetectedBoxes({}, {}, {}, 1);  // 0: lost
    EXPECT_TRUE(f.tracker->GetTrackedObjects().empty());

    // Network runs: red (score ≈ 1) adds 1 each, grey (0.5) keeps, black (≈ 0) ends it.
    TrackerFixture g;
    g.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.9f)}, 1);
    g.tracker->TrackFrame(frameOf(255), 2);  // 4
    g.tracker->TrackFrame(frameOf(128), 3);  // 4
    for (int i = 0; i < 3; ++i)
        g.tracker->TrackDetectedBoxes({}, {}, {}, 3);  // 1
    ASSERT_EQ(g.tracker->GetTrackedObjects().size(), 1u);
    EXPECT_TRUE(g.tracker->TrackFrame(frameOf(128), 4));
    EXPECT_FALSE(g.tracker->TrackFrame(frameOf(0), 5));
}

// The box network's classification below the lower threshold ends the track in that run, however
// near the threshold it is and however strong the detection that started it.
TEST(HandBoxTracker, AScoreBelowTheLowerThresholdEndsTheTrackAtOnce) {
    const struct {
        const char* name;
        int red;
    } cases[] = {{"two thirds of the threshold (0.2)", 106}, {"nothing like a hand (0)", 0}};
    for (const auto& c : cases) {
        TrackerFixture f;
        f.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.99f)}, 1);
        EXPECT_FALSE(f.tracker->TrackFrame(frameOf(c.red), 2)) << c.name;
        EXPECT_TRUE(f.tracker->GetTrackedObjects().empty()) << c.name;
    }
}

// "input_resize" reaches the regressor: a crop of the whole frame with red stripes on its columns 3
// and 4 of every 8 is a hand resized bilinearly (the default) and none shrunk by area.
TEST(HandBoxTracker, TheCropIsShrunkByAreaOnlyWhenAsked) {
    cv::Mat striped(FRAME, FRAME, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    for (int x = 3; x < FRAME; x += 8)
        striped(cv::Rect(x, 0, 2, FRAME)).setTo(cv::Scalar(255, 0, 0, 255));
    const cv::Rect_<float> frame{0.0f, 0.0f, 1.0f, 1.0f};
    for (const char* resize : {"bilinear", "area"}) {
        TrackerFixture f(trackerConfig({{"expansion_ratio", 1.0}, {"input_resize", resize}}));
        f.tracker->TrackDetectedBoxes({}, {}, {detection(frame, 0.99f)}, 1);
        EXPECT_EQ(f.tracker->TrackFrame(striped, 2), std::string(resize) == "bilinear") << resize;
    }
}

TEST(HandBoxTracker, ClassificationThresholdsAreStrict) {
    // Grey gives exactly 0.5: equal to the lower threshold keeps the track,
    // equal to the upper one does not raise its life.
    TrackerFixture f(trackerConfig({{"cls_lower_threshold", 0.5}, {"cls_upper_threshold", 0.5}}));
    f.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.9f)}, 1);
    for (int i = 0; i < 3; ++i)
        f.tracker->TrackFrame(frameOf(128), 2 + static_cast<std::uint64_t>(i));
    f.tracker->TrackDetectedBoxes({}, {}, {}, 4);
    f.tracker->TrackDetectedBoxes({}, {}, {}, 4);
    ASSERT_EQ(f.tracker->GetTrackedObjects().size(), 1u);
    f.tracker->TrackDetectedBoxes({}, {}, {}, 4);
    EXPECT_TRUE(f.tracker->GetTrackedObjects().empty());
}

TEST(HandBoxTracker, FollowsTheHandAndKeepsItsIdentity) {
    TrackerFixture f;
    f.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.9f, 42)}, 1);
    ASSERT_TRUE(f.tracker->TrackFrame(frameOf(255), 2));
    const Info& hand = f.tracker->GetTrackedObjects().at(0);
    EXPECT_EQ(hand.id, 42);
    EXPECT_EQ(hand.label, "hand");
    // The network's box maps back onto the hand (up to its half-precision side).
    EXPECT_NEAR(hand.box.x + hand.box.width / 2, HAND.x + HAND.width / 2, 1e-3f);
    EXPECT_NEAR(hand.box.y + hand.box.height / 2, HAND.y + HAND.height / 2, 1e-3f);
    ASSERT_EQ(hand.directions.size(), 2u);
    EXPECT_NEAR(hand.directions[0].y, -1.0f, 1e-5f);
    EXPECT_NEAR(hand.score, 1.0f, 1e-3f);
}

TEST(HandBoxTracker, PoseStateFollowsTheScores) {
    // A detection's pose stays active while its score is not below the
    // disable threshold: point (0.2 ≥ −0.5) holds.
    TrackerFixture held;
    held.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.9f)}, 1);
    held.tracker->TrackFrame(frameOf(255), 2);
    EXPECT_TRUE(held.tracker->GetTrackedObjects().at(0).isPoint);

    // No active pose and scores (0.1, 0.7, 0.2): open comes first (0.1 ≥ 0).
    // Green 255 drives open to −1.9, below −0.5: it is given up on the
    // fourth such run, and close (0.7 ≥ 0.5) takes over.
    TrackerFixture f;
    Info plain = detection(HAND, 0.9f);
    plain.isPoint = false;
    f.tracker->TrackDetectedBoxes({}, {}, {plain}, 1);
    EXPECT_FALSE(f.tracker->GetTrackedObjects().at(0).isPoint);
    f.tracker->TrackFrame(frameOf(255, 0), 2);
    EXPECT_TRUE(f.tracker->GetTrackedObjects().at(0).isOpen);
    for (std::uint64_t frame = 3; frame < 6; ++frame) {
        f.tracker->TrackFrame(frameOf(255, 255), frame);
        EXPECT_TRUE(f.tracker->GetTrackedObjects().at(0).isOpen) << frame;
    }
    f.tracker->TrackFrame(frameOf(255, 255), 6);
    const Info& hand = f.tracker->GetTrackedObjects().at(0);
    EXPECT_FALSE(hand.isOpen);
    EXPECT_TRUE(hand.isClose);
    EXPECT_FALSE(hand.isPoint);
}

TEST(HandBoxTracker, NetworkRunsOncePerPeriodOnTheInjectedClock) {
    TrackerFixture f(trackerConfig({{"run_track_period", 1.0}}));
    f.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.9f)}, 1);
    // The first call runs even with a long period; black ends the track only when it runs.
    EXPECT_TRUE(f.tracker->TrackFrame(frameOf(128), 2));
    f.now += std::chrono::milliseconds(500);
    EXPECT_TRUE(f.tracker->TrackFrame(frameOf(0), 3));
    f.now += std::chrono::milliseconds(600);
    EXPECT_FALSE(f.tracker->TrackFrame(frameOf(0), 4));
}

TEST(HandBoxTracker, DisabledTrackingLivesFromMergeToMerge) {
    TrackerFixture f(trackerConfig({{"enabled", false}, {"max_ttl", 5}}));
    f.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.9f)}, 1);
    EXPECT_TRUE(f.tracker->TrackFrame(frameOf(0), 2));  // no network: black does not end it
    EXPECT_EQ(f.tracker->GetTrackedObjects().at(0).box, HAND);
    f.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.9f)}, 2);
    ASSERT_EQ(f.tracker->GetTrackedObjects().size(), 1u);
    f.tracker->TrackDetectedBoxes({}, {}, {}, 2);
    EXPECT_TRUE(f.tracker->GetTrackedObjects().empty());
}

TEST(HandBoxTracker, TinyBoxIsLostInsteadOfFailing) {
    // Area 1.6e-5 survives the merge, but its crop is under one pixel.
    TrackerFixture f;
    f.tracker->TrackDetectedBoxes({}, {}, {detection({0.5f, 0.5f, 0.004f, 0.004f}, 0.9f)}, 1);
    ASSERT_EQ(f.tracker->GetTrackedObjects().size(), 1u);
    EXPECT_FALSE(f.tracker->TrackFrame(frameOf(255), 2));
}

TEST(HandBoxTracker, NegativeHandCapCountsAsZero) {
    TrackerFixture f(trackerConfig({{"max_hands_to_track", -2}}));
    f.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.9f)}, 1);
    EXPECT_TRUE(f.tracker->GetTrackedObjects().empty());
}

TEST(HandBoxTracker, StoredValuesAreTakenAsTheyStand) {
    // A cap above the number of hands keeps them all.
    TrackerFixture many(trackerConfig({{"max_hands_to_track", 100}}));
    many.tracker->TrackDetectedBoxes({}, {},
                                     {detection(HAND, 0.9f, 1), detection({0.0f, 0.0f, 0.2f, 0.2f}, 0.9f, 2),
                                      detection({0.7f, 0.7f, 0.2f, 0.2f}, 0.9f, 3)},
                                     1);
    EXPECT_EQ(many.tracker->GetTrackedObjects().size(), 3u);

    // No classification pair is read: the score is 0, which ends even a clear hand.
    for (const int count : {1, 0, -1}) {
        SCOPED_TRACE(count);
        TrackerFixture f(trackerConfig({{"cls_output_cnt", count}}));
        f.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.9f)}, 1);
        EXPECT_EQ(f.tracker->TrackFrame(frameOf(255), 2), count > 0);
    }

    // "max_ttl" is read, and so type-checked, with tracking off too.
    EXPECT_THROW(TrackerFixture(trackerConfig({{"enabled", false}, {"max_ttl", "three"}})), nlohmann::json::type_error);
}

TEST(HandBoxTracker, AModelThatDoesNotLoadFailsWithTheFrontEndsError) {
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("track.dnn", "not a network");
    std::string expected;
    try {
        std::istringstream stream("not a network");
        ZavaVid::ZavaVid(ZavaVid::Options{}).LoadModel(stream, ZavaVid::Backend::DarIDO, "data", {});
    } catch (const std::exception& error) {
        expected = error.what();
    }
    ASSERT_FALSE(expected.empty());
    try {
        HandBoxTracker tracker({"hand"}, files, JsonFileReader(trackerConfig()), nullptr, TargetDeviceClass{3});
        ADD_FAILURE() << "accepted";
    } catch (const std::exception& error) {
        EXPECT_EQ(error.what(), expected);
    }
}

TEST(HandBoxTracker, DeviceSectionWinsOverTracker) {
    nlohmann::json config = trackerConfig({{"strong_threshold", 0.95}});
    config["tracker"]["ios_high_end"] = {{"strong_threshold", 0.5}};
    TrackerFixture f(config);
    f.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.6f)}, 1);
    EXPECT_EQ(f.tracker->GetTrackedObjects().size(), 1u);
}

TEST(HandBoxTracker, NoConversionWithoutCoreML) {
    // Without Core ML the converter refuses every request (it throws), so a
    // tracker that is built has requested none, even with "Auto".
    ASSERT_FALSE(ZavaVid::DoesSupportCoreML());
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("track.dnn", Testing::handTrackingTestModel());
    auto converter = std::make_shared<Utility::ZavaVidModelConverter>("", false);
    for (const char* mode : {"Auto", "CPU"}) {
        HandBoxTracker tracker({"hand"}, files, JsonFileReader(trackerConfig({{"use_coreml", mode}})), converter,
                               TargetDeviceClass{3});
        tracker.TrackDetectedBoxes({}, {}, {detection(HAND, 0.9f)}, 1);
        EXPECT_TRUE(tracker.TrackFrame(frameOf(255), 2)) << mode;
    }
}

TEST(HandBoxTracker, CropIsSquareAndSlidesInside) {
    struct Case {
        cv::Rect_<float> box;
        float width, height;
        HandCrop crop;
    };
    const Case cases[] = {
        // Square frame, centred: side 1.4 × the box.
        {{0.4f, 0.4f, 0.1f, 0.1f}, 100, 100, {0.38f, 0.38f, 0.52f, 0.52f}},
        // Touching the right border: keeps its size and slides left.
        {{0.9f, 0.4f, 0.1f, 0.1f}, 100, 100, {0.86f, 0.38f, 1.0f, 0.52f}},
        // Wider than the frame: scaled to the frame width, height alike.
        {{0.0f, 0.25f, 1.0f, 0.5f}, 100, 100, {0.0f, 0.0f, 1.0f, 1.0f}},
        // 200 × 100 frame, box 0.1 × 0.1: wider in pixels, so ch = 0.1 × 2 × 1.4.
        {{0.4f, 0.4f, 0.1f, 0.1f}, 200, 100, {0.38f, 0.31f, 0.52f, 0.59f}},
    };
    for (const Case& c : cases) {
        const HandCrop crop = cropAbout(c.box, c.width, c.height, 1.4f);
        EXPECT_NEAR(crop.left, c.crop.left, 1e-5f) << c.box;
        EXPECT_NEAR(crop.top, c.crop.top, 1e-5f) << c.box;
        EXPECT_NEAR(crop.right, c.crop.right, 1e-5f) << c.box;
        EXPECT_NEAR(crop.bottom, c.crop.bottom, 1e-5f) << c.box;
    }
}

TEST(HandBoxTracker, RotationCodesFromTheDirection) {
    struct Case {
        cv::Point3_<float> direction;
        HandRegressor::RotateFlags code;
    };
    for (const Case c : {Case{{0.5f, 0.2f, 0}, HandRegressor::COUNTER_CLOCKWISE},
                         Case{{-0.5f, 0.2f, 0}, HandRegressor::CLOCKWISE}, Case{{0.1f, 0.5f, 0}, HandRegressor::HALF},
                         Case{{0.1f, -0.5f, 0}, HandRegressor::NONE}, Case{{0, 0, 0}, HandRegressor::NONE}})
        EXPECT_EQ(rotationFor(c.direction), c.code) << c.direction;
}

// A landmark network of constant points whose box is the middle half of its crop, pointing up,
// scoring the crop's mean grey level over 255; crops of `ratio` times the detection's box, and of
// `trackRatio` (else `ratio`) times the landmark box once a track follows it.
struct LandmarkFixture {
    explicit LandmarkFixture(float ratio, float smoothAlpha = 0.1f, float trackRatio = 0.0f) {
        std::vector<float> points;
        for (int i = 0; i < 21; ++i) {
            const cv::Point2f p = i == 0   ? cv::Point2f(4, 6)
                                  : i == 9 ? cv::Point2f(4, 2)
                                  : i == 1 ? cv::Point2f(2, 4)
                                  : i == 2 ? cv::Point2f(6, 4)
                                           : cv::Point2f(4, 4);
            points.insert(points.end(), {p.x, p.y, 0.0f});
        }
        const float grey = 1.0f / 765.0f;
        auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
        files->Add("landmarks.dnn",
                   Testing::regressorTestModel(
                       8, true, {{"points", Testing::zeros(63 * 3), points}, {"score", {grey, grey, grey}, {0.0f}}}));
        const nlohmann::json config{{"tracker",
                                     {{"model", "landmarks.dnn"},
                                      {"model_size", 8},
                                      {"mean_pixel", {0, 0, 0}},
                                      {"box_coding", "landmarks"},
                                      {"landmark_layer", "points"},
                                      {"score_layer", "score"},
                                      {"keypoints", {0, 9}},
                                      {"expansion_ratio", ratio},
                                      {"landmark_expansion_ratio", trackRatio > 0.0f ? trackRatio : ratio},
                                      {"cls_upper_threshold", 0.9},
                                      {"cls_lower_threshold", 0.5},
                                      {"smooth_alpha", smoothAlpha}}}};
        tracker = std::make_unique<HandBoxTracker>(std::vector<std::string>{"hand"}, files, JsonFileReader(config),
                                                   nullptr, TargetDeviceClass{3});
        HandClockAccess::use(*tracker, [this] { return now; });
    }
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    std::unique_ptr<HandBoxTracker> tracker;
};

cv::Mat greyFrame(int grey) { return cv::Mat(FRAME, FRAME, CV_8UC4, cv::Scalar(grey, grey, grey, 255)); }

// A detection is looked at in its own crop (the box) and then, as its track would look, in the crop
// about the landmarks found there (the box's middle quarter, grey `centre` on `around`). It starts
// a track when the landmark network is sure of it after settling: above the upper threshold there,
// and in its own crop too or at 0.94 and more after settling. One look in the palm's crop dropped
// real hands it scored 0.42 or 0.8 and took an ear it scored 0.95 that the crop about its
// landmarks scores 0.84.
TEST(HandBoxTracker, ADetectionStartsATrackWhenTheLandmarksAreSureOfItAfterSettling) {
    const struct {
        const char* name;
        int centre, around;  // scores: palm crop (centre + 3 around) / 4 / 255, settled centre / 255
        std::size_t tracks;
    } cases[] = {
        {"a hand in both crops (0.98, 0.98)", 250, 250, 1},
        {"over the bar in both (0.94, 0.92)", 234, 240, 1},
        {"under the bar in the palm's crop, sure after settling (0.80, 0.98)", 250, 189, 1},
        {"under the lower bar in the palm's crop, sure after settling (0.42, 0.98)", 250, 60, 1},
        {"under the bar in the palm's crop, over it after settling (0.79, 0.92)", 234, 189, 0},
        {"sure in the palm's crop, under the bar after settling (0.95, 0.84)", 214, 250, 0},
        {"no hand in either (0.25, 0.25)", 64, 64, 0},
    };
    const cv::Rect_<float> box{0.25f, 0.25f, 0.5f, 0.5f};
    for (const auto& c : cases) {
        LandmarkFixture f(1.0f);
        cv::Mat frame = greyFrame(c.around);
        frame(cv::Rect(24, 24, 16, 16)).setTo(cv::Scalar(c.centre, c.centre, c.centre, 255));
        f.tracker->TrackDetectedBoxes(frame, frame, {detection(box, 0.99f, 1)}, 5);
        ASSERT_EQ(f.tracker->GetTrackedObjects().size(), c.tracks) << c.name;
        if (c.tracks == 1) {
            // It follows the settling run's landmark box (the middle half of the middle half),
            // not the first look's.
            const cv::Rect_<float> followed = f.tracker->GetTrackedObjects()[0].box;
            EXPECT_NEAR(followed.x, 0.4375f, 1e-4f) << c.name;
            EXPECT_NEAR(followed.width, 0.125f, 1e-4f) << c.name;
        }
    }
}

// A track whose latest run scores its hand lower than a matching detection's landmarks score it on
// the same frame moves to the detection's box, keeping its id: a moving hand leaves the crop about
// the track's last box and was lost and found again under a new id. Scored higher by its own run,
// it stays where it is.
TEST(HandBoxTracker, AMatchedTrackMovesToADetectionItsLandmarksScoreHigher) {
    const cv::Rect_<float> first{0.25f, 0.25f, 0.375f, 0.375f}, moved{0.3125f, 0.3125f, 0.375f, 0.375f};
    const struct {
        const char* name;
        int trackGrey, detectionGrey;
        cv::Rect_<float> followed;
    } cases[] = {
        {"the detection scores higher", 235, 250, moved},
        {"the track scores as high", 250, 250, first},
    };
    for (const auto& c : cases) {
        // Crops twice the box: the landmark box is the box itself. Unsmoothed.
        LandmarkFixture f(2.0f, 1.0f);
        f.tracker->TrackDetectedBoxes(greyFrame(250), greyFrame(250), {detection(first, 0.99f, 42)}, 1);
        f.tracker->TrackFrame(greyFrame(c.trackGrey), 2);
        f.tracker->TrackDetectedBoxes(greyFrame(c.detectionGrey), greyFrame(c.detectionGrey),
                                      {detection(moved, 0.99f, 43)}, 2);
        f.tracker->TrackFrame(greyFrame(250), 3);
        const std::vector<Info>& hands = f.tracker->GetTrackedObjects();
        ASSERT_EQ(hands.size(), 1u) << c.name;
        EXPECT_EQ(hands[0].id, 42) << c.name;
        EXPECT_NEAR(hands[0].box.x, c.followed.x, 1e-4f) << c.name;
        EXPECT_NEAR(hands[0].box.y, c.followed.y, 1e-4f) << c.name;
    }
}

// A detection that took longer than a frame (on the worker) met the track where it was on the
// detection's frame: it does not move a track that has moved on since, however well it scores.
// Each run of the track halves its box (crops the size of the box), so where it runs next shows
// where it was left.
TEST(HandBoxTracker, ADetectionOfAnEarlierFrameDoesNotMoveATrackThatMovedOn) {
    LandmarkFixture f(2.0f, 1.0f, 1.0f);
    // Started unprobed at the frame's middle half; runs at frames 2 and 3 halve it twice.
    f.tracker->TrackDetectedBoxes({}, {}, {detection({0.25f, 0.25f, 0.5f, 0.5f}, 0.99f, 42)}, 1);
    f.tracker->TrackFrame(greyFrame(235), 2);
    f.tracker->TrackFrame(greyFrame(235), 3);
    // Found on frame 2 where the track then was (its landmark box after settling), scored 0.98.
    f.tracker->TrackDetectedBoxes(greyFrame(250), greyFrame(250), {detection({0.25f, 0.25f, 0.5f, 0.5f}, 0.99f, 43)},
                                  2);
    f.tracker->TrackFrame(greyFrame(235), 4);
    const std::vector<Info>& hands = f.tracker->GetTrackedObjects();
    ASSERT_EQ(hands.size(), 1u);
    EXPECT_EQ(hands[0].id, 42);
    // Halved once more from where frame 3 left it (0.4375, 0.125), not from frame 2's box.
    EXPECT_NEAR(hands[0].box.x, 0.46875f, 1e-4f);
    EXPECT_NEAR(hands[0].box.width, 0.0625f, 1e-4f);
}

// A hand a confirmed detection started, which the landmark network scores below the lower
// threshold but hand-like in its own crop (0.39 of the 0.5), is held at its box until the next
// merge, which renews it under its id or, finding nothing there, ends it. Nothing like a hand
// (0), or a track only a weak detection renewed, ends at once.
TEST(HandBoxTracker, TheLandmarkNetworksConfirmedHandScoredLowButHandLikeIsHeldUntilTheNextMerge) {
    const cv::Rect_<float> box{0.25f, 0.25f, 0.375f, 0.375f};
    // Crops twice the box: the landmark box is the box itself. Unsmoothed.
    LandmarkFixture f(2.0f, 1.0f);
    f.tracker->TrackDetectedBoxes(greyFrame(250), greyFrame(250), {detection(box, 0.99f, 42)}, 1);
    EXPECT_TRUE(f.tracker->TrackFrame(greyFrame(100), 2));
    EXPECT_TRUE(f.tracker->TrackFrame(greyFrame(100), 3));
    ASSERT_EQ(f.tracker->GetTrackedObjects().size(), 1u);
    EXPECT_NEAR(f.tracker->GetTrackedObjects()[0].box.x, box.x, 1e-4f);
    EXPECT_NEAR(f.tracker->GetTrackedObjects()[0].box.width, box.width, 1e-4f);
    f.tracker->TrackDetectedBoxes(greyFrame(250), greyFrame(250), {detection(box, 0.99f, 43)}, 3);
    ASSERT_EQ(f.tracker->GetTrackedObjects().size(), 1u);
    EXPECT_EQ(f.tracker->GetTrackedObjects()[0].id, 42);
    EXPECT_TRUE(f.tracker->TrackFrame(greyFrame(100), 4));
    f.tracker->TrackDetectedBoxes({}, {}, {}, 4);
    EXPECT_TRUE(f.tracker->GetTrackedObjects().empty());

    LandmarkFixture g(2.0f, 1.0f);
    g.tracker->TrackDetectedBoxes(greyFrame(250), greyFrame(250), {detection(box, 0.99f)}, 1);
    EXPECT_FALSE(g.tracker->TrackFrame(greyFrame(0), 2));
    LandmarkFixture h(2.0f, 1.0f);
    h.tracker->TrackDetectedBoxes(greyFrame(250), greyFrame(250), {detection(box, 0.99f)}, 1);
    h.tracker->TrackDetectedBoxes({}, {}, {detection(box, 0.5f)}, 1);
    EXPECT_FALSE(h.tracker->TrackFrame(greyFrame(100), 2));
}

// Bad input and decoding keys of the tracker section fail its load, naming the key.
TEST(HandBoxTracker, RefusesBadDecodingKeys) {
    const auto landmarks = [](const nlohmann::json& extra) {
        nlohmann::json patch{{"box_coding", "landmarks"}, {"landmark_layer", "points"}, {"score_layer", "score"}};
        patch.merge_patch(extra);
        return patch;
    };
    const struct {
        nlohmann::json patch;
        const char* key;
    } cases[] = {
        {{{"box_coding", "corners"}}, "\"box_coding\""},
        {{{"input_name", ""}}, "\"input_name\""},
        {{{"input_scale", -1}}, "\"input_scale\""},
        {{{"input_resize", "nearest"}}, "\"input_resize\""},
        {{{"box_coding", "landmarks"}}, "\"landmark_layer\""},
        {landmarks({{"keypoints", {0, 21}}}), "\"keypoints\""},
        {landmarks({{"keypoints", {0}}}), "\"keypoints\""},
        {landmarks({{"box_scale", 0}}), "\"box_scale\""},
        {landmarks({{"landmark_expansion_ratio", 0}}), "\"landmark_expansion_ratio\""},
        {landmarks({{"landmark_expansion_ratio", -1.5}}), "\"landmark_expansion_ratio\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patch.dump());
        try {
            TrackerFixture f(trackerConfig(c.patch));
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.key), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace OE::ObjectDetector
