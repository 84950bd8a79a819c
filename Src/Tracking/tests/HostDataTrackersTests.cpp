// The host-data trackers over fake host delegates: the polled ones (compass and
// location) start, stop and read their host; the pushed ones (geo, user and avatar
// data) ask once per delegate and copy what the host delivered into every frame.
#include <gtest/gtest.h>

#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Tracking/Avatoon3D/Avatoon3DDataProvider.h"
#include "Src/Tracking/Compass/CompassTracker.h"
#include "Src/Tracking/GeoData/GeoDataTracker.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/Location/LocationTracker.h"
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingManager.h"
#include "Src/Tracking/UserData/UserDataTracker.h"
#include "testing/engine/LogCapture.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace BV {
namespace {

using Calls = std::vector<std::string>;

// Writes its starts and stops into a log shared with other fakes, so the order of calls across two
// delegates can be checked. The log is held by reference and must outlive the fake.
struct FakeCompass : CompassTrackerDelegate {
    FakeCompass(std::string name, Calls& calls) : name(std::move(name)), calls(calls) {}
    void startCompassUpdates() override { calls.push_back(name + ".start"); }
    void stopCompassUpdates() override { calls.push_back(name + ".stop"); }
    CompassTrackingData getCompassData() override { return reading; }
    std::string name;
    Calls& calls;
    CompassTrackingData reading;
};

// Logs like the compass fake, but adds the requested interval to each start. The distance filter
// is not logged, so a change to it shows up just as another stop and start.
struct FakeLocation : LocationTrackerDelegate {
    FakeLocation(std::string name, Calls& calls) : name(std::move(name)), calls(calls) {}
    void startLocationUpdates(const LocationTrackingParameters& p) override {
        calls.push_back(name + ".start " + std::to_string(p.locationUpdateIntervalMillis));
    }
    void stopLocationUpdates() override { calls.push_back(name + ".stop"); }
    LocationTrackingData getLocationData() override {
        // A moving device: one step north per reading.
        LocationTrackingData data;
        data.isDataAvailable = true;
        // The counter rises before it is used, so the first reading is 46.001 and the next 46.002.
        // A tracker that reused an old reading would repeat a latitude.
        data.latitude = 46.0 + 0.001 * static_cast<double>(++readings);
        data.provider = "fake";
        return data;
    }
    std::string name;
    Calls& calls;
    int readings = 0;
};

// Stands in for three hosts at once and counts the requests. It never answers by itself; the tests
// deliver data through the trackers' setters, which keeps asking and delivering apart.
struct FakeRequests : GeoDataTrackerDelegate, UserDataTrackerDelegate, Avatoon3DDelegate {
    void requestGeoDataAsync() override { ++geo; }
    void requestUserDataAsync() override { ++user; }
    void requestAvatoon3DDataAsync() override { ++avatar; }
    int geo = 0, user = 0, avatar = 0;
};

// Runs one tracker directly, without a manager. The parameters live across frames, so a test can
// swap a delegate or a setting between two runs and see how the tracker reacts.
struct Frames {
    // The holder must exist before delegates() dereferences it. The delegates inside it start out
    // unset.
    Frames() { parameters.trackerDelegates = std::make_shared<Tracking::TrackerDelegates>(); }
    std::unique_ptr<TrackingData> run(Tracking::BaseTracker& tracker) {
        // Each run gets a fresh result, so values found in it were written during that frame and
        // are not left over from an earlier one.
        auto data = std::make_unique<TrackingData>();
        tracker.track(nullptr, nullptr, data.get(), parameters);
        return data;
    }
    Tracking::TrackerDelegates& delegates() { return *parameters.trackerDelegates; }
    TrackingParameters parameters;
};

TEST(HostDataTrackers, FactoryMakesEachForItsBitAndMissingDelegatesWarnEveryFrame) {
    namespace R = TrackingRequirement;
    const Tracking::Factory factory;
    const TrackingParameters parameters;
    EXPECT_TRUE(dynamic_cast<CompassTracker*>(factory.createTracker(R::COMPASS, parameters).get()));
    EXPECT_TRUE(dynamic_cast<LocationTracker*>(factory.createTracker(R::LOCATION, parameters).get()));
    EXPECT_TRUE(dynamic_cast<GeoDataTracker*>(factory.createTracker(R::GEO_DATA, parameters).get()));
    EXPECT_TRUE(dynamic_cast<UserDataTracker*>(factory.createTracker(R::USER_DATA, parameters).get()));
    EXPECT_TRUE(dynamic_cast<Avatoon3DDataProvider*>(factory.createTracker(R::AVATOON_3D, parameters).get()));

    Frames frames;
    CompassTracker compass(frames.parameters);
    LocationTracker location(frames.parameters);
    GeoDataTracker geo(frames.parameters);
    UserDataTracker user(frames.parameters);
    Avatoon3DDataProvider avatar(frames.parameters);
    // The capture begins after the trackers are built, so the expected lines come from the frames
    // alone.
    Testing::LogCapture log;
    for (int frame = 0; frame < 2; ++frame) {
        // The order of this list fixes the order of the expected warnings. The avatar provider
        // runs separately because its missing delegate is reported in the frame's status and not
        // in the log.
        for (Tracking::BaseTracker* tracker :
             std::initializer_list<Tracking::BaseTracker*>{&compass, &location, &geo, &user})
            frames.run(*tracker);
        EXPECT_EQ(frames.run(avatar)->avatoon3DData.requestStatus, RequestStatus::NotAvailable);
    }
    const Calls expected = {
        "[WARNING!] No compassTrackerDelegate set!\n", "[WARNING!] No locationTrackerDelegate set!\n",
        "[WARNING!] No GeoDataTrackerDelegate set!\n", "[WARNING!] No UserDataTrackerDelegate set!\n"};
    // Two frames with four warnings each make eight lines. A tracker that warned once and then
    // kept quiet would fail here.
    Calls twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(log.lines(), twice) << "none for the avatar data";
}

TEST(HostDataTrackers, CompassStartsOncePerDelegateAndCopiesEveryReading) {
    // Declared before the fakes and the tracker, so it is destroyed after them; the tracker's last
    // stop still has a log to write to.
    Calls calls;
    auto a = std::make_shared<FakeCompass>("a", calls);
    auto b = std::make_shared<FakeCompass>("b", calls);
    a->reading.isCompassAvailable = false;
    a->reading.accuracy = CompassTrackingData::Unreliable;
    a->reading.geoHeading = 12.5;
    Frames frames;
    {
        // The inner block ends the tracker's life before the last check, so the stop made by its
        // destructor can be seen.
        CompassTracker compass(frames.parameters);
        // Set after the tracker was built: the delegate has to be picked up from the parameters
        // when a frame runs, not just at construction.
        frames.delegates().compassTrackerDelegate = a;
        for (int frame = 0; frame < 3; ++frame) {
            const auto data = frames.run(compass);
            EXPECT_FALSE(data->compassTrackingData.isCompassAvailable);
            EXPECT_EQ(data->compassTrackingData.accuracy, CompassTrackingData::Unreliable);
            EXPECT_EQ(data->compassTrackingData.geoHeading, 12.5) << "copied also while unavailable";
        }
        EXPECT_EQ(calls, (Calls{"a.start"}));
        // On a swap the old delegate is stopped before the new one starts, so the two never run
        // together.
        frames.delegates().compassTrackerDelegate = b;
        frames.run(compass);
        EXPECT_EQ(calls, (Calls{"a.start", "a.stop", "b.start"}));
    }
    EXPECT_EQ(calls.back(), "b.stop") << "the tracker's end stops the live delegate";
}

TEST(HostDataTrackers, LocationRestartsOnlyForChangedParametersOrDelegate) {
    Calls calls;
    auto a = std::make_shared<FakeLocation>("a", calls);
    auto b = std::make_shared<FakeLocation>("b", calls);
    Frames frames;
    LocationTracker location(frames.parameters);
    frames.delegates().locationTrackerDelegate = a;
    // Starts below the first reading of 46.001, and each frame must then be strictly greater than
    // the last.
    double latitude = 0.0;
    for (int frame = 0; frame < 3; ++frame) {
        const auto data = frames.run(location);
        EXPECT_GT(data->locationTrackingData.latitude, latitude) << "a moving device, read every frame";
        latitude = data->locationTrackingData.latitude;
        EXPECT_EQ(data->locationTrackingData.provider, "fake");
    }
    // Three frames with unchanged settings give a single start. The 1000 in the log is the middle
    // value, the update interval.
    EXPECT_EQ(calls, (Calls{"a.start 1000"})) << "(5.0, 1000, 3) start once";

    *frames.parameters.locationParameters = {0.0, 0, 1};
    // The first of these frames sees the changed settings and restarts the host; the second sees
    // the same settings and must leave it running.
    frames.run(location);
    frames.run(location);
    EXPECT_EQ(calls, (Calls{"a.start 1000", "a.stop", "a.start 0"}));

    // A filter that is not a number is the same request on the next frame.
    calls.clear();
    // NaN compares unequal to itself, so a plain comparison with the last settings would restart
    // the host in all three frames. The interval is still 0, hence the logged "start 0".
    frames.parameters.locationParameters->distanceFilterMeters = std::numeric_limits<double>::quiet_NaN();
    for (int frame = 0; frame < 3; ++frame)
        frames.run(location);
    EXPECT_EQ(calls, (Calls{"a.stop", "a.start 0"}));

    calls.clear();
    // The settings stay as they were, NaN included, so the restart comes from the new delegate
    // alone.
    frames.delegates().locationTrackerDelegate = b;
    frames.run(location);
    EXPECT_EQ(calls, (Calls{"a.stop", "b.start 0"}));
}

TEST(HostDataTrackers, PushedTrackersAskOncePerDelegateAndCopyWhatWasDelivered) {
    auto host = std::make_shared<FakeRequests>();
    Frames frames;
    frames.delegates().geoDataTrackerDelegate = host;
    frames.delegates().userDataTrackerDelegate = host;
    frames.delegates().avatoon3DDelegate = host;
    GeoDataTracker geo(frames.parameters);
    UserDataTracker user(frames.parameters);
    Avatoon3DDataProvider avatar(frames.parameters);

    // The availability flag is not set here. The name is filled in so that a tracker copying the
    // data regardless of the flag would be caught by the empty name expected below.
    GeoTrackingData unavailable;
    unavailable.weatherTrackingData.locationName = "Nowhere";
    geo.setGeoData(unavailable);
    // These frames run before usable data exists. They make the requests, and repeating them shows
    // that a request still waiting for its answer is not sent again.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(frames.run(geo)->geoTrackingData.weatherTrackingData.locationName, "");
        EXPECT_TRUE(frames.run(user)->userTrackingData.userDataMap.empty());
    }
    GeoTrackingData harbour;
    harbour.isGeoDataAvailable = true;
    harbour.weatherTrackingData.locationName = "Harbour";
    // The nested list and the taxonomy text check that the whole structure reaches the frame, not
    // just its top-level fields.
    harbour.weatherTrackingData.hourlyForecast.resize(2);
    harbour.taxonomyData.venueJson = "{}";
    geo.setGeoData(harbour);
    UserTrackingData ada;
    ada.userDataMap["username"] = Any(std::string("Ada"));
    ada.friendUserDataMap["bo"]["colour"] = Any(std::string("red"));
    user.setUserData(ada);
    for (int frame = 0; frame < 2; ++frame) {
        const auto g = frames.run(geo);
        EXPECT_EQ(g->geoTrackingData.weatherTrackingData.locationName, "Harbour");
        EXPECT_EQ(g->geoTrackingData.weatherTrackingData.hourlyForecast.size(), 2u);
        EXPECT_EQ(g->geoTrackingData.taxonomyData.venueJson, "{}");
        const auto u = frames.run(user);
        EXPECT_EQ(u->userTrackingData.userDataMap.at("username"), Any(std::string("Ada")));
        EXPECT_EQ(u->userTrackingData.friendUserDataMap.at("bo").at("colour"), Any(std::string("red")));
    }

