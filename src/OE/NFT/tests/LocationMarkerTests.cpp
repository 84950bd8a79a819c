#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "src/OE/NFT/LocationMarkers.h"

namespace {

using namespace std::chrono_literals;
using OE::NFT::Geopoint;
using OE::NFT::LocationDistanceCalculator;
using OE::NFT::LocationMarkerInfo;
using OE::NFT::LocationMarkerSelector;

constexpr double METRES_PER_DEGREE = 6371377.06 * M_PI / 180.0;

double distance(const Geopoint& a, const Geopoint& b) {
    return LocationDistanceCalculator::CalculateDistanceBetweenLocationsInMeters(a, b);
}

// A point `metres` north of the origin (0, 0).
Geopoint north(double metres) { return {metres / METRES_PER_DEGREE, 0.0}; }

LocationMarkerInfo marker(const std::string& url, Geopoint center, double radius, int usage = 0) {
    return {url, center, radius, usage, "sum-" + url};
}

TEST(VisionLocationMarkers, HaversineDistance) {
    EXPECT_EQ(distance({12.5, 40.0}, {12.5, 40.0}), 0.0);
    EXPECT_NEAR(distance({0, 0}, {0, 1}), 111201.5, 0.1);
    EXPECT_DOUBLE_EQ(distance({0, 0}, {0, 1}), METRES_PER_DEGREE);
    EXPECT_NEAR(distance({0, 0}, {0, -1}), METRES_PER_DEGREE, 1e-6);
    EXPECT_NEAR(distance({0, 0}, {0, 180}), 6371377.06 * M_PI, 1e-3);
}

class VisionMarkerSelector : public ::testing::Test {
protected:
    const std::chrono::steady_clock::time_point start{1000s};
    LocationMarkerSelector selector{3000, 5000.0};
};

TEST_F(VisionMarkerSelector, NearestWinsAndTheFirstOfEquals) {
    EXPECT_FALSE(selector.UpdateMarkerSelection({0, 0}, start));  // no markers
    // A and B both 100 m away (north and south), C farther.
    selector.SetAvailableMarkers(
        {marker("c", north(300), 10), marker("a", north(100), 10), marker("b", north(-100), 10)});
    EXPECT_TRUE(selector.UpdateMarkerSelection({0, 0}, start));
    EXPECT_EQ(selector.GetSelectedMarker()->url, "a");
    EXPECT_EQ(selector.GetSelectedMarker()->checksum, "sum-a");
}

TEST_F(VisionMarkerSelector, KeepsItsChoiceInsideTheCircleAndWithinTheInterval) {
    selector.SetAvailableMarkers({marker("a", north(0), 500), marker("b", north(400), 10)});
    ASSERT_TRUE(selector.UpdateMarkerSelection({0, 0}, start));
    // Nearer to b, but inside a's circle: kept at any time.
    EXPECT_FALSE(selector.UpdateMarkerSelection(north(399), start + 1h));
    // Outside a's circle, nearer to b, but 2999 ms after the switch: kept.
    EXPECT_FALSE(selector.UpdateMarkerSelection(north(600), start + 2999ms));
    EXPECT_EQ(selector.GetSelectedMarker()->url, "a");
    EXPECT_TRUE(selector.UpdateMarkerSelection(north(600), start + 3000ms));
    EXPECT_EQ(selector.GetSelectedMarker()->url, "b");
    EXPECT_EQ(selector.lastSwitchTime, start + 3000ms);
}

TEST_F(VisionMarkerSelector, SameCandidateDoesNotRestartTheInterval) {
    selector.SetAvailableMarkers({marker("a", north(0), 10), marker("b", north(5000), 10)});
    ASSERT_TRUE(selector.UpdateMarkerSelection({0, 0}, start));
    // Outside a's small circle but still nearest to a.
    EXPECT_FALSE(selector.UpdateMarkerSelection(north(100), start + 10s));
    EXPECT_EQ(selector.lastSwitchTime, start);
}

TEST_F(VisionMarkerSelector, ModerationMarkerWhenEverythingIsFar) {
    const LocationMarkerInfo moderation = marker("mod", north(-1e6), 1, 1);
    selector.SetAvailableMarkers({marker("a", north(6000), 10), moderation, marker("mod2", north(0), 1, 1)});
    ASSERT_TRUE(selector.moderationMarker);
    EXPECT_EQ(selector.moderationMarker->url, "mod");
    // The nearest is mod2 (a moderation marker itself, 0 m): no fallback.
    ASSERT_TRUE(selector.UpdateMarkerSelection({0, 0}, start));
    EXPECT_EQ(selector.GetSelectedMarker()->url, "mod2");

    LocationMarkerSelector far(3000, 5000.0);
    far.SetAvailableMarkers({marker("a", north(6000), 10), moderation});
    ASSERT_TRUE(far.UpdateMarkerSelection({0, 0}, start));
    EXPECT_EQ(far.GetSelectedMarker()->url, "mod");

    // Without a moderation marker the nearest is chosen at any distance, and
    // an old moderation marker is forgotten.
    far.SetAvailableMarkers({marker("x", north(-9e5), 10), marker("y", north(8e5), 10)});
    EXPECT_FALSE(far.moderationMarker);
    EXPECT_EQ(far.GetSelectedMarker()->url, "mod");  // the list change keeps the selection
    ASSERT_TRUE(far.UpdateMarkerSelection({0, 0}, start + 3s));
    EXPECT_EQ(far.GetSelectedMarker()->url, "y");
}

}  // namespace
