// The two-stage detector over a pose table of rendered codes: version,
// bytes and the four corners in upright order; misses, degenerate frames and
// the quadrant rule.

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CodeRendering.h"
#include "RealPictureSet.h"
#include "quorscan/Quorcode10x10.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/QuorcodeAvatoon.h"
#include "quorscan/detect/TwoStageQuorcodeDetector.h"

namespace quorscan {
namespace {

namespace CodeTypes = generator::CodeTypes;

struct Scan {
    ScannedData result;
    std::vector<cv::Point2f> corners;
    bool ghost = false;
};

// The seed starts both the line search's pairing and OpenCV's generator,
// which the emblem hull's k-means draws from.
Scan scan(const cv::Mat& grey, Quorcode* code, unsigned seed = 1) {
    TwoStageQuorcodeDetector detector;
    detector.setSeed(seed);
    cv::theRNG().state = seed;
    Scan s;
    ScannerViewData view;
    cv::Mat colour;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2RGB);
    detector.searchFrame(grey, s.result, view, code, colour, false);
    s.corners = detector.codeCorners;
    s.ghost = view.ghostFound;
    return s;
}

// Where the code image's corners land under the placing transform.
std::vector<cv::Point2f> truthCorners(const cv::Mat& m, int size) {
    std::vector<cv::Point2f> out;
    const float s = static_cast<float>(size);
    for (const cv::Point2f& p : {cv::Point2f(0, 0), cv::Point2f(s, 0), cv::Point2f(0, s), cv::Point2f(s, s)}) {
        out.emplace_back(static_cast<float>(m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2)),
                         static_cast<float>(m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2)));
    }
    return out;
}

TEST(TwoStageDetector, ReadsCodesOverThePoseTable) {
    struct Case {
        int type;
        double degrees;
        double scale;
        int version;
    };
    const Case cases[] = {
        {CodeTypes::CODE_18X18, 0, 1.0, 0},   {CodeTypes::CODE_18X18, 60, 1.0, 1},  {CodeTypes::CODE_18X18, 95, 0.6, 2},
        {CodeTypes::CODE_18X18, 180, 0.9, 0}, {CodeTypes::CODE_18X18, 290, 0.5, 1}, {CodeTypes::CODE_10X10, 0, 1.0, 0},
        {CodeTypes::CODE_10X10, 130, 0.8, 0}, {CodeTypes::CODE_10X10, 250, 0.6, 0},
    };
    Quorcode18x18 code18;
    Quorcode10x10 code10;
    for (const Case& c : cases) {
        Quorcode* code = c.type == CodeTypes::CODE_18X18 ? static_cast<Quorcode*>(&code18) : &code10;
        const size_t bytesCount = c.type == CodeTypes::CODE_18X18 ? 16 : 4;
        const std::vector<std::uint8_t> bytes = testing::payload(bytesCount, c.version);
        const cv::Mat picture = testing::renderCode(c.type, 320, c.version, bytes);
        cv::Mat m;
        const cv::Mat frame = testing::placeCode(picture, {560, 420}, c.degrees, c.scale, &m);
        const Scan s = scan(frame, code);
        EXPECT_TRUE(s.ghost) << c.type << " at " << c.degrees;
        ASSERT_TRUE(s.result.found) << c.type << " at " << c.degrees;
        EXPECT_EQ(s.result.version, c.version);
        EXPECT_EQ(s.result.data, bytes);
        ASSERT_EQ(s.corners.size(), 4U);
        const std::vector<cv::Point2f> truth = truthCorners(m, picture.cols);
        for (size_t k = 0; k < 4; ++k) {
            // The edge lines fit the box's outer rim within a few pixels.
            EXPECT_LT(cv::norm(s.corners[k] - truth[k]), 2.0 + 0.02 * picture.cols * c.scale)
                << c.type << " at " << c.degrees << " corner " << k << ": " << s.corners[k] << " vs " << truth[k];
        }
    }
}

