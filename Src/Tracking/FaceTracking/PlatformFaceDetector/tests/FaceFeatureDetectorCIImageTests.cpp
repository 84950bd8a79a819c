// The Core Image face detector's hooks, seen through a recording detector
// behind the Core Image interface: what picture and options it hands over
// (no copy, orientation, margin, minimum size), how it maps and enlarges the
// rectangles it gets back, and when it makes a new detector.
#include <gtest/gtest.h>

#include <thread>

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/PlatformFaceDetector/FaceFeatureDetectorCIImage.h"
#include "platform/coreimage/FaceSearch.h"
#include "testing/engine/LogCapture.h"

namespace BV::Tracking::Face {
namespace {

namespace CI = Platform::CoreImage;
using Quality = IFaceFeatureDetector::DetectionQuality;

// Shared by the detectors one test makes. A search appends to both images and options, so the same
// index in the two lists belongs to the same call.
struct Recording {
    int made = 0;
    std::vector<CI::Accuracy> accuracies;
    std::vector<CI::ImageView> images;
    std::vector<CI::DetectionOptions> options;
    // All four numbers differ, so swapped axes or a mixed-up position and size would show in the
    // result.
    std::vector<CI::Rect> answer{{10, 20, 30, 40}};
    std::thread::id thread;
};

// Holds only a reference to the recording, so the counts run on when a test drops one detector and
// has another made. The recording must outlive the detectors.
class RecordingDetector : public CI::IFaceDetector {
public:
    explicit RecordingDetector(Recording& recording) : recording_(recording) {}
    // Copies the view, not the pixels. Its data pointer can therefore be compared with the
    // picture's own address while the fixture holds the picture.
    std::vector<CI::Rect> featuresInImage(const CI::ImageView& image, const CI::DetectionOptions& options) override {
        recording_.images.push_back(image);
        recording_.options.push_back(options);
        recording_.thread = std::this_thread::get_id();
        return recording_.answer;
    }
    std::string searchName() const override { return "recorded answers"; }

private:
    Recording& recording_;
};

class CIImageDetector : public ::testing::Test {
protected:
    // The factory must be registered before a test builds its detector, because the constructor
    // already calls it.
    void SetUp() override {
        CI::registerFaceDetectorFactory([this](CI::Accuracy accuracy) {
            ++recording.made;
            recording.accuracies.push_back(accuracy);
            return std::make_shared<RecordingDetector>(recording);
        });
    }
    // The registered lambda holds the fixture's address, so it has to go before the fixture does.
    void TearDown() override { CI::registerFaceDetectorFactory(nullptr); }

    // A second call replaces the held picture. Data built earlier would then yield the new one,
    // since its lambda reads the member only when asked.
    FaceFeatureDetectorInternalData input(::BV::ColorSpace colorSpace, int width, int height, std::uint32_t rotation,
                                          float minFaceSize) {
        FaceFeatureDetectorInternalData data;
        image = std::make_shared<ImageObjC>(width, height, colorSpace, true);
        // The lambda gives out a bare pointer; the fixture's shared pointer is what keeps the
        // picture alive through the detection.
        data.input = FaceFeatureDetectorInput([this]() -> const ImageBase* { return image.get(); }, {});  // on demand
        data.inputOrientation = RectTransform(rotation);
        data.params.minFaceSize = minFaceSize;
        return data;
    }

    // The hooks the base runs around one detection: ready check, raw detection, last correction.
    static std::optional<FaceDetectorData> detect(FaceFeatureDetectorCIImage& detector,
                                                  const FaceFeatureDetectorInternalData& data) {
        // No value means the detector was not ready, which differs from a detection that ran and
        // found no face.
        if (!detector.prepareForAsyncDetection(data))
            return std::nullopt;
        FaceDetectorData result = detector.detectFeaturesOnImageOrTexture(data, false);
        // Changes the rectangles in place, as the last step. The unadjusted ones remain in
        // recording.answer.
        detector.adjustFaceRectangles(result.faces);
        return result;
    }

