/*
 * Checks how a box tracker places, sizes and re-estimates its crop, and how the skeleton logic
 * built around it validates its landmark connections. The BoxTracker tests build a tracker from a
 * small JSON section and call it directly, without a network. InitObject sets the centre and the
 * object's scale, Update or the Estimate calls then change them, and Crop cuts the frame around
 * them. The expected numbers rest on a 640 x 480 frame and a 192 x 256 crop image. The last test
 * goes through a full logic set-up with an in-memory model package.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/ObjectTracker2D/TrackLogic/BoxTracker.h"
#include "src/OE/ObjectTracker2D/TrackLogic/SkeletonNeuralTrackLogic.h"
#include "src/OE/ObjectTracker2D/Tracker/NeuralBasedTrackerConfig.h"
#include "src/OE/ObjectTracker2D/testing/DotPackage.h"

namespace OE::ObjectTracker2D {
namespace {

using nlohmann::json;
using Mode = BoxTracker::BoxTrackerInitMode;

// Keys in extra replace the defaults whole, since json::update merges at the top level: a new
// "landmark_labels" would drop a, b and c instead of adding to them. The section goes under
// "tracker", where the configuration looks for it.
std::shared_ptr<NeuralBasedTrackerConfig> trackerConfig(json extra = json::object()) {
    json section = {{"image_width", 192},
                    {"image_height", 256},
                    {"ref_height", 128.7},
                    {"scale_factors", {1.0, 0.8}},
                    {"landmark_labels", {"a", "b", "c"}}};
    section.update(extra);
    auto config = std::make_shared<NeuralBasedTrackerConfig>();
    config->Load(std::make_shared<JsonFileReader>(json{{"tracker", section}}), static_cast<TargetDeviceClass>(2));
    return config;
}

// The ttl of 5 is a marker: a test can tell a track that was left alone (5) from one that was
// ended (0).
TrackObject freshTrack() {
    TrackObject track;
    track.ttl = 5;
    track.object = std::make_shared<Object>();
    return track;
}

TEST(BoxTracker, StartsAtTheFrameCentreOrTheBox) {
    BoxTracker centred(trackerConfig(), Mode::FrameCenter);
    // 192 / 256 = 0.75. The next ratio is 128 / 256 = 0.5 exactly, so the fraction of the
    // configured 128.7 is dropped; with it the result would be about 0.503.
    EXPECT_FLOAT_EQ(centred.AspectRatio(), 0.75f);
    EXPECT_FLOAT_EQ(centred.ReferenceRatio(), 0.5f);
    TrackObject track = freshTrack();
    // Without a box the scale comes from the frame height: 480 x 0.5 x 1.0 = 240 with the first
    // scale factor, and 480 x 0.5 x 0.8 = 192 on the next call. The position in the factor list
    // belongs to the tracker, so calling again with the same track still moves it on.
    centred.InitObject({640, 480}, track, {});
    EXPECT_FLOAT_EQ(track.object->scale, 240.0f);
    EXPECT_EQ(centred.Center(), cv::Point2f(320, 240));
    centred.InitObject({640, 480}, track, {});
    EXPECT_FLOAT_EQ(track.object->scale, 192.0f);
    centred.InitObject({640, 480}, track, {});
    EXPECT_FLOAT_EQ(track.object->scale, 240.0f);  // the factors cycle

    BoxTracker boxed(trackerConfig(), Mode::BoundingBox);
    // The box covers 320 x 120 pixels from (160, 120), which puts its centre at (320, 180). The
    // scale is the longer side, 320.
    boxed.InitObject({640, 480}, track, {0.25f, 0.25f, 0.5f, 0.25f});
    EXPECT_EQ(boxed.Center(), cv::Point2f(320, 180));
    EXPECT_FLOAT_EQ(track.object->scale, 320.0f);
}

TEST(BoxTracker, CropsInsideAreResizedOutsideArePadded) {
    cv::Mat frame(480, 640, CV_8UC4);
    // Values start at 1 and stay below 255, because the upper bound of randu is exclusive. A 0 in
    // a crop can therefore only be padding, and a 255 only the pixel marked further down.
    cv::randu(frame, cv::Scalar::all(1), cv::Scalar::all(255));
    BoxTracker tracker(trackerConfig(), Mode::BoundingBox);
    TrackObject track = freshTrack();
    cv::Mat crop;
    // Scale 240: a 360 x 480 crop centred in the frame, wholly inside.
    tracker.Crop(frame, track, crop, {0.4f, 0.25f, 0.2f, 0.5f});
    cv::Mat expected;
    // The crop height is 240 / 0.5 = 480 and its width 480 x 0.75 = 360. Centred on x = 320 it
    // starts at 320 - 180 = 140. The comparison is exact, so the interpolation mode has to agree
    // too.
    cv::resize(frame(cv::Rect(140, 0, 360, 480)), expected, {192, 256}, 0, 0, cv::INTER_LINEAR);
    EXPECT_EQ(cv::norm(crop, expected, cv::NORM_INF), 0.0);
    // Near the left edge: the outside is black (alpha 0 too) and the centre stays in the middle.
    frame.at<cv::Vec4b>(240, 60) = {255, 255, 255, 255};
    cv::Mat padded;
    TrackObject edge = freshTrack();
    // The box centre is 0.09375 x 640 = 60 pixels from the left, so the 360 wide crop runs from
    // -120 to 240. A third of it, 64 of the 192 output columns, lies outside the frame.
    tracker.Crop(frame, edge, padded, {0.09375f - 0.1f, 0.25f, 0.2f, 0.5f});
    EXPECT_EQ(padded.size(), cv::Size(192, 256));
    EXPECT_EQ(padded.at<cv::Vec4b>(128, 0), cv::Vec4b(0, 0, 0, 0));
    // Row 128 and column 96 are the middle of the output and fall on the marked pixel at x = 60, y
    // = 240. Clamping the crop to the frame instead of padding it would move that pixel away from
    // here.
    EXPECT_EQ(padded.at<cv::Vec4b>(128, 96)[3], 255);
}

TEST(BoxTracker, UpdateMapsLandmarksAndReestimatesScale) {
    // A connection is two indices into landmark_labels and a factor for the distance between them,
    // so {0, 2, 0.5} counts half the distance from a to c.
    json connections = {{"landmark_connections", {{0, 1, 1.0}, {1, 2, 1.0}, {0, 2, 0.5}}}, {"min_joints_est_scale", 1}};
    BoxTracker tracker(trackerConfig(connections), Mode::BoundingBox);
    tracker.SetInputFrameSize({640, 480});
    TrackObject track = freshTrack();
    tracker.InitObject({640, 480}, track, {0.4f, 0.25f, 0.2f, 0.5f});  // scale 240: crop 360 x 480
    // One result for three labels is refused before anything is written, hence the landmarks are
    // still empty afterwards.
    EXPECT_THROW(tracker.Update({{0.5f, 0.5f, 0.9f, true}}, track), std::runtime_error);
    EXPECT_TRUE(track.object->landmarks.empty());
    // Distances 50, 40 and 0.5 x 60 = 30 pixels.
    const auto at = [](float x, float y) { return Object::Landmark{0.5f + x / 360, 0.5f + y / 480, 0.9f, true}; };
    // The results arrive relative to the crop, and at() turns pixel offsets from its centre into
    // that form. With one joint required, the longest weighted distance alone sets the scale: 50.
    tracker.Update({at(0, 0), at(50, 0), at(50, 40)}, track);
    EXPECT_FLOAT_EQ(track.object->scale, 50.0f);
    // Stored landmarks are relative to the frame: the crop is centred on x = 320, so b lies at 370
    // / 640.
    EXPECT_NEAR(track.object->landmarks.at("b").x, (320.0f + 50) / 640, 1e-5);
    EXPECT_TRUE(track.object->landmarks.at("b").isValid);
    EXPECT_EQ(track.ttl, 5);

    connections["min_joints_est_scale"] = 2;
    BoxTracker two(trackerConfig(connections), Mode::BoundingBox);
    two.SetInputFrameSize({640, 480});
    TrackObject second = freshTrack();
    two.InitObject({640, 480}, second, {0.4f, 0.25f, 0.2f, 0.5f});
    two.Update({at(0, 0), at(50, 0), at(50, 40)}, second);
    // The two longest distances are averaged, (50 + 40) / 2 = 45. Taking in the third would give
    // 40.
    EXPECT_FLOAT_EQ(second.object->scale, 45.0f);
    // Only one usable connection for two needed: the track ends.
    TrackObject weak = freshTrack();
    two.InitObject({640, 480}, weak, {0.4f, 0.25f, 0.2f, 0.5f});
    // The value 0.1 makes c unusable, and with it both connections that touch c. Only a to b
    // remains.
    two.Update({at(0, 0), at(50, 0), {0.5f, 0.5f, 0.1f, true}}, weak);
    EXPECT_EQ(weak.ttl, 0);

    // A scale above max(640, 480) x 1 (1.9 truncates) fails.
    BoxTracker limited(
        trackerConfig(
            {{"max_scale_factor", 1.9}, {"min_joints_est_scale", 1}, {"landmark_connections", {{0, 1, 20.0}}}}),
        Mode::BoundingBox);
    // The landmarks here are in pixels. A distance of 33 gives 33 x 20 = 660, above the limit of
    // 640, while 31 gives 620 and passes. An untruncated factor of 1.9 would put the limit at 1216
    // and let both through.
    auto big = std::make_shared<Object>();
    big->landmarks = {{"a", {0, 0, 0.9f, true}}, {"b", {33, 0, 0.9f, true}}};
    EXPECT_FALSE(limited.EstimateScale(big, {640, 480}));
    big->landmarks["b"].x = 31;
    EXPECT_TRUE(limited.EstimateScale(big, {640, 480}));
}

TEST(BoxTracker, CentreMovesOnlyBeyondTheThreshold) {
    BoxTracker tracker(trackerConfig({{"min_center_difference", 5.0}}), Mode::BoundingBox);
    TrackObject track = freshTrack();
    tracker.InitObject({640, 480}, track, {0.25f, 0.25f, 0.5f, 0.25f});  // centre (320, 180)
    // The offset (3, 4) has length 5, equal to the threshold, and the centre stays: the comparison
    // is strict. At (4, 4) the length is about 5.66 and the centre jumps to the landmark itself.
    track.object->landmarks = {{"a", {323, 184, 0.9f, true}}};           // exactly 5 away
    tracker.EstimateCenter(track, {640, 480});
    EXPECT_EQ(tracker.Center(), cv::Point2f(320, 180));
    track.object->landmarks["a"].x = 324;
    tracker.EstimateCenter(track, {640, 480});
    EXPECT_EQ(tracker.Center(), cv::Point2f(324, 184));
}

// The same logic is set up three times: a connection to index 3 is refused, so is one without its
// factor, and {0, 0, 1.0} is accepted although it joins a landmark to itself. A refused set-up
// leaves no box tracker behind and does not prevent a later one from succeeding.
TEST(SkeletonLogic, ConnectionsMustNameLandmarks) {
    Fixtures::DotPackage package;
    json document = package.config();
    document["track_logic_type"] = "SkeletonNeuralTrackLogic";
    document.erase("detector_type");
    document["tracker"]["landmark_connections"] = {{0, 3, 1.0}};
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    package.AddTo(*files, document);
    auto system = std::make_shared<SystemConfig>();
    system->jsonReader = std::make_shared<JsonFileReader>(document);
    system->frameWidth = system->frameHeight = 256;
    OE::Testing::VisionLogCapture log;
    auto logic = std::make_shared<SkeletonNeuralTrackLogic>();
    EXPECT_FALSE(logic->Setup(files, system, static_cast<TargetDeviceClass>(2), ""));
    EXPECT_FALSE(logic->Boxes());
    document["tracker"]["landmark_connections"] = {{0, 0}};
    system->jsonReader = std::make_shared<JsonFileReader>(document);
    EXPECT_FALSE(logic->Setup(files, system, static_cast<TargetDeviceClass>(2), ""));
    document["tracker"]["landmark_connections"] = {{0, 0, 1.0}};
    system->jsonReader = std::make_shared<JsonFileReader>(document);
    ASSERT_TRUE(logic->Setup(files, system, static_cast<TargetDeviceClass>(2), ""));
    ASSERT_TRUE(logic->Boxes());

    // Without a detector one track starts at once; frames must be RGBA.
    FrameData frame;
    frame.image = cv::Mat(256, 256, CV_8UC4, cv::Scalar::all(0));
    EXPECT_THROW(logic->SetFrameData(frame), std::runtime_error);
    frame.format = FrameFormat::RGBA;
    logic->SetFrameData(frame);
    // An empty detection list still starts a track here, with a box that covers the whole frame.
    logic->ApplyDetectionResult({}, 1, 1);
    ASSERT_EQ(logic->TrackObjects().size(), 1u);
    EXPECT_EQ(logic->TrackObjects()[0].object->boundingBox, cv::Rect_<float>(0, 0, 1, 1));
}

}  // namespace
}  // namespace OE::ObjectTracker2D
