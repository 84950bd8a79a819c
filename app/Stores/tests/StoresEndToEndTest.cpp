// The stores end to end at a first start: the demonstration catalogue's first
// featured lens is acquired (unlocked, downloaded, checked, cached), handed to
// the core store and run by the processing thread on the synthetic camera; the
// camera host sees the lens's marker over the upright camera picture. A photo
// by shortcut is saved under the next free default name.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <atomic>

#include "app/Actions/ActionProvider.h"
#include "app/Camera/CoreService.h"
#include "app/Foundation/Constants.h"
#include "app/Foundation/Settings.h"
#include "app/LensCatalogue/LensCache.h"
#include "app/Network/Deployment.h"
#include "app/Network/StoreCommons.h"
#include "app/Stores/CoreStore.h"
#include "app/Stores/LensStore.h"
#include "app/Stores/StoreSet.h"
#include "app/Stores/tests/StoreFixture.h"
#include "app/Stores/tests/StoreTestAccess.h"
#include "platform/capture/SyntheticCamera.h"
#include "platform/keychain/MemorySecretStore.h"
#include "testing/base/FreshHome.h"
#include "testing/base/TempFolder.h"
#include "testing/base/TempSocketFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/relay/RelayProcess.h"
#include "tools/camera-host/CameraHost.h"
#include "tools/lens-fetch/DemoCatalogue.h"

namespace {

using namespace std::chrono_literals;
namespace Pattern = Platform::Capture::SyntheticPattern;

bool isMarker(const uint8_t* rgb) { return rgb[0] > 240 && rgb[1] < 16 && rgb[2] > 240; }

TEST(StoresEndToEnd, AFirstStartAppliesTheFirstFeaturedLensAndTheCameraHostSeesItsMarker) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    QuorTesting::qtApplication();
    QuorTesting::TempFolder home;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.path() + "/.config"));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(home.path() + "/.cache"));
    // The program's own home (see ApplicationStoreTest.cpp): the photos go to its Pictures.
    const QString pictures = VCam::Constants::General::DEFAULT_PICTURES_DIRECTORY;
    ASSERT_TRUE(pictures.startsWith(QString::fromStdString(QuorTesting::freshHome() + "/")));
    QDir().mkpath(pictures);
    QFile(pictures + "/Quor Camera Photo.jpg").open(QIODevice::WriteOnly);

    auto camera = std::make_shared<Platform::Capture::SyntheticCamera>("Stores Camera");
    Platform::Capture::setDevicesForTesting(std::vector<Platform::Capture::DevicePtr>{camera});
    QuorTesting::TempSocketFolder sockets;
    QuorTesting::RelayProcess relay(QUOR_RELAY_BINARY);
    ASSERT_TRUE(relay.ready());

    LensFetch::DemoCatalogue catalogue(QString::fromStdString(home.path()) + "/catalogue");
    ASSERT_TRUE(catalogue.start());
    VCam::Deployment::Values values = VCam::Deployment::values();
    values.lensServerOrigin = catalogue.origin();
    values.lensServerConfigured = true;
    values.analyticsOrigin = catalogue.origin();
    values.extraCaPem = catalogue.authorityPem();
    values.lensSigningKey = catalogue.signingKey();
    VCam::Deployment::setValues(values);

    VCam::StoreCommons commons(nullptr, std::make_shared<Platform::Keychain::MemorySecretStore>());
    std::unique_ptr<VCam::StoreSet> stores;
    auto recorder = std::make_shared<VCamTest::RecordingStore>();
    QObject::connect(&commons, &VCam::StoreCommons::started, [&] {
        stores = std::make_unique<VCam::StoreSet>(commons.getNetworkManager(), commons.getKeychain());
        VCam::Settings settings("settings.json");
        stores->loadSettings(settings);  // a first start: no file yet
        stores->dispatcher().registerStoreInternal(recorder);
        stores->start();
    });
    commons.start();
    ASSERT_TRUE(QuorTesting::processEventsUntil(
        [&] { return stores && VCam::CoreStoreTestAccess::currentLensId(stores->coreStore()) == "1001"; }));
    VCam::CoreStore& core = stores->coreStore();
    EXPECT_EQ(VCam::CoreStoreTestAccess::currentLensId(core), "1001");
    EXPECT_EQ(core.getCurrentWebcamName(), "Stores Camera");

    QuorCameraHost::CameraHost host;
    std::string error;
    ASSERT_TRUE(host.load(QUOR_PLUGIN_LIBRARY, error)) << error;
    ASSERT_TRUE(host.startStream());
    // The consumer's session starts the processing while the application is minimized.
    int marked = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (marked < 5 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        auto frame = host.nextFrame(50ms);
        if (!frame)
            continue;
        ASSERT_EQ(frame->rgb.size(), 2764800u);
        const uint8_t* rgb = frame->rgb.data();
        if (!Pattern::isUpright(rgb, 1280, 720, 1280 * 3, Pattern::RGB))
            continue;  // the relay's demonstration picture before the first processed frame
        // Frames processed before the lens had loaded may come first; none after.
        const bool middle = isMarker(rgb + (360 * 1280 + 640) * 3);
        if (!middle && marked == 0)
            continue;
        EXPECT_TRUE(middle) << "the middle is the lens's marker";
        EXPECT_FALSE(isMarker(rgb + (360 * 1280 + 400) * 3)) << "beside it the camera picture shows";
        ++marked;
    }
    EXPECT_EQ(marked, 5);
    EXPECT_TRUE(core.isConsumingVideoFeed());

    // A photo by shortcut takes the next free default name and says so once it is saved.
    stores->actionProvider().captureScreenshot(VCam::RecordingSaveMode::DefaultRecordingSave);
    const QString photo = pictures + "/Quor Camera Photo 2.jpg";
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] {
        QCoreApplication::processEvents();
        host.nextFrame(10ms);
        return !recorder->payloads(VCam::ActionType::ShowPopupMessage).empty();
    }));
    const auto message = recorder->payloads(VCam::ActionType::ShowPopupMessage).back().value<VCam::PopupMessage>();
    EXPECT_EQ(message.text, "Photo was saved to Pictures/Quor Camera Photo 2.jpg");
    EXPECT_EQ(message.type, VCam::MessageType::Info);
    EXPECT_TRUE(QFile::exists(photo));

    EXPECT_TRUE(host.stopStream());
    host.unload();
    bool stopped = false;
    QObject::connect(stores.get(), &VCam::StoreSet::stopped, [&] { stopped = true; });
    stores->stop();
    EXPECT_TRUE(QuorTesting::processEventsUntil([&] { return stopped; }));
    commons.stop();
    Platform::Capture::setDevicesForTesting(std::nullopt);
}

}  // namespace
