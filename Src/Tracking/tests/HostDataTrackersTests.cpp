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

}  // namespace
}  // namespace BV