// Pinhole views tilted up to 50 degrees, sharp and then blurred (sigma 1.5)
// with seeded noise, on flat grey.
TEST(TwoStageDetector, ReadsTiltedBlurredAndNoisyViews) {
    struct Case {
        int type;
        double roll;
        double tilt;  // about x; the tilt about y is 0.4 of it
    };
    const Case cases[] = {
        {CodeTypes::CODE_18X18, 0, 0},    {CodeTypes::CODE_18X18, 0, 35},   {CodeTypes::CODE_18X18, 0, 50},
        {CodeTypes::CODE_18X18, 45, 20},  {CodeTypes::CODE_18X18, 45, 50},  {CodeTypes::CODE_18X18, 100, 20},
        {CodeTypes::CODE_18X18, 200, 35}, {CodeTypes::CODE_18X18, 200, 50}, {CodeTypes::CODE_18X18, 300, 20},
        {CodeTypes::CODE_10X10, 0, 20},   {CodeTypes::CODE_10X10, 0, 35},   {CodeTypes::CODE_10X10, 45, 35},
        {CodeTypes::CODE_10X10, 200, 0},  {CodeTypes::CODE_10X10, 300, 20},
    };
    Quorcode18x18 code18;
    Quorcode10x10 code10;
    const cv::Mat grey = testing::background(testing::Background::FLAT, {560, 420}, 1);
    for (const Case& c : cases) {
        Quorcode* code = c.type == CodeTypes::CODE_18X18 ? static_cast<Quorcode*>(&code18) : &code10;
        const int version = c.type == CodeTypes::CODE_18X18 ? 1 : 0;
        const std::vector<std::uint8_t> bytes = testing::payload(c.type == CodeTypes::CODE_18X18 ? 16 : 4, 1);
        const cv::Mat picture = testing::renderCode(c.type, 320, version, bytes);
        const testing::CodeView view{c.roll, c.tilt, 0.4 * c.tilt, 0.8, {0, 0}};
        for (const double sigma : {0.0, 1.5}) {
            cv::Matx33d h;
            const cv::Mat frame = testing::viewCode(picture, grey, view, sigma, sigma > 0 ? 4.0 : 0.0, 7, &h);
            const Scan s = scan(frame, code);
            ASSERT_TRUE(s.result.found) << c.type << " roll " << c.roll << " tilt " << c.tilt << " sigma " << sigma;
            EXPECT_EQ(s.result.version, version);
            EXPECT_EQ(s.result.data, bytes);
            ASSERT_EQ(s.corners.size(), 4U);
            const std::vector<cv::Point2f> truth = testing::projectCorners(h, picture.cols);
            for (size_t k = 0; k < 4; ++k) {
                EXPECT_LT(cv::norm(s.corners[k] - truth[k]), 2.0 + 0.02 * picture.cols)
                    << c.type << " roll " << c.roll << " tilt " << c.tilt << " sigma " << sigma << " corner " << k;
            }
        }
    }
}

// Codes over opencv-doc's pictures, whose bright parts run into the box
// through gaps in its rim, and codes 100 to 145 px across, turned and tilted.
// A box joined to the backdrop has a hull far above the box window, and a
// small code's emblem traces with 100 points or fewer: the candidate stage
// finds no box, and the search leaves the result as it came, without
// corners. Where the rim holds, the code reads over the clutter.
TEST(TwoStageDetector, CodesOverClutterReadAndJoinedOrSmallOnesAreMissedByValue) {
    struct Case {
        testing::Background backdrop;
        int type;
        double roll;
        double tilt;
        double scale;
        bool reads;
    };
    using testing::Background;
    const Case cases[] = {
        {Background::GRAFFITI, CodeTypes::CODE_18X18, 0, 0, 0.8, false},
        {Background::GRAFFITI, CodeTypes::CODE_10X10, 40, 0, 0.8, true},
        {Background::GRAFFITI, CodeTypes::CODE_18X18, 200, 15, 0.6, false},
        {Background::BOX_SCENE, CodeTypes::CODE_10X10, 300, 20, 0.7, false},
        {Background::FLAT, CodeTypes::CODE_18X18, 0, 0, 0.45, false},
        {Background::FLAT, CodeTypes::CODE_18X18, 70, 20, 0.4, false},
        {Background::FLAT, CodeTypes::CODE_18X18, 200, 0, 0.4, false},
        {Background::FLAT, CodeTypes::CODE_18X18, 300, 0, 0.36, false},
        {Background::FLAT, CodeTypes::CODE_10X10, 0, 0, 0.45, false},
        {Background::FLAT, CodeTypes::CODE_10X10, 160, 20, 0.42, false},
        {Background::FLAT, CodeTypes::CODE_10X10, 300, 0, 0.32, false},
        {Background::FLAT, CodeTypes::CODE_10X10, 100, 0, 0.4, false},
    };
    Quorcode18x18 code18;
    Quorcode10x10 code10;
    for (const Case& c : cases) {
        Quorcode* code = c.type == CodeTypes::CODE_18X18 ? static_cast<Quorcode*>(&code18) : &code10;
        const int version = c.type == CodeTypes::CODE_18X18 ? 2 : 0;
        const std::vector<std::uint8_t> bytes = testing::payload(c.type == CodeTypes::CODE_18X18 ? 16 : 4, 4);
        const cv::Mat picture = testing::renderCode(c.type, 320, version, bytes);
        const cv::Mat backdrop = testing::background(c.backdrop, {560, 420}, 1);
        cv::Matx33d h;
        const cv::Mat frame =
            testing::viewCode(picture, backdrop, {c.roll, c.tilt, 0.4 * c.tilt, c.scale, {0, 0}}, 0.0, 0.0, 7, &h);
        TwoStageQuorcodeDetector detector;
        detector.setSeed(1);
        ScannedData result;
        result.version = 9;
        result.data = {7};
        ScannerViewData view;
        cv::Mat colour;
        cv::cvtColor(frame, colour, cv::COLOR_GRAY2RGB);
        detector.searchFrame(frame, result, view, code, colour, false);
        const std::string what = std::to_string(c.type) + " over " + std::to_string(static_cast<int>(c.backdrop)) +
                                 " roll " + std::to_string(c.roll) + " scale " + std::to_string(c.scale);
        ASSERT_EQ(result.found, c.reads) << what;
        if (!c.reads) {
            EXPECT_EQ(result.version, 9) << what;
            EXPECT_EQ(result.data, std::vector<std::uint8_t>{7}) << what;
            EXPECT_TRUE(detector.codeCorners.empty()) << what;
            EXPECT_FALSE(view.ghostFound) << what;
            continue;
        }
        EXPECT_EQ(result.version, version) << what;
        EXPECT_EQ(result.data, bytes) << what;
        ASSERT_EQ(detector.codeCorners.size(), 4U);
        const std::vector<cv::Point2f> truth = testing::projectCorners(h, picture.cols);
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_LT(cv::norm(detector.codeCorners[k] - truth[k]), 2.0 + 0.02 * picture.cols * c.scale)
                << what << " corner " << k << ": " << detector.codeCorners[k] << " vs " << truth[k];
        }
    }
}

