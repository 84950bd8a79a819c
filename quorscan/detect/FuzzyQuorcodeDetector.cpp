/*
 * Finds codes printed on yellow in an RGB frame and decodes them. A search scales the frame to a
 * small colour image, which gives a yellow mask and its candidate squares, and a larger grey
 * image, in which the dots are read. Each square is carried over to the grey image, rectified,
 * thresholded, and its blobs fitted to the dot grid, then read at up to four quarter turns. The
 * working sizes are globals that prepare sets before anything else reads them, and the crop
 * offsets and yellow pass flags are members, so one search must end before the next begins.
 */
#include "quorscan/detect/FuzzyQuorcodeDetector.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "quorscan/detect/QuorcodeDetector.h"
#include "quorscan/detect/ScanUtils.h"
#include "quorscan/detect/SquareDetector.h"
#include "quorscan/detect/Yellowness.h"

namespace quorscan {

namespace fuzzy {
constexpr int MAX_SQUARES = 6;
constexpr int MAX_SQUARES_MULTIPLE = 11;
// Also guarantees that the sorted coordinate lists are not empty when decodeCandidate takes their
// front and back.
constexpr int MIN_BLOBS = 10;
// One attempt for each quarter turn. decodeSquare rotates four corners by 4 minus the turn count,
// so a larger value would take that rotation out of range.
constexpr int ATTEMPTS = 4;
constexpr double THRESHOLD_C = 4.0;
constexpr int BLUR_SIZE = 7;
// A mask value above 30 counts as yellow and one below 11 as not yellow. In the emblem test,
// values from 11 to 30 count for neither side.
constexpr int BRIGHT_LEVEL = 30;
constexpr int DARK_LEVEL = 11;
constexpr int DOT_LEVEL = 126;
// A yellow region filling less of its hull than this has clutter hanging on
// to it; the opening that parts them is its side over this.
constexpr double MIN_BODY_SOLIDITY = 0.97;
constexpr double PARTING_DIVISOR = 10.0;
}  // namespace fuzzy

namespace {

// An empty frame's working images are empty too, which OpenCV refuses.
double aspectOf(const cv::Mat& frame) { return frame.cols > 0 ? static_cast<double>(frame.rows) / frame.cols : 0.0; }

// Counts clear bits at locations[first, end). The end may lie past the list, and a location
// outside bits is skipped, so it counts as neither clear nor set.
int countZeroAt(const std::vector<bool>& bits, const std::vector<int>& locations, std::size_t first, std::size_t end) {
    int zeros = 0;
    for (std::size_t i = first; i < end && i < locations.size(); ++i) {
        const int at = locations[i];
        if (at >= 0 && static_cast<std::size_t>(at) < bits.size() && !bits[static_cast<std::size_t>(at)]) {
            ++zeros;
        }
    }
    return zeros;
}

// Both first and last are included: 1 to 5 covers five digits.
int countZeroInDigits(const std::vector<bool>& bits, Quorcode* code, int first, int last) {
    int zeros = 0;
    for (int digit = first; digit <= last; ++digit) {
        const std::vector<int> locations = code->getBitLocations(digit);
        zeros += countZeroAt(bits, locations, 0, locations.size());
    }
    return zeros;
}

}  // namespace

cv::Mat codeBody(const cv::Mat& rectifiedMask, cv::Size size, int dots) {
    if (rectifiedMask.empty() || rectifiedMask.size() != size || dots < 2) {
        return {};
    }
    cv::Mat body;
    cv::threshold(rectifiedMask, body, fuzzy::BRIGHT_LEVEL, 255, cv::THRESH_BINARY);
    // A closing a dot spacing wide fills the dots' holes in the yellow but
    // not the avatar's hole or the gaps around the code.
    const int spacing = std::max(3, size.width / (dots + 1));
    // The "| 1" makes the kernel odd so that it has a centre pixel and the closing shifts nothing.
    // For a 400 pixel crop, 18 dots give 400 / 19 = 21, and 10 dots give 400 / 11 = 36, raised to
    // 37.
    cv::morphologyEx(body, body, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(spacing | 1, spacing | 1)));
    return body;
}

