// The device list and the permission answers.
#include <gtest/gtest.h>

#include "app/Camera/CaptureDevices.h"
#include <cstdlib>

#include "platform/capture/FileCamera.h"
#include "platform/capture/SyntheticCamera.h"

namespace {

using Platform::Capture::AuthorizationStatus;
using Platform::Capture::MediaType;
using VCam::MacWebcamPermission;

// Puts made-up devices and permission states into Platform::Capture and checks what the camera
// list, the default choice and the permission request make of them. The tests run tables of cases,
// setting the state afresh for each row before asking. That state is held outside the tests, so
// each one puts it back at its end; otherwise the next test would start with leftover devices or
// answers.
TEST(CaptureDevices, CamerasAreListedByNameInTheirOrder) {
    Platform::Capture::setDevicesForTesting(
        std::vector<Platform::Capture::DevicePtr>{std::make_shared<Platform::Capture::SyntheticCamera>("A"),
                                                  std::make_shared<Platform::Capture::SyntheticCamera>("Quor Camera"),
                                                  std::make_shared<Platform::Capture::SyntheticCamera>("B")});
    EXPECT_EQ(VCam::WebcamDeviceListProvider::getAvailableCameras(), (QStringList{"A", "Quor Camera", "B"}));
    Platform::Capture::setDevicesForTesting(std::nullopt);
}

TEST(CaptureDevices, AFirstStartTakesAWebcamElseTheFilesPictureElseThePattern) {
    using namespace Platform::Capture;
    auto synthetic = std::make_shared<SyntheticCamera>(SYNTHETIC_CAMERA_NAME);
    auto file = std::make_shared<FileCamera>("/nowhere/messi5.jpg", "Quor File Camera: messi5.jpg");
    auto webcam = std::make_shared<SyntheticCamera>("USB Webcam");
    auto own = std::make_shared<SyntheticCamera>("Quor Camera");
    struct Case {
        std::vector<DevicePtr> list;
        bool environmentNamesTheFile;
        QString expected;
    };
    // The webcam wins even as the last of four devices, but in the third row the environment
    // variable puts the file camera ahead of it. The name passed to getDefaultCamera is passed
    // over: {own, synthetic} gives the synthetic camera, and {own} alone gives an empty name, just
    // like an empty list.
    const Case cases[] = {
        {{synthetic, file}, false, "Quor File Camera: messi5.jpg"},
        {{synthetic, file, own, webcam}, false, "USB Webcam"},
        {{file, synthetic, webcam}, true, "Quor File Camera: messi5.jpg"},
        {{own, synthetic}, false, SYNTHETIC_CAMERA_NAME},
        {{own}, false, ""},
        {{}, false, ""},
    };
    for (const auto& c : cases) {
        // The variable is set before the question is asked and removed after every row, so the
        // third row's setting can't reach the fourth. The last argument, 1, replaces a value that
        // the environment already holds.
        if (c.environmentNamesTheFile)
            ::setenv(FILE_CAMERA_ENVIRONMENT, "/nowhere/messi5.jpg", 1);
        setDevicesForTesting(c.list);
        EXPECT_EQ(VCam::WebcamDeviceListProvider::getDefaultCamera("Quor Camera"), c.expected) << c.list.size();
        ::unsetenv(FILE_CAMERA_ENVIRONMENT);
    }
    setDevicesForTesting(std::nullopt);
}

TEST(CaptureDevices, PermissionAnswers) {
    struct Case {
        AuthorizationStatus status;
        bool grants;
        int level;
    };
    // Level 0 lets the start go on and level 2 refuses it. The simulated reply `grants` counts
    // only while the status is NotDetermined: Authorized with false still gives 0, and Denied with
    // true still gives 2.
    const Case cases[] = {{AuthorizationStatus::Authorized, false, 0},
                          {AuthorizationStatus::NotDetermined, true, 0},
                          {AuthorizationStatus::NotDetermined, false, 2},
                          {AuthorizationStatus::Denied, true, 2},
                          {AuthorizationStatus::Restricted, true, 2}};
    for (auto device : {MacWebcamPermission::Camera, MacWebcamPermission::Microphone}) {
        for (const auto& c : cases) {
            // The answer is set only for the media type that belongs to this device, so the row
            // also depends on acquirePermission asking about the right one.
            Platform::Capture::setAuthorizationForTesting(
                device == MacWebcamPermission::Camera ? MediaType::Video : MediaType::Audio, c.status, c.grants);
            auto answer = MacWebcamPermission::acquirePermission(device);
            EXPECT_EQ(answer.type, c.level) << int(c.status) << " " << c.grants;
            // A message comes with every level except 0.
            EXPECT_EQ(answer.message.isEmpty(), c.level == 0);
        }
    }
    Platform::Capture::setAuthorizationForTesting(MediaType::Video, AuthorizationStatus::Denied, false);
    EXPECT_EQ(MacWebcamPermission::acquirePermission(MacWebcamPermission::Camera).message,
              "Quor Camera can't start without camera permissions. Please give access to your camera in System "
              "Preferences > Security & Privacy > Privacy > Camera.");
    Platform::Capture::setAuthorizationForTesting(MediaType::Audio, AuthorizationStatus::Denied, false);
    EXPECT_EQ(MacWebcamPermission::acquirePermission(MacWebcamPermission::Microphone).message,
              "Quor Camera can't start without microphone permissions. Please give access to your microphone in "
              "System Preferences > Security & Privacy > Privacy > Microphone.");
    Platform::Capture::resetAuthorizationForTesting();
}

// A system without the status query, or without the request where one is needed,
// answers with a warning; an authorized device never needs the request.
TEST(CaptureDevices, PermissionCallsMissingGiveAWarning) {
    struct Case {
        bool statusAvailable;
        bool requestAvailable;
        AuthorizationStatus status;
        int level;
    };
    // Level 1 is the warning. In the first row even an authorized device gets it, since its status
    // can't be read. Denied gives 1 here, where it gives 2 when the request call exists, so a
    // missing request outweighs the refusal.
    const Case cases[] = {{false, true, AuthorizationStatus::Authorized, 1},
                          {true, false, AuthorizationStatus::NotDetermined, 1},
                          {true, false, AuthorizationStatus::Denied, 1},
                          {true, false, AuthorizationStatus::Authorized, 0}};
    // Indexed below by the device's enumerator value, so this order must follow that of Camera and
    // Microphone in MacWebcamPermission.
    const QString messages[] = {
        "We are unable to check whether we have camera access. Please contact us if you have issues with your camera.",
        "We are unable to check whether we have microphone access. Please contact us if you have issues with your "
        "microphone."};
    for (auto device : {MacWebcamPermission::Camera, MacWebcamPermission::Microphone}) {
        for (const auto& c : cases) {
            // The simulated reply is always a grant here, so a level above 0 can't come from the
            // user's refusal.
            Platform::Capture::setAuthorizationForTesting(
                device == MacWebcamPermission::Camera ? MediaType::Video : MediaType::Audio, c.status, true);
            Platform::Capture::setAuthorizationCallsForTesting(c.statusAvailable, c.requestAvailable);
            auto answer = MacWebcamPermission::acquirePermission(device);
            EXPECT_EQ(answer.type, c.level) << c.statusAvailable << c.requestAvailable << int(c.status);
            EXPECT_EQ(answer.message, c.level == 1 ? messages[device] : QString());
        }
    }
    Platform::Capture::resetAuthorizationForTesting();
}

}  // namespace