    Avatoon3DData avatarData;
    avatarData.metadata = "{\"avatar\":1}";
    avatarData.requestStatus = RequestStatus::Success;
    avatarData.duotoonMetadataMap["friend"] = "{}";
    avatar.setAvatoon3DData(avatarData);
    EXPECT_EQ(frames.run(avatar)->avatoon3DData.metadata, "{\"avatar\":1}");
    EXPECT_EQ(frames.run(avatar)->avatoon3DData.duotoonMetadataMap.at("friend"), "{}");
    EXPECT_EQ(frames.run(avatar)->avatoon3DData.requestStatus, RequestStatus::Success);
    // The provider hands out a weak pointer, so it must be locked before comparing. The cast
    // selects the same base of the host, which inherits from three delegate types.
    EXPECT_EQ(avatar.getDelegate().lock(), std::static_pointer_cast<Avatoon3DDelegate>(host));
    // One request each for geo, user and avatar data. Neither the repeated frames nor the
    // deliveries in between add to the sum.
    EXPECT_EQ(host->geo + host->user + host->avatar, 3) << "each asked once for one delegate";

    // The current user's avatar becoming available asks again, once; other stickers change nothing.
    const auto sticker = [](int value) { return static_cast<Avatoon::StickerType>(value); };
    // In the calls below, sticker 0 changing to status 2 is what triggers a request.
    const auto status = [](int value) { return static_cast<Avatoon::AvatoonStatus>(value); };
    // This call raises the avatar count from 1 to 2. The repeat brings no change of status, and
    // sticker 1 is not the one watched, so the count stays at 2.
    avatar.setAvatoonStatus(sticker(0), status(2));
    avatar.setAvatoonStatus(sticker(0), status(2));
    avatar.setAvatoonStatus(sticker(1), status(1));
    avatar.setAvatoonStatus(sticker(1), status(2));
    EXPECT_EQ(host->avatar, 2);
    // Leaving status 2 sends nothing by itself, but it makes the return to 2 a change again, which
    // raises the count to 3.
    avatar.setAvatoonStatus(sticker(0), status(1));
    avatar.setAvatoonStatus(sticker(0), status(2));
    EXPECT_EQ(host->avatar, 3);

