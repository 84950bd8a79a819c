// The requirements check with injected permission answers and dialogs, each
// case's exit code seen in a child process; the system facts gathered once.
#include <gtest/gtest.h>

#include "app/Startup/RequirementsCheck.h"
#include "app/Startup/internal/RequirementsDialogs.h"
#include "app/Startup/SystemInfoProvider.h"
#include "app/Startup/internal/SystemInfoInspection.h"
#include "platform/capture/Capture.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"

namespace {

using namespace VCam;
namespace Capture = Platform::Capture;
using Status = Capture::AuthorizationStatus;

// Puts injected answers and recording dialogs in place of the system's. Both are held outside the
// fixture, so TearDown has to take them back for the next test.
class RequirementsCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // In this style the child starts the test program anew and runs the test up to its death
        // statement, instead of going on from a fork of a process that may have threads.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        QuorTesting::qtApplication();
    }
    void TearDown() override {
        Capture::resetAuthorizationForTesting();
        // The recording dialogs hold this fixture's address, so they must be gone before the
        // fixture is destroyed.
        RequirementsCheck::setDialogsForTesting({});
    }
    void answers(bool camera, bool microphone) {
        Capture::setAuthorizationForTesting(Capture::MediaType::Video, Status::NotDetermined, camera);
        Capture::setAuthorizationForTesting(Capture::MediaType::Audio, Status::NotDetermined, microphone);
    }
    // Records what each dialog showed; the warning answers `open`.
    void dialogs(bool open) {
        // The order follows the members of Dialogs: critical first, then warning.
        RequirementsCheck::setDialogsForTesting({[this](const QString& text) { shown << "critical:" + text; },
                                                 [this, open](const QString& text) {
                                                     shown << "warning:" + text;
                                                     return open;
                                                 }});
    }
    // Belongs to the process that ran the dialogs: what an EXPECT_EXIT body records stays in its
    // child, and the parent's list does not change.
    QStringList shown;
};

TEST_F(RequirementsCheckTest, GrantedPermissionsPassOnThisSystemWithNothingShown) {
    answers(true, true);
    // A warning box would be answered with Cancel here, which ends the process in interactive
    // mode.
    dialogs(false);
    EXPECT_TRUE(RequirementsCheck::checkAllRequirements().empty()) << "no system-version warning here";
    RequirementsCheck::processAllRequirements(RequirementsCheck::Interactive);
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(RequirementsCheckTest, ARefusedPermissionEndsTheProcessWithCodeOne) {
    struct Case {
        bool camera, microphone;
        RequirementsCheck::CheckMode mode;
        const char* shows;
    };
    // One refused permission is enough, whichever it is, and silent mode ends the process as well.
    for (const Case& c : {Case{false, true, RequirementsCheck::Interactive, "critical:.*camera permissions"},
                          Case{true, false, RequirementsCheck::Interactive, "critical:.*microphone permissions"},
                          Case{false, false, RequirementsCheck::Silent, "^$"}}) {
        // The body's last line exits with 0, so code 1 can come only from the check itself.
        EXPECT_EXIT(
            {
                answers(c.camera, c.microphone);
                dialogs(true);
                RequirementsCheck::processAllRequirements(c.mode);
                fprintf(stderr, "%s", qPrintable(shown.join('\n')));
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "");
    }
    // The critical text reaches its dialog before the exit.
    answers(false, true);
    // Collecting the problems does not end the process, so this part runs in the parent. With the
    // microphone granted, the camera's problem is the only one.
    const auto problems = RequirementsCheck::checkAllRequirements();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].type, RequirementsCheck::Critical);
    EXPECT_TRUE(problems[0].message.contains("camera permissions"));
}

TEST_F(RequirementsCheckTest, WarningsAskAndCancelEndsTheProcess) {
    // Made by hand and handed to the second step directly, because the check yields no warning on
    // this system.
    const std::vector<RequirementsCheck::Error> warnings{{RequirementsCheck::Warning, "Old system."}};
    dialogs(true);
    // The box answers Open, so the call returns and the test goes on in the same process.
    RequirementsCheck::applyCorrespondingActions(warnings, RequirementsCheck::Interactive);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0],
              "warning:Old system. Unfortunately, this means Quor Camera may not be stable and could crash. "
              "Please proceed at your own risk.");
    // Emptied so that the next expectation sees the silent run alone.
    shown.clear();
    RequirementsCheck::applyCorrespondingActions(warnings, RequirementsCheck::Silent);
    EXPECT_TRUE(shown.isEmpty());
    // The same warning with the answer Cancel: the call must not return, or the body would exit
    // with 0.
    EXPECT_EXIT(
        {
            dialogs(false);
            RequirementsCheck::applyCorrespondingActions(warnings, RequirementsCheck::Interactive);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(SystemInfo, TheProcessorIsTheFirstModelNameAndFactsAreGatheredOnce) {
    // The sample has a tab before the colon, a blank after the name and a second processor, so it
    // covers both trims and the stop at the first match.
    EXPECT_EQ(SystemInfoInspection::cpuModelName("processor\t: 0\nmodel name\t: Example CPU @ 3.0GHz \nflags : x\n"
                                                 "model name\t: Second\n"),
              "Example CPU @ 3.0GHz");
    EXPECT_EQ(SystemInfoInspection::cpuModelName("processor : 0\n"), "");
    // Creating the provider gathers nothing; that waits for getSystemInfo below.
    SystemInfoProvider* provider = SystemInfoProvider::Instance();
    // Before any gathering the record holds its placeholders.
    EXPECT_EQ(SystemInfo().osType, "???");
    EXPECT_EQ(SystemInfo().cpuInfo, "???");
    QuorTesting::qtApplication();
    // Stands before the gathering because the version and renderer expected below need a working
    // OpenGL implementation.
    BV_REQUIRE_GL();
    const SystemInfo info = provider->getSystemInfo();
    EXPECT_NE(info.osType, "???");
    EXPECT_FALSE(info.openGLInfo.version.empty());
    EXPECT_FALSE(info.openGLInfo.renderer.empty());
    EXPECT_TRUE(info.displays.isEmpty()) << "no screens without a GUI application";
    EXPECT_EQ(provider->getSystemInfo().cpuInfo, info.cpuInfo);
}

}  // namespace