// Works on each outer contour by itself, in a small image of its own, and merges the opened shapes
// into one mask of the input's size. Regions that are solid enough are left out of the result,
// since their squares can already be found in the mask itself.
cv::Mat partedBodies(const cv::Mat& mask, double minArea) {
    if (mask.empty() || mask.type() != CV_8UC1) {
        return {};
    }
    std::vector<std::vector<cv::Point>> regions;
    cv::findContours(mask.clone(), regions, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    cv::Mat parted;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const double area = cv::contourArea(regions[i], false);
        if (!(area >= minArea)) {
            continue;
        }
        std::vector<cv::Point> hull;
        cv::convexHull(regions[i], hull, false, true);
        // Solidity is the region's area over its hull's. A region of 9000 in a hull of 10000 gives
        // 0.90 and is parted; one of 9800 gives 0.98 and is skipped.
        if (area >= fuzzy::MIN_BODY_SOLIDITY * cv::contourArea(hull, false)) {
            continue;
        }
        // An opening a tenth of the region's side cuts strips a few pixels
        // wide and keeps the body's rounded corners.
        const int k = std::max(3, static_cast<int>(std::sqrt(area) / fuzzy::PARTING_DIVISOR)) | 1;
        const cv::Rect span = cv::boundingRect(regions[i]);
        // The margin of k black pixels on each side lets the opening wear the region down from
        // every side. Without it a region that touches the image border would not be eroded there,
        // because OpenCV's default morphology border does not count as dark.
        const cv::Point origin = span.tl() - cv::Point(k, k);
        cv::Mat region = cv::Mat::zeros(span.height + 2 * k, span.width + 2 * k, CV_8UC1);
        // Only outer contours were collected, so filling one also closes the holes inside it, and
        // the opening then cuts from the outside alone.
        cv::drawContours(region, regions, static_cast<int>(i), cv::Scalar(255), cv::FILLED, cv::LINE_8, cv::noArray(),
                         0, -origin);
        cv::morphologyEx(region, region, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k)));
        if (parted.empty()) {
            parted = cv::Mat::zeros(mask.size(), CV_8UC1);
        }
        // The margin can reach past the mask, so the rectangle is clipped to it, and the same
        // clipped rectangle, shifted by the origin, selects the matching part of the small image.
        const cv::Rect inMask = cv::Rect(origin, region.size()) & cv::Rect(cv::Point(0, 0), mask.size());
        cv::Mat target = parted(inMask);
        // The maximum is taken rather than a copy because the boxes of two regions may overlap,
        // and a copy would blacken part of the body written earlier.
        cv::max(target, region(inMask - origin), target);
    }
    return parted;
}

// The steps must not be zero; decodeCandidate checks that first. With x0 = 10 and dx = 20, a blob
// at 47 is 1.85 steps away, rounds to 2 and lands on 50. The output keeps the order and count of
// the blobs, as the homography pairs them by index, and two blobs may land on the same point.
std::vector<cv::Point2f> snapToGrid(const std::vector<cv::Point2f>& blobs, cv::Point2f first, cv::Point2f step) {
    std::vector<cv::Point2f> grid;
    grid.reserve(blobs.size());
    const double x0 = first.x, y0 = first.y, dx = step.x, dy = step.y;
    for (const cv::Point2f& b : blobs) {
        grid.emplace_back(static_cast<float>(x0 + std::round((b.x - x0) / dx) * dx),
                          static_cast<float>(y0 + std::round((b.y - y0) / dy) * dy));
    }
    return grid;
}

std::vector<cv::Point2f> dotsOnBody(const std::vector<cv::Point2f>& blobs, const cv::Mat& body) {
    if (body.empty()) {
        return blobs;
    }
    std::vector<cv::Point2f> kept;
    for (const cv::Point2f& b : blobs) {
        const int x = static_cast<int>(b.x), y = static_cast<int>(b.y);
        if (x >= 0 && y >= 0 && x < body.cols && y < body.rows && body.at<std::uint8_t>(y, x) != 0) {
            kept.push_back(b);
        }
    }
    return kept;
}

// Both minimums keep the window inside the image even if the cropped width is the larger. For
// width 600, cropped width 300 and aspect 0.75, the image is 600 x 450 and the window 300 x 225 at
// (150, 112).
cv::Rect FuzzyQuorcodeDetector::centreWindow(int width, int croppedWidth, double frameAspect) {
    const int height = static_cast<int>(width * frameAspect);
    const int windowWidth = std::min(croppedWidth, width);
    const int windowHeight = std::min(static_cast<int>(windowWidth * frameAspect), height);
    return {static_cast<int>((width - windowWidth) * 0.5), static_cast<int>((height - windowHeight) * 0.5), windowWidth,
            windowHeight};
}

// Needs scaleParameters to have run, as the width is 0 until then. Nearest-neighbour sampling
// keeps real frame colours; blending would invent hues along the borders between colours, and the
// masks are cut by hue.
cv::Mat FuzzyQuorcodeDetector::resizeImage(const cv::Mat& frame) const {
    const int width = preprocColorLimitedWidth;
    cv::Mat out;
    cv::resize(frame, out, cv::Size(width, static_cast<int>(width * aspectOf(frame))), 0.0, 0.0, cv::INTER_NEAREST);
    if (params.cropToCenter) {
        // The clone gives the window a buffer of its own, so the full working image can be freed.
        out = out(centreWindow(width, preprocColorLimitedWidthCropped, aspectOf(frame))).clone();
    }
    return out;
}