    // A new delegate is asked again; without one the avatar data reads unavailable but
    // the stored data stays.
    auto other = std::make_shared<FakeRequests>();
    // Two frames follow the swap, but the new host is asked in the first of them only.
    frames.delegates().geoDataTrackerDelegate = other;
    frames.run(geo);
    frames.run(geo);
    EXPECT_EQ(other->geo, 1);
    // Just the status in the frame is replaced; the metadata delivered earlier is still copied
    // along with it.
    frames.delegates().avatoon3DDelegate.reset();
    const auto gone = frames.run(avatar);
    EXPECT_EQ(gone->avatoon3DData.requestStatus, RequestStatus::NotAvailable);
    EXPECT_EQ(gone->avatoon3DData.metadata, "{\"avatar\":1}");
}

// The host answers on the tracking thread from inside the request, as the desktop does
// without a tracking thread of its own.
struct DeliveringHost : GeoDataTrackerDelegate, UserDataTrackerDelegate {
    // Keeps a plain reference, so the manager must be alive whenever a request arrives.
    explicit DeliveringHost(TrackingManager& manager) : manager(manager) {}
    void requestGeoDataAsync() override {
        GeoTrackingData geo;
        geo.isGeoDataAvailable = true;
        geo.weatherTrackingData.locationName = "Harbour";
        // The getter returns null while no geo tracker runs. It can be used unchecked here because
        // the request comes from the running tracker itself. The setter thus re-enters that
        // tracker in the middle of its frame.
        manager.getGeoDataManager()->setGeoData(geo);
    }
    void requestUserDataAsync() override {
        UserTrackingData user;
        user.userDataMap["username"] = Any(std::string("Ada"));
        user.friendUserDataMap["bo"]["colour"] = Any(std::string("red"));
        manager.getUserDataManager()->setUserData(user);
    }
    TrackingManager& manager;
};

