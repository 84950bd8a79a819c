// The candidate stage: synthetic binarised scenes (a notched square emblem in
// a hole of a white box) probe each acceptance bound, and rendered codes on a
// grey frame must yield their emblem and box.

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "quorscan/detect/CandidateContourDetector.h"
#include "quorscan/generator/QuorcodeSVGGenerator.h"
#include "quorscan/generator/raster/SvgRaster.h"

namespace quorscan {
namespace {

constexpr double TILT_DEGREES = 17.0;  // edges become staircases of many points
constexpr double EMBLEM_SIDE = 120.0;

std::vector<cv::Point> rotated(const std::vector<cv::Point2d>& local, cv::Point2d centre) {
    const double a = TILT_DEGREES * CV_PI / 180.0;
    std::vector<cv::Point> out;
    for (const cv::Point2d& p : local) {
        out.emplace_back(static_cast<int>(std::lround(centre.x + p.x * std::cos(a) - p.y * std::sin(a))),
                         static_cast<int>(std::lround(centre.y + p.x * std::sin(a) + p.y * std::cos(a))));
    }
    return out;
}

std::vector<cv::Point2d> square(double side) {
    const double h = side / 2;
    return {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
}

// A square with V notches of the given depth cut into its sides: the first
// four in the middle of distinct sides, a fifth beside the first.
std::vector<cv::Point2d> notchedSquare(int notches, double depth) {
    const double h = EMBLEM_SIDE / 2;
    const double w = 8.0;
    std::vector<cv::Point2d> out;
    const cv::Point2d corners[] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int side = 0; side < 4; ++side) {
        const cv::Point2d a = corners[side];
        const cv::Point2d b = corners[(side + 1) % 4];
        const cv::Point2d along = (b - a) * (1.0 / EMBLEM_SIDE);
        const cv::Point2d inward(-along.y, along.x);
        out.push_back(a);
        std::vector<double> at;
        if (side < notches) {
            at.push_back(EMBLEM_SIDE / 2);
        }
        if (side == 0 && notches > 4) {
            at.push_back(EMBLEM_SIDE / 2 + 30);
        }
        for (size_t k = 0; k < at.size(); ++k) {
            if (k > 0) {
                // A small outward bump between two notches of one side keeps
                // them in separate hull gaps.
                out.push_back(a + along * ((at[k - 1] + at[k]) / 2) - inward * 3.0);
            }
            const double t = at[k];
            out.push_back(a + along * (t - w));
            out.push_back(a + along * t + inward * depth);
            out.push_back(a + along * (t + w));
        }
    }
    return out;
}

struct Scene {
    int notches = 3;
    double notchDepth = 15.0;
    double holeRatio = 3.1;  // hole area over the emblem's
    double ringRatio = 0.0;  // a white ring around the hole, its outer
                             // boundary's area over the emblem's; 0 for none
    cv::Point2d centre{210, 210};
};

double emblemArea(const Scene& s) {
    std::vector<cv::Point> poly = rotated(notchedSquare(s.notches, s.notchDepth), s.centre);
    return cv::contourArea(poly);
}

// Draws one code-like nest: white box, black hole, (white ring, black hole,)
// white emblem.
void drawScene(cv::Mat& image, const Scene& s) {
    const double area = emblemArea(s);
    const auto fill = [&](double side, int value) {
        const std::vector<std::vector<cv::Point>> polys{rotated(square(side), s.centre)};
        cv::fillPoly(image, polys, cv::Scalar(value));
    };
    const double hole = std::sqrt(s.holeRatio * area);
    if (s.ringRatio > 0) {
        const double ring = std::sqrt(s.ringRatio * area);
        fill(ring + 40, 255);
        fill(ring + 20, 0);
        fill(ring, 255);
    } else {
        fill(hole + 60, 255);  // wide enough that the box fails the ratio
    }
    fill(hole, 0);
    const std::vector<std::vector<cv::Point>> emblem{rotated(notchedSquare(s.notches, s.notchDepth), s.centre)};
    cv::fillPoly(image, emblem, cv::Scalar(255));
}

CandidateContourData search(const cv::Mat& binarised, int minPoints = 100, double boxAreaScale = 1.0) {
    CandidateContourData data;
    CandidateContourDetector().findCandidateContours(binarised, minPoints, data, boxAreaScale);
    return data;
}

cv::Mat sceneImage(const Scene& s) {
    cv::Mat image(420, 420, CV_8UC1, cv::Scalar(0));
    drawScene(image, s);
    return image;
}

TEST(CandidateContours, DeepDefectCountsAndBoxRatiosDecide) {
    struct Case {
        int notches;
        double holeRatio;
        bool found;
    };
    const Case cases[] = {
        {1, 3.1, false},
        {2, 3.1, true},
        {3, 3.1, true},
        {4, 3.1, true},
        {5, 3.1, false},
        // The hole's traced hull comes out about 0.1 above the drawn ratio.
        {3, 2.6, false},
        {3, 2.95, true},
        {3, 3.2, true},
        {3, 3.6, false},
    };
    for (const Case& c : cases) {
        Scene s;
        s.notches = c.notches;
        s.holeRatio = c.holeRatio;
        const CandidateContourData data = search(sceneImage(s));
        EXPECT_EQ(data.boxIndex >= 0, c.found) << c.notches << " notches, ratio " << c.holeRatio;
        EXPECT_EQ(data.ghostIndex >= 0, c.found) << c.notches << " notches, ratio " << c.holeRatio;
        if (c.found && data.ghostIndex >= 0) {
            // The box is the emblem's parent here, and the area the emblem's.
            EXPECT_EQ(data.hierarchy[data.ghostIndex][3], data.boxIndex);
            EXPECT_NEAR(data.ghostArea, emblemArea(s), 0.03 * emblemArea(s));
        }
    }
}

TEST(CandidateContours, OnlyNotchesBetweenTheDepthBoundsAreDeepDefects) {
    // Depth bounds are 5/256 and 10/256 of the emblem's perimeter (about 540
    // to 650 px here). Traced, the notches measure about 3.0, 4.4, 5.4, 9.5
    // and 11.1 times the perimeter in fixed point.
    struct Case {
        double depth;
        bool deep;
    };
    for (const Case& c : {Case{6.0, false}, Case{9.5, false}, Case{12.0, true}, Case{24.0, true}, Case{30.0, false}}) {
        Scene s;
        s.notchDepth = c.depth;
        EXPECT_EQ(search(sceneImage(s)).boxIndex >= 0, c.deep) << c.depth;
    }
}

TEST(CandidateContours, TheWalkPassesOverAFailingParentToAQualifyingAncestor) {
    Scene s;
    s.holeRatio = 2.5;  // the parent hole is too tight
    s.ringRatio = 3.2;
    const CandidateContourData data = search(sceneImage(s));
    ASSERT_GE(data.boxIndex, 0);
    const int parent = data.hierarchy[data.ghostIndex][3];
    EXPECT_NE(data.boxIndex, parent);
    EXPECT_EQ(data.boxIndex, data.hierarchy[parent][3]) << "the nearest qualifying ancestor";
    int idx = parent;
    while (idx >= 0 && idx != data.boxIndex) {
        idx = data.hierarchy[idx][3];
    }
    EXPECT_EQ(idx, data.boxIndex) << "the box is an ancestor of the emblem";
}

// A white box holding a black hole and the emblem, joined to a white frame
// round the image by bridges of the given width, as a bright background
// joins a box through gaps in its rim.
cv::Mat bridgedBoxImage(int bridgeWidth) {
    cv::Mat image(420, 420, CV_8UC1, cv::Scalar(0));
    cv::rectangle(image, {0, 0, 420, 420}, cv::Scalar(255), 12);
    const Scene s;
    const double area = emblemArea(s);
    const auto fill = [&](double side, int value) {
        const std::vector<std::vector<cv::Point>> polys{rotated(square(side), s.centre)};
        cv::fillPoly(image, polys, cv::Scalar(value));
    };
    fill(std::sqrt(3.1 * area), 255);
    for (const cv::Point& end : {cv::Point(210, 0), cv::Point(419, 250), cv::Point(0, 140)}) {
        if (bridgeWidth == 0) {
            break;
        }
        cv::line(image, cv::Point(210, 210), end, cv::Scalar(255), bridgeWidth);
    }
    fill(EMBLEM_SIDE * 1.15, 0);
    const std::vector<std::vector<cv::Point>> emblem{rotated(notchedSquare(s.notches, s.notchDepth), s.centre)};
    cv::fillPoly(image, emblem, cv::Scalar(255));
    return image;
}

// Joined to the background, the box's region is the background's: its hull
// fits no window and no ancestor of the emblem is a box.
TEST(CandidateContours, ABoxRunIntoTheBackgroundIsNoCandidate) {
    for (const int bridge : {0, 3}) {
        const CandidateContourData data = search(bridgedBoxImage(bridge));
        EXPECT_EQ(data.boxIndex >= 0, bridge == 0) << bridge;
        EXPECT_EQ(data.ghostIndex >= 0, bridge == 0) << bridge;
    }
}

TEST(CandidateContours, PointCountBoundIsStrict) {
    const cv::Mat image = sceneImage(Scene{});
    const CandidateContourData found = search(image);
    ASSERT_GE(found.ghostIndex, 0);
    const int points = static_cast<int>(found.contours[found.ghostIndex].size());
    ASSERT_GT(points, 100);
    EXPECT_GE(search(image, points - 1).boxIndex, 0);
    EXPECT_LT(search(image, points).boxIndex, 0);
}

TEST(CandidateContours, EqualSquarenessKeepsTheLowerIndex) {
    cv::Mat image(420, 840, CV_8UC1, cv::Scalar(0));
    Scene left;
    Scene right;
    right.centre = {620, 200};
    drawScene(image, left);
    drawScene(image, right);
    const CandidateContourData data = search(image);
    ASSERT_GE(data.ghostIndex, 0);
    std::vector<int> emblems;
    for (size_t i = 0; i < data.contours.size(); ++i) {
        const int parent = data.hierarchy[i][3];
        if (parent >= 0 && data.hierarchy[parent][3] >= 0) {
            emblems.push_back(static_cast<int>(i));
        }
    }
    ASSERT_EQ(emblems.size(), 2U);
    EXPECT_EQ(data.ghostIndex, std::min(emblems[0], emblems[1]));
}

TEST(CandidateContours, MissesAndDoneRecordsAreLeftAlone) {
    CandidateContourDetector detector;
    // No nesting at all: one white square on black.
    cv::Mat flat(200, 200, CV_8UC1, cv::Scalar(0));
    cv::rectangle(flat, {40, 40, 120, 120}, cv::Scalar(255), cv::FILLED);
    CandidateContourData data = search(flat);
    EXPECT_EQ(data.boxIndex, -1);
    EXPECT_EQ(data.ghostIndex, -1);
    EXPECT_FALSE(data.contours.empty());

    // A record that already holds a box: no search, the image is not written.
    CandidateContourData done;
    done.boxIndex = 0;
    done.ghostIndex = 3;
    cv::Mat binarised;
    detector.preprocessAndFindCandidateContours(cv::Mat(100, 100, CV_8UC1, cv::Scalar(90)), binarised, done);
    EXPECT_TRUE(binarised.empty());
    EXPECT_TRUE(done.contours.empty());
    EXPECT_EQ(done.ghostIndex, 3);

    // Degenerate grey frames: found nothing, no exception.
    for (const cv::Mat& frame : {cv::Mat(1, 1, CV_8UC1, cv::Scalar(0)), cv::Mat(112, 200, CV_8UC1, cv::Scalar(0)),
                                 cv::Mat(315, 560, CV_8UC1, cv::Scalar(255))}) {
        CandidateContourData miss;
        EXPECT_NO_THROW(detector.preprocessAndFindCandidateContours(frame, binarised, miss));
        EXPECT_EQ(miss.boxIndex, -1);
        EXPECT_EQ(binarised.size(), frame.size());
    }
    // An emblem index out of the tree finds no box.
    EXPECT_EQ(detector.searchForGhostBoxUsingContours(data, 999, 10.0), -1);
}

cv::Mat renderedCodeFrame(int size, double degrees) {
    generator::QuorcodeSVGGenerator generator(size, generator::CodeTypes::CODE_18X18);
    std::vector<unsigned char> bytes(16);
    for (int i = 0; i < 16; ++i) {
        bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 29 + 3);
    }
    const raster::RgbaImage image = raster::rasteriseSvg(generator.generate(2, bytes), 0xFF808080U);
    cv::Mat code(image.height, image.width, CV_8UC1);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            code.at<uchar>(y, x) = static_cast<uchar>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
        }
    }
    cv::Mat frame(420, 560, CV_8UC1, cv::Scalar(128));
    const cv::Point2f centre(280.0F, 210.0F);
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(image.width / 2.0F, image.height / 2.0F), degrees, 1.0);
    m.at<double>(0, 2) += centre.x - image.width / 2.0;
    m.at<double>(1, 2) += centre.y - image.height / 2.0;
    cv::warpAffine(code, frame, m, frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    return frame;
}

