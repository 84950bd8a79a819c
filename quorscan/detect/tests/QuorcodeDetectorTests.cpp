// The emblem detector on rendered 18x18 codes, and its two dot readers on
// upright code images: offsets, empty images and grids reaching outside.

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "CodeRendering.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/QuorcodeAvatoon.h"
#include "quorscan/QuorcodeData.h"
#include "quorscan/detect/QuorcodeDetector.h"

namespace quorscan {
namespace {

namespace CodeTypes = generator::CodeTypes;

TEST(QuorcodeDetector, ReadsRenderedCodesAtAnyRotation) {
    struct Case {
        double degrees;
        double scale;
        int version;
    };
    // The emblem search's fixed point and defect bounds suit an emblem of
    // about this size (a 320-px code); smaller ones are the two-stage
    // detector's.
    const Case cases[] = {{0, 1.0, 0}, {37, 1.0, 1}, {90, 1.0, 2}, {180, 1.0, 0}, {270, 1.0, 1}};
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes = testing::payload(16, c.version);
        const cv::Mat frame = testing::placeCode(testing::renderCode(CodeTypes::CODE_18X18, 320, c.version, bytes),
                                                 {560, 420}, c.degrees, c.scale);
        QuorcodeDetector detector;
        ScannedData result;
        ScannerViewData view;
        detector.searchFrame(frame, result, view, cv::Mat());
        EXPECT_TRUE(view.ghostFound) << c.degrees;
        ASSERT_TRUE(result.found) << c.degrees;
        EXPECT_EQ(result.version, c.version) << c.degrees;
        EXPECT_EQ(result.data, bytes) << c.degrees;
        EXPECT_FALSE(view.debugCameraViewRendered);
        EXPECT_EQ(detector.frameImage.size(), frame.size());
    }
}

TEST(QuorcodeDetector, MissesLeaveTheResultAlone) {
    ScannedData before;
    before.version = 7;
    before.data = {1, 2, 3};
    before.auxiliaryText = "kept";
    cv::Mat darkSquare(315, 560, CV_8UC1, cv::Scalar(200));
    cv::rectangle(darkSquare, {100, 50, 200, 200}, cv::Scalar(30), cv::FILLED);
    for (const cv::Mat& frame : {cv::Mat(1, 1, CV_8UC1, cv::Scalar(0)), cv::Mat(112, 200, CV_8UC1, cv::Scalar(0)),
                                 cv::Mat(315, 560, CV_8UC1, cv::Scalar(0)), darkSquare}) {
        QuorcodeDetector detector;
        ScannedData result = before;
        ScannerViewData view;
        view.ghostFound = true;
        EXPECT_NO_THROW(detector.searchFrame(frame, result, view, cv::Mat())) << frame.size();
        EXPECT_FALSE(view.ghostFound) << frame.size();
        EXPECT_FALSE(result.found);
        EXPECT_EQ(result.version, 7);
        EXPECT_EQ(result.data, before.data);
        EXPECT_EQ(result.auxiliaryText, "kept");
    }
}

// A frame the binarisation cannot take is OpenCV's error, not a miss.
TEST(QuorcodeDetector, FramesOpenCvRefusesRaiseItsError) {
    for (const cv::Mat& frame : {cv::Mat(), cv::Mat(315, 560, CV_8UC3, cv::Scalar::all(200))}) {
        QuorcodeDetector detector;
        ScannedData result;
        result.version = 7;
        ScannerViewData view;
        view.ghostFound = true;
        EXPECT_THROW(detector.searchFrame(frame, result, view, cv::Mat()), cv::Exception) << frame.size();
        EXPECT_TRUE(view.ghostFound);
        EXPECT_FALSE(result.found);
        EXPECT_EQ(result.version, 7);
    }
}

cv::Mat uprightBinarised(int version, const std::vector<std::uint8_t>& bytes) {
    const cv::Mat code = testing::renderCode(CodeTypes::CODE_18X18, 380, version, bytes, 0xFFFFFFFFU);
    cv::Mat binary;
    cv::threshold(code, binary, 127, 255, cv::THRESH_BINARY);
    return binary;
}

TEST(QuorcodeDetector, GridReaderHonoursOffsetsAndEmptyImages) {
    Quorcode18x18 code;
    const std::vector<std::uint8_t> bytes = testing::payload(16, 4);
    const cv::Mat upright = uprightBinarised(1, bytes);
    struct Case {
        cv::Point offset;
        bool found;
    };
    // Small offsets still land inside the dots; beyond one pitch nothing is
    // read.
    const Case cases[] = {{{0, 0}, true}, {{4, -2}, true}, {{-4, 2}, true}, {{21, 0}, false}, {{0, -21}, false}};
    for (const Case& c : cases) {
        ScannedData result;
        result.found = true;
        result.version = 9;
        QuorcodeDetector::decodeTranslatedImage(upright, &code, result, c.offset);
        EXPECT_EQ(result.found, c.found) << c.offset;
        if (c.found) {
            EXPECT_EQ(result.version, 1);
            EXPECT_EQ(result.data, bytes);
        } else {
            EXPECT_EQ(result.version, 9) << c.offset;
        }
    }
    // A grid pushed partly off the image reads those dots as 0, no overrun.
    ScannedData shifted;
    const cv::Mat cropped = upright(cv::Rect(0, 0, 300, 300)).clone();
    EXPECT_NO_THROW(QuorcodeDetector::decodeTranslatedImage(cropped, &code, shifted, {20, 20}));
    EXPECT_FALSE(shifted.found);
    // An empty picture: the erosion's own error reaches the caller, also with
    // an offset past one pitch, since the erosion comes first.
    ScannedData none;
    for (const cv::Point offset : {cv::Point(0, 0), cv::Point(21, 0), cv::Point(0, -40)}) {
        EXPECT_THROW(QuorcodeDetector::decodeTranslatedImage(cv::Mat(), &code, none, offset), cv::Exception) << offset;
    }
    EXPECT_THROW(QuorcodeDetector::decodeTranslatedImageWithBox(cv::Mat(), &code, none, {0, 0}, {10, 10}),
                 cv::Exception);
    // All white: no dark sample, no decode.
    ScannedData white;
    white.version = 5;
    QuorcodeDetector::decodeTranslatedImage(cv::Mat(380, 380, CV_8UC1, cv::Scalar(255)), &code, white, {0, 0});
    EXPECT_FALSE(white.found);
    EXPECT_EQ(white.version, 5);
}

TEST(QuorcodeDetector, BoxReaderSpansTheCornerDots) {
    Quorcode18x18 code;
    const std::vector<std::uint8_t> bytes = testing::payload(16, 8);
    const cv::Mat upright = uprightBinarised(2, bytes);
    ScannedData result;
    QuorcodeDetector::decodeTranslatedImageWithBox(upright, &code, result, {20, 20}, {360, 360});
    ASSERT_TRUE(result.found);
    EXPECT_EQ(result.version, 2);
    EXPECT_EQ(result.data, bytes);
    // The same code scaled to 190 px: the box scales with it.
    cv::Mat half;
    cv::resize(upright, half, {190, 190}, 0, 0, cv::INTER_AREA);
    cv::threshold(half, half, 127, 255, cv::THRESH_BINARY);
    ScannedData small;
    QuorcodeDetector::decodeTranslatedImageWithBox(half, &code, small, {10, 10}, {180, 180});
    EXPECT_TRUE(small.found);
    // A box reaching outside the image reads the outside dots as 0.
    for (const auto& box : {std::pair<cv::Point2f, cv::Point2f>{{-200, -200}, {140, 140}},
                            std::pair<cv::Point2f, cv::Point2f>{{200, 200}, {900, 900}}}) {
        ScannedData outside;
        EXPECT_NO_THROW(QuorcodeDetector::decodeTranslatedImageWithBox(upright, &code, outside, box.first, box.second));
        EXPECT_FALSE(outside.found);
    }
}

// The upright picture of a bit list: a dark dot at each sample point of a set bit.
cv::Mat drawnBits(const Quorcode& code, const std::vector<bool>& bits) {
    cv::Mat image(code.getImageSize(), code.getImageSize(), CV_8UC1, cv::Scalar(255));
    const int n = code.getDotDensity();
    const std::vector<int> map = code.getDataMap();
    size_t next = 0;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            if (map[static_cast<size_t>(r * n + c)] != 0 && bits.at(next++)) {
                const int pitch = code.getCellSize();
                cv::circle(image, {code.getFirstDotOffset() + c * pitch, code.getFirstDotOffset() + r * pitch}, 5,
                           cv::Scalar(0), cv::FILLED);
            }
        }
    }
    return image;
}

