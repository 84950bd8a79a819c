/*
 * Tests the body keypoint system from registration through detection to joint queries, with a
 * model that names three of the enumeration's joints. The cases cover queries before a model or a
 * detection exists, the strict score limit, and registrations that fail while an earlier model is
 * in use. The per-person record is tested on its own, without a model.
 */
#include "src/OE/Skeleton/SkeletonSystem.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <stdexcept>

#include "src/OE/Skeleton/testing/PoseTestModel.h"

namespace OE::Skeleton {
namespace {

// The test model names its three joints after Nose, Neck and RightShoulder.
nlohmann::json bodyConfig() {
    nlohmann::json config = Testing::dotConfig();
    config["joint_names"] = {"nose", "neck", "right_shoulder"};
    // With no interval each detect runs the network. These tests use the real clock, so with 100
    // ms a second detect could come too early and leave the landmarks as they were.
    config["devicespecificparams"]["ios"]["high-end"]["intervals_ms"] = 0;
    return config;
}

cv::Mat blueBlob() {
    cv::Mat image(32, 32, CV_8UC3, cv::Scalar(0, 0, 0));
    // Only blue is lit, so only joint 0, named "nose" here, gets a peak; the other two maps stay
    // flat.
    image(cv::Rect(8, 20, 2, 2)).setTo(cv::Scalar(255, 0, 0));
    return image;
}

TEST(SkeletonSystem, JointsByNameWithTheirValidity) {
    System system;
    EXPECT_FALSE(system.isJointValid(Nose));
    EXPECT_EQ(system.getPreferredInputSize({640, 480}), cv::Size(640, 480));
    system.detect(blueBlob());  // no model: nothing happens

    ASSERT_TRUE(system.registerModel(Testing::folder(bodyConfig()), Params{}));
    // Before the first detect: not valid, zero landmark.
    EXPECT_FALSE(system.isJointValid(Nose));
    EXPECT_EQ(system.getJointLandmark(Nose).score, 0.0f);

    system.detect(blueBlob());
    ASSERT_TRUE(system.isJointValid(Nose));
    // The blob's corner over the picture size: 8 / 32 = 0.25 and 20 / 32 = 0.625.
    EXPECT_FLOAT_EQ(system.getJointLandmark(Nose).x, 0.25f);
    EXPECT_FLOAT_EQ(system.getJointLandmark(Nose).y, 0.625f);
    EXPECT_FALSE(system.isJointValid(Neck));     // flat map, score −0.5
    EXPECT_FALSE(system.isJointValid(LeftEye));  // not named by the model
    EXPECT_EQ(system.getJointLandmark(LeftEye).x, 0.0f);
    // The values just outside the enumeration's range of 0 to 17. They throw, whereas LeftEye, a
    // real joint the model lacks, is simply not valid.
    for (const Joint outside : {static_cast<Joint>(18), static_cast<Joint>(-1)}) {
        try {
            system.isJointValid(outside);
            ADD_FAILURE() << "no error for joint " << static_cast<int>(outside);
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "unordered_map::at: key not found");
        }
    }
}

TEST(SkeletonSystem, ScoreEqualToTheMinimumIsNotValid) {
    System probe;
    ASSERT_TRUE(probe.registerModel(Testing::folder(bodyConfig()), Params{}));
    probe.detect(blueBlob());
    // The limit must equal the score to the last bit, so it is measured rather than written down.
    // The probe's own minimum of 0.2 lets the joint pass; otherwise this would read the zero
    // landmark.
    const float score = probe.getJointLandmark(Nose).score;
    nlohmann::json config = bodyConfig();
    config["min_score"] = score;
    System system;
    ASSERT_TRUE(system.registerModel(Testing::folder(config), Params{}));
    system.detect(blueBlob());
    EXPECT_FALSE(system.isJointValid(Nose));
}

TEST(SkeletonSystem, FailedRegistrationKeepsTheModel) {
    System system;
    ASSERT_TRUE(system.registerModel(Testing::folder(bodyConfig()), Params{}));
    nlohmann::json broken = bodyConfig();
    broken["tracker_input_resize_factor"] = 0;
    EXPECT_FALSE(system.registerModel(Testing::folder(broken), Params{}));
    // Here the configuration is good and the device class is what gets refused.
    EXPECT_FALSE(system.registerModel(Testing::folder(bodyConfig()), Params{9, ""}));
    // Detecting after both failures shows that the first model still runs, not just that its old
    // landmarks remain.
    system.detect(blueBlob());
    EXPECT_TRUE(system.isJointValid(Nose));
    // A wrong JSON type is not a loading failure: it passes through.
    nlohmann::json wrongType = bodyConfig();
    wrongType["enable_tracker"] = "yes";
    EXPECT_THROW(system.registerModel(Testing::folder(wrongType), Params{}), nlohmann::json::type_error);
    // No detect came in between, so the last person has survived the exception along with the
    // model.
    EXPECT_TRUE(system.isJointValid(Nose));
}

TEST(SkeletonSystem, SkeletonRecord) {
    Skeleton skeleton;
    EXPECT_FALSE(skeleton.hasJoint(LeftAnkle));
    const Landmark none = skeleton.getJoint(LeftAnkle);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_EQ(none.score, 0.0f);
    skeleton.setJoint(LeftAnkle, {0.1f, 0.2f, 0.3f});
    // A second set replaces the landmark, so the record still holds one joint.
    skeleton.setJoint(LeftAnkle, {0.4f, 0.5f, 0.6f});
    EXPECT_TRUE(skeleton.hasJoint(LeftAnkle));
    EXPECT_EQ(skeleton.getJoints().size(), 1u);
    EXPECT_FLOAT_EQ(skeleton.getJoint(LeftAnkle).y, 0.5f);
    EXPECT_EQ(jointName(RightEar), "right_ear");
}

}  // namespace
}  // namespace OE::Skeleton
