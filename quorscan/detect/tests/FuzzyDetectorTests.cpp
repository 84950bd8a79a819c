// The fuzzy detector: the avatar code on its yellow background at four
// turns, corners in upright order, misses by value, and the emblem and
// plausibility tests' boundaries.

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "CodeRendering.h"
#include "quorscan/Quorcode10x10.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/QuorcodeAvatoon.h"
#include "quorscan/detect/FuzzyQuorcodeDetector.h"

namespace quorscan {
namespace {

namespace CodeTypes = generator::CodeTypes;

// The avatar picture in RGB on a grey background, size px square.
cv::Mat avatarPicture(int size, int version, const std::vector<std::uint8_t>& bytes,
                      std::uint32_t backgroundArgb = 0xFF808080U) {
    generator::QuorcodeSVGGenerator generator(size, CodeTypes::CODE_AVATAR);
    const raster::RgbaImage image =
        raster::rasteriseSvg(generator.generateAvatoonStyle(version, bytes), backgroundArgb);
    cv::Mat rgb(image.height, image.width, CV_8UC3);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            rgb.at<cv::Vec3b>(y, x) = cv::Vec3b(p[0], p[1], p[2]);
        }
    }
    return rgb;
}

std::vector<cv::Point2f> truthCorners(const cv::Mat& m, int size) {
    std::vector<cv::Point2f> out;
    const auto s = static_cast<float>(size);
    for (const cv::Point2f& p : {cv::Point2f(0, 0), cv::Point2f(s, 0), cv::Point2f(0, s), cv::Point2f(s, s)}) {
        out.emplace_back(static_cast<float>(m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2)),
                         static_cast<float>(m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2)));
    }
    return out;
}

TEST(FuzzyDetector, ReadsTheAvatarCodeAtEveryTurn) {
    QuorcodeAvatoon code;
    const std::vector<std::uint8_t> bytes = testing::payload(16, 2);
    const cv::Mat picture = avatarPicture(320, 1, bytes);
    for (const double degrees : {0.0, 90.0, 180.0, 270.0, 20.0}) {
        cv::Mat m;
        const cv::Mat frame = testing::placeCode(picture, {560, 420}, degrees, 1.0, &m, 128);
        FuzzyQuorcodeDetector detector(code.getFuzzyDetectorParameters());
        ScannedData result;
        ASSERT_TRUE(detector.searchFrame(frame, result, &code, false, false)) << degrees;
        EXPECT_TRUE(result.found);
        EXPECT_EQ(result.version, 1) << degrees;
        EXPECT_EQ(result.data, bytes) << degrees;
        ASSERT_EQ(detector.codeCorners.size(), 4U) << degrees;
        const std::vector<cv::Point2f> truth = truthCorners(m, picture.cols);
        for (std::size_t k = 0; k < 4; ++k) {
            // The reported square is the candidate grown by the rectify scale
            // (7 %): its corners lie a few percent of the side outside the code's.
            EXPECT_LT(cv::norm(cv::Point2f(detector.codeCorners[k]) - truth[k]), 0.08 * picture.cols)
                << degrees << " corner " << k << ": " << detector.codeCorners[k] << " vs " << truth[k];
        }
    }
}