std::shared_ptr<TrackingData> track(TrackingManager& manager, double seconds) {
    auto data = std::make_shared<TrackingData>();
    manager.track(nullptr, nullptr, data, {seconds, true}, std::make_shared<ImageProcessingConfig>());
    return data;
}

TEST(HostDataTrackers, TheManagerReachesRunningTrackersOnlyAndFramesCarryTheDeliveredData) {
    TrackingManager manager;
    auto host = std::make_shared<DeliveringHost>(manager);
    // Registering the delegates does not start any tracker, as the null getters below show.
    manager.setGeoDataTrackerDelegate(host);
    manager.setUserDataTrackerDelegate(host);
    EXPECT_EQ(manager.getGeoDataManager(), nullptr);
    EXPECT_EQ(manager.getAvatoon3DDataManager(), nullptr);
    EXPECT_TRUE(track(manager, 1.0)->userTrackingData.userDataMap.empty()) << "nobody asked for it";

    // Turning the requirements on creates the trackers at once; the getters work before another
    // frame has run.
    manager.setUseTrackers(TrackingRequirement::GEO_DATA | TrackingRequirement::USER_DATA, {1.5, true});
    EXPECT_NE(manager.getGeoDataManager(), nullptr);
    EXPECT_NE(manager.getUserDataManager(), nullptr);
    // The frame at 2.0 both asks and already carries the answer, so a tracker has to make its
    // request before it copies its data. The frame at 2.1 shows that the data is kept.
    for (double t : {2.0, 2.1}) {
        auto frame = track(manager, t);
        EXPECT_EQ(frame->geoTrackingData.weatherTrackingData.locationName, "Harbour");
        EXPECT_EQ(frame->userTrackingData.userDataMap.at("username"), Any(std::string("Ada")));
    }
}