TEST(CandidateContours, RenderedCodesYieldTheirEmblemAndBox) {
    struct Case {
        int size;
        double degrees;
    };
    const Case cases[] = {{320, 0}, {320, 30}, {320, 75}, {300, 160}, {260, 135}, {256, 0}, {200, 250}, {160, 0}};
    CandidateContourDetector detector;
    for (const Case& c : cases) {
        const cv::Mat frame = renderedCodeFrame(c.size, c.degrees);
        CandidateContourData data;
        cv::Mat binarised;
        detector.preprocessAndFindCandidateContours(frame, binarised, data);
        ASSERT_GE(data.boxIndex, 0) << c.size << " px at " << c.degrees;
        const cv::Rect ghost = cv::boundingRect(data.contours[data.ghostIndex]);
        const cv::Rect box = cv::boundingRect(data.contours[data.boxIndex]);
        const cv::Point2d ghostCentre = (ghost.tl() + ghost.br()) * 0.5;
        EXPECT_NEAR(ghostCentre.x, 280, 0.1 * c.size) << c.size << " px at " << c.degrees;
        EXPECT_NEAR(ghostCentre.y, 210, 0.1 * c.size) << c.size << " px at " << c.degrees;
        EXPECT_EQ(box & ghost, ghost) << c.size << " px at " << c.degrees;
        EXPECT_GT(box.width, 0.8 * c.size) << c.size << " px at " << c.degrees;
        // The emblem's dark outline gives two nested emblem-like edges, both
        // within the box window; the outer one (0.745 of the side across
        // against the inner's 0.705) is the emblem whose hull the reading
        // stage tests its reference points against.
        const cv::RotatedRect outline = cv::minAreaRect(data.contours[data.ghostIndex]);
        EXPECT_GT(std::max(outline.size.width, outline.size.height), 0.715 * c.size)
            << c.size << " px at " << c.degrees;
    }
}

