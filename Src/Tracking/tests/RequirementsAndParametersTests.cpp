#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingRequirements.h"

#include <gtest/gtest.h>

namespace BV {
namespace {

using Tracking::TrackerOptions;

TEST(TrackingRequirementsTest, EnumeratesSetBitsLowestFirst) {
    using TrackingRequirementsUtils::enumerateRequirements;
    EXPECT_TRUE(enumerateRequirements(0).empty());
    EXPECT_EQ(enumerateRequirements(0x2A), (std::vector<TrackingRequirements>{0x2, 0x8, 0x20}));
    EXPECT_EQ(enumerateRequirements(0x80000001u), (std::vector<TrackingRequirements>{0x1, 0x80000000u}));
    EXPECT_EQ(enumerateRequirements(0xFFFFFFFFu).size(), 32u);
}

struct MergeCase {
    TrackerOptions into;
    TrackerOptions merged;
    TrackerOptions expected;
};

class TrackerOptionsMergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(TrackerOptionsMergeTest, MergesByRule) {
    TrackerOptions target = GetParam().into;
    target.merge(GetParam().merged);
    EXPECT_EQ(target, GetParam().expected);
}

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
    EXPECT_EQ(parameters.locationParameters.distanceFilterMeters, 5.0);
    EXPECT_EQ(parameters.locationParameters.locationUpdateIntervalMillis, 1000);
    EXPECT_EQ(parameters.locationParameters.desiredAccuracy, 3);

    parameters.updateTrackerOptions({2, 2, 0, 4, true});
    parameters.updateTrackerOptions({2, 2, 2, 1, false});
    const TrackerOptions expected{2, 2, 0, 1, false};
    EXPECT_EQ(parameters.faceParameters.trackerOptions, expected);
    EXPECT_EQ(parameters.segmentationParameters.trackerOptions, expected);
}

TEST(TrackingParametersTest, NaturalFeatureModelsStartEmptyAndAreMadeOnFirstAccess) {
    TrackingParameters parameters;
    EXPECT_FALSE(parameters.naturalFeatureParameters.cameraFlagOverride.has_value());
    EXPECT_TRUE(parameters.naturalFeatureParameters.models.empty());
    EXPECT_EQ(parameters.naturalFeatureParameters.models.max_load_factor(), 1.0f);

    const Tracking::NFT::ModelParams& made = parameters.naturalFeatureParameters.models["a/poster"];
    EXPECT_TRUE(made.chunkFiles.empty());
    EXPECT_FALSE(made.poseFusion);
    EXPECT_EQ(made.modelHeight, 1.0f);

    parameters.naturalFeatureParameters.models["a/poster"].filterWeightsA = {0.5, 0.5};
    const TrackingParameters moved = std::move(parameters);
    ASSERT_EQ(moved.naturalFeatureParameters.models.count("a/poster"), 1u);
    EXPECT_EQ(moved.naturalFeatureParameters.models.at("a/poster").filterWeightsA, (std::vector<double>{0.5, 0.5}));
}

}  // namespace
}  // namespace BV