cv::Mat FuzzyQuorcodeDetector::convertToGrayScale(const cv::Mat& frame) const {
    cv::Mat grey, out;
    cv::cvtColor(frame, grey, cv::COLOR_RGB2GRAY);
    // Multiplying before dividing, in 64 bits, avoids both overflow and an early loss of the
    // fraction.
    const int width = preprocLargeOutputWidth;
    // cvtColor has refused an empty frame, so cols is not 0.
    const int height = static_cast<int>(static_cast<long long>(width) * frame.rows / frame.cols);
    cv::resize(grey, out, cv::Size(width, height), 0.0, 0.0, cv::INTER_LINEAR);
    if (params.cropToCenter) {
        out = out(centreWindow(width, preprocLargeOutputWidthCropped, aspectOf(frame))).clone();
    }
    return out;
}

// Goes against its name: it keeps the pixels whose hue lies in the yellow range, both ends
// included, and blackens the rest. The kept pixels carry their value channel and not 255, so the
// mask has grey levels and dark yellow stays dark in it.
cv::Mat FuzzyQuorcodeDetector::getNonYellowRegionsMaskFromHSVImage(const cv::Mat& hsv) const {
    cv::Mat hueMask;
    cv::inRange(hsv, cv::Scalar(params.yellowHueLow, 0, 0), cv::Scalar(params.yellowHueHigh, 255, 255), hueMask);
    std::vector<cv::Mat> channels;
    cv::split(hsv, channels);
    cv::Mat out(hsv.size(), CV_8UC1, cv::Scalar(0));
    channels[2].copyTo(out, hueMask);
    return out;
}