// Pinhole views over opencv-doc's box_in_scene.png as clutter: every turn,
// tilts of 25 degrees, two sizes, and blurred (sigma 1.5) with seeded noise.
TEST(FuzzyDetector, ReadsTheAvatarOverClutter) {
    struct Case {
        double roll;
        double tilt;
        double scale;
        double sigma;
    };
    std::vector<Case> cases;
    for (const double roll : {0.0, 90.0, 180.0, 270.0, 30.0}) {
        for (const double tilt : {0.0, 25.0}) {
            for (const double scale : {0.4, 0.8}) {
                cases.push_back({roll, tilt, scale, 0.0});
            }
        }
    }
    cases.push_back({90, 0, 0.8, 1.5});
    cases.push_back({270, 0, 0.8, 1.5});
    QuorcodeAvatoon code;
    const std::vector<std::uint8_t> bytes = testing::payload(16, 2);
    const cv::Mat picture = avatarPicture(320, 1, bytes);
    const cv::Mat clutter = testing::background(testing::Background::BOX_SCENE, {560, 420}, 3);
    for (const Case& c : cases) {
        cv::Matx33d h;
        const cv::Mat frame = testing::viewCode(picture, clutter, {c.roll, c.tilt, 0.4 * c.tilt, c.scale, {0, 0}},
                                                c.sigma, c.sigma > 0 ? 4.0 : 0.0, 7, &h);
        FuzzyQuorcodeDetector detector(code.getFuzzyDetectorParameters());
        ScannedData result;
        ASSERT_TRUE(detector.searchFrame(frame, result, &code, false, false))
            << "roll " << c.roll << " tilt " << c.tilt << " scale " << c.scale << " sigma " << c.sigma;
        EXPECT_EQ(result.version, 1);
        EXPECT_EQ(result.data, bytes);
        ASSERT_EQ(detector.codeCorners.size(), 4U);
        if (c.sigma > 0) {
            continue;  // blurred into the clutter, the candidate square grows past the code by about a seventh
        }
        const std::vector<cv::Point2f> truth = testing::projectCorners(h, picture.cols);
        for (std::size_t k = 0; k < 4; ++k) {
            // The reported square is the candidate grown by the rectify scale.
            EXPECT_LT(cv::norm(cv::Point2f(detector.codeCorners[k]) - truth[k]), 0.1 * picture.cols * c.scale)
                << "roll " << c.roll << " tilt " << c.tilt << " scale " << c.scale << " corner " << k;
        }
    }
}

// A pale yellow (a beige wall, wood, skin) around and inside the code's
// body lies in the yellow hue range too: the code reads from the frame's
// most saturated yellow, its dots alone on the body.
TEST(FuzzyDetector, ReadsTheAvatarOnPaleYellow) {
    QuorcodeAvatoon code;
    const std::vector<std::uint8_t> bytes = testing::payload(16, 5);
    const cv::Scalar beige(200, 195, 140);  // hue 27 of 180, saturation 76
    for (const double degrees : {0.0, 30.0}) {
        // The beige fills the hole and the picture's corners, and runs from
        // the code's middle to the frame's right edge, with dark specks.
        cv::Mat picture = avatarPicture(320, 1, bytes, 0xFFC8C38CU);
        cv::Mat frame = testing::placeCode(picture, {560, 420}, degrees, 1.0, nullptr, 128);
        frame(cv::Rect(280, 0, 280, 420)).setTo(beige, cv::Mat());
        const cv::Mat placed = testing::placeCode(picture, {560, 420}, degrees, 1.0, nullptr, 128);
        cv::Mat codeArea;
        cv::inRange(placed, cv::Scalar(200, 200, 0), cv::Scalar(255, 255, 60), codeArea);
        cv::dilate(codeArea, codeArea, cv::Mat(), cv::Point(-1, -1), 6);
        cv::Mat dark;
        cv::inRange(placed, cv::Scalar(0, 0, 0), cv::Scalar(60, 60, 60), dark);
        placed.copyTo(frame, codeArea | dark);
        for (int k = 0; k < 12; ++k) {
            cv::circle(frame, {300 + 20 * k % 240, 40 + 31 * k % 340}, 5, cv::Scalar(20, 20, 20), cv::FILLED);
        }
        FuzzyQuorcodeDetector detector(code.getFuzzyDetectorParameters());
        ScannedData result;
        ASSERT_TRUE(detector.searchFrame(frame, result, &code, false, false)) << degrees;
        EXPECT_EQ(result.version, 1) << degrees;
        EXPECT_EQ(result.data, bytes) << degrees;
        EXPECT_EQ(detector.codeCorners.size(), 4U) << degrees;
    }
}