// A variant with a smaller emblem (the 10x10's 0.58 of the side against
// 0.75) has its window scaled by (0.75 / 0.58)^2: a ratio of 4.5 is refused,
// those near 5 are taken.
// A record an earlier search filled, searched again without a candidate:
// its emblem fields stay, not looked up in the new, smaller tree (index 1
// lies just past its one contour).
TEST(CandidateContours, ASearchWithoutACandidateLeavesAnEarlierEmblem) {
    cv::Mat flat(200, 200, CV_8UC1, cv::Scalar(0));
    cv::rectangle(flat, {40, 40, 120, 120}, cv::Scalar(255), cv::FILLED);
    CandidateContourData earlier;
    earlier.boxIndex = 4;
    earlier.ghostIndex = 1;
    earlier.ghostArea = 1234.0;
    CandidateContourDetector().findCandidateContours(flat, 100, earlier, 1.0);
    EXPECT_EQ(earlier.contours.size(), 1U);
    EXPECT_EQ(earlier.ghostIndex, 1);
    EXPECT_EQ(earlier.boxIndex, 4);
    EXPECT_EQ(earlier.ghostArea, 1234.0);
}

TEST(CandidateContours, BoxWindowScalesWithTheVariantsEmblem) {
    const double scale = CandidateContourDetector::boxAreaScaleFor(0.58);
    EXPECT_NEAR(scale, 1.6722, 1e-4);
    EXPECT_EQ(CandidateContourDetector::boxAreaScaleFor(0.75), 1.0);
    EXPECT_EQ(CandidateContourDetector::boxAreaScaleFor(0.0), 1.0);
    struct Case {
        double holeRatio;
        bool found;
    };
    for (const Case& c : {Case{4.5, false}, Case{5.0, true}, Case{5.4, true}, Case{6.0, false}}) {
        Scene s;
        s.notches = 3;
        s.holeRatio = c.holeRatio;
        EXPECT_EQ(search(sceneImage(s), 100, scale).boxIndex >= 0, c.found) << c.holeRatio;
    }
}