// A code whose yellow body runs into a paler yellow patch (as bright in grey,
// yellow enough for the yellow mask): it reads from the frame's strongest
// yellow, in both families and at two turns.
TEST(TwoStageDetector, ReadsACodeTouchingPalerYellow) {
    for (const std::size_t f : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
        const testing::Family& family = testing::families()[f];
        for (const double roll : {0.0, 35.0}) {
            cv::Mat backdrop(testing::SET_FRAME, CV_8UC3, cv::Scalar::all(128));
            // Yellowness about 140 against the code's 246; grey 209 against 224.
            backdrop(cv::Rect(0, 0, 640, 720)).setTo(cv::Scalar(235, 225, 60));
            const std::vector<std::uint8_t> bytes = testing::payload(static_cast<int>(family.bytes), 6);
            testing::CodeView view;
            view.roll = roll;
            view.scale = 300.0 / 512;
            const cv::Mat frame =
                testing::composeView(testing::drawCode(family, 512, bytes), backdrop, view, {"flat", 0, 0, 0, 0}, 1);
            EXPECT_EQ(testing::readCode(family, frame, bytes), testing::Read::RIGHT) << family.name << " roll " << roll;
        }
    }
}

// A strip of the code's own yellow hanging on to its body, on a wall as
// bright in grey as the body: no threshold parts them. Strips 3 to 9 px wide
// by a code of 300 px. The avatar code's detector parts the body from the
// strip and reads every view. The square codes' box region takes the strip
// in, its hull then leaves the box window or its outline's quadrilateral
// bends: they read only where the frame's strongest yellow parts them, and
// never give another payload.
TEST(TwoStageDetector, ACodeWithItsOwnYellowHangingOnItGivesNoOtherPayload) {
    struct Case {
        double roll;
        double direction;  // from the code's centre, degrees
        int from;          // px from the centre along it
        double turn;       // of the strip off that direction, degrees
        int length;
        int width;
    };
    const Case cases[] = {
        {0, 80, 0, 0, 330, 3},      {35, 200, 0, 0, 330, 6},   {35, 10, 0, 0, 330, 9},  {60, 135, 0, 0, 330, 5},
        {0, 80, 0, 0, 200, 3},      {35, 200, 0, 0, 190, 6},   {35, 10, 0, 0, 200, 9},  {60, 135, 0, 0, 230, 5},
        {20, 300, 0, 0, 210, 4},    {50, 250, 0, 0, 200, 7},   {0, 0, 150, 69, 120, 3}, {25, 90, 150, 69, 120, 5},
        {60, 180, 150, 69, 120, 3}, {25, 315, 150, 69, 60, 5},
    };
    for (const testing::Family& family : testing::families()) {
        const std::vector<std::uint8_t> bytes = testing::payload(static_cast<int>(family.bytes), 8);
        const cv::Mat picture = testing::drawCode(family, 512, bytes);
        for (const Case& c : cases) {
            cv::Mat backdrop(testing::SET_FRAME, CV_8UC3, cv::Scalar::all(224));
            const cv::Point centre(testing::SET_FRAME.width / 2, testing::SET_FRAME.height / 2);
            const double a = c.direction * CV_PI / 180;
            const double b = a + c.turn * CV_PI / 180;
            const cv::Point start =
                centre + cv::Point(static_cast<int>(c.from * std::cos(a)), static_cast<int>(c.from * std::sin(a)));
            const cv::Point end =
                start + cv::Point(static_cast<int>(c.length * std::cos(b)), static_cast<int>(c.length * std::sin(b)));
            cv::line(backdrop, start, end, cv::Scalar(255, 252, 0), c.width);
            testing::CodeView view;
            view.roll = c.roll;
            view.scale = 300.0 / 512;
            const cv::Mat frame = testing::composeView(picture, backdrop, view, {"flat", 0, 0, 0, 0}, 1);
            for (const int side : {1280, testing::SCAN_SIDE}) {
                const testing::Read read = testing::readCode(family, testing::atScanSize(frame, side), bytes);
                if (family.style == testing::Style::AVATAR) {
                    EXPECT_EQ(read, testing::Read::RIGHT)
                        << family.name << " roll " << c.roll << " strip " << c.direction << "/" << c.from << "/"
                        << c.turn << " x " << c.width << " of " << c.length << " at " << side;
                    continue;
                }
                EXPECT_NE(read, testing::Read::WRONG)
                    << family.name << " roll " << c.roll << " strip " << c.direction << "/" << c.from << "/" << c.turn
                    << " x " << c.width << " of " << c.length << " at " << side;
            }
        }
    }
}