// Frames share the delivered maps until one changes them: a change, a clear or a
// friend's entry written in one frame stays in that frame.
TEST(HostDataTrackers, AFramesChangeToItsUserDataStaysInThatFrame) {
    Frames frames;
    auto host = std::make_shared<FakeRequests>();
    frames.delegates().userDataTrackerDelegate = host;
    UserDataTracker tracker(frames.parameters);
    UserTrackingData user;
    user.userDataMap["username"] = Any(std::string("Ada"));
    user.friendUserDataMap["bo"]["colour"] = Any(std::string("red"));
    tracker.setUserData(user);

    // Both frames are taken before either is changed, so at this point they may still share
    // storage with each other and with the tracker.
    auto first = frames.run(tracker);
    auto second = frames.run(tracker);
    first->userTrackingData.userDataMap["username"] = Any(std::string("Grace"));
    // This write goes two maps deep. Separating the outer map is not enough: the inner map for
    // "bo" must be split off too, or the new colour would show up in other frames.
    first->userTrackingData.friendUserDataMap["bo"]["colour"] = Any(std::string("green"));
    first->userTrackingData.friendUserDataMap.try_emplace("cy", UserDataMap{{"colour", Any(std::string("blue"))}});
    // Clears one map of the second frame; its friend map must keep the entry for "bo".
    second->userTrackingData.userDataMap.clear();

    EXPECT_EQ(first->userTrackingData.userDataMap.at("username"), Any(std::string("Grace")));
    EXPECT_EQ(first->userTrackingData.friendUserDataMap.size(), 2u);
    EXPECT_TRUE(second->userTrackingData.userDataMap.empty());
    EXPECT_EQ(second->userTrackingData.friendUserDataMap.at("bo").at("colour"), Any(std::string("red")));
    // A new frame shows what the tracker still stores. It is checked together with the object
    // first passed to setUserData, since both could share maps with the changed frames.
    const auto third = frames.run(tracker);
    for (const UserTrackingData* unchanged : {&user, &third->userTrackingData}) {
        EXPECT_EQ(unchanged->userDataMap.at("username"), Any(std::string("Ada")));
        EXPECT_EQ(unchanged->friendUserDataMap.size(), 1u);
        EXPECT_EQ(unchanged->friendUserDataMap.at("bo").at("colour"), Any(std::string("red")));
    }
}

}  // namespace
}  // namespace BV