// A solid body needs no parting; one with a thin strip hanging on to it is
// parted from the strip, the body kept whole and its hole filled.
TEST(FuzzyDetector, BodiesArePartedFromStripsHangingOnThem) {
    cv::Mat mask(200, 300, CV_8UC1, cv::Scalar(0));
    cv::rectangle(mask, {60, 50, 100, 100}, cv::Scalar(255), cv::FILLED);
    cv::circle(mask, {110, 100}, 25, cv::Scalar(0), cv::FILLED);
    cv::rectangle(mask, {200, 20, 8, 8}, cv::Scalar(255), cv::FILLED);  // too small to matter
    EXPECT_TRUE(partedBodies(mask, 360).empty());
    cv::line(mask, {159, 60}, {260, 180}, cv::Scalar(255), 3);
    const cv::Mat parted = partedBodies(mask, 360);
    ASSERT_EQ(parted.size(), mask.size());
    std::vector<std::vector<cv::Point>> bodies;
    cv::findContours(parted.clone(), bodies, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    ASSERT_EQ(bodies.size(), 1U);
    const cv::Rect body = cv::boundingRect(bodies.front());
    EXPECT_NEAR(body.x, 60, 1);
    EXPECT_NEAR(body.y, 50, 1);
    EXPECT_NEAR(body.width, 100, 2);
    EXPECT_NEAR(body.height, 100, 2);
    EXPECT_EQ(parted.at<std::uint8_t>(100, 110), 255) << "the hole is filled";
    EXPECT_EQ(parted.at<std::uint8_t>(24, 204), 0) << "regions needing no parting are left out";
}

TEST(FuzzyDetector, MissesComeBackByValue) {
    QuorcodeAvatoon code;
    ScannedData before;
    before.version = 4;
    before.data = {9};
    cv::Mat yellowSquare(420, 560, CV_8UC3, cv::Scalar(128, 128, 128));
    cv::rectangle(yellowSquare, {180, 80, 200, 200}, cv::Scalar(255, 252, 0), cv::FILLED);
    for (const cv::Mat& frame :
         {cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(0)), cv::Mat(112, 200, CV_8UC3, cv::Scalar::all(0)),
          cv::Mat(315, 560, CV_8UC3, cv::Scalar::all(0)), yellowSquare}) {
        FuzzyQuorcodeDetector detector(code.getFuzzyDetectorParameters());
        detector.codeCorners = {{1, 1}};
        ScannedData result = before;
        bool found = true;
        EXPECT_NO_THROW(found = detector.searchFrame(frame, result, &code, false, false)) << frame.size();
        EXPECT_FALSE(found);
        EXPECT_FALSE(result.found);
        EXPECT_EQ(result.version, 4);
        EXPECT_EQ(result.data, before.data);
        EXPECT_TRUE(detector.codeCorners.empty());
    }
}

// Frames the working images cannot be made from are OpenCV's error, not a
// miss, and the search ends before it empties the corners; an RGBA frame
// converts as RGB does and reads.
TEST(FuzzyDetector, FramesOpenCvRefusesRaiseItsError) {
    QuorcodeAvatoon code;
    for (const cv::Mat& frame : {cv::Mat(), cv::Mat(420, 560, CV_8UC1, cv::Scalar(128))}) {
        FuzzyQuorcodeDetector detector(code.getFuzzyDetectorParameters());
        detector.codeCorners = {{1, 1}};
        ScannedData result;
        result.version = 4;
        EXPECT_THROW(detector.searchFrame(frame, result, &code, false, false), cv::Exception) << frame.size();
        EXPECT_FALSE(result.found);
        EXPECT_EQ(result.version, 4);
        EXPECT_EQ(detector.codeCorners, (std::vector<cv::Point>{{1, 1}}));
        std::vector<ScannedData> results;
        EXPECT_THROW(detector.searchFrameForMultipleResults(frame, results, &code, false, false), cv::Exception);
        EXPECT_TRUE(results.empty());
    }
    const std::vector<std::uint8_t> bytes = testing::payload(16, 3);
    cv::Mat rgba;
    cv::cvtColor(testing::placeCode(avatarPicture(320, 1, bytes), {560, 420}, 0.0, 1.0, nullptr, 128), rgba,
                 cv::COLOR_RGB2RGBA);
    FuzzyQuorcodeDetector detector(code.getFuzzyDetectorParameters());
    ScannedData result;
    ASSERT_TRUE(detector.searchFrame(rgba, result, &code, false, false));
    EXPECT_EQ(result.data, bytes);
}