// Tilted 45 degrees, the emblem's notches are foreshortened to four fifths
// of their face-on depth; the codes still read, whichever way they tilt.
TEST(TwoStageDetector, ReadsCodesTiltedFortyFiveDegrees) {
    for (const std::size_t f : {std::size_t{0}, std::size_t{1}}) {
        const testing::Family& family = testing::families()[f];
        const std::vector<std::uint8_t> bytes = testing::payload(family.bytes, 7);
        const cv::Mat picture = testing::drawCode(family, 512, bytes);
        const cv::Mat backdrop(testing::SET_FRAME, CV_8UC3, cv::Scalar::all(128));
        for (const double axis : {0.0, 60.0, 90.0, 135.0, 200.0, 300.0}) {
            testing::CodeView view;
            view.roll = 20;
            view.tiltX = 45 * std::cos(axis * CV_PI / 180);
            view.tiltY = 45 * std::sin(axis * CV_PI / 180);
            view.scale = 300.0 / 512;
            const cv::Mat frame = testing::composeView(picture, backdrop, view, {"flat", 0, 0, 0, 0}, 1);
            EXPECT_EQ(testing::readCode(family, frame, bytes), testing::Read::RIGHT) << family.name << " axis " << axis;
        }
    }
}

// A rectified image that reads only after a turn: the reported corners turn
// with it, so they stay in the upright code's order.
TEST(TwoStageDetector, CornersFollowATurnedRead) {
    Quorcode18x18 code;
    const int side = code.getImageSize();
    const std::vector<std::uint8_t> bytes = testing::payload(16, 5);
    cv::Mat upright;
    cv::threshold(testing::renderCode(CodeTypes::CODE_18X18, side, 1, bytes), upright, 128, 255, cv::THRESH_BINARY);
    const auto s = static_cast<float>(side);
    const cv::Point2f tl(0, 0), tr(s, 0), bl(0, s), br(s, s);
    struct Case {
        cv::RotateFlags shown;  // how the upright code lies in the image
        std::vector<cv::Point2f> corners;
    };
    const Case cases[] = {
        {cv::ROTATE_90_CLOCKWISE, {tr, br, tl, bl}},
        {cv::ROTATE_180, {br, bl, tr, tl}},
        {cv::ROTATE_90_COUNTERCLOCKWISE, {bl, tl, br, tr}},
    };
    // The emblem hull as the reading stage sees it: around the reference
    // points of the upright code, lying as the code does.
    std::vector<cv::Point> refs = TwoStageQuorcodeDetector().getCodeBoundary(&code);
    std::vector<cv::Point> hull;
    cv::convexHull(refs, hull);
    const cv::Point centre(side / 2, side / 2);
    for (cv::Point& p : hull) {
        p = centre + (p - centre) * 11 / 10;
    }
    const auto lay = [&](cv::Point p, cv::RotateFlags how) {
        const int last = side - 1;
        return how == cv::ROTATE_90_CLOCKWISE ? cv::Point(last - p.y, p.x)
               : how == cv::ROTATE_180        ? cv::Point(last - p.x, last - p.y)
                                              : cv::Point(p.y, last - p.x);
    };
    for (const Case& c : cases) {
        cv::Mat image;
        cv::rotate(upright, image, c.shown);
        TwoStageQuorcodeDetector::BoundingBoxData box;
        for (const cv::Point& p : hull) {
            box.ghostHull.push_back(lay(p, c.shown));
        }
        TwoStageQuorcodeDetector detector;
        detector.codeCorners = {tl, tr, bl, br};
        ScannedData result;
        detector.multiDecodeTranslatedImage(image, box, &code, result);
        ASSERT_TRUE(result.found) << c.shown;
        EXPECT_EQ(result.data, bytes);
        EXPECT_EQ(detector.codeCorners, c.corners) << c.shown;
    }
}

TEST(TwoStageDetector, SeededRunsRepeat) {
    Quorcode18x18 code;
    const cv::Mat frame = testing::placeCode(
        testing::renderCode(CodeTypes::CODE_18X18, 320, 1, testing::payload(16, 3)), {560, 420}, 44, 0.8);
    const Scan first = scan(frame, &code, 5);
    const Scan again = scan(frame, &code, 5);
    ASSERT_EQ(first.corners.size(), 4U);
    EXPECT_EQ(first.corners, again.corners);
    EXPECT_EQ(first.result.data, again.result.data);
}

