// A code-scanning lens through the camera-pipeline program: the program's camera shows a
// picture holding one of the engine's own codes, and the lens's script prints when its code
// marker is found (the scanner read the code and its tracking took it over). The
// application's frames are marked as the front camera's but are not mirrored, so the code
// is read only when the scan takes them the right way round.

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Quorcode/QuorcodeRasterizer.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"
#include "tools/camera-pipeline/tests/PictureRuns.h"

namespace {

namespace fs = std::filesystem;
using namespace CameraPipelineTesting;

constexpr const char* BACKGROUND = "/usr/share/doc/opencv-doc/examples/data/fruits.jpg";
constexpr const char* FOUND_LINE = "code found";
// Prints FOUND_LINE when the lens's code marker is found.
constexpr const char* FOUND_SCRIPT = R"(
function markerOf(object) {
    var found = object.getComponent('Component.MarkerTrackingComponent');
    for (var i = 0; !found && i < object.getChildrenCount(); ++i)
        found = markerOf(object.getChild(i));
    return found;
}
var marker = null;
for (var i = 0; !marker && i < global.scene.getRootObjectsCount(); ++i)
    marker = markerOf(global.scene.getRootObject(i));
marker.onMarkerFound = function () { print('code found'); };
)";
constexpr int CODE_SIDE = 300;

// fruits.jpg with an 18x18 code of 16 bytes drawn on its left half (a code reads the same
// way round only unmirrored), saved as PNG.
std::string pictureWithCode(const QuorTesting::TempFolder& folder) {
    std::vector<std::uint8_t> bytes(16);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const BV::Tracking::Quorcode::QuorcodeRasterizer rasterizer;
    const auto code = rasterizer.rasterizeQuorcode(BV::Tracking::Quorcode::QUORCODE_18X18, 1, bytes, 0);
    EXPECT_NE(code, nullptr);
    cv::Mat picture = cv::imread(BACKGROUND, cv::IMREAD_COLOR);
    if (!code || picture.empty())
        return {};
    const cv::Mat rgba(code->height, code->width, CV_8UC4, code->data, code->bytesPerRow);
    cv::Mat scaled;
    cv::resize(rgba, scaled, {CODE_SIDE, CODE_SIDE}, 0.0, 0.0, cv::INTER_AREA);
    const int left = 40;
    const int top = (picture.rows - CODE_SIDE) / 2;
    for (int y = 0; y < CODE_SIDE; ++y) {
        for (int x = 0; x < CODE_SIDE; ++x) {
            const cv::Vec4b p = scaled.at<cv::Vec4b>(y, x);
            cv::Vec3b& q = picture.at<cv::Vec3b>(top + y, left + x);
            for (int c = 0; c < 3; ++c)  // RGBA over BGR
                q[c] = static_cast<std::uint8_t>((p[2 - c] * p[3] + q[c] * (255 - p[3]) + 127) / 255);
        }
    }
    const std::string file = folder.file("code.png");
    EXPECT_TRUE(cv::imwrite(file, picture));
    return file;
}

TEST(CodePicture, AScanningLensReadsTheCodeTheCameraShows) {
    BV_REQUIRE_GL();
    if (!fs::exists(BACKGROUND))
        GTEST_SKIP() << "opencv-doc's fruits.jpg is not installed";
    QuorTesting::qtApplication();
    QuorTesting::TempFolder folder;
    const std::string picture = pictureWithCode(folder);
    ASSERT_FALSE(picture.empty());

    BV::Diorel::Infrastructure::SceneLensDescription description;
    BV::Diorel::Infrastructure::SceneLensImageMarker marker;
    marker.scannableCode = true;
    marker.aspect = 16.0F / 9.0F;
    description.imageMarker = marker;
    description.scripts.push_back({"scripts/codes.js", FOUND_SCRIPT, {}});
    const std::string lens = folder.file("codes.lns");
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, folder.file("codes"), lens);
    const std::string output = runProgramUntil(
        {"--picture", QString::fromStdString(picture), "--lens", QString::fromStdString(lens)}, FOUND_LINE);
    EXPECT_NE(output.find(FOUND_LINE), std::string::npos) << output;
}

}  // namespace
