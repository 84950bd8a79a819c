/*
 * Pins the rules and starting values of the tracking parameters: how requirement bits are listed,
 * how tracker options merge, who owns the per-tracker records and where some blocks lie in memory.
 * Most tests build a fresh TrackingParameters and compare its fields with literal defaults, so a
 * changed default has to be changed here as well. The merge rules are tested twice, directly on
 * TrackerOptions and then through updateTrackerOptions, which passes them on to the face and
 * segmentation records.
 */
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/SLAM/SLAMTracker.h"
#include "Src/Tracking/TrackingRequirements.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace BV {
namespace {

using Tracking::TrackerOptions;

TEST(TrackingRequirementsTest, EnumeratesSetBitsLowestFirst) {
    using TrackingRequirementsUtils::enumerateRequirements;
    EXPECT_TRUE(enumerateRequirements(0).empty());
    // 0x2A is binary 101010, so bits 1, 3 and 5 are set and come out as 0x2, 0x8 and 0x20, each as
    // a mask and not as a bit index.
    EXPECT_EQ(enumerateRequirements(0x2A), (std::vector<TrackingRequirements>{0x2, 0x8, 0x20}));
    // Covers both ends of the 32-bit range; the top bit must come out as an unsigned mask.
    EXPECT_EQ(enumerateRequirements(0x80000001u), (std::vector<TrackingRequirements>{0x1, 0x80000000u}));
    EXPECT_EQ(enumerateRequirements(0xFFFFFFFFu).size(), 32u);
}

// The receiver before the merge, the options merged into it, and the receiver afterwards.
struct MergeCase {
    TrackerOptions into;
    TrackerOptions merged;
    TrackerOptions expected;
};

class TrackerOptionsMergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(TrackerOptionsMergeTest, MergesByRule) {
    // Merging changes its receiver and the test parameter is constant, so the merge works on a
    // copy.
    TrackerOptions target = GetParam().into;
    target.merge(GetParam().merged);
    EXPECT_EQ(target, GetParam().expected);
}

// The first three numbers are priorities, and the smaller one wins in each place separately. In
// the last case 1, 2, 0 merged with 0, 1, 2 gives 0, 1, 0, a mix that neither side held, while
// state 3 replaces 4.
INSTANTIATE_TEST_SUITE_P(Cases, TrackerOptionsMergeTest,
                         ::testing::Values(
                             // Less urgent priorities never win; the flag is always replaced.
                             MergeCase{{2, 2, 2, 4, true}, {3, 3, 3, 4, false}, {2, 2, 2, 4, false}},
                             MergeCase{{2, 2, 2, 4, false}, {2, 0, 2, 4, true}, {2, 0, 2, 4, true}},
                             // State 4 means none given and keeps the old one; any other value is taken.
                             MergeCase{{2, 2, 2, 1, false}, {2, 2, 2, 4, false}, {2, 2, 2, 1, false}},
                             MergeCase{{2, 2, 2, 1, false}, {2, 2, 2, 0, false}, {2, 2, 2, 0, false}},
                             MergeCase{{1, 2, 0, 4, false}, {0, 1, 2, 3, false}, {0, 1, 0, 3, false}}));

TEST(TrackingParametersTest, UpdateTrackerOptionsReachesFaceAndSegmentation) {
    TrackingParameters parameters;
    EXPECT_EQ(parameters.faceParameters.trackerOptions, (TrackerOptions{2, 2, 2, 4, false}));
    EXPECT_EQ(parameters.locationParameters->distanceFilterMeters, 5.0);
    EXPECT_EQ(parameters.locationParameters->locationUpdateIntervalMillis, 1000);
    EXPECT_EQ(parameters.locationParameters->desiredAccuracy, 3);

    // The two calls build on each other. The defaults {2, 2, 2, 4, false} become {2, 2, 0, 4,
    // true}, then {2, 2, 0, 1, false}: the urgent 0 outlives the second call, state 1 is taken and
    // the flag falls back. Plain assignment would have lost the 0.
    parameters.updateTrackerOptions({2, 2, 0, 4, true});
    parameters.updateTrackerOptions({2, 2, 2, 1, false});
    const TrackerOptions expected{2, 2, 0, 1, false};
    EXPECT_EQ(parameters.faceParameters.trackerOptions, expected);
    EXPECT_EQ(parameters.segmentationParameters->trackerOptions, expected);
}

TEST(TrackingParametersTest, NaturalFeatureModelsStartEmptyAndAreMadeOnFirstAccess) {
    TrackingParameters parameters;
    EXPECT_FALSE(parameters.naturalFeatureParameters.cameraFlagOverride.has_value());
    EXPECT_TRUE(parameters.naturalFeatureParameters.models.empty());
    EXPECT_EQ(parameters.naturalFeatureParameters.models.max_load_factor(), 1.0f);

    // Indexing with an unknown key inserts a model with default values, so a lookup that must not
    // add one needs count or at.
    const Tracking::NFT::ModelParams& made = parameters.naturalFeatureParameters.models["a/poster"];
    EXPECT_TRUE(made.chunkFiles.empty());
    EXPECT_FALSE(made.poseFusion);
    EXPECT_EQ(made.modelHeight, 1.0f);

    // The key exists by now, so this changes the entry made above instead of adding another.
    parameters.naturalFeatureParameters.models["a/poster"].filterWeightsA = {0.5, 0.5};
    const TrackingParameters moved = std::move(parameters);
    ASSERT_EQ(moved.naturalFeatureParameters.models.count("a/poster"), 1u);
    // The moved object is constant, which rules out indexing; at throws if the key is missing.
    EXPECT_EQ(moved.naturalFeatureParameters.models.at("a/poster").filterWeightsA, (std::vector<double>{0.5, 0.5}));
}

// Every tracker's record exists from construction on; a move hands them over and leaves the
// source without them (only a moved-from instance lacks them); there is no copy.
TEST(TrackingParametersTest, OwnedRecordsExistUntilTheyAreMovedAway) {
    // Checked at compile time: making the type copyable stops the build.
    static_assert(!std::is_copy_constructible_v<TrackingParameters>);
    static_assert(!std::is_copy_assignable_v<TrackingParameters>);
    TrackingParameters source;
    // Turns the owned pointers into one list of flags, so a single comparison covers them all. A
    // new owned record needs an entry here and a higher count in the checks of 12 below.
    const auto records = [](const TrackingParameters& p) {
        return std::vector<bool>{p.deviceMotionParameters != nullptr,   p.segmentationParameters != nullptr,
                                 p.objectTrackingParameters != nullptr, p.objectDetectorParameters != nullptr,
                                 p.opticalFlowParameters != nullptr,    p.sceneRecognitionParameters != nullptr,
                                 p.locationParameters != nullptr,       p.skeletonParameters != nullptr,
                                 p.skeleton3DParameters != nullptr,     p.lightParameters != nullptr,
                                 p.reconstructionParameters != nullptr, p.depthParameters != nullptr};
    };
    EXPECT_EQ(records(source), std::vector<bool>(12, true));
    EXPECT_TRUE(source.opticalFlowParameters->deviceMotionCompensation);
    EXPECT_EQ(source.sceneRecognitionParameters->pastWeight, 0.65f);
    EXPECT_EQ(source.sceneRecognitionParameters->numFramesInWindow, 15);

    // Sets a value other than the default 3, so the target's 1 can only have come from the source.
    source.locationParameters->desiredAccuracy = 1;
    source.trackerDelegates = std::make_shared<Tracking::TrackerDelegates>();
    TrackingParameters target(std::move(source));
    EXPECT_EQ(records(target), std::vector<bool>(12, true));
    EXPECT_EQ(target.locationParameters->desiredAccuracy, 1);
    EXPECT_NE(target.trackerDelegates, nullptr);
    // Reading the source after the move is intended here: its pointers must be null, not merely
    // unspecified.
    EXPECT_EQ(records(source), std::vector<bool>(12, false));
    EXPECT_EQ(source.trackerDelegates, nullptr);

    TrackingParameters assigned;
    // The address is noted before the move, since target no longer holds the record afterwards.
    // The assigned object already had records of its own, which the move replaces.
    const auto* location = target.locationParameters.get();
    assigned = std::move(target);
    EXPECT_EQ(assigned.locationParameters.get(), location) << "the record changes hands, not its content";
}

// The SLAM section is one record, with the defaults the SLAM implementations start from.
TEST(TrackingParametersTest, TheSlamSectionStartsAtItsDefaults) {
    // Binding the reference to a member of the temporary keeps the whole temporary alive until the
    // test ends. This holds for direct member access, not for a reference returned by a function.
    const SLAMTracker::Parameters& slam = TrackingParameters().slamParameters;
    EXPECT_EQ(slam.trackerType, 0);
    EXPECT_EQ(slam.originOffset, glm::vec3(0.0f, 1.0f, 2.0f));
    EXPECT_TRUE(slam.targetPoints.empty());
    EXPECT_EQ(slam.restartPoint, glm::vec2(FLT_MAX, FLT_MAX)) << "no point asked";
    EXPECT_FALSE(slam.wallMode || slam.restartRequested || slam.postCapture);
    // Of these world options only the horizontal planes start switched on.
    const std::vector<bool> world{slam.pointCloud, slam.horizontalPlanes, slam.verticalPlanes, slam.worldMeshes,
                                  slam.meshClassification};
    EXPECT_EQ(world, (std::vector<bool>{false, true, false, false, false}));
}

// Platform trackers and the segmentation delegate read these blocks by position: the SLAM
// section's four flags end with the post-capture flag, the scannable-code block follows the
// SLAM section directly, and the segmentation record opens with a 64-bit word that is 0.
TEST(TrackingParametersTest, TheBlocksKeepTheirPlaces) {
    const TrackingParameters parameters;
    // Distance in bytes from base to member; it is signed, so a member placed before the base
    // gives a negative number.
    const auto at = [](const void* base, const void* member) {
        return static_cast<const char*>(member) - static_cast<const char*>(base);
    };
    const SLAMTracker::Parameters& slam = parameters.slamParameters;
    // An offset of 3 leaves room for exactly four one-byte flags, and the next check allows no
    // padding after them. Adding or reordering a flag here moves what is read by position.
    EXPECT_EQ(at(&slam.wallMode, &slam.postCapture), 3);
    EXPECT_EQ(at(&slam.postCapture, &slam.pointCloud), 1);
    EXPECT_FALSE(slam.reservedFlag);
    const auto slamEnd = at(&parameters, &slam) + static_cast<std::ptrdiff_t>(sizeof slam);
    const auto align = static_cast<std::ptrdiff_t>(alignof(Tracking::Quorcode::Parameters));
    // Rounds the end of the SLAM section up to the next block's alignment. With an alignment of 8,
    // an end at 100 gives 107 / 8 * 8 = 104, and an end at 104 stays there.
    EXPECT_EQ(at(&parameters, &parameters.quorcodeParameters), (slamEnd + align - 1) / align * align);
    // Only the order of these two is fixed, not their distance.
    EXPECT_GT(at(&parameters, &parameters.worldTrackingSettings), at(&parameters, &parameters.audioKeywordParameters));

    const auto& segmentation = *parameters.segmentationParameters;
    EXPECT_EQ(at(&segmentation, &segmentation.platformMaskTypes), 8);
    // Starts with all bits set, so the 0 checked below must come from the record itself.
    std::uint64_t word = ~std::uint64_t{0};
    // Copying the bytes reads the opening word without naming its member or casting to another
    // object type.
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&segmentation), sizeof word);
    EXPECT_EQ(word, 0u);
}

