// Host-delivered geo and user data reach every frame tracked after delivery.
#include <gtest/gtest.h>

#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingManager.h"

namespace BV {
namespace {

std::shared_ptr<TrackingData> track(TrackingManager& manager, double seconds) {
    auto data = std::make_shared<TrackingData>();
    manager.track(nullptr, nullptr, data, {seconds, true}, std::make_shared<ImageProcessingConfig>());
    return data;
}

TEST(HostDataTrackers, DeliveredDataIsInEveryLaterFrame) {
    TrackingManager manager;
    EXPECT_FALSE(track(manager, 1.0)->geoTrackingData.isGeoDataAvailable);
    EXPECT_TRUE(track(manager, 1.1)->userTrackingData.userDataMap.empty());

    GeoTrackingData geo;
    geo.isGeoDataAvailable = true;
    geo.weatherTrackingData.locationName = "Harbour";
    manager.getGeoDataManager()->setGeoData(geo);
    UserTrackingData user;
    user.userDataMap["username"] = Any(std::string("Ada"));
    manager.getUserDataManager()->setUserData(user);

    for (double t : {2.0, 2.1}) {
        auto frame = track(manager, t);
        EXPECT_EQ(frame->geoTrackingData.weatherTrackingData.locationName, "Harbour");
        EXPECT_EQ(frame->userTrackingData.userDataMap.at("username"), Any(std::string("Ada")));
    }

    // Geo data that says it is unavailable is not handed on.
    geo.isGeoDataAvailable = false;
    geo.weatherTrackingData.locationName = "Elsewhere";
    manager.getGeoDataManager()->setGeoData(geo);
    EXPECT_EQ(track(manager, 3.0)->geoTrackingData.weatherTrackingData.locationName, "");
}

// Frames share the delivered maps until one changes them: a change, a clear or a
// friend's entry written in one frame stays in that frame.
TEST(HostDataTrackers, AFramesChangeToItsUserDataStaysInThatFrame) {
    TrackingManager manager;
    UserTrackingData user;
    user.userDataMap["username"] = Any(std::string("Ada"));
    user.friendUserDataMap["bo"]["colour"] = Any(std::string("red"));
    manager.getUserDataManager()->setUserData(user);

    auto first = track(manager, 1.0);
    auto second = track(manager, 1.1);
    first->userTrackingData.userDataMap["username"] = Any(std::string("Grace"));
    first->userTrackingData.friendUserDataMap["bo"]["colour"] = Any(std::string("green"));
    first->userTrackingData.friendUserDataMap.try_emplace("cy", UserDataMap{{"colour", Any(std::string("blue"))}});
    second->userTrackingData.userDataMap.clear();

    EXPECT_EQ(first->userTrackingData.userDataMap.at("username"), Any(std::string("Grace")));
    EXPECT_EQ(first->userTrackingData.friendUserDataMap.size(), 2u);
    EXPECT_TRUE(second->userTrackingData.userDataMap.empty());
    EXPECT_EQ(second->userTrackingData.friendUserDataMap.at("bo").at("colour"), Any(std::string("red")));
    const auto third = track(manager, 1.2);
    for (const UserTrackingData* unchanged : {&user, &third->userTrackingData}) {
        EXPECT_EQ(unchanged->userDataMap.at("username"), Any(std::string("Ada")));
        EXPECT_EQ(unchanged->friendUserDataMap.size(), 1u);
        EXPECT_EQ(unchanged->friendUserDataMap.at("bo").at("colour"), Any(std::string("red")));
    }
}

}  // namespace
}  // namespace BV
