#include <gtest/gtest.h>

#include <QCoreApplication>

#include "FoundationFixture.h"
#include "app/Foundation/Constants.h"
#include "testing/base/FreshHome.h"

namespace {

// The user's folders are read before main: this program runs in a home of its own.
const bool inFreshHome = (QuorTesting::runInFreshHome(), true);

using namespace VCam::Constants;

class ConstantsTest : public UserFoldersTest {};

TEST_F(ConstantsTest, HintsByExactId) {
    EXPECT_EQ(Hints::getHint("lens_hint_smile"), "SMILE");
    EXPECT_EQ(Hints::getHint("lens_hint_nod_your_head"), "NOD YOUR HEAD");
    EXPECT_EQ(Hints::getHint("lens_hint_tap"), "TAP OR USE HOTKEY!");
    EXPECT_EQ(Hints::getHint("lens_hint_raise_eyebrows_or_open_mouth"), "RAISE YOUR EYEBROWS\nOR\nOPEN YOUR MOUTH");
    EXPECT_EQ(Hints::getHint("lens_hint_try_with_your_cat"), "TRY WITH YOUR CAT");
    EXPECT_TRUE(Hints::getHint("LENS_HINT_SMILE").isEmpty());
    EXPECT_TRUE(Hints::getHint("").isEmpty());
}

TEST_F(ConstantsTest, PathsAndNames) {
    EXPECT_EQ(General::getRetouchLensPath(),
              QCoreApplication::applicationDirPath() + "/../Resources/RetouchLens.bundle/lens.lns");
    EXPECT_EQ(
        General::QUOR_CAMERA_AUTO_LAUNCH_PLIST_PATH,
        QString::fromStdString(QuorTesting::freshHome()) + "/.config/autostart/com.quor.QuorCameraAutoLaunch.desktop");
    EXPECT_EQ(General::getPlatformType(), "linux");
    EXPECT_EQ(General::VIRTUAL_CAM_VERSION.toString(), "1.10.1.0");
    EXPECT_EQ(General::SINGLE_INSTANCE_LOCAL_SERVER_NAME, "Quor Camera Single Instance Server");
    EXPECT_EQ(General::FRAME_SCALING_PERFORMANCE_WARNING_SHORT, General::FRAME_SCALING_PERFORMANCE_WARNING_LONG);
}

// The user's folders are those of the process's start: the fixture's change of the
// environment leaves them as they were.
TEST_F(ConstantsTest, UserFoldersAreThoseOfTheStart) {
    const QString home = QString::fromStdString(QuorTesting::freshHome());
    ASSERT_FALSE(home.isEmpty());
    EXPECT_NE(qgetenv("HOME"), home.toUtf8());
    EXPECT_EQ(General::DEFAULT_PICTURES_DIRECTORY, home + "/Pictures");
    EXPECT_EQ(General::DEFAULT_MOVIES_DIRECTORY, home + "/Videos");
}

// The how-to's command runs as given: it names this build's camera host and plug-in.
TEST_F(ConstantsTest, LoopbackFeedCommandNamesThisBuildsHostAndPlugin) {
    EXPECT_EQ(General::getLoopbackFeedCommand(QStringLiteral(QUOR_TEST_APPLICATION_DIR)),
              QStringLiteral(QUOR_TEST_CAMERA_HOST " --plugin " QUOR_TEST_CAMERA_PLUGIN
                                                   " --v4l2 /dev/video10 --frames 1000000"));
    // A folder with a space or a quote stays one word of the shell.
    EXPECT_EQ(General::getLoopbackFeedCommand(QStringLiteral("/opt/it's here/app/Main")),
              QStringLiteral("'/opt/it'\\''s here/tools/camera-host/camera-host' --plugin "
                             "'/opt/it'\\''s here/VirtualCamera/mac/libQuorCameraPlugin.so' --v4l2 /dev/video10 "
                             "--frames 1000000"));
}

// The device the load command makes is the one the feed command writes to (as in the README).
TEST_F(ConstantsTest, LoopbackLoadCommandMakesTheDeviceTheFeedCommandWritesTo) {
    EXPECT_EQ(General::getLoopbackLoadCommand(),
              "sudo modprobe v4l2loopback video_nr=10 card_label=\"Quor Camera\" exclusive_caps=1");
    EXPECT_TRUE(General::getLoopbackFeedCommand().contains(" --v4l2 /dev/video10 "));
}

TEST_F(ConstantsTest, AutostartEntryQuotesTheExecutable) {
    const QString content = General::getQuorCameraAutoLaunchPlistContent();
    EXPECT_TRUE(content.startsWith("\n[Desktop Entry]\n"));
    EXPECT_TRUE(content.contains("Exec=\"" + QCoreApplication::applicationFilePath() + "\" --minimized-mode\n"))
        << content.toStdString();
}

}  // namespace