cv::Mat FuzzyQuorcodeDetector::getContourMaskFromHSVImage(const cv::Mat& hsv) {
    cv::Mat grey, edges;
    // The three HSV channels are weighted as if they were RGB, so a change of hue or saturation
    // also makes an edge, even between areas of equal brightness.
    cv::cvtColor(hsv, grey, cv::COLOR_RGB2GRAY);
    cv::blur(grey, grey, cv::Size(3, 3));
    cv::Canny(grey, edges, 100, 200, 3, false);
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(edges, contours, hierarchy, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
    // White background with black lines two pixels thick: taking the minimum with the yellow mask
    // later leaves it unchanged except along the lines, where it drops to 0 and touching regions
    // come apart.
    cv::Mat out(edges.size(), CV_8UC3, cv::Scalar(255, 255, 255));
    for (std::size_t i = 0; i < contours.size(); ++i) {
        cv::drawContours(out, contours, static_cast<int>(i), cv::Scalar(0, 0, 0), 2, cv::LINE_8, hierarchy, 0);
    }
    return out;
}

void rotateQuadrilateral(std::vector<cv::Point>& square) {
    std::vector<cv::Point> hull;
    // The hull runs clockwise as seen on screen, which is the order cropAndRectify's target
    // corners expect; the opposite order would mirror the code.
    cv::convexHull(square, hull, false, true);
    square = hull;
    if (square.empty()) {
        return;
    }
    float cx = 0.0F, cy = 0.0F;
    for (const cv::Point& p : square) {
        // The weight of 0.25 gives the centre only for a hull of four corners. cropAndRectify
        // turns away other counts after this step.
        cx += static_cast<float>(p.x) * 0.25F;
        cy += static_cast<float>(p.y) * 0.25F;
    }
    // The limit on moves ends the loop when no corner qualifies. For corners at 0 and 100 on both
    // axes the centre is (50, 50), and the order starts at (100, 100).
    for (int moves = 0; moves < 5; ++moves) {
        const cv::Point first = square.front();
        if (!(static_cast<float>(first.x) < cx || static_cast<float>(first.y) < cy)) {
            break;
        }
        std::rotate(square.begin(), square.begin() + 1, square.end());
    }
}

// Opposite corners move by the same step in opposite directions, so the crossing of the diagonals
// stays put. With corners (100, 100) and (0, 0) and factor 1.2, the step is 50 * 0.2 = 10, giving
// (110, 110) and (-10, -10). Corners may therefore leave the image.
void rescaleContour(std::vector<cv::Point>& square, float factor) {
    if (square.size() < 4) {
        return;
    }
    // Each corner moves outward along its own diagonal: steps mirrored from
    // the first diagonal alone move a turned square's side corners across,
    // not out, and the reported corners (from which the pose is solved) are
    // no longer the code's square.
    const auto step = [factor](const cv::Point& from, const cv::Point& to) {
        return cv::Point(static_cast<int>(static_cast<float>((from.x - to.x) / 2) * (factor - 1.0F)),
                         static_cast<int>(static_cast<float>((from.y - to.y) / 2) * (factor - 1.0F)));
    };
    const cv::Point d0 = step(square[0], square[2]);
    const cv::Point d1 = step(square[1], square[3]);
    square[0] += d0;
    square[2] -= d0;
    square[1] += d1;
    square[3] -= d1;
}

// The square is changed even when the result is empty, and a second call on the same square grows
// it again, so callers that need the original must pass a copy.
cv::Mat FuzzyQuorcodeDetector::cropAndRectify(const cv::Mat& image, std::vector<cv::Point>& square) const {
    rotateQuadrilateral(square);
    rescaleContour(square, params.rectifyScale);
    const float s = static_cast<float>(quorcodeSizeAfterRectif);
    if (square.size() != 4) {
        return {};  // the four corners below would be read past the hull
    }
    const cv::Point2f source[4] = {square[0], square[1], square[2], square[3]};
    // The corners follow the reordered hull: bottom-right, bottom-left, top-left, top-right. Parts
    // of the grown square outside the image come out black.
    const cv::Point2f target[4] = {{s, s}, {0.0F, s}, {0.0F, 0.0F}, {s, 0.0F}};
    cv::Mat out;
    cv::warpPerspective(image, out, cv::getPerspectiveTransform(source, target),
                        cv::Size(static_cast<int>(s), static_cast<int>(s)), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar::all(0));
    return out;
}

// Leaves a two-level image with dark dots at 0. The blur first evens out print grain and noise;
// then a pixel turns black when it is at least 4 below its neighbourhood's level, so uneven
// lighting matters little and a flat area turns white.
void FuzzyQuorcodeDetector::sharpen(cv::Mat& image) const {
    cv::blur(image, image, cv::Size(fuzzy::BLUR_SIZE, fuzzy::BLUR_SIZE));
    cv::adaptiveThreshold(image, image, 255, params.adaptiveMethod, cv::THRESH_BINARY, params.adaptiveBlockSize,
                          fuzzy::THRESHOLD_C);
}

std::vector<cv::Point2f> FuzzyQuorcodeDetector::detectBlobs(const cv::Mat& image) const {
    const cv::Ptr<cv::SimpleBlobDetector> detector = cv::SimpleBlobDetector::create(params.blobParameters);
    std::vector<cv::KeyPoint> keys;
    detector->detect(image, keys);
    std::vector<cv::Point2f> centres;
    centres.reserve(keys.size());
    for (const cv::KeyPoint& k : keys) {
        centres.push_back(k.pt);
    }
    return centres;
}

// Returns every blob's y in ascending order, without grouping them into rows. decodeCandidate uses
// just the first and last, which are the grid's extent.
std::vector<float> findRows(std::vector<cv::Point2f>& points) {
    std::vector<float> ys;
    for (const cv::Point2f& p : points) {
        ys.push_back(p.y);
    }
    std::sort(ys.begin(), ys.end());
    return ys;
}

std::vector<float> findCols(std::vector<cv::Point2f>& points) {
    std::vector<float> xs;
    for (const cv::Point2f& p : points) {
        xs.push_back(p.x);
    }
    std::sort(xs.begin(), xs.end());
    return xs;
}

// Sorts the caller's list in place and returns a copy of it; close values are not merged.
std::vector<float> clusterRowsOrCols(std::vector<float>& values) {
    std::sort(values.begin(), values.end());
    return values;
}

// Samples the mask at n x n evenly spaced points and compares them with the data map: entry 1
// should be yellow and entry 0 should not. Other entries are ignored, and so are points that
// disagree; only the numbers of agreeing points decide.
bool hasGhostInIt(cv::Mat& rectifiedMask, Quorcode* code) {
    const int n = code->getDotDensity();
    if (n != 10 && n != 18) {
        return false;
    }
    const std::vector<int> map = code->getDataMap();
    if (rectifiedMask.empty() || map.size() < static_cast<std::size_t>(n * n)) {
        return false;
    }
    const int rowStep = rectifiedMask.rows / (n - 1);
    const int colStep = rectifiedMask.cols / (n - 1);
    int bright = 0, dark = 0;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            // The integer step can put the last sample one past the edge: 360 rows at n = 10 give
            // a step of 40 and a last row of 360, held at 359. With 400 rows the step is 44 and
            // the last row 396.
            const int y = std::min(r * rowStep, rectifiedMask.rows - 1);
            const int x = std::min(c * colStep, rectifiedMask.cols - 1);
            const int value = rectifiedMask.ptr<std::uint8_t>(y)[x * rectifiedMask.channels()];
            const int entry = map[static_cast<std::size_t>(r * n + c)];
            if (value > fuzzy::BRIGHT_LEVEL && entry == 1) {
                ++bright;
            } else if (value < fuzzy::DARK_LEVEL && entry == 0) {
                ++dark;
            }
        }
    }
    // A 10 x 10 code has only 100 points, so the upper limits of 250 and 150 can reject only an 18
    // x 18 code, which has 324.
    const int least = n == 10 ? 5 : 30;
    return least <= bright && bright <= 250 && least <= dark && dark <= 150;
}