TEST(TwoStageDetector, WhiteBackgroundCheckOnlyWhenAsked) {
    // The standard picture's emblem is white inside its dark outline and
    // passes the white-background test; one holding a dark ring is refused,
    // so it reads only without the check.
    Quorcode18x18 code;
    const cv::Mat picture = testing::renderCode(CodeTypes::CODE_18X18, 320, 0, testing::payload(16, 6));
    cv::Mat marked = picture.clone();
    cv::circle(marked, {160, 160}, 30, cv::Scalar(20), 4);
    const auto read = [&](const cv::Mat& shown, bool check) {
        const cv::Mat frame = testing::placeCode(shown, {560, 420}, 0, 1.0);
        TwoStageQuorcodeDetector detector;
        ScannedData result;
        ScannerViewData view;
        cv::Mat rgb;
        cv::cvtColor(frame, rgb, cv::COLOR_GRAY2RGB);
        detector.searchFrame(frame, result, view, &code, rgb, check);
        return std::make_pair(result.found, view.ghostFound);
    };
    EXPECT_EQ(read(picture, false), std::make_pair(true, true));
    EXPECT_EQ(read(picture, true), std::make_pair(true, true));
    EXPECT_EQ(read(marked, false), std::make_pair(true, true));
    EXPECT_EQ(read(marked, true), std::make_pair(false, false));
}

TEST(TwoStageDetector, MissesComeBackByValue) {
    Quorcode18x18 code;
    ScannedData before;
    before.version = 4;
    before.data = {9};
    cv::Mat square(315, 560, CV_8UC1, cv::Scalar(128));
    cv::rectangle(square, {200, 60, 180, 180}, cv::Scalar(20), cv::FILLED);
    for (const cv::Mat& frame : {cv::Mat(1, 1, CV_8UC1, cv::Scalar(0)), cv::Mat(112, 200, CV_8UC1, cv::Scalar(0)),
                                 cv::Mat(315, 560, CV_8UC1, cv::Scalar(0)), square}) {
        TwoStageQuorcodeDetector detector;
        ScannedData result = before;
        ScannerViewData view;
        EXPECT_NO_THROW(detector.searchFrame(frame, result, view, &code, frame, false)) << frame.size();
        EXPECT_FALSE(result.found);
        EXPECT_EQ(result.version, 4);
        EXPECT_EQ(result.data, before.data);
        EXPECT_TRUE(detector.codeCorners.empty());
        EXPECT_FALSE(view.ghostFound);
    }
    // The colour frame turns grey only for a box that is read: without one, a
    // colour frame OpenCV cannot convert ends the search as a miss.
    TwoStageQuorcodeDetector detector;
    ScannedData result = before;
    ScannerViewData view;
    const cv::Mat blank(315, 560, CV_8UC1, cv::Scalar(0));
    EXPECT_NO_THROW(detector.searchFrame(blank, result, view, &code, cv::Mat(315, 560, CV_8UC2), false));
    EXPECT_FALSE(result.found);
}

// A record that holds an earlier find is searched anew; a frame without a
// box leaves it as it came.
TEST(TwoStageDetector, AnEarlierFindInTheRecordStopsNoSearch) {
    Quorcode18x18 code;
    const std::vector<std::uint8_t> bytes = testing::payload(16, 1);
    const cv::Mat frame =
        testing::placeCode(testing::renderCode(CodeTypes::CODE_18X18, 320, 1, bytes), {560, 420}, 0, 1.0, nullptr);
    cv::Mat colour;
    cv::cvtColor(frame, colour, cv::COLOR_GRAY2RGB);
    TwoStageQuorcodeDetector detector;
    ScannedData result;
    result.found = true;
    result.version = 4;
    result.data = {9};
    ScannerViewData view;
    detector.searchFrame(frame, result, view, &code, colour, false);
    ASSERT_TRUE(result.found);
    EXPECT_EQ(result.version, 1);
    EXPECT_EQ(result.data, bytes);
    EXPECT_EQ(detector.codeCorners.size(), 4U);
    const cv::Mat empty(420, 560, CV_8UC1, cv::Scalar(0));
    detector.searchFrame(empty, result, view, &code, empty, false);
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.data, bytes);
    EXPECT_TRUE(detector.codeCorners.empty());
}

// A grey frame the candidate stage cannot take is OpenCV's error, not a miss.
TEST(TwoStageDetector, GreyFramesOpenCvRefusesRaiseItsError) {
    Quorcode18x18 code;
    const cv::Mat colour(315, 560, CV_8UC3, cv::Scalar::all(200));
    for (const cv::Mat& grey : {cv::Mat(), colour}) {
        TwoStageQuorcodeDetector detector;
        detector.codeCorners = {{1, 1}};
        ScannedData result;
        result.version = 4;
        ScannerViewData view;
        EXPECT_THROW(detector.searchFrame(grey, result, view, &code, colour, false), cv::Exception) << grey.size();
        EXPECT_FALSE(result.found);
        EXPECT_EQ(result.version, 4);
        EXPECT_TRUE(detector.codeCorners.empty());
    }
    TwoStageQuorcodeDetector detector;
    ScannedData result;
    ScannerViewData view;
    EXPECT_NO_THROW(detector.searchFrame(cv::Mat(), result, view, nullptr, colour, false));
}

