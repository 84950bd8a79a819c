/*
 * Checks the sticker config, the conversion of angles to a quaternion, and the tracker on a real
 * picture shifted by known amounts. The tracking test follows the order callers need: Setup with a
 * config, SetBoundingBox on a first frame, then Track frame by frame. Its expected positions come
 * straight from the shifts put into the frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/ObjectTracker2D/Tracker/Sticker3DTracker.h"
#include "src/OE/ObjectTracker2D/Tracker/TrackerFactory.h"

namespace OE::ObjectTracker2D {
namespace {

using nlohmann::json;

// Comes with the OpenCV documentation package; where it is not installed, the tracking test stops
// at its first assertion.
const std::string TEXTURE = "/usr/share/doc/opencv-doc/examples/data/baboon.jpg";

TEST(StickerConfig, TopLevelTrackerSectionOnly) {
    Sticker3DTrackerConfig defaults;
    // The margin of 5 sits in a nested section, which Load does not look into, so the default of
    // -1 must survive.
    defaults.Load(std::make_shared<JsonFileReader>(json{{"ios_mid_end", {{"tracker", {{"inscreen_margin", 5}}}}}}),
                  static_cast<TargetDeviceClass>(2));
    EXPECT_FLOAT_EQ(defaults.inscreen_margin, -1.0f);
    EXPECT_EQ(defaults.min_resolution_level, 1);
    EXPECT_EQ(defaults.max_resolution_level, 6);
    EXPECT_FLOAT_EQ(defaults.max_scaling_rate, 1.5f);
    EXPECT_FLOAT_EQ(defaults.min_target_size, 0.3f);
    Sticker3DTrackerConfig read;
    read.Load(
        std::make_shared<JsonFileReader>(json{{"tracker", {{"max_resolution_level", 4}, {"max_rotation_rate", 0.1}}}}),
        static_cast<TargetDeviceClass>(2));
    EXPECT_EQ(read.max_resolution_level, 4);
    EXPECT_FLOAT_EQ(read.max_rotation_rate, 0.1f);
}

TEST(StickerAttitude, RotationAnglesToQuaternion) {
    struct Case {
        float alpha, beta, gamma;
        Quaternion expected;
    };
    // The sine and cosine of 45 degrees, half of the 90 degree turns below.
    const float half = std::sqrt(0.5f);
    // The half turn about y has w = 0, so it takes a branch that does not divide by w.
    for (const Case& c : {Case{0, 0, 0, {0, 0, 0, 1}}, Case{0, 0, static_cast<float>(M_PI / 2), {0, 0, half, half}},
                          Case{static_cast<float>(M_PI / 2), 0, 0, {half, 0, 0, half}},
                          Case{0, static_cast<float>(M_PI), 0, {0, 1, 0, 0}}}) {
        const Quaternion q = AttitudeFromAngles(c.alpha, c.beta, c.gamma);
        // q and -q are the same rotation.
        const float sign = q.dot(c.expected) < 0 ? -1.0f : 1.0f;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(sign * q[i], c.expected[i], 1e-5) << c.alpha << " " << c.beta << " " << c.gamma << " " << i;
    }
}

TEST(StickerTracker, FollowsATexturedTargetAndDropsRemovedOnes) {
    const cv::Mat texture = cv::imread(TEXTURE, cv::IMREAD_COLOR);
    ASSERT_FALSE(texture.empty()) << TEXTURE;
    const auto frameAt = [&](int dx, int dy) {
        cv::Mat bgr;
        // The matrix maps source to destination, so the picture moves right by dx and down by dy.
        // Reflection fills whatever part of the frame the texture does not cover.
        cv::warpAffine(texture, bgr, cv::Matx23d(1, 0, dx, 0, 1, dy), cv::Size(640, 480), cv::INTER_LINEAR,
                       cv::BORDER_REFLECT);
        FrameData frame;
        cv::cvtColor(bgr, frame.image, cv::COLOR_BGR2BGRA);
        return frame;
    };
    auto tracker = TrackerFactory::Instance().createTracker("Sticker3DTracker");
    ASSERT_TRUE(tracker && tracker->IsMultiTarget());
    // Parameters without a config are refused, and the same tracker can still be set up
    // afterwards.
    EXPECT_FALSE(tracker->Setup(nullptr, std::make_shared<ITrackerSetupParameters>()));
    auto params = std::make_shared<ITrackerSetupParameters>();
    params->config = std::make_shared<Sticker3DTrackerConfig>();
    ASSERT_TRUE(tracker->Setup(nullptr, params));

    auto sticker = std::make_shared<Object>();
    sticker->id = 7;
    sticker->boundingBox = {0.25f, 0.25f, 0.5f, 0.5f};  // normalised: (160, 120, 320, 240) pixels
    FrameData first = frameAt(0, 0);
    tracker->SetBoundingBox(first, sticker);
    auto duplicate = std::make_shared<Object>(*sticker);
    tracker->SetBoundingBox(first, duplicate);  // the first object stays
    std::vector<std::shared_ptr<Object>> found;
    // Six frames, each 2 pixels right and 1 down from the last, end at a shift of (10, 5). The
    // small steps keep the motion between frames slight.
    for (int i = 0; i <= 5; ++i)
        found = tracker->Track(frameAt(2 * i, i));
    ASSERT_EQ(found.size(), 1u);
    // Compares pointers: the result must be the very object passed in first, not its equal copy.
    EXPECT_EQ(found[0], sticker);
    EXPECT_NEAR(sticker->boundingBox.x * 640, 160 + 10, 2.0);
    EXPECT_NEAR(sticker->boundingBox.y * 480, 120 + 5, 2.0);
    // The width stays as given, because the tracker reports a change of size in scale.
    EXPECT_FLOAT_EQ(sticker->boundingBox.width, 0.5f);
    EXPECT_NEAR(sticker->scale, 1.0f, 0.05f);

    // Id 99 was never followed and must be passed over without stopping the removal of 7.
    tracker->RemoveTargets({7, 99});
    EXPECT_TRUE(tracker->Track(frameAt(10, 5)).empty());
    tracker->RemoveTargets({});
}

}  // namespace
}  // namespace OE::ObjectTracker2D