// With useContourMask the edges only part the squares: the emblem test
// still reads the yellow mask. The 18x18 code's yellow is chequered with a
// paler yellow of the same brightness, whose edges cover the yellow in the
// edge-limited image; in the yellow mask it stays yellow.
TEST(FuzzyDetector, ContourMaskPartsSquaresAndTheEmblemTestReadsTheYellow) {
    Quorcode18x18 code;
    const std::vector<std::uint8_t> bytes = testing::payload(16, 2);
    generator::QuorcodeSVGGenerator generator(320, CodeTypes::CODE_18X18);
    const raster::RgbaImage image = raster::rasteriseSvg(generator.generate(1, bytes), 0xFF808080U);
    cv::Mat picture(image.height, image.width, CV_8UC3);
    constexpr int SQUARE = 5;
    constexpr int INSET = 3;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            const bool yellow = p[0] > 200 && p[1] > 200 && p[2] < 100;
            const bool inside = x >= INSET && y >= INSET && x < image.width - INSET && y < image.height - INSET;
            const bool pale = yellow && inside && (x / SQUARE + y / SQUARE) % 2 == 1;
            picture.at<cv::Vec3b>(y, x) = pale ? cv::Vec3b(228, 225, 190) : cv::Vec3b(p[0], p[1], p[2]);
        }
    }
    const cv::Mat frame = testing::placeCode(picture, {560, 420}, 0.0, 1.0, nullptr, 128);
    for (const bool useContourMask : {false, true}) {
        FuzzyQuorcodeDetector detector(code.getFuzzyDetectorParameters());
        ScannedData result;
        ASSERT_TRUE(detector.searchFrame(frame, result, &code, useContourMask, false)) << useContourMask;
        EXPECT_EQ(result.version, 1);
        EXPECT_EQ(result.data, bytes);
    }
}

// The edges part what the yellow mask joins: an avatar code touching a
// pale yellow block is one region of the hue mask, two of the image the
// edges limit (the multi-result search has no strong-yellow passes).
TEST(FuzzyDetector, ContourMaskPartsACodeFromTheYellowItTouches) {
    QuorcodeAvatoon code;
    const std::vector<std::uint8_t> bytes = testing::payload(16, 6);
    cv::Mat frame = testing::placeCode(avatarPicture(320, 1, bytes), {560, 420}, 0.0, 1.0, nullptr, 128);
    frame(cv::Rect(440, 50, 100, 320)).setTo(cv::Scalar(228, 225, 190));
    for (const bool useContourMask : {false, true}) {
        FuzzyQuorcodeDetector detector(code.getFuzzyDetectorParameters());
        std::vector<ScannedData> results;
        detector.searchFrameForMultipleResults(frame, results, &code, useContourMask, false);
        ASSERT_EQ(results.size(), useContourMask ? 1U : 0U) << useContourMask;
        if (useContourMask) {
            EXPECT_EQ(results[0].data, bytes);
        }
    }
}

// Only a variant with an emblem rectifies the mask square (in place, for
// its emblem test); the avatar's decode reads neither the mask nor its
// square, also after a search that went through the strong-yellow passes.
TEST(FuzzyDetector, OnlyAnEmblemVariantRectifiesTheMaskSquare) {
    QuorcodeAvatoon avatar;
    const std::vector<std::uint8_t> bytes = testing::payload(16, 5);
    const cv::Mat frame = testing::placeCode(avatarPicture(320, 2, bytes), {560, 420}, 0.0, 1.0, nullptr, 128);
    FuzzyQuorcodeDetector detector(avatar.getFuzzyDetectorParameters());
    ScannedData miss;
    ASSERT_FALSE(detector.searchFrame(cv::Mat(420, 560, CV_8UC3, cv::Scalar::all(128)), miss, &avatar, false, false));
    const cv::Mat grey = detector.convertToGrayScale(frame);
    const double toGrey = static_cast<double>(grey.cols) / frame.cols;
    std::vector<cv::Point> greySquare;
    for (const cv::Point& p : {cv::Point(120, 50), cv::Point(440, 50), cv::Point(440, 370), cv::Point(120, 370)}) {
        greySquare.emplace_back(static_cast<int>(p.x * toGrey), static_cast<int>(p.y * toGrey));
    }
    const std::vector<cv::Point> givenSquare = {{70, 30}, {280, 30}, {280, 240}, {70, 240}};
    std::vector<cv::Point> maskSquare = givenSquare;
    cv::Mat noMask;
    ScannedData result;
    ASSERT_TRUE(detector.decodeSquare(noMask, maskSquare, grey, greySquare, result, &avatar, false));
    EXPECT_EQ(result.data, bytes);
    EXPECT_EQ(maskSquare, givenSquare);

    Quorcode18x18 code18;
    FuzzyQuorcodeDetector withEmblem(code18.getFuzzyDetectorParameters());
    cv::Mat dark(grey.rows * 360 / 600, 360, CV_8UC1, cv::Scalar(0));
    EXPECT_FALSE(withEmblem.decodeSquare(dark, maskSquare, grey, greySquare, result, &code18, false));
    std::vector<cv::Point> rectified = givenSquare;
    rotateQuadrilateral(rectified);
    rescaleContour(rectified, withEmblem.params.rectifyScale);
    EXPECT_EQ(maskSquare, rectified);
}

