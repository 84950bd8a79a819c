// The host's launch data of a lens: read from its request, and part of what makes two
// requests the same lens.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Src/Effects/ComplexEffect.h"
#include "Src/Effects/LaunchData.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

#include "lenses/launchdata.pb.h"

namespace BV {
namespace {

std::vector<std::uint8_t> bytesOf(const velmo::lenses::LaunchData& launch) {
    std::string text = launch.SerializeAsString();
    return {text.begin(), text.end()};
}

velmo::lenses::LaunchData launchFrom(int entryPoint, double latitude = 0.5) {
    velmo::lenses::LaunchData launch;
    launch.set_user_id("user-1");
    launch.set_entry_point(static_cast<velmo::lenses::LaunchData_EntryPoint>(entryPoint));
    launch.mutable_lures()->mutable_active_lure()->mutable_center()->set_latitude(latitude);
    return launch;
}

TEST(LaunchData, KeepsTheFieldsReadBeforeADamagedPart) {
    EXPECT_FALSE(parseLaunchData({})) << "no bytes: no launch data, not an empty message";

    auto read = parseLaunchData(bytesOf(launchFrom(4)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->entry_point(), 4);
    EXPECT_EQ(read->user_id(), "user-1");
    // An entry point the schema does not name stays in the message.
    EXPECT_EQ(parseLaunchData(bytesOf(launchFrom(9)))->entry_point(), 9);

    // Whole fields followed by one that breaks off: the lens gets the whole ones.
    velmo::lenses::LaunchData head;
    head.set_entry_point(static_cast<velmo::lenses::LaunchData_EntryPoint>(2));
    std::vector<std::uint8_t> damaged = bytesOf(head);
    const std::vector<std::uint8_t> tail = bytesOf(launchFrom(0));
    damaged.insert(damaged.end(), tail.begin(), tail.end() - 3);
    auto partial = parseLaunchData(damaged);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->entry_point(), 2);
    // Bytes that are no message at all give an empty one, not a refusal.
    auto garbage = parseLaunchData({0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(garbage);
    EXPECT_TRUE(garbage->user_id().empty());
}

TEST(LaunchData, SameWhenBothAbsentOrApproximatelyEquivalent) {
    const auto base = launchFrom(1);
    // A last-digit difference in a double serializes differently but is the same launch.
    const auto close = launchFrom(1, std::nextafter(0.5, 1.0));
    ASSERT_NE(base.SerializeAsString(), close.SerializeAsString());
    EXPECT_TRUE(isSameLaunchData(nullptr, nullptr));
    EXPECT_TRUE(isSameLaunchData(&base, &close));
    EXPECT_FALSE(isSameLaunchData(&base, nullptr));
    EXPECT_FALSE(isSameLaunchData(nullptr, &base));
    const auto otherEntry = launchFrom(3);
    EXPECT_FALSE(isSameLaunchData(&base, &otherEntry));
    const auto farther = launchFrom(1, 0.6);
    EXPECT_FALSE(isSameLaunchData(&base, &farther));
}

// A running lens with or without launch data, in a lens folder that has a scene file.
class LensRequest : public ::testing::Test {
protected:
    std::unique_ptr<ComplexEffect> running(std::shared_ptr<const velmo::lenses::LaunchData> launch) {
        ComplexEffectInitialData data;
        data.effectId = "lens-1";
        data.lensPath = folder.path();
        data.configPath = ComplexEffect::getActualComplexEffectConfigPath(folder.path(), "");
        data.launchData = std::move(launch);
        return std::make_unique<ComplexEffect>(data);
    }
    bool sameAsRequest(const ComplexEffect& effect, const std::vector<std::uint8_t>& bytes) const {
        return effect.isSame("lens-1", folder.path(), "", bytes);
    }

    QuorTesting::TempFolder folder;
    std::string scene = folder.write("scene.scn", "");
};

TEST_F(LensRequest, TheLaunchDataDecidesWhetherARequestIsTheRunningLens) {
    const auto withLaunch = bytesOf(launchFrom(1));
    const auto plain = running(nullptr);
    EXPECT_FALSE(plain->getLaunchMetadata());
    EXPECT_TRUE(sameAsRequest(*plain, {}));
    EXPECT_FALSE(sameAsRequest(*plain, withLaunch)) << "one with launch data and one without differ";

    const auto launched = running(parseLaunchData(withLaunch));
    ASSERT_TRUE(launched->getLaunchMetadata());
    EXPECT_EQ(launched->getLaunchMetadata()->entry_point(), 1);
    EXPECT_FALSE(sameAsRequest(*launched, {}));
    EXPECT_TRUE(sameAsRequest(*launched, withLaunch));
    EXPECT_TRUE(sameAsRequest(*launched, bytesOf(launchFrom(1, std::nextafter(0.5, 0.0)))));
    EXPECT_FALSE(sameAsRequest(*launched, bytesOf(launchFrom(5))));
    // Bytes that are no launch message still are launch data, with nothing read from them.
    EXPECT_FALSE(sameAsRequest(*plain, {0xFF, 0xFF}));
    EXPECT_FALSE(sameAsRequest(*launched, {0xFF, 0xFF}));
    EXPECT_TRUE(sameAsRequest(*running(parseLaunchData({0xFF})), {0xFF, 0xFF}));
    // The id and configuration still count.
    EXPECT_FALSE(launched->isSame("lens-2", folder.path(), "", withLaunch));
}

}  // namespace
}  // namespace BV