// The Vezoze picture's emblem is a disc in a black ring: it passes as an
// emblem only where round emblems are asked for, and a plain disc is round
// while a square is not.
TEST(CandidateContours, RoundEmblemsPassOnlyWhenAsked) {
    generator::QuorcodeSVGGenerator generator(320, generator::CodeTypes::CODE_10X10);
    const raster::RgbaImage image = raster::rasteriseSvg(generator.generateVezozeStyle(0, {1, 2, 3, 4}), 0xFF808080U);
    cv::Mat grey(image.height, image.width, CV_8UC1);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            grey.at<uchar>(y, x) = static_cast<uchar>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
        }
    }
    cv::Mat frame(400, 400, CV_8UC1, cv::Scalar(128));
    grey.copyTo(frame(cv::Rect(40, 40, grey.cols, grey.rows)));
    const double scale = CandidateContourDetector::boxAreaScaleFor(0.58);
    for (const bool round : {false, true}) {
        CandidateContourDetector detector;
        detector.setRoundEmblems(round);
        CandidateContourData data;
        cv::Mat binarised;
        detector.preprocessAndFindCandidateContours(frame, binarised, data, scale);
        EXPECT_EQ(data.boxIndex >= 0, round);
        if (round && data.ghostIndex >= 0) {
            EXPECT_TRUE(CandidateContourDetector::isRoundEmblem(data.contours[static_cast<size_t>(data.ghostIndex)]));
        }
    }
    std::vector<cv::Point> disc, square;
    cv::ellipse2Poly(cv::Point(100, 100), cv::Size(60, 40), 30, 0, 360, 2, disc);
    square = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    EXPECT_TRUE(CandidateContourDetector::isRoundEmblem(disc));
    EXPECT_FALSE(CandidateContourDetector::isRoundEmblem(square));
}

}  // namespace
}  // namespace quorscan