// The version bits are the last four of digit 0. A shorter digit yields 0, which isFalseAlarm
// takes as not all clear and so lets the read pass.
int FuzzyQuorcodeDetector::countZeroInVersionBits(const std::vector<bool>& bits, Quorcode* code) {
    const std::vector<int> locations = code->getBitLocations(0);
    if (locations.size() < 4) {
        return 0;
    }
    return countZeroAt(bits, locations, locations.size() - 4, locations.size());
}

// Digits 0 and 6 are shared between groups: the first two bits of digit 0 and all but the first
// bit of digit 6 belong here, while the first bit of digit 6 is counted with the user name.
int FuzzyQuorcodeDetector::countZeroInRandomBits(const std::vector<bool>& bits, Quorcode* code) {
    const std::vector<int> first = code->getBitLocations(0);
    const std::vector<int> sixth = code->getBitLocations(6);
    return countZeroAt(bits, first, 0, 2) + countZeroInDigits(bits, code, 1, 5) +
           countZeroAt(bits, sixth, 1, sixth.size());
}

int FuzzyQuorcodeDetector::countZeroInErrorCorrectionBits(const std::vector<bool>& bits, Quorcode* code) {
    return countZeroInDigits(bits, code, 22, 27);
}

int FuzzyQuorcodeDetector::countZeroInUserNameBits(const std::vector<bool>& bits, Quorcode* code) {
    const std::vector<int> sixth = code->getBitLocations(6);
    const std::vector<int> last = code->getBitLocations(21);
    return countZeroAt(bits, sixth, 0, 1) + countZeroInDigits(bits, code, 7, 20) +
           countZeroAt(bits, last, 1, last.size());
}

// Samples the grid between the two corners itself, before the decoder runs, and tests how many
// bits are clear in each group. Sizes other than 18 pass untested.
bool FuzzyQuorcodeDetector::isFalseAlarm(const cv::Mat& rectified, const cv::Point2f& topLeft,
                                         const cv::Point2f& bottomRight, Quorcode* code) {
    const int n = code->getDotDensity();
    if (n != 18) {
        return false;
    }
    cv::Mat eroded;
    // Erosion takes the darkest neighbour, so the dark dots grow by two pixels and a sample
    // slightly off a dot's centre still hits it.
    cv::erode(rectified, eroded, cv::Mat(), cv::Point(-1, -1), 2, cv::BORDER_CONSTANT,
              cv::morphologyDefaultBorderValue());
    const std::vector<int> map = code->getDataMap();
    const std::size_t total = static_cast<std::size_t>(code->getTotalBits());
    std::vector<bool> bits(total, false);
    std::size_t read = 0;
    const float stepY = (bottomRight.y - topLeft.y) / static_cast<float>(n - 1);
    const float stepX = (bottomRight.x - topLeft.x) / static_cast<float>(n - 1);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const std::size_t at = static_cast<std::size_t>(r * n + c);
            // Bits are numbered row by row over the nonzero map entries only, so the order of this
            // loop fixes which bit each dot becomes.
            if (at >= map.size() || map[at] == 0) {
                continue;
            }
            // For corners at x = 20 and x = 360 the step is 340 / 17 = 20, and column 3 is sampled
            // at x = 80. A point outside the image reads as no dot.
            const int y = static_cast<int>(topLeft.y + static_cast<float>(r) * stepY);
            const int x = static_cast<int>(static_cast<float>(c) * stepX + topLeft.x);
            const bool dot = x >= 0 && y >= 0 && x < eroded.cols && y < eroded.rows &&
                             eroded.ptr<std::uint8_t>(y)[x * eroded.channels()] <= fuzzy::DOT_LEVEL;
            if (read < total) {
                bits[read] = dot;
            }
            ++read;
        }
    }
    // The read goes on counting past total, so a map with too many data points is noticed here as
    // well as one with too few; either way the candidate is rejected.
    if (read != total) {
        return true;
    }
    if (countZeroInVersionBits(bits, code) != 4) {
        return false;
    }
    const int random = countZeroInRandomBits(bits, code);
    const int correction = countZeroInErrorCorrectionBits(bits, code);
    const int name = countZeroInUserNameBits(bits, code);
    // Each group must hold a plausible share of clear bits. For example, 20 random, 18 correction
    // and 50 name bits clear pass, while 5 random bits clear raise the alarm whatever the others
    // are.
    return !(10 <= random && random <= 30 && 9 <= correction && correction <= 27 && 34 <= name && name <= 63);
}