// An error OpenCV raises before any box is read reaches the caller with the
// record as it came, an earlier find included.
TEST(TwoStageDetector, AnErrorBeforeTheReadLeavesTheRecordAsItCame) {
    Quorcode18x18 code;
    const cv::Mat frame = testing::placeCode(
        testing::renderCode(CodeTypes::CODE_18X18, 320, 1, testing::payload(16, 1)), {560, 420}, 0, 1.0, nullptr);
    const struct {
        const char* what;
        cv::Mat colour;
    } cases[] = {
        {"a colour frame the box lies beyond", cv::Mat(420, 20, CV_8UC1, cv::Scalar(128))},
        {"a colour frame with two channels", cv::Mat(420, 560, CV_8UC2, cv::Scalar::all(128))},
    };
    for (const auto& c : cases) {
        TwoStageQuorcodeDetector detector;
        ScannedData result;
        result.found = true;
        result.version = 2;
        result.data = {9};
        ScannerViewData view;
        EXPECT_THROW(detector.searchFrame(frame, result, view, &code, c.colour, false), cv::Exception) << c.what;
        EXPECT_TRUE(view.ghostFound) << c.what << ": the box was found";
        EXPECT_TRUE(result.found) << c.what;
        EXPECT_EQ(result.version, 2) << c.what;
        EXPECT_EQ(result.data, std::vector<std::uint8_t>{9}) << c.what;
    }
}

// Nothing to crop raises the resize's error; a binarised frame without rows
// (which would make the frame's scale infinite) ends the crop quietly.
TEST(TwoStageDetector, CropOfNothingRaisesOpenCvsError) {
    cv::Mat grey(315, 560, CV_8UC1);
    cv::randu(grey, 0, 256);
    const cv::Mat binarised(315, 560, CV_8UC1, cv::Scalar(255));
    using Corners = std::vector<cv::Point>;
    struct Case {
        const char* what;
        cv::Mat grey;
        Corners corners;
    };
    const Case cases[] = {
        {"empty grey", cv::Mat(), {{100, 100}, {200, 100}, {200, 200}, {100, 200}}},
        {"box outside", grey, {{1000, 1000}, {1100, 1000}, {1100, 1100}, {1000, 1100}}},
        {"no corners", grey, {}},
        {"under a pixel high", grey, {{0, 10}, {559, 10}, {559, 10}, {0, 10}}},
    };
    for (const Case& c : cases) {
        TwoStageQuorcodeDetector detector;
        TwoStageQuorcodeDetector::BoundingBoxData box;
        box.corners = c.corners;
        cv::Mat image = binarised;
        EXPECT_THROW(detector.cropGrayScaleFrame(c.grey, image, box), cv::Exception) << c.what;
    }
    TwoStageQuorcodeDetector detector;
    TwoStageQuorcodeDetector::BoundingBoxData box;
    box.corners = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
    cv::Mat noRows;
    EXPECT_NO_THROW(detector.cropGrayScaleFrame(grey, noRows, box));
    EXPECT_TRUE(noRows.empty());
    EXPECT_EQ(box.corners, (Corners{{100, 100}, {200, 100}, {200, 200}, {100, 200}}));
    // A crop already 400 pixels wide leaves the grey frame's pixels alone.
    const cv::Mat before = grey.clone();
    cv::Mat image = binarised;
    box.corners = {{0, 50}, {399, 50}, {399, 250}, {0, 250}};
    detector.cropGrayScaleFrame(grey, image, box, false);
    EXPECT_EQ(image.cols, 400);
    EXPECT_EQ(cv::countNonZero(grey != before), 0);
}

// A caller with a grey frame only passes it as the colour frame too, and the
// crop is then taken from the caller's own pixels: a box that crops exactly
// 400 wide is resized to its own size and binarised, but not in that frame.
TEST(TwoStageDetector, AOneChannelColourFrameIsLeftAsItCame) {
    Quorcode18x18 code;
    const std::vector<std::uint8_t> bytes = testing::payload(16, 2);
    const cv::Mat frame =
        testing::placeCode(testing::renderCode(CodeTypes::CODE_18X18, 320, 1, bytes), {561, 420}, 0, 1.195);
    const cv::Mat before = frame.clone();
    TwoStageQuorcodeDetector detector;
    ScannedData result;
    ScannerViewData view;
    cv::theRNG().state = 1;
    detector.searchFrame(frame, result, view, &code, frame, false);
    ASSERT_EQ(detector.inverseCropScale, 1.0) << "the crop is 400 wide";
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.data, bytes);
    EXPECT_EQ(cv::countNonZero(frame != before), 0);
}

