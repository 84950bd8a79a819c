// A run that captures nothing is a failed run: a camera that is not there, and one that
// is there but gives no frame (a file camera of a file that is no picture).

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

#include "platform/capture/FileCamera.h"
#include "testing/base/TempFolder.h"
#include "tools/camera-pipeline/tests/PictureRuns.h"

namespace {

using namespace CameraPipelineTesting;

TEST(CameraChoiceTest, ACameraThatIsNotThereFailsTheRun) {
    auto [status, output] = runProgramForStatus({"--camera", "No Such Camera", "--seconds", "1"});
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("there is no camera named \"No Such Camera\""), std::string::npos) << output;
    EXPECT_EQ(output.find("frames processed"), std::string::npos) << output;
}

TEST(CameraChoiceTest, ACameraThatGivesNoFrameFailsTheRun) {
    QuorTesting::TempFolder folder;
    const std::string file = folder.write("broken.png", "not a picture at all");
    const QString camera = QString::fromUtf8(Platform::Capture::FILE_CAMERA_NAME) + QStringLiteral(": broken.png");
    auto [status, output] = runProgramForStatus(
        {"--camera", camera, "--seconds", "2"},
        {{QString::fromUtf8(Platform::Capture::FILE_CAMERA_ENVIRONMENT), QString::fromStdString(file)}});
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("no frame was processed"), std::string::npos) << output;
}

}  // namespace