// The grid snap runs in double precision, rounds halves away from zero and
// stores floats; in single precision the first two land a float step off.
TEST(FuzzyDetector, BlobsSnapToTheGridInDoublePrecision) {
    struct Case {
        float first, step, blob, snapped;
    };
    const Case cases[] = {{15.3248281F, 20.1816368F, 214.307266F, 217.14119F},
                          {10.6171522F, 23.0334644F, 118.232628F, 125.784477F},
                          {0.0F, 2.0F, 5.0F, 6.0F},
                          {0.0F, 2.0F, -5.0F, -6.0F}};
    for (const Case& c : cases) {
        const std::vector<cv::Point2f> grid = snapToGrid({{c.blob, c.blob}}, {c.first, c.first}, {c.step, c.step});
        ASSERT_EQ(grid.size(), 1U);
        EXPECT_EQ(grid[0], cv::Point2f(c.snapped, c.snapped)) << c.blob;
    }
}

TEST(FuzzyDetector, EverySearchSetsTheWorkingSizesFromItsScale) {
    const struct {
        const int* size;
        int at08;
        int avatar;  // scale 0.6
    } sizes[] = {{&preprocLargeOutputWidth, 800, 600},
                 {&preprocColorLimitedWidth, 480, 360},
                 {&preprocLargeOutputWidthCropped, 400, 300},
                 {&preprocColorLimitedWidthCropped, 240, 180},
                 {&quorcodeSizeAfterRectif, 320, 240}};
    ::scaleParameters(0.8);
    for (const auto& s : sizes)
        EXPECT_EQ(*s.size, s.at08);
    QuorcodeAvatoon code;
    FuzzyQuorcodeDetector detector(code.getFuzzyDetectorParameters());
    ScannedData result;
    EXPECT_FALSE(
        detector.searchFrame(cv::Mat(360, 640, CV_8UC3, cv::Scalar(128, 128, 128)), result, &code, false, false));
    for (const auto& s : sizes)
        EXPECT_EQ(*s.size, s.avatar);
}

// The grey image's height is width x rows / cols truncated once: a ratio
// rounded to a double first loses a row where the product is whole.
TEST(FuzzyDetector, GreyHeightIsTheTruncatedProduct) {
    const struct {
        double scale;
        cv::Size frame;
        cv::Size grey;
    } cases[] = {{0.6, {15, 11}, {600, 440}},
                 {0.6, {560, 420}, {600, 450}},
                 {0.8, {560, 287}, {800, 410}},
                 {0.8, {560, 161}, {800, 230}},
                 {0.8, {7, 3}, {800, 342}}};
    QuorcodeAvatoon code;
    const FuzzyQuorcodeDetector detector(code.getFuzzyDetectorParameters());
    for (const auto& c : cases) {
        ::scaleParameters(c.scale);
        EXPECT_EQ(detector.convertToGrayScale(cv::Mat(c.frame, CV_8UC3, cv::Scalar::all(90))).size(), c.grey)
            << c.frame;
    }
}

// With cropToCenter both working images are the centred windows, and the corners found
// in them are carried back to the frame's pixels.
TEST(FuzzyDetector, CentreCropsReportCornersInFramePixels) {
    QuorcodeAvatoon code;
    FuzzyDetectorParameters params = code.getFuzzyDetectorParameters();
    params.cropToCenter = true;
    params.processingScale = 1.0;  // a cropped mask wide enough for the square search
    const std::vector<std::uint8_t> bytes = testing::payload(16, 3);
    const cv::Mat picture = avatarPicture(320, 1, bytes);
    cv::Mat m;
    const cv::Mat frame = testing::placeCode(picture, {1120, 840}, 0.0, 1.0, &m, 128);
    FuzzyQuorcodeDetector detector(params);
    ScannedData result;
    ASSERT_TRUE(detector.searchFrame(frame, result, &code, false, false));
    EXPECT_EQ(result.data, bytes);
    EXPECT_EQ(detector.resizeImage(frame).size(), cv::Size(300, 225));
    EXPECT_EQ(detector.convertToGrayScale(frame).size(), cv::Size(500, 375));
    ASSERT_EQ(detector.codeCorners.size(), 4U);
    const std::vector<cv::Point2f> truth = truthCorners(m, picture.cols);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_LT(cv::norm(cv::Point2f(detector.codeCorners[k]) - truth[k]), 0.08 * picture.cols)
            << "corner " << k << ": " << detector.codeCorners[k] << " vs " << truth[k];
    }
}

