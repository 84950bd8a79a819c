// The demonstration green-screen lens through the camera-pipeline program on a real
// picture: the program shows opencv-doc's messi5.jpg as its camera, first without a lens
// (the camera's own frames), then with the lens, saving a photo of each frame it catches.
// On every photo of the lens the face box that OpenCV's frontal cascade finds on the
// camera's frame keeps the camera's pixels, and from the first mask on (the network runs
// beside the frames, so the first few frames show the camera as it is) the bottom corners
// (grass; the top-left one shows a spectator, whom the network rightly keeps) are the lens's
// background: its green, or a picture's colours; the same green when the lens is written
// and run in a decimal-comma locale (its shader's numbers keep their points). The lens holds its model: the models
// folder's person segmentation (skipped without it). Without a model of its own the lens
// shows the camera as it is.

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/FileUtils.h"
#include "Src/Common/Utils.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "testing/base/CommaLocale.h"
#include "testing/base/TempFolder.h"
#include "tools/camera-pipeline/tests/PictureRuns.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"

namespace {

namespace fs = std::filesystem;
using namespace CameraPipelineTesting;

// A pixel keeps the camera's value, or shows the background, within this on every channel:
// both sides are JPEG photos.
constexpr int TOLERANCE = 40;
constexpr double MIN_FACE_KEPT = 0.95;
constexpr double MIN_CORNER_BACKGROUND = 0.95;
constexpr double CORNER_SIDE = 0.10;
constexpr std::size_t MIN_PHOTOS = 5;
// The network's first run may take several photos on a busy machine or under the
// sanitizers; at least these photos come after it, masked.
constexpr std::size_t MIN_MASKED_PHOTOS = 5;

// The models folder's person segmentation as the lens's model files.
std::map<std::string, std::string> personModelFiles(const std::string& models) {
    std::map<std::string, std::string> files;
    for (const auto& [source, name] :
         std::vector<std::pair<std::string, std::string>>{{"selfie-segmentation.json", "config.json"},
                                                          {"selfie.dnn", "selfie.dnn"},
                                                          {"selfie-labels.json", "selfie-labels.json"}}) {
        const std::vector<std::uint8_t> bytes = BV::FileUtils::readFileToVector(models + source);
        files[name].assign(bytes.begin(), bytes.end());
    }
    return files;
}

double shareWithin(const cv::Mat& region, const cv::Mat& expected) {
    cv::Mat difference, largest;
    cv::absdiff(region, expected, difference);
    std::vector<cv::Mat> channels;
    cv::split(difference, channels);
    largest = cv::max(cv::max(channels[0], channels[1]), channels[2]);
    return cv::countNonZero(largest <= TOLERANCE) / static_cast<double>(region.total());
}

TEST(GreenScreenPicture, ThePersonsFaceStaysTheCamerasAndTheBottomCornersTakeTheBackground) {
    BV_REQUIRE_GL();
    const std::string models = BV::Utils::getModelsPath() + "engine/";
    if (!fs::exists(models + "selfie-segmentation.json") || !fs::exists(models + "selfie.dnn"))
        GTEST_SKIP() << "no person segmentation in " << models << " (tools/fetch-models.sh, tools/convert-models.sh)";
    if (!fs::exists(PICTURE) || !fs::exists(CASCADE))
        GTEST_SKIP() << "opencv-doc's messi5.jpg or opencv-data's frontal cascade is not installed";
    QuorTesting::qtApplication();
    QuorTesting::TempFolder folder;
    const std::string camera = folder.file("camera");
    runProgram({"--picture", PICTURE, "--photo-count", "5", "--photos", QString::fromStdString(camera)});
    const std::vector<cv::Mat> cameraPhotos = photosOf(camera);
    ASSERT_FALSE(cameraPhotos.empty());
    // The still picture: the camera's frames are alike, the last one the reference.
    const cv::Mat& reference = cameraPhotos.back();
    const std::vector<cv::Rect> faces = frontalFaces(reference);
    ASSERT_EQ(faces.size(), 1u) << "messi5.jpg shows one frontal face";
    const cv::Rect face = faces[0];
    const int cornerWidth = static_cast<int>(reference.cols * CORNER_SIDE);
    const int cornerHeight = static_cast<int>(reference.rows * CORNER_SIDE);
    const int bottom = reference.rows - cornerHeight;
    const cv::Rect corners[] = {{0, bottom, cornerWidth, cornerHeight},
                                {reference.cols - cornerWidth, bottom, cornerWidth, cornerHeight}};

    // A background picture of the test's own: blue on the left half, red on the right.
    cv::Mat halves(90, 160, CV_8UC3, cv::Scalar(255, 0, 0));
    halves.colRange(80, 160).setTo(cv::Scalar(0, 0, 255));
    const std::string halvesFile = folder.file("halves.png");
    ASSERT_TRUE(cv::imwrite(halvesFile, halves));
    const struct {
        const char* name;
        std::string picture;
        cv::Scalar left, right;  // the corners' colours, BGR
        // The lens written and run in a locale writing 1,5 (the program's from its environment).
        bool commaLocale = false;
    } cases[] = {
        {"green", "", {0, 255, 0}, {0, 255, 0}},
        {"picture", halvesFile, {255, 0, 0}, {0, 0, 255}},
        {"green-comma-locale", "", {0, 255, 0}, {0, 255, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QuorTesting::CommaLocale> comma;
        if (c.commaLocale) {
            comma.emplace();
            ASSERT_TRUE(comma->active());
            comma->exportToEnvironment();
        }
        BV::Diorel::Infrastructure::SceneLensDescription description;
        BV::Diorel::Infrastructure::SceneLensGreenScreen screen;
        screen.backgroundPicture = c.picture;
        screen.modelFiles = personModelFiles(models);
        description.greenScreen = screen;
        const std::string lens = folder.file(std::string(c.name) + ".lns");
        {
            // The picture's texture is made with the engine's resources.
            BV::Testing::GLTestContext context;
            BV::CoreManager core(context.get(), 0, nullptr, nullptr, BV::ResourcesInitMode{1});
            BV::Diorel::Infrastructure::writeSceneLensArchive(description, folder.file(c.name), lens);
        }
        const std::string shown = folder.file(std::string("shown-") + c.name);
        const std::string output = runProgram({"--picture", PICTURE, "--lens", QString::fromStdString(lens),
                                               "--photo-count", "20", "--photos", QString::fromStdString(shown)});
        const std::vector<cv::Mat> lensPhotos = photosOf(shown);
        ASSERT_GE(lensPhotos.size(), MIN_PHOTOS) << output;
        const cv::Mat expected[] = {cv::Mat(cornerHeight, cornerWidth, CV_8UC3, c.left),
                                    cv::Mat(cornerHeight, cornerWidth, CV_8UC3, c.right)};
        // The network runs beside the frames: until its first mask the lens shows the camera
        // as it is (never a frame all background), and from the first masked photo on every
        // photo is masked.
        std::size_t firstMasked = lensPhotos.size();
        for (std::size_t i = 0; i < lensPhotos.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "photo " << i << " of " << lensPhotos.size());
            const cv::Mat& photo = lensPhotos[i];
            ASSERT_EQ(photo.size(), reference.size());
            EXPECT_GE(shareWithin(photo(face), reference(face)), MIN_FACE_KEPT);
            if (firstMasked == lensPhotos.size() && shareWithin(photo(corners[0]), expected[0]) < 0.05 &&
                shareWithin(photo(corners[1]), expected[1]) < 0.05) {
                EXPECT_GE(shareWithin(photo, reference), MIN_FACE_KEPT) << "before the first mask";
                continue;
            }
            firstMasked = std::min(firstMasked, i);
            for (int side = 0; side < 2; ++side)
                EXPECT_GE(shareWithin(photo(corners[side]), expected[side]), MIN_CORNER_BACKGROUND)
                    << "corner at x " << corners[side].x;
        }
        EXPECT_GE(lensPhotos.size() - firstMasked, MIN_MASKED_PHOTOS);
        // The camera's own corners are not the background: the lens made them so.
        EXPECT_LT(shareWithin(reference(corners[0]), expected[0]), 0.05);
    }
}

// Without a model of its own the lens still runs and shows the camera as it is: no other
// model (the models folder's person segmentation among them) stands in. So it does when
// written and run in a decimal-comma locale: a shader that failed to compile would draw
// its error colour instead.
TEST(GreenScreenPicture, WithoutAModelOfItsOwnTheCameraShowsAsItIs) {
    BV_REQUIRE_GL();
    if (!fs::exists(PICTURE))
        GTEST_SKIP() << "opencv-doc's messi5.jpg is not installed";
    QuorTesting::qtApplication();
    for (bool commaLocale : {false, true}) {
        SCOPED_TRACE(commaLocale ? "decimal-comma locale" : "C locale");
        std::optional<QuorTesting::CommaLocale> comma;
        if (commaLocale) {
            comma.emplace();
            ASSERT_TRUE(comma->active());
            comma->exportToEnvironment();
        }
        QuorTesting::TempFolder folder;
        BV::Diorel::Infrastructure::SceneLensDescription description;
        description.greenScreen = BV::Diorel::Infrastructure::SceneLensGreenScreen{};
        const std::string lens = folder.file("green.lns");
        BV::Diorel::Infrastructure::writeSceneLensArchive(description, folder.file("green"), lens);

        const std::string camera = folder.file("camera"), shown = folder.file("shown");
        runProgram({"--picture", PICTURE, "--photo-count", "5", "--photos", QString::fromStdString(camera)});
        const std::string output = runProgram({"--picture", PICTURE, "--lens", QString::fromStdString(lens),
                                               "--photo-count", "8", "--photos", QString::fromStdString(shown)});
        const std::vector<cv::Mat> cameraPhotos = photosOf(camera), lensPhotos = photosOf(shown);
        ASSERT_FALSE(cameraPhotos.empty());
        ASSERT_GE(lensPhotos.size(), MIN_PHOTOS) << output;
        for (std::size_t i = 0; i < lensPhotos.size(); ++i)
            EXPECT_GE(shareWithin(lensPhotos[i], cameraPhotos.back()), 0.99) << "photo " << i;
    }
}

}  // namespace
