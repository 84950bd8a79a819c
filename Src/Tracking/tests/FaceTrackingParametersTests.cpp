/*
 * Checks the face settings held inside the tracking parameters. It pins the default values, then
 * the rule that merges the active and inactive requirement masks, and last the older accessor
 * names, which hand out references to the same fields. The tests share no state, since each builds
 * its own parameters.
 */
#include "Src/Tracking/Parameters/TrackingParameters.h"

#include <gtest/gtest.h>

namespace BV::Tracking::Face {
namespace {

TEST(FaceTrackingParametersTest, DefaultAsksForOneFaceWithoutMeshVersion) {
    const TrackingParameters frame;
    const Parameters& parameters = frame.faceParameters;
    EXPECT_EQ(parameters.detectorFactory, nullptr);
    EXPECT_EQ(parameters.requirementMask, 0u);
    EXPECT_EQ(parameters.inactiveRequirementMask, 0u);
    EXPECT_EQ(parameters.faceMeshVersion, -1);
    EXPECT_EQ(parameters.numberOfFaces, 1u);
    EXPECT_FLOAT_EQ(parameters.minFaceHeight, 0.06f);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(parameters.trackerOptions, (TrackerOptions{2, 2, 2, 4, false}));
    EXPECT_TRUE(parameters.expressionModelPath.empty());
    EXPECT_FALSE(parameters.externalFaceData.has_value());
}

struct EffectiveCase {
    Parameters::RequirementMask active;
    Parameters::RequirementMask inactive;
    Parameters::RequirementMask effective;
};

class FaceEffectiveRequirementsTest : public ::testing::TestWithParam<EffectiveCase> {};

// The inactive mask counts once the active mask is non-zero: 0x1 with 0x40 gives 0x41, while 0x0
// with 0x40 stays 0x0. Overlapping bits merge as in a bitwise or, so 0x200 with 0x208 gives 0x208.
TEST_P(FaceEffectiveRequirementsTest, InactiveNeedsJoinOnlyRunningTracking) {
    Parameters parameters;
    parameters.requirementMask = GetParam().active;
    parameters.inactiveRequirementMask = GetParam().inactive;
    EXPECT_EQ(parameters.effectiveRequirements(), GetParam().effective);
    EXPECT_EQ(parameters.needs(Parameters::Requirement::SCENE_FACE_MESH), (GetParam().effective & 0x40) != 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaceEffectiveRequirementsTest,
                         ::testing::Values(EffectiveCase{0x0, 0x40, 0x0}, EffectiveCase{0x1, 0x40, 0x41},
                                           EffectiveCase{0x41, 0x0, 0x41}, EffectiveCase{0x200, 0x208, 0x208},
                                           EffectiveCase{0x0, 0x0, 0x0}));

// The engine's older names reach the same storage, so both kinds of callers agree.
TEST(FaceTrackingParametersTest, OlderNamesAliasTheFields) {
    Parameters parameters;
    parameters.maxFaceCount() = 3;
    parameters.minFaceSize() = 0.1f;
    parameters.trackingMode() = 2;
    parameters.additionalRequirementMask() = 0x40;
    parameters.emotionResource() = "model";
    parameters.trackerOptions.loadingPriority() = 0;
    parameters.trackerOptions.processingFlag() = true;
    EXPECT_EQ(parameters.numberOfFaces, 3u);
    EXPECT_FLOAT_EQ(parameters.minFaceHeight, 0.1f);
    EXPECT_EQ(parameters.faceMeshVersion, 2);
    EXPECT_EQ(parameters.inactiveRequirementMask, 0x40u);
    EXPECT_EQ(parameters.expressionModelPath, "model");
    // From the default {2, 2, 2, 4, false}, the two writes change the second and the last member,
    // and the others must stay.
    EXPECT_EQ(parameters.trackerOptions, (TrackerOptions{2, 0, 2, 4, true}));
}

}  // namespace
}  // namespace BV::Tracking::Face