TEST(FuzzyDetector, CornerOrderAndGrowth) {
    // Clockwise from the top-left in image coordinates: the hull starts at
    // the bottom-right corner.
    std::vector<cv::Point> square = {{10, 10}, {50, 10}, {50, 50}, {10, 50}};
    rotateQuadrilateral(square);
    ASSERT_EQ(square.size(), 4U);
    EXPECT_EQ(square[0], cv::Point(50, 50));
    EXPECT_EQ(square[2], cv::Point(10, 10));
    rescaleContour(square, 1.1F);
    EXPECT_EQ(square[0], cv::Point(52, 52));
    EXPECT_EQ(square[1], cv::Point(8, 52));
    EXPECT_EQ(square[2], cv::Point(8, 8));
    EXPECT_EQ(square[3], cv::Point(52, 8));
    // A turned square grows along its own diagonals and stays a square.
    std::vector<cv::Point> diamond = {{60, 100}, {20, 60}, {60, 20}, {100, 60}};
    rescaleContour(diamond, 1.1F);
    EXPECT_EQ(diamond, (std::vector<cv::Point>{{60, 104}, {16, 60}, {60, 16}, {104, 60}}));
}

// The warp's output size is OpenCV's: a side of 0 keeps the frame's size. A hull
// without four corners is refused, not read past.
TEST(FuzzyDetector, RectificationTakesOpenCvsOutputSizeAndNeedsFourCorners) {
    const cv::Mat image(120, 160, CV_8UC1, cv::Scalar(255));
    const int kept = quorcodeSizeAfterRectif;
    const struct {
        int side;
        std::vector<cv::Point> hull;
        cv::Size out;
    } cases[] = {
        {64, {{10, 10}, {50, 10}, {50, 50}, {10, 50}}, {64, 64}},
        {0, {{10, 10}, {50, 10}, {50, 50}, {10, 50}}, {160, 120}},
        {64, {{10, 10}, {50, 10}, {50, 50}}, {}},
    };
    QuorcodeAvatoon code;
    FuzzyQuorcodeDetector detector(code.getFuzzyDetectorParameters());
    for (const auto& c : cases) {
        quorcodeSizeAfterRectif = c.side;
        std::vector<cv::Point> square = c.hull;
        EXPECT_EQ(detector.cropAndRectify(image, square).size(), c.out) << c.side << " " << c.hull.size();
    }
    quorcodeSizeAfterRectif = kept;
}

// Dots in a row along the diagonal give a grid step both ways but no
// homography: the warp refuses the empty matrix with OpenCV's error, which
// reaches the caller.
TEST(FuzzyDetector, NoHomographyIsOpenCVsErrorForTheCaller) {
    QuorcodeAvatoon code;
    FuzzyQuorcodeDetector detector(code.getFuzzyDetectorParameters());
    ::scaleParameters(detector.params.processingScale);
    cv::Mat grey(quorcodeSizeAfterRectif, quorcodeSizeAfterRectif, CV_8UC1, cv::Scalar(255));
    for (int k = 0; k < 12; ++k) {
        cv::circle(grey, cv::Point(30 + 16 * k, 30 + 16 * k), 5, cv::Scalar(0), cv::FILLED);
    }
    const int last = quorcodeSizeAfterRectif - 1;
    std::vector<cv::Point> square = {{last, last}, {0, last}, {0, 0}, {last, 0}};
    std::vector<cv::Point> maskSquare = square;
    cv::Mat mask = grey.clone();
    ScannedData result;
    EXPECT_THROW(detector.decodeSquare(mask, maskSquare, grey, square, result, &code, false), cv::Exception);
}

// A mask whose grid nodes read bright at `bright` dot positions and dark at
// `dark` places without a dot.
cv::Mat ghostMask(Quorcode& code, int bright, int dark) {
    const int n = code.getDotDensity();
    const std::vector<int> map = code.getDataMap();
    const int side = 10 * (n - 1);
    cv::Mat mask(side + 1, side + 1, CV_8UC1, cv::Scalar(20));  // neither bright nor dark
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const bool dot = map[static_cast<std::size_t>(r * n + c)] == 1;
            std::uint8_t& pixel = mask.at<std::uint8_t>(r * 10, c * 10);
            if (dot && bright > 0) {
                pixel = 200;
                --bright;
            } else if (!dot && dark > 0) {
                pixel = 0;
                --dark;
            }
        }
    }
    return mask;
}