    Recording recording;
    std::shared_ptr<ImageObjC> image;
};

TEST_F(CIImageDetector, TheFastModeSearchesAMarginAndKeepsTheRectangles) {
    auto detector = std::make_shared<FaceFeatureDetectorCIImage>(Quality::Fast, nullptr, nullptr);
    EXPECT_EQ(recording.made, 1);  // made at construction
    EXPECT_EQ(recording.accuracies.at(0), CI::Accuracy::Low);
    EXPECT_EQ(
        detector->getSupportedColorSpaces(),
        (std::vector<::BV::ColorSpace>{::BV::ColorSpace::Grayscale, ::BV::ColorSpace::YCbCr, ::BV::ColorSpace::RGBA}));
    EXPECT_EQ(detector->minDetectableFaceHeightPixels(), 20);

    // A share of 0.1 of 100 pixels asks for faces of 10 pixels, below the detector's minimum of
    // 20, so the minimum has to win.
    auto data = input(::BV::ColorSpace::RGBA, 200, 100, 1, 0.1f);
    const auto result = detect(*detector, data);
    ASSERT_TRUE(result);
    ASSERT_EQ(recording.images.size(), 1u);
    const CI::ImageView& seen = recording.images[0];
    // Compares addresses, as equal pixel values would also pass for a copy.
    EXPECT_EQ(seen.data, image->data);  // the picture's own pixels
    EXPECT_EQ(seen.format, CI::ImageFormat::RGBA8);
    EXPECT_EQ(seen.bytesPerRow, image->bytesPerRow);
    const CI::DetectionOptions& options = recording.options[0];
    EXPECT_EQ(options.orientation, 8);
    EXPECT_DOUBLE_EQ(options.minFeatureSize, 0.2);  // 20 / 100 beats 0.1
    EXPECT_FALSE(options.tracking);
    ASSERT_TRUE(options.clampedCrop);
    // For 200 x 100 pixels the crop runs from -50 to 250 across and from -10 to 110 down: 50 extra
    // pixels on the left and right, 10 above and below.
    EXPECT_FLOAT_EQ(options.clampedCrop->x, -50.0f);  // x -0.25 W, y -0.1 H, 1.5 W x 1.2 H
    EXPECT_FLOAT_EQ(options.clampedCrop->y, -10.0f);
    EXPECT_FLOAT_EQ(options.clampedCrop->width, 300.0f);
    EXPECT_FLOAT_EQ(options.clampedCrop->height, 120.0f);
    // The rectangles stay in picture coordinates. Had they been measured from the crop's corner, x
    // would be 10 - 50 = -40.
    EXPECT_EQ(result->faces, (std::vector<Rect<float>>{{10, 20, 30, 40}}));
    EXPECT_EQ(recording.thread, std::this_thread::get_id());  // Core Image work runs on the caller
}

TEST_F(CIImageDetector, TheAccurateModeSearchesThePictureAndEnlargesTheRectangles) {
    auto detector = std::make_shared<FaceFeatureDetectorCIImage>(Quality::High, nullptr, nullptr);
    EXPECT_EQ(recording.accuracies.at(0), CI::Accuracy::High);
    auto data = input(::BV::ColorSpace::Grayscale, 200, 100, 3, 0.3f);
    const auto result = detect(*detector, data);
    ASSERT_TRUE(result);
    const CI::DetectionOptions& options = recording.options.at(0);
    EXPECT_EQ(options.orientation, 6);
    // Here the requested 0.3 beats 20 / 100 = 0.2. The expected value is the float literal because
    // 0.3f widened to double is not equal to the double 0.3.
    EXPECT_DOUBLE_EQ(options.minFeatureSize, 0.3f);
    EXPECT_FALSE(options.clampedCrop);
    ASSERT_EQ(result->faces.size(), 1u);
    const Rect<float>& face = result->faces[0];
    // x becomes 10 - 4.8 = 5.2 and the width 39.6, so the right edge moves from 40 to 44.8: 4.8
    // more on either side.
    EXPECT_FLOAT_EQ(face.x, 10 - 0.16f * 30);
    // y becomes 20 - 13.8 = 6.2 and the height 58.4, so the bottom moves from 60 to 64.6. The
    // rectangle grows by 13.8 at the top but only 4.6 at the bottom.
    EXPECT_FLOAT_EQ(face.y, 20 - 0.345f * 40);
    EXPECT_FLOAT_EQ(face.width, 1.32f * 30);
    EXPECT_FLOAT_EQ(face.height, 1.46f * 40);
}

TEST_F(CIImageDetector, OrientationsFollowTheRotationCode) {
    auto detector = std::make_shared<FaceFeatureDetectorCIImage>(Quality::Balanced, nullptr, nullptr);
    // The last code is rotation 1 with the bit of value 4 set as well; it must give the same
    // orientation as plain 1.
    for (std::uint32_t rotation : {0u, 1u, 2u, 3u, 4u + 1u}) {
        auto data = input(::BV::ColorSpace::Grayscale, 40, 40, rotation, 0.0f);
        detect(*detector, data);
    }
    std::vector<int> orientations;
    for (const auto& options : recording.options)
        orientations.push_back(options.orientation);
    // These are EXIF orientation values: 1 is upright, 3 a half turn, 6 and 8 the two quarter
    // turns.
    EXPECT_EQ(orientations, (std::vector<int>{1, 8, 3, 6, 8}));  // the mirror bit is not an orientation
}

TEST_F(CIImageDetector, YCbCrIsHandedOverAsItsLumaPlane) {
    auto detector = std::make_shared<FaceFeatureDetectorCIImage>(Quality::Fast, nullptr, nullptr);
    auto data = input(::BV::ColorSpace::YCbCr, 64, 48, 0, 0.0f);
    detect(*detector, data);
    ASSERT_EQ(recording.images.size(), 1u);
    // One 8-bit channel is enough because the luma plane starts at the picture's first byte, so it
    // can be read in place without a conversion.
    EXPECT_EQ(recording.images[0].format, CI::ImageFormat::R8);
    EXPECT_EQ(recording.images[0].data, image->data);
    EXPECT_EQ(recording.images[0].width, 64);
}

TEST_F(CIImageDetector, ClearingResourcesMakesANewDetectorOnNextUse) {
    auto detector = std::make_shared<FaceFeatureDetectorCIImage>(Quality::Fast, nullptr, nullptr);
    auto data = input(::BV::ColorSpace::Grayscale, 40, 40, 0, 0.0f);
    detect(*detector, data);
    EXPECT_EQ(recording.made, 1);
    detector->clearOpenGLResources();
    // Clearing only drops the detector. Making the next one is left to the following detection.
    EXPECT_EQ(recording.made, 1);
    EXPECT_TRUE(detect(*detector, data));
    EXPECT_EQ(recording.made, 2);
    detect(*detector, data);
    EXPECT_EQ(recording.made, 2);
}

// A detector the platform cannot make is no failure: the making ran, the
// detection finds nothing, and nothing is logged.
TEST_F(CIImageDetector, WithoutADetectorNothingIsDetected) {
    // Replaces the factory from SetUp, and so must come before the detector is built. Returning
    // null still counts as a making.
    CI::registerFaceDetectorFactory([this](CI::Accuracy) {
        ++recording.made;
        return std::shared_ptr<CI::IFaceDetector>();
    });
    BV::Testing::LogCapture log;
    auto detector = std::make_shared<FaceFeatureDetectorCIImage>(Quality::Fast, nullptr, nullptr);
    auto data = input(::BV::ColorSpace::Grayscale, 40, 40, 0, 0.0f);
    const std::optional<FaceDetectorData> result = detect(*detector, data);
    // A value here shows that being ready means the making was tried, not that it gave a detector.
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->faces.empty());
    EXPECT_EQ(recording.made, 1);  // the once-flag allows one making per holder
    EXPECT_TRUE(log.lines().empty());
}

// A registered face search (the neural face detector) reads colour: in grey pictures it loses
// dark faces. The cascades read grey, the high accuracy's always.
TEST_F(CIImageDetector, AskForColourOnlyForARegisteredFaceSearch) {
    // Both detectors exist before a search is registered, so the change below shows that the
    // colour space is worked out at each call and not fixed at construction.
    auto fast = std::make_shared<FaceFeatureDetectorCIImage>(Quality::Fast, nullptr, nullptr);
    auto high = std::make_shared<FaceFeatureDetectorCIImage>(Quality::High, nullptr, nullptr);
    EXPECT_EQ(fast->getPreferredColorSpace(), ::BV::ColorSpace::Grayscale);
    // The registration alone decides the answer; this factory would yield no search at all.
    CI::registerFaceSearch([]() -> std::unique_ptr<CI::IFaceSearch> { return nullptr; });
    EXPECT_EQ(fast->getPreferredColorSpace(), ::BV::ColorSpace::RGBA);
    EXPECT_EQ(high->getPreferredColorSpace(), ::BV::ColorSpace::Grayscale);
    // TearDown resets only the detector factory, so the search has to be unregistered here or it
    // would carry over into later tests.
    CI::registerFaceSearch(nullptr);
    EXPECT_EQ(fast->getPreferredColorSpace(), ::BV::ColorSpace::Grayscale);
}

}  // namespace
}  // namespace BV::Tracking::Face