// Model depth runs on a worker unless a lens says otherwise, and the stereo record is there
// before any stereo configuration replaces it.
TEST(TrackingParametersTest, TheDepthSectionStartsAtItsDefaults) {
    using Depth = Tracking::Depth::TrackerParams;
    const TrackingParameters parameters;
    const Depth& depth = *parameters.depthParameters;
    EXPECT_EQ(depth.source, Depth::Source::Platform);
    EXPECT_TRUE(depth.asyncProcessing);
    EXPECT_FALSE(depth.depthTextureRequired);
    EXPECT_EQ(depth.holeFillingStrategy, Depth::HoleFillingStrategy::MinimumInWindow);
    EXPECT_EQ(depth.holeReplacementValue, 1000.0f);
    EXPECT_FALSE(depth.alignFrontFacingDepthToImage || depth.cropDepthToImage || depth.scaleDepthValues ||
                 depth.dilatedDepthEnabled);
    EXPECT_TRUE(depth.modelPath.empty());
    // This has to be an assertion that ends the test, because the lines below dereference the
    // optional.
    ASSERT_TRUE(depth.stereo.has_value());
    EXPECT_TRUE(depth.stereo->calibrationPath.empty() && depth.stereo->stereoDataPath.empty() &&
                depth.stereo->skyModelPath.empty());
    EXPECT_FALSE(depth.stereo->realTimeInput);
    EXPECT_EQ(depth.stereo->primaryCamera, 0u);
    // Only the lowest byte is fixed at 1; the mask leaves the higher bits out of the comparison.
    EXPECT_EQ(depth.stereo->reserved & 0xFFu, 1u);
}

}  // namespace
}  // namespace BV
