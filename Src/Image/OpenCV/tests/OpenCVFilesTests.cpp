#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "Src/Image/OpenCV/OpenCVFiles.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

using namespace BV;

namespace {

// A picture whose every pixel differs from its neighbours, so a lossy or shifted copy shows.
cv::Mat gradient() {
    cv::Mat picture(7, 5, CV_8UC3);
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            picture.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<unsigned char>(30 * x), static_cast<unsigned char>(20 * y),
                          static_cast<unsigned char>(7 * x + 11 * y));
    return picture;
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

}  // namespace

TEST(OpenCVFiles, ModuleOfThisBuildEncodesDecodesReadsAndWrites) {
    IOpenCVFiles& files = openCVFiles();
    const cv::Mat picture = gradient();
    std::vector<unsigned char> png;
    ASSERT_TRUE(files.encode(".png", picture, png, {cv::IMWRITE_PNG_COMPRESSION, 1}));
    EXPECT_TRUE(samePixels(files.decode(png, cv::IMREAD_UNCHANGED), picture));

    QuorTesting::TempFolder folder;
    const std::string path = folder.path() + "/picture.png";
    ASSERT_TRUE(files.write(path, picture, {}));
    EXPECT_TRUE(samePixels(files.read(path, cv::IMREAD_COLOR), picture));
    // OpenCV's own answers for what it cannot use.
    EXPECT_TRUE(files.decode(std::vector<unsigned char>{1, 2, 3}, cv::IMREAD_UNCHANGED).empty());
    EXPECT_THROW(files.encode(".nosuchformat", picture, png, {}), cv::Exception);

    auto capture = files.makeVideoCapture();
    EXPECT_FALSE(capture->open(folder.path() + "/missing.mp4", cv::CAP_FFMPEG));
    EXPECT_FALSE(capture->isOpened());
}

TEST(OpenCVFiles, ModuleIsLookedForBelowTheInstalledPrefixThenInTheProgramsBuildTree) {
    struct Case {
        std::string program;
        std::string buildTree;
        std::vector<std::string> expected;
    };
    const std::string file = OpenCVFilesModule::FILE_NAME;
    const std::vector<Case> cases = {
        {"/opt/quor/bin/QuorCamera", "/work/build", {"/opt/quor/lib/quor/" + file}},
        {"/work/build/app/Main/QuorCamera",
         "/work/build",
         {"/work/build/app/lib/quor/" + file, "/work/build/lib/quor/" + file}},
        // A program beside the build tree, not in it, never loads from it.
        {"/work/build-old/bin/QuorCamera", "/work/build", {"/work/build-old/lib/quor/" + file}},
        {"/opt/quor/bin/QuorCamera", "", {"/opt/quor/lib/quor/" + file}},
        {"", "/work/build", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenCVFilesLoading::candidates(c.program, c.buildTree), c.expected) << c.program;
}

TEST(OpenCVFiles, WithoutTheModuleEveryCallFailsAfterOneErrorLineNamingWhatWasTried) {
    QuorTesting::TempFolder folder;
    const std::string notALibrary = folder.path() + "/" + OpenCVFilesModule::FILE_NAME;
    std::ofstream(notALibrary) << "not a shared object";
    // A real shared object, without the module's entry point.
    const std::string otherLibrary = "/lib/x86_64-linux-gnu/libz.so.1";
    const std::vector<std::string> tried = {folder.path() + "/missing/" + OpenCVFilesModule::FILE_NAME, notALibrary,
                                            otherLibrary};

    std::string error;
    EXPECT_EQ(OpenCVFilesLoading::load(tried, error), nullptr);
    for (const std::string& path : tried)
        EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(OpenCVFilesModule::ENTRY_POINT), std::string::npos) << error;

    Testing::LogCapture log;
    IOpenCVFiles& files = OpenCVFilesLoading::loadOrFail(tried);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("Pictures and videos cannot be read or written"), std::string::npos);
    EXPECT_NE(log.lines()[0].find(notALibrary), std::string::npos);

    const cv::Mat picture = gradient();
    std::vector<unsigned char> bytes{1, 2};
    EXPECT_FALSE(files.encode(".png", picture, bytes, {}));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(files.decode(std::vector<unsigned char>{0x89, 'P', 'N', 'G'}, cv::IMREAD_UNCHANGED).empty());
    const std::string path = folder.path() + "/picture.png";
    EXPECT_FALSE(files.write(path, picture, {}));
    EXPECT_FALSE(std::ifstream(path).good());
    EXPECT_TRUE(files.read(notALibrary, cv::IMREAD_COLOR).empty());
    auto capture = files.makeVideoCapture();
    EXPECT_FALSE(capture->open(notALibrary, cv::CAP_FFMPEG));
    cv::Mat frame = picture.clone();
    capture->read(frame);
    EXPECT_TRUE(frame.empty());
}