// Data that takes any stored version (the avatar data refuses one below the
// offset) and writes its content as the data kinds do.
class AnyVersionData : public QuorcodeData {
public:
    using QuorcodeData::QuorcodeData;
    void encodeIntoDigits(ArrayRef<int> digits, int bitsPerDigit, int startBit) const override {
        digitstream::orContent(digits, bitsPerDigit, startBit, content);
    }
};

// A read is taken only when certain: a version the code family writes, and, for a
// correction by half the check digits or more, no more dots wrong than digits moved.
TEST(QuorcodeDetector, OnlyCertainReadsAreTaken) {
    const std::vector<std::uint8_t> bytes = testing::payload(16, 5);
    Quorcode18x18 square;
    QuorcodeAvatoon avatar;
    struct Case {
        const char* what;
        Quorcode* code;
        int storedVersion;
        std::vector<int> dotsFlippedPerDigit;  // digits 0, 1, 2 ...
        bool read;
        int version;
    };
    const Case cases[] = {
        {"as drawn", &square, 1, {}, true, 1},
        {"three digits (the whole power), one dot each", &square, 1, {1, 1, 1}, true, 1},
        {"three digits, four dots", &square, 1, {2, 1, 1}, false, 0},
        {"two digits, six dots", &square, 1, {3, 3}, true, 1},
        {"an avatar code", &avatar, QuorcodeAvatoonData::VERSION_OFFSET + 2, {}, true, 2},
        {"an avatar version below the offset", &avatar, 100, {}, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<bool> bits(static_cast<size_t>(c.code->getTotalBits()), false);
        ASSERT_TRUE(c.code->encode(bits, AnyVersionData(c.storedVersion, bytes))) << c.what;
        for (size_t digit = 0; digit < c.dotsFlippedPerDigit.size(); ++digit) {
            const std::vector<int> dots = c.code->getBitLocations(static_cast<int>(digit));
            for (int k = 0; k < c.dotsFlippedPerDigit[digit]; ++k) {
                const auto at = static_cast<size_t>(dots.at(static_cast<size_t>(k)));
                bits[at] = !bits[at];
            }
        }
        ScannedData result;
        QuorcodeDetector::decodeTranslatedImage(drawnBits(*c.code, bits), c.code, result, {0, 0});
        EXPECT_EQ(result.found, c.read) << c.what;
        if (c.read) {
            EXPECT_EQ(result.version, c.version) << c.what;
            EXPECT_EQ(result.data, bytes) << c.what;
        }
    }
}

// The bearings are the defect means whatever the list lengths; only an
// emblem without area (no centroid) gives none.
TEST(QuorcodeDetector, BearingsComeFromTheDefectMeans) {
    QuorcodeDetector::GhostContourData ghost;
    ghost.contour = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    ghost.narrowDefects.assign(3, {66, 20});
    ghost.wideDefects.assign(4, {50, 10});
    QuorcodeDetector::OrientationData orientation;
    QuorcodeDetector::determineOrientationOfGhostContour(ghost, orientation);
    ASSERT_TRUE(orientation.found);
    EXPECT_EQ(orientation.centroidX, 50);
    EXPECT_EQ(orientation.centroidY, 50);
    // (198 / 4, 60 / 4) = (49, 15) and (398 / 8, 100 / 8) = (49, 12).
    EXPECT_NEAR(orientation.narrowDefectAngle, 88.363, 0.001);
    EXPECT_NEAR(orientation.orientationAngle, 88.493, 0.001);

    ghost.contour = {{0, 0}, {50, 0}, {100, 0}};
    QuorcodeDetector::OrientationData flat;
    QuorcodeDetector::determineOrientationOfGhostContour(ghost, flat);
    EXPECT_FALSE(flat.found);
}

// The warp's output size is OpenCV's: a size of 0 keeps the input's. Fewer
// than four targets are refused, not read past.
TEST(QuorcodeDetector, RectificationTakesOpenCvsOutputSize) {
    QuorcodeDetector::GhostContourData ghost;
    ghost.narrowDefects = {{40, 40}, {60, 40}, {40, 60}, {60, 60}};
    QuorcodeDetector::OrientationData orientation;
    orientation.centroidX = 50;
    orientation.centroidY = 50;
    const cv::Mat image(120, 100, CV_8UC1, cv::Scalar(255));
    struct Case {
        int size;
        size_t targets;
        bool found;
        cv::Size out;
    };
    const Case cases[] = {{380, 4, true, {380, 380}}, {0, 4, true, {100, 120}}, {380, 3, false, {}}};
    for (const Case& c : cases) {
        QuorcodeDetector::TranslationData translation;
        QuorcodeDetector::generateTranslationData(ghost, orientation, c.size, translation);
        translation.targetPoints.resize(c.targets);
        QuorcodeDetector::DetectedData detected;
        QuorcodeDetector::translateImageBasedOnGhostContour(image, translation, detected);
        EXPECT_EQ(detected.found, c.found) << c.size << " " << c.targets;
        EXPECT_EQ(detected.image.size(), c.out) << c.size << " " << c.targets;
    }
}

}  // namespace
}  // namespace quorscan