TEST(FuzzyDetector, EmblemTestBoundaries) {
    Quorcode10x10 code10;
    Quorcode18x18 code18;
    QuorcodeAvatoon avatar;
    struct Case {
        Quorcode* code;
        int bright, dark;
        bool ghost;
    };
    const Case cases[] = {{&code10, 5, 5, true},   {&code10, 4, 5, false},   {&code10, 5, 4, false},
                          {&code18, 30, 30, true}, {&code18, 29, 30, false}, {&code18, 30, 29, false},
                          {&avatar, 50, 50, false}};
    for (const Case& c : cases) {
        cv::Mat mask = ghostMask(*c.code, c.bright, c.dark);
        EXPECT_EQ(hasGhostInIt(mask, c.code), c.ghost) << c.code->getDotDensity() << ": " << c.bright << ", " << c.dark;
    }
}

// On a side that is a multiple of N - 1 the last grid row and column fall
// on the mask's last row and column, not one past them: read there, the
// nodes filled from the last one back decide the answer. The mask is also
// taken as a view into a picture one pixel larger whose edge counts nothing.
// An empty mask has no pixel to read.
TEST(FuzzyDetector, EmblemTestKeepsItsReadsInsideTheMask) {
    Quorcode10x10 code10;
    Quorcode18x18 code18;
    struct Case {
        Quorcode* code;
        int bright, dark;
        bool ghost;
    };
    const Case cases[] = {
        {&code10, 5, 5, true}, {&code10, 4, 5, false}, {&code18, 30, 30, true}, {&code18, 30, 29, false}};
    for (const Case& c : cases) {
        const int n = c.code->getDotDensity();
        const std::vector<int> map = c.code->getDataMap();
        const int side = 10 * (n - 1);
        cv::Mat picture(side + 1, side + 1, CV_8UC1, cv::Scalar(20));  // neither bright nor dark
        cv::Mat view = picture(cv::Rect(0, 0, side, side));
        int bright = c.bright;
        int dark = c.dark;
        for (int k = n * n - 1; k >= 0; --k) {
            const bool dot = map[static_cast<std::size_t>(k)] == 1;
            std::uint8_t& pixel = view.at<std::uint8_t>(std::min(k / n * 10, side - 1), std::min(k % n * 10, side - 1));
            if (dot && bright > 0) {
                pixel = 200;
                --bright;
            } else if (!dot && dark > 0) {
                pixel = 0;
                --dark;
            }
        }
        cv::Mat mask = view.clone();
        EXPECT_EQ(hasGhostInIt(mask, c.code), c.ghost) << n << ": " << c.bright << ", " << c.dark;
        EXPECT_EQ(hasGhostInIt(view, c.code), c.ghost) << n << " in a view: " << c.bright << ", " << c.dark;
    }
    cv::Mat empty;
    EXPECT_FALSE(hasGhostInIt(empty, &code10));
    EXPECT_FALSE(hasGhostInIt(empty, &code18));
}

TEST(FuzzyDetector, FalseAlarmOnlyFor18x18ReadsWithoutVersionBits) {
    Quorcode10x10 code10;
    QuorcodeAvatoon avatar;
    Quorcode18x18 code18;
    const cv::Mat white(380, 380, CV_8UC1, cv::Scalar(255));
    const cv::Mat black(380, 380, CV_8UC1, cv::Scalar(0));
    EXPECT_FALSE(FuzzyQuorcodeDetector::isFalseAlarm(white, {20, 20}, {360, 360}, &code10));
    EXPECT_FALSE(FuzzyQuorcodeDetector::isFalseAlarm(white, {20, 20}, {360, 360}, &avatar));
    // All bits clear (white): version bits all false and no random bit set.
    EXPECT_TRUE(FuzzyQuorcodeDetector::isFalseAlarm(white, {20, 20}, {360, 360}, &code18));
    // All bits set (black): the version bits are not all false.
    EXPECT_FALSE(FuzzyQuorcodeDetector::isFalseAlarm(black, {20, 20}, {360, 360}, &code18));
}

}  // namespace
}  // namespace quorscan
