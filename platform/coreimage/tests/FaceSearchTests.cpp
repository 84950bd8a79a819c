// A face search registered with the platform detector: it takes the low-accuracy scan's place
// (upright picture, smallest face in pixels, its boxes back in Core Image coordinates of the
// stored picture for every orientation), the high accuracy keeps its cascade, and without a
// search (none registered, or a factory with nothing to offer) the Haar cascade scans.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/coreimage/FaceSearch.h"
#include "platform/coreimage/tests/FrameSearchTables.h"

namespace Platform::CoreImage {
namespace {

struct Seen {
    int searches = 0;
    int made = 0;
    int width = 0, height = 0, smallestFace = 0;
    ImageFormat format = ImageFormat::R8;
};

// Answers the bounding box of the picture's white pixels (the "face"), as found in the
// picture it is handed.
class WhiteBlockSearch : public IFaceSearch {
public:
    explicit WhiteBlockSearch(Seen& seen) : seen_(seen) {}
    std::vector<Rect> search(const ImageView& picture, int smallestFace) override {
        ++seen_.searches;
        seen_.width = picture.width;
        seen_.height = picture.height;
        seen_.smallestFace = smallestFace;
        seen_.format = picture.format;
        const int channels = picture.format == ImageFormat::R8 ? 1 : 4;
        int left = picture.width, top = picture.height, right = -1, bottom = -1;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                if (picture.data[y * picture.bytesPerRow + x * channels] == 255) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        if (right < 0)
            return {};
        return {Rect{float(left), float(top), float(right - left + 1), float(bottom - top + 1)}};
    }
    int searchesToCover(int, int, int) const override { return 1; }
    std::string name() const override { return "white blocks"; }

private:
    Seen& seen_;
};

class RegisteredFaceSearch : public ::testing::Test {
protected:
    void SetUp() override {
        registerFaceSearch([this]() -> std::unique_ptr<IFaceSearch> {
            ++seen.made;
            return std::make_unique<WhiteBlockSearch>(seen);
        });
    }
    void TearDown() override { registerFaceSearch(nullptr); }
    Seen seen;
};

TEST_F(RegisteredFaceSearch, TakesTheLowAccuracyScansPlaceForEveryOrientation) {
    // A 120x80 grey picture (R8 and RGBA) with a white 10x20 block whose top-left pixel is at
    // (30, 50) of the stored rows: in Core Image coordinates x 30, y 80 - 50 - 20 = 10.
    for (const ImageFormat format : {ImageFormat::R8, ImageFormat::RGBA8})
        for (const int orientation : {1, 3, 6, 8}) {
            SCOPED_TRACE("orientation " + std::to_string(orientation));
            cv::Mat picture(80, 120, format == ImageFormat::R8 ? CV_8UC1 : CV_8UC4, cv::Scalar::all(100));
            picture(cv::Rect(30, 50, 10, 20)).setTo(cv::Scalar::all(255));
            auto detector = createFaceDetector(Accuracy::Low);
            ASSERT_TRUE(detector);
            EXPECT_EQ(detector->searchName(), "white blocks");
            DetectionOptions options;
            options.orientation = orientation;
            options.minFeatureSize = 0.25;
            // The margin is the cascade's: a search is handed the picture itself.
            options.clampedCrop = Rect{-30, -8, 180, 96};
            const std::vector<Rect> faces = detector->featuresInImage(
                ImageView{picture.data, picture.cols, picture.rows, picture.step[0], format}, options);
            ASSERT_EQ(faces.size(), 1u);
            EXPECT_EQ(faces[0], (Rect{30, 10, 10, 20}));
            const bool quarterTurn = orientation == 6 || orientation == 8;
            EXPECT_EQ(seen.width, quarterTurn ? 80 : 120);
            EXPECT_EQ(seen.height, quarterTurn ? 120 : 80);
            EXPECT_EQ(seen.smallestFace, 20);  // a quarter of the smaller side
            EXPECT_EQ(seen.format, format);
        }
    EXPECT_EQ(seen.made, 8);  // once a detector
}

TEST_F(RegisteredFaceSearch, TheHighAccuracyKeepsItsCascade) {
    auto detector = createFaceDetector(Accuracy::High);
    ASSERT_TRUE(detector);
    cv::Mat picture(80, 120, CV_8UC1, cv::Scalar(100));
    picture(cv::Rect(30, 50, 10, 20)).setTo(255);
    EXPECT_TRUE(
        detector->featuresInImage(ImageView{picture.data, picture.cols, picture.rows, picture.step[0]}, {}).empty());
    EXPECT_EQ(seen.made, 0);
    EXPECT_EQ(seen.searches, 0);
}

// Without a search the Haar cascade finds messi5's face in the frame as the face tracker searches it.
TEST(FaceSearchFallback, TheHaarCascadeScansWithoutASearch) {
    const std::string path = FrameSearchTables::OPENCV_DATA + "messi5.jpg";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "opencv-doc's messi5.jpg is not installed";
    const cv::Mat frame = FrameSearchTables::fittedOnGrey(cv::imread(path, cv::IMREAD_COLOR));
    // messi5's face fitted on the frame: about (227, 94, 37, 37) of the picture scaled by 720 / 342.
    const double fit = 720.0 / 342.0;
    const cv::Rect2f face(float((1280 - 548 * fit) / 2 + 227 * fit), float(94 * fit), float(37 * fit), float(37 * fit));
    int asked = 0;
    const FaceSearchFactory nothingToOffer = [&asked]() -> std::unique_ptr<IFaceSearch> {
        ++asked;
        return nullptr;
    };
    for (const FaceSearchFactory& factory : {FaceSearchFactory(), nothingToOffer}) {
        registerFaceSearch(factory);
        EXPECT_EQ(hasRegisteredFaceSearch(), static_cast<bool>(factory));
        auto detector = createFaceDetector(Accuracy::Low);
        ASSERT_TRUE(detector);
        EXPECT_EQ(detector->searchName(), "the Haar cascade in bands of face sizes");
        EXPECT_TRUE(FrameSearchTables::anyIsTheFace(FrameSearchTables::frameSearch(*detector, frame), face));
    }
    registerFaceSearch(nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(hasRegisteredFaceSearch());
}

}  // namespace
}  // namespace Platform::CoreImage
