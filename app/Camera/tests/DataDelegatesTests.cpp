// The application's fixed sensor and data answers, and the worker's hand-over to its
// engine: afterwards tracked frames carry the compass, location, user and geo answers.
#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>

#include <limits>
#include <memory>

#include "Src/Common/Any.h"
#include "Src/Common/ClientInterfaceData.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Diorel/Infrastructure/ScreenRegionSystem.h"
#include "Src/Effects/EffectsManager.h"
#include "Src/Tracking/TrackingManagerController.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingManager.h"
#include "app/Camera/CoreServiceWorker.h"
#include "app/Camera/internal/DataDelegates.h"
#include "app/Camera/internal/HostDelegates.h"
#include "app/Camera/tests/NullVirtualCam.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"

namespace {

TEST(DataDelegates, AnswerTheFixedValuesLensesSee) {
    VCam::CompassTrackerDelegate compass;
    const BV::CompassTrackingData heading = compass.getCompassData();
    EXPECT_FALSE(heading.isCompassAvailable);
    EXPECT_EQ(heading.accuracy, -1);
    EXPECT_EQ(heading.geoHeading, std::numeric_limits<double>::min());

    const BV::LocationTrackingData where = VCam::LocationTrackerDelegate().getLocationData();
    EXPECT_TRUE(where.isDataAvailable);
    EXPECT_EQ(where.latitude, 46.47);
    EXPECT_EQ(where.longitude, 30.74);
    EXPECT_EQ(where.horizontalAccuracyMeters, 95.0);
    EXPECT_EQ(where.timestampSeconds, 1539346569.0);
    EXPECT_TRUE(where.provider.empty());

    VCam::UserDataTrackerDelegate user(nullptr);
    const auto& map = user.data().userDataMap;
    EXPECT_EQ(map.size(), 7u);
    EXPECT_EQ(map.at("displayname"), BV::Any(std::string("Quor User")));
    EXPECT_EQ(map.at("score"), BV::Any(100));
    EXPECT_TRUE(user.data().friendUserDataMap.empty());
    user.requestUserDataAsync();  // no engine: nothing to deliver to

    VCam::GeoDataTrackerDelegate geo(nullptr);
    ASSERT_EQ(geo.data().weatherTrackingData.hourlyForecast.size(), 1u);
    EXPECT_EQ(geo.data().weatherTrackingData.hourlyForecast[0].weatherCondition, "RAINY");
    EXPECT_EQ(geo.data().taxonomyData.venueJson, "{\"test\" : 5}");
}

TEST(DataDelegates, SceneAudioAnswersSuccessWithoutPlaying) {
    VCam::DiorelAudioDelegate audio;
    const auto handle = audio.open("sound.mp3", [](std::int32_t, bool) {});
    EXPECT_EQ(handle, 0);
    EXPECT_FALSE(audio.isPlaying(handle));
    EXPECT_TRUE(audio.play(handle, 2));
    EXPECT_TRUE(audio.stop(handle));
    EXPECT_EQ(audio.getDuration(handle), 0.0f);
}

// A lens asking for the host's data gets the desktop's answers in its frames once the worker
// has handed its delegates over: no compass, the fixed location, and the geo and user data
// delivered after the first frame asked for them.
TEST(DataDelegates, TheWorkersDelegatesReachTheFramesOfTheirTrackers) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    QuorTesting::qtApplication();
    VCam::CoreServiceWorker worker(nullptr, std::make_shared<VCam::Testing::NullVirtualCam>());
    worker.init();
    BV::CoreManager* engine = worker.engine();

    namespace R = BV::TrackingRequirement;
    std::shared_ptr<BV::TrackingData> frame;
    const auto track = [&](double seconds) {
        engine->getTrackingManagerController()->runWithTrackingManager([&](BV::TrackingManager* manager) {
            manager->setUseTrackers(R::COMPASS | R::LOCATION | R::GEO_DATA | R::USER_DATA, {seconds, true});
            frame = std::make_shared<BV::TrackingData>();
            manager->track(nullptr, nullptr, frame, {seconds, true}, std::make_shared<BV::ImageProcessingConfig>());
        });
    };
    track(1.0);
    track(1.1);
    EXPECT_FALSE(frame->compassTrackingData.isCompassAvailable);
    EXPECT_TRUE(frame->locationTrackingData.isDataAvailable);
    EXPECT_EQ(frame->locationTrackingData.latitude, 46.47);
    EXPECT_EQ(frame->geoTrackingData.weatherTrackingData.locationName, "Santa Monica");
    EXPECT_EQ(frame->userTrackingData.userDataMap.at("userid"), BV::Any(std::string("1234567890")));

    // The scene's audio, persistence and client interface go to the lenses' effects manager.
    BV::EffectsManager& effects = engine->getEffectsManager();
    EXPECT_NE(std::dynamic_pointer_cast<VCam::DiorelAudioDelegate>(effects.diorelAudioDelegate().lock()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<VCam::PersistenceDelegate>(effects.persistenceDelegate().lock()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<VCam::ClientInterfaceDelegate>(effects.clientInterfaceDelegate().lock()),
              nullptr);

    // A lens's hint reaches the worker's own signal.
    QStringList hints;
    QObject::connect(&worker, &VCam::CoreServiceWorker::showHintRequested, [&](const QString& id) { hints << id; });
    auto hintsDelegate = effects.hintsDelegate().lock();
    ASSERT_NE(hintsDelegate, nullptr);
    hintsDelegate->showHint("lens", "lens_hint_tap");
    EXPECT_EQ(hints, QStringList{"lens_hint_tap"});
}

// The host's zones reach the engine's screen regions when the worker hands its delegates
// over and after every image-picker action: the preview and the safe render region end
// above the picker while it is shown.
TEST(DataDelegates, TheHostsZonesReachTheEnginesScreenRegions) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    QuorTesting::qtApplication();
    VCam::CoreServiceWorker worker(nullptr, std::make_shared<VCam::Testing::NullVirtualCam>());
    BV::CoreManager* engine = worker.engine();
    auto* regions = dynamic_cast<BV::Diorel::Infrastructure::ScreenRegionSystem*>(engine->getScreenRegionManager());
    ASSERT_NE(regions, nullptr);
    constexpr int32_t PREVIEW = 2;
    constexpr int32_t SAFE_RENDER = 3;
    constexpr int32_t ROUND_BUTTON = 4;
    worker.initCoreManager();
    EXPECT_EQ(regions->getRegion(PREVIEW).y0, -1.0f);
    EXPECT_TRUE(regions->getRegion(ROUND_BUTTON).enabled);
    EXPECT_FLOAT_EQ(regions->getRegion(ROUND_BUTTON).x1, 0.052647750824689865f);

    using Delegate = VCam::ClientInterfaceDelegate;
    auto client = std::dynamic_pointer_cast<Delegate>(engine->getEffectsManager().clientInterfaceDelegate().lock());
    ASSERT_NE(client, nullptr);
    client->performAction("lens", Delegate::IMAGE_PICKER_CONTROL, Delegate::ACTION_SHOW, {});
    EXPECT_FLOAT_EQ(regions->getRegion(PREVIEW).y0, -0.795f);
    EXPECT_FLOAT_EQ(regions->getRegion(SAFE_RENDER).y0, -0.795f);
    client->performAction("lens", Delegate::IMAGE_PICKER_CONTROL, Delegate::ACTION_HIDE, {});
    EXPECT_EQ(regions->getRegion(PREVIEW).y0, -1.0f);
}

}  // namespace