bool FuzzyQuorcodeDetector::decodeCandidate(cv::Mat& mask, std::vector<cv::Point>& maskSquare, const cv::Mat& grey,
                                            std::vector<cv::Point>& greySquare, ScannedData& result, Quorcode* code,
                                            bool checkFalseAlarm, int& turns) {
    const int n = code->getDotDensity();
    // The grid steps divide by n - 1.
    if (n < 2) {
        return false;
    }
    cv::Mat rectifiedMask;
    if (code->hasGhost()) {
        // The emblem test comes before the grey work, so a square without the emblem costs one
        // warp of the mask and no blob search.
        rectifiedMask = cropAndRectify(mask, maskSquare);
        if (!hasGhostInIt(rectifiedMask, code)) {
            return false;
        }
    }
    cv::Mat crop = cropAndRectify(grey, greySquare);
    if (crop.empty()) {
        return false;
    }
    sharpen(crop);
    cv::Mat body;
    if (strongYellowPass) {
        if (rectifiedMask.empty()) {
            // A copy is rectified because the caller's mask square should be reordered and grown
            // for the emblem test alone.
            std::vector<cv::Point> square = maskSquare;
            rectifiedMask = cropAndRectify(mask, square);
        }
        body = codeBody(rectifiedMask, crop.size(), n);
    }
    const QuorcodeDetector reader;
    for (int k = 0; k < fuzzy::ATTEMPTS; ++k) {
        // Blobs are found anew at each turn, since the previous turn has warped and rotated the
        // crop. Too few of them end the candidate and not just this turn.
        std::vector<cv::Point2f> blobs = dotsOnBody(detectBlobs(crop), body);
        if (static_cast<int>(blobs.size()) < fuzzy::MIN_BLOBS) {
            return false;
        }
        const std::vector<float> ys = findRows(blobs), xs = findCols(blobs);
        // The outermost blobs set the grid: with x from 20 to 360 and n = 18 the step is 20. One
        // stray blob beyond the code would widen every step, which is why the body filter comes
        // first.
        const float dy = (ys.back() - ys.front()) / static_cast<float>(n - 1);
        const float dx = (xs.back() - xs.front()) / static_cast<float>(n - 1);
        // Blobs all in one row or column give no grid: this turn fails.
        bool usable = dx > 0.0F && dy > 0.0F;
        std::vector<cv::Point2f> grid;
        if (usable) {
            grid = snapToGrid(blobs, {xs.front(), ys.front()}, {dx, dy});
            // No homography found gives an empty matrix, which the warp
            // refuses with OpenCV's error: it reaches the caller.
            const cv::Mat h = cv::findHomography(blobs, grid, cv::LMEDS, 3.0, cv::noArray(), 2000, 0.995);
            cv::warpPerspective(crop, crop, h, crop.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
            // The body gets the same warp and turns as the crop; otherwise it would no longer lie
            // over the dots it filters. Nearest-neighbour sampling keeps it two-level.
            if (!body.empty()) {
                cv::warpPerspective(body, body, h, body.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT,
                                    cv::Scalar::all(0));
            }
        }
        if (usable) {
            // The box comes from the snapped points and not the blobs, because after the warp the
            // dots lie on the grid. A false alarm within it drops the candidate with its remaining
            // turns.
            cv::Point2f tl(grid.front()), br(grid.front());
            for (const cv::Point2f& g : grid) {
                tl = {std::min(tl.x, g.x), std::min(tl.y, g.y)};
                br = {std::max(br.x, g.x), std::max(br.y, g.y)};
            }
            if (checkFalseAlarm && isFalseAlarm(crop, tl, br, code)) {
                return false;
            }
            reader.decodeTranslatedImageWithBox(crop, code, result, tl, br);
            if (result.found) {
                turns = k;
                return true;
            }
        }
        if (k < fuzzy::ATTEMPTS - 1) {
            // Transposing and then mirroring left to right is a quarter turn clockwise. The warped
            // crop is what gets turned, so corrections add up from one attempt to the next.
            cv::transpose(crop, crop);
            cv::flip(crop, crop, 1);
            if (!body.empty()) {
                cv::transpose(body, body);
                cv::flip(body, body, 1);
            }
        }
    }
    return false;
}

bool FuzzyQuorcodeDetector::decodeSquare(cv::Mat& mask, std::vector<cv::Point>& maskSquare, const cv::Mat& grey,
                                         std::vector<cv::Point>& greySquare, ScannedData& result, Quorcode* code,
                                         bool checkFalseAlarm) {
    int turns = 0;
    if (!decodeCandidate(mask, maskSquare, grey, greySquare, result, code, checkFalseAlarm, turns)) {
        return false;
    }
    if (turns != 0 && greySquare.size() == 4) {
        // After one clockwise turn the crop's top-right corner, index 3, has become the
        // bottom-right, so the list must start there: rotating left by 4 - 1 = 3 gives 3, 0, 1, 2.
        // The corners themselves stay in grey image pixels.
        std::rotate(greySquare.begin(), greySquare.begin() + (4 - turns), greySquare.end());
    }
    return true;
}

// Each candidate gets a fresh result, so a failed read leaves nothing behind in the list. The grey
// square is not turned to the read's orientation, as the turn count is dropped here.
void FuzzyQuorcodeDetector::decodeSquareNew(cv::Mat& mask, std::vector<cv::Point>& maskSquare, const cv::Mat& grey,
                                            std::vector<cv::Point>& greySquare, std::vector<ScannedData>& results,
                                            Quorcode* code, bool checkFalseAlarm) {
    ScannedData result;
    int turns = 0;
    if (decodeCandidate(mask, maskSquare, grey, greySquare, result, code, checkFalseAlarm, turns)) {
        results.push_back(result);
    }
}

void FuzzyQuorcodeDetector::prepare(const cv::Mat& frame, bool useContourMask, bool strongYellow, cv::Mat& mask,
                                    cv::Mat& search, cv::Mat& grey, std::vector<std::vector<cv::Point>>& squares,
                                    Quorcode* code) {
    ::scaleParameters(params.processingScale);
    cv::Mat colour = resizeImage(frame);
    if (strongYellow) {
        // The strong yellow is measured on the RGB pixels, so this has to run before the image is
        // converted to HSV in place. A threshold of 0 or less gives a black mask.
        const double threshold = strongYellowThreshold(colour, strongShare);
        mask = threshold > 0.0 ? yellowMask(colour, threshold) : cv::Mat(colour.size(), CV_8UC1, cv::Scalar(0));
    }
    cv::cvtColor(colour, colour, cv::COLOR_RGB2HSV);
    if (!strongYellow) {
        mask = getNonYellowRegionsMaskFromHSVImage(colour);
    }
    // The edges only part the squares; the emblem test reads the yellow mask.
    if (useContourMask) {
        cv::Mat contours;
        cv::cvtColor(getContourMaskFromHSVImage(colour), contours, cv::COLOR_RGB2GRAY);
        cv::Mat limited;  // a buffer of its own: the mask stays as it is
        cv::min(mask, contours, limited);
        search = limited;
    } else {
        // Both names then share one pixel buffer, so writing to one would change the other.
        search = mask;
    }
    squares = SquareDetector::searchFrameMultiscale(search, code);
    grey = convertToGrayScale(frame);
    // Squares of a cropped mask go through the whole working images, so that the corners
    // reach the frame's pixels and not the crop's.
    squareScale = static_cast<double>(preprocLargeOutputWidth) / preprocColorLimitedWidth;
    maskCropOffset = {};
    greyOffset = {};
    if (params.cropToCenter) {
        maskCropOffset = centreWindow(preprocColorLimitedWidth, preprocColorLimitedWidthCropped, aspectOf(frame)).tl();
        greyOffset = centreWindow(preprocLargeOutputWidth, preprocLargeOutputWidthCropped, aspectOf(frame)).tl();
    }
}

// Adds the mask crop's origin, scales, then subtracts the grey crop's origin. With widths 600 and
// 1000, crops at (150, 112) and (250, 187), the point (30, 38) becomes (180, 150), then (300,
// 250), then (50, 63).
std::vector<cv::Point> FuzzyQuorcodeDetector::greySquareOf(const std::vector<cv::Point>& maskSquare) const {
    std::vector<cv::Point> out;
    for (const cv::Point& p : maskSquare) {
        out.emplace_back(static_cast<int>((p.x + maskCropOffset.x) * squareScale) - greyOffset.x,
                         static_cast<int>((p.y + maskCropOffset.y) * squareScale) - greyOffset.y);
    }
    return out;
}

bool FuzzyQuorcodeDetector::searchFrame(const cv::Mat& frame, ScannedData& result, Quorcode* code, bool useContourMask,
                                        bool checkFalseAlarm) {
    if (code == nullptr) {
        codeCorners.clear();
        return false;
    }
    // A decodeSquare of the caller's own reads as the hue mask's.
    struct PassReset {
        bool& pass;
        ~PassReset() { pass = false; }
    } reset{strongYellowPass};
    // The hue mask first, then the strong yellow at each share.
    for (std::size_t pass = 0; pass <= std::size(yellow::STRONG_SHARES); ++pass) {
        cv::Mat mask, search, grey;
        std::vector<std::vector<cv::Point>> squares;
        strongYellowPass = pass > 0;
        // Both members must be set before prepare, which reads the share for its threshold, and
        // before decoding, which uses the body filter only in the strong passes.
        strongShare = pass > 0 ? yellow::STRONG_SHARES[pass - 1] : 0.0;
        prepare(frame, useContourMask, strongYellowPass, mask, search, grey, squares, code);
        // Emptied once the working images exist: a frame OpenCV refuses
        // leaves the record as it came.
        codeCorners.clear();
        if (decodeFirstSquares(frame, mask, grey, squares, result, code, checkFalseAlarm)) {
            return true;
        }
        // Strong yellow clutter touching the body (a yellow fish's fin) bends
        // its square: the squares of the bodies parted from it are tried too.
        const cv::Mat parted = strongYellowPass ? partedBodies(search, minSquareSize) : cv::Mat();
        if (!parted.empty()) {
            // The parted image supplies only new squares; the emblem and body are still read from
            // the full yellow mask, which has the same coordinates.
            squares = SquareDetector::searchFrameMultiscale(parted, code);
            if (decodeFirstSquares(frame, mask, grey, squares, result, code, checkFalseAlarm)) {
                return true;
            }
        }
    }
    return false;
}

bool FuzzyQuorcodeDetector::decodeFirstSquares(const cv::Mat& frame, cv::Mat& mask, const cv::Mat& grey,
                                               std::vector<std::vector<cv::Point>>& squares, ScannedData& result,
                                               Quorcode* code, bool checkFalseAlarm) {
    // One factor serves both axes because the grey image keeps the frame's aspect. For a frame
    // 2000 wide and a grey width of 1000 it is 2, so (300, 250) becomes (600, 500).
    const float toFrame = static_cast<float>(frame.cols) / static_cast<float>(preprocLargeOutputWidth);
    for (std::size_t i = 0; i < squares.size() && i < static_cast<std::size_t>(fuzzy::MAX_SQUARES); ++i) {
        std::vector<cv::Point> greySquare = greySquareOf(squares[i]);
        if (!decodeSquare(mask, squares[i], grey, greySquare, result, code, checkFalseAlarm)) {
            continue;
        }
        if (greySquare.size() == 4) {
            // Turns the bottom-right, bottom-left, top-left, top-right order into the reported
            // top-left, top-right, bottom-left, bottom-right. The corners are those of the square
            // already grown by rectifyScale.
            for (const int k : {2, 3, 1, 0}) {
                const cv::Point p = greySquare[static_cast<std::size_t>(k)] + greyOffset;
                codeCorners.emplace_back(static_cast<int>(static_cast<float>(p.x) * toFrame),
                                         static_cast<int>(static_cast<float>(p.y) * toFrame));
            }
        }
        return true;
    }
    return false;
}

// Runs the hue mask pass alone and leaves codeCorners as it was. Results are not compared, so two
// squares over the same code give two entries.
void FuzzyQuorcodeDetector::searchFrameForMultipleResults(const cv::Mat& frame, std::vector<ScannedData>& results,
                                                          Quorcode* code, bool useContourMask, bool checkFalseAlarm) {
    if (code == nullptr) {
        return;
    }
    cv::Mat mask, search, grey;
    std::vector<std::vector<cv::Point>> squares;
    strongYellowPass = false;
    prepare(frame, useContourMask, false, mask, search, grey, squares, code);
    for (std::size_t i = 0; i < squares.size() && i < static_cast<std::size_t>(fuzzy::MAX_SQUARES_MULTIPLE); ++i) {
        std::vector<cv::Point> greySquare = greySquareOf(squares[i]);
        decodeSquareNew(mask, squares[i], grey, greySquare, results, code, checkFalseAlarm);
    }
}

}  // namespace quorscan

// All five sizes stay 0 until the first scaleParameters call, so a member that makes working
// images cannot be called before it.
int preprocLargeOutputWidth = 0;
int preprocColorLimitedWidth = 0;
int preprocLargeOutputWidthCropped = 0;
int preprocColorLimitedWidthCropped = 0;
int quorcodeSizeAfterRectif = 0;

// A scale of 1.5 gives 1500, 900, 750, 450 and 600. It changes the sizes for every detector in the
// process, so calling it during a search would mix images of two scales.
void scaleParameters(double scale) {
    preprocLargeOutputWidth = static_cast<int>(1000 * scale);
    preprocColorLimitedWidth = static_cast<int>(600 * scale);
    preprocLargeOutputWidthCropped = static_cast<int>(500 * scale);
    preprocColorLimitedWidthCropped = static_cast<int>(300 * scale);
    quorcodeSizeAfterRectif = static_cast<int>(400 * scale);
}
