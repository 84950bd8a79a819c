#include "src/OE/ObjectDetector/HandBoxTracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/Utility/ZavaVidModelConverter.h"
#include "src/ZavaVid/Backend.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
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
                                                   nullptr, TargetDeviceClass{3}, [this] { return now; });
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

// A hand a strong detection started, which its own crop scores below the lower threshold but
// hand-like (red 106: 0.2 of the 0.3), is held at its box until the next merge, which renews it
// under its id or, finding nothing there, ends it; a crop with nothing like a hand ends it at once.
TEST(HandBoxTracker, AConfirmedHandScoredLowButHandLikeIsHeldUntilTheNextMerge) {
    TrackerFixture f;
    f.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.9f, 42)}, 1);
    EXPECT_TRUE(f.tracker->TrackFrame(frameOf(106), 2));
    EXPECT_TRUE(f.tracker->TrackFrame(frameOf(106), 3));
    ASSERT_EQ(f.tracker->GetTrackedObjects().size(), 1u);
    EXPECT_NEAR(f.tracker->GetTrackedObjects()[0].box.x, HAND.x, 1e-3f);
    f.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.9f, 43)}, 3);
    ASSERT_EQ(f.tracker->GetTrackedObjects().size(), 1u);
    EXPECT_EQ(f.tracker->GetTrackedObjects()[0].id, 42);
    EXPECT_TRUE(f.tracker->TrackFrame(frameOf(106), 4));
    f.tracker->TrackDetectedBoxes({}, {}, {}, 4);
    EXPECT_TRUE(f.tracker->GetTrackedObjects().empty());

    TrackerFixture g;
    g.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.9f)}, 1);
    EXPECT_FALSE(g.tracker->TrackFrame(frameOf(0), 2));
    // A track a weak detection only renewed is not held.
    TrackerFixture h;
    h.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.9f)}, 1);
    h.tracker->TrackDetectedBoxes({}, {}, {detection(HAND, 0.5f)}, 1);
    EXPECT_FALSE(h.tracker->TrackFrame(frameOf(106), 2));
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
        HandBoxTracker::Crop crop;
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
        const HandBoxTracker::Crop crop = HandBoxTracker::CropAbout(c.box, c.width, c.height, 1.4f);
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
        EXPECT_EQ(HandBoxTracker::RotationFor(c.direction), c.code) << c.direction;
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