// The view tells of an emblem only once its box is made: an emblem too
// small to fit an ellipse to raises OpenCV's error and leaves the view alone.
TEST(TwoStageDetector, TheViewTellsOfAnEmblemOnlyWithItsBox) {
    Quorcode18x18 code;
    const cv::Mat grey(200, 200, CV_8UC1, cv::Scalar(128));
    CandidateContourData candidates;
    candidates.contours = {{{20, 20}, {180, 20}, {180, 180}, {20, 180}}, {{90, 90}, {110, 90}, {100, 110}}};
    candidates.hierarchy = {{-1, -1, 1, -1}, {-1, -1, -1, 0}};
    candidates.boxIndex = 0;
    candidates.ghostIndex = 1;
    TwoStageQuorcodeDetector detector;
    ScannerViewData view;
    ScannedData result;
    cv::Mat crop;
    EXPECT_THROW(detector.readGreyBox(grey, grey, crop, grey, candidates, false, view, &code, result), cv::Exception);
    EXPECT_FALSE(view.ghostFound);
}

// Each edge line meets the next; a corner far out is kept as long as its
// integer form holds, lines that never meet keep the rough box.
TEST(TwoStageDetector, CornersOfTheEdgeLines) {
    struct Case {
        int farX;  // x of the second line, upright
        bool parallel;
        bool complete;
    };
    const Case cases[] = {{100, false, true},
                          {50000000, false, true},
                          {1073741760, false, true},
                          {2000000000, false, false},
                          {100, true, false}};
    for (const Case& c : cases) {
        const cv::Vec4i second = c.parallel ? cv::Vec4i(0, 50, 100, 50) : cv::Vec4i(c.farX, 0, c.farX, 10);
        const std::vector<cv::Vec4i> lines = {{0, 0, 100, 0}, second, {0, 100, 100, 100}, {0, 0, 0, 10}};
        std::vector<cv::Point> corners;
        ASSERT_EQ(TwoStageQuorcodeDetector::cornersOfLines(lines, corners), c.complete) << c.farX;
        if (c.complete) {
            EXPECT_EQ(corners, (std::vector<cv::Point>{{c.farX, 0}, {c.farX, 100}, {0, 100}, {0, 0}})) << c.farX;
        }
    }
    // Lines meeting at exactly (-1, -1) end the refinement too.
    std::vector<cv::Point> corners;
    EXPECT_FALSE(TwoStageQuorcodeDetector::cornersOfLines(
        {{0, -1, 100, -1}, {-1, 0, -1, 10}, {0, 100, 100, 100}, {0, 0, 0, 10}}, corners));
    EXPECT_FALSE(TwoStageQuorcodeDetector::cornersOfLines({}, corners));
}

TEST(TwoStageDetector, QuadrantRule) {
    QuorcodeDetector::TranslationData t;
    t.centerX = 100;
    t.centerY = 100;
    t.clusterX = 100;
    t.clusterY = 80;  // the emblem's head points up: up is the code's top
    struct Case {
        cv::Point p;
        int quadrant;
    };
    const Case cases[] = {{{50, 50}, 0},   {{150, 50}, 1},  {{50, 150}, 2},
                          {{150, 150}, 3}, {{100, 50}, -1}, {{50, 100}, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(TwoStageQuorcodeDetector::determineOrientation(t, c.p), c.quadrant) << c.p;
    }
    t.clusterY = 100;  // no direction at all
    EXPECT_EQ(TwoStageQuorcodeDetector::determineOrientation(t, {50, 50}), -1);
}

TEST(TwoStageDetector, ReferencePointsFitEachVariantsImage) {
    TwoStageQuorcodeDetector detector;
    Quorcode18x18 code18;
    const std::vector<cv::Point> points18 = detector.getCodeBoundary(&code18);
    const std::vector<cv::Point> expected18 = {{180, 60}, {200, 60}, {60, 260}, {320, 260}, {180, 300}, {200, 300}};
    EXPECT_EQ(points18, expected18);
    // The avatar code's cells are 20 px too: the same points in its 400-px image.
    QuorcodeAvatoon avatar;
    EXPECT_EQ(detector.getCodeBoundary(&avatar), expected18);
    Quorcode10x10 code10;
    for (const cv::Point& p : detector.getCodeBoundary(&code10)) {
        EXPECT_TRUE(cv::Rect(0, 0, 700, 700).contains(p)) << p;
    }
}

// A turn and offset are read only when every reference point lies inside the
// emblem hull or on it; one a pixel outside is not covered. A round emblem
// tells no turn and covers every one.
TEST(TwoStageDetector, ReferencePointsMustLieInsideOrOnTheEmblemHull) {
    const std::vector<cv::Point2f> hull = {{100, 100}, {300, 100}, {300, 300}, {100, 300}};
    const std::vector<cv::Point> refs = {{150, 150}, {250, 150}, {200, 250}};
    struct Case {
        cv::Point offset;
        bool round;
        bool covered;
    };
    const Case cases[] = {
        {{0, 0}, false, true},    {{50, 0}, false, true},  {{0, 50}, false, true}, {{51, 0}, false, false},
        {{-51, 0}, false, false}, {{0, 51}, false, false}, {{200, 0}, true, true},
    };
    for (const Case& c : cases) {
        TwoStageQuorcodeDetector::BoundingBoxData box;
        box.roundEmblem = c.round;
        EXPECT_EQ(TwoStageQuorcodeDetector::coversEmblem(box, hull, refs, c.offset), c.covered) << c.offset;
    }
}

// OpenCV's refusals in the reading reach the caller: nothing to turn, a hull
// nothing lies in, a hull too small for three clusters.
TEST(TwoStageDetector, ReadingErrorsReachTheCaller) {
    Quorcode18x18 code;
    TwoStageQuorcodeDetector detector;
    const cv::Mat white(380, 380, CV_8UC1, cv::Scalar(255));
    struct Case {
        const char* what;
        cv::Mat image;
        std::vector<cv::Point> hull;
    };
    const Case cases[] = {
        {"empty image", cv::Mat(), {{100, 100}, {300, 100}, {300, 300}, {100, 300}}},
        {"empty hull", white, {}},
    };
    for (const Case& c : cases) {
        TwoStageQuorcodeDetector::BoundingBoxData box;
        box.ghostHull = c.hull;
        ScannedData result;
        result.found = true;
        EXPECT_THROW(detector.multiDecodeTranslatedImage(c.image, box, &code, result), cv::Exception) << c.what;
        EXPECT_FALSE(result.found) << c.what;
    }
    TwoStageQuorcodeDetector::BoundingBoxData box;
    box.corners = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    box.center = {5, 5};
    for (const std::vector<cv::Point>& hull : {std::vector<cv::Point>{}, std::vector<cv::Point>{{2, 2}, {8, 8}}}) {
        box.ghostHull = hull;
        cv::theRNG().state = 12345;
        QuorcodeDetector::TranslationData translation;
        EXPECT_THROW(detector.generateTranslationData(box, 380, translation), cv::Exception) << hull.size();
    }
}

// The hull's k-means starts from the caller's OpenCV generator and moves it
// on; the same state gives the same cluster.
TEST(TwoStageDetector, ClusteringDrawsFromTheCallersGenerator) {
    TwoStageQuorcodeDetector::BoundingBoxData box;
    box.corners = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
    box.center = {50, 50};
    // Three clumps, the largest at the top.
    box.ghostHull = {{45, 20}, {50, 18}, {55, 20}, {50, 24}, {48, 22}, {30, 70}, {32, 72}, {70, 70}, {68, 72}};
    TwoStageQuorcodeDetector detector;
    const auto cluster = [&] {
        QuorcodeDetector::TranslationData translation;
        detector.generateTranslationData(box, 380, translation);
        return cv::Point(translation.clusterX, translation.clusterY);
    };
    cv::theRNG().state = 12345;
    const cv::Point first = cluster();
    EXPECT_NE(cv::theRNG().state, 12345U);
    cv::theRNG().state = 12345;
    EXPECT_EQ(cluster(), first);
    EXPECT_EQ(first, cv::Point(50, 21));
}

// The warp's output size is OpenCV's: a size of 0 keeps the input's. Fewer
// than four targets are refused, not read past.
TEST(TwoStageDetector, RectificationTakesOpenCvsOutputSize) {
    const cv::Mat image(200, 240, CV_8UC1, cv::Scalar(255));
    struct Case {
        int size;
        size_t targets;
        bool found;
        cv::Size out;
    };
    const Case cases[] = {{380, 4, true, {380, 380}}, {0, 4, true, {240, 200}}, {380, 3, false, {}}};
    for (const Case& c : cases) {
        QuorcodeDetector::TranslationData translation;
        translation.sourcePoints = {{50, 50}, {150, 50}, {50, 150}, {150, 150}};
        translation.targetPoints = {{0, 0}, {380, 0}, {0, 380}, {380, 380}};
        translation.targetPoints.resize(c.targets);
        translation.centerX = 100;
        translation.centerY = 100;
        translation.clusterX = 100;
        translation.clusterY = 80;
        translation.size = c.size;
        TwoStageQuorcodeDetector detector;
        QuorcodeDetector::DetectedData detected;
        detector.translateImageBasedOnGhostContour(image, translation, detected);
        EXPECT_EQ(detected.found, c.found) << c.size << " " << c.targets;
        EXPECT_EQ(detected.image.size(), c.out) << c.size << " " << c.targets;
        EXPECT_EQ(detector.codeCorners.size(), c.found ? 4U : 0U) << c.size << " " << c.targets;
    }
}

// An edge of no length has no direction to search across, and an empty picture no
// pixels to search: the edge comes back as it was.
TEST(TwoStageDetector, ALineSearchWithoutLengthOrPixelsKeepsTheEdge) {
    const cv::Mat picture(40, 40, CV_8UC1, cv::Scalar(0));
    const std::vector<cv::Point> polygon = {{10, 10}, {10, 10}, {30, 30}, {10, 30}};
    TwoStageQuorcodeDetector detector;
    EXPECT_EQ(detector.searchLine(picture, polygon, 0, 1, 6), cv::Vec4i(10, 10, 10, 10));
    EXPECT_EQ(detector.searchLine(cv::Mat(), polygon, 1, 2, 6), cv::Vec4i(10, 10, 30, 30));
}

}  // namespace
}  // namespace quorscan
