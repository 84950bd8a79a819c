/*
 * Finds an emblem outline in a camera frame and reads the dot code around it. searchFrame
 * binarises the frame, picks one contour, checks its notches, derives a rotation from them and
 * warps the binarised image to a fixed square in which every dot has a known position. The dots
 * are then sampled, decoded and compared with a redrawn code before the result is marked found.
 * Each stage passes its output on in a struct whose found flag or index tells the next whether to
 * go on. The decode and sample methods can also be used alone on an image that is already
 * straightened.
 */
#include "quorscan/detect/QuorcodeDetector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "quorscan/Exception.h"
#include "quorscan/Quorcode.h"
#include "quorscan/QuorcodeData.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/detect/GeometryUtils.h"

namespace quorscan {
namespace {

namespace ghost_search {
// OpenCV accepts only odd sizes for the Gaussian kernel and the threshold block, so this and
// BLOCK_SIZE must stay odd.
constexpr int BLUR_SIZE = 5;
constexpr int BLOCK_SIZE = 31;
constexpr int THRESHOLD_C = 11;
constexpr int MIN_POINTS = 200;
constexpr double APPROX_EPSILON = 0.1;
constexpr double MAX_OUTLINE_AREA_RATIO = 1.5;
// Start value of a search for the minimum: the first candidate with an ordinary side ratio
// replaces it.
constexpr float START_SQUARENESS = 10000000.0F;
// Limits for choosing a contour in the second pass. searchForGhostUsingContours applies
// MIN_DEFECTS and MAX_DEFECTS afterwards, so a contour with 15 defects can be chosen and still be
// turned down there.
constexpr int MIN_HULL_DEFECTS = 11;
constexpr int MAX_HULL_DEFECTS = 29;
constexpr double HULL_AREA_FACTOR = 0.9;
constexpr int MIN_DEFECTS = 19;
constexpr int MAX_DEFECTS = 34;
// OpenCV gives defect depths in 1/256 pixel, so 1000 is about 3.9 pixels.
constexpr int DEEP_DEFECT_DEPTH = 1000;
constexpr double NARROW_ANGLE = 130.0;
constexpr double MAX_BEARING_DIFFERENCE = 5.0;
constexpr int OUTPUT_SIZE = 380;
constexpr int DARK_BELOW = 127;
}  // namespace ghost_search

// Moves atan2's negative half up by a full turn, so -90 becomes 270. With y growing downwards in
// an image, bearings increase clockwise on screen.
double bearingDegrees(double dy, double dx) {
    double a = std::atan2(dy, dx) * 180.0 / CV_PI;
    return a < 0 ? a + 360.0 : a;
}

// Takes the shorter way round the circle: 350 and 10 differ by 340, which becomes 20. Holds for
// bearings within one turn, as bearingDegrees gives them.
double angularDifference(double a, double b) {
    double d = std::fabs(b - a);
    return d > 180.0 ? 360.0 - d : d;
}

int polygonVertices(const std::vector<cv::Point>& contour) {
    std::vector<cv::Point> approx;
    // The tolerance grows with the outline: a perimeter of 400 pixels allows a deviation of 40, so
    // notches shallower than that vanish and only the coarse shape is counted.
    cv::approxPolyDP(contour, approx, ghost_search::APPROX_EPSILON * cv::arcLength(contour, true), true);
    return static_cast<int>(approx.size());
}

// 0 for a square, larger the more the sides differ: height 80 and width 100 give 0.2. A width of 0
// gives infinity or NaN, which fails the r < best test of the callers.
float squareness(const std::vector<cv::Point>& points) {
    const cv::RotatedRect rect = cv::minAreaRect(points);
    return std::fabs(rect.size.height / rect.size.width - 1.0F);
}

// Convexity defects of a contour; none where OpenCV refuses the hull (too
// few points, or a self-touching contour whose hull is not monotonic).
std::vector<cv::Vec4i> defectsOf(const std::vector<cv::Point>& contour) {
    std::vector<cv::Vec4i> defects;
    std::vector<int> hull;
    // convexityDefects needs the hull as indices into the contour, not as points, hence
    // returnPoints = false.
    cv::convexHull(contour, hull, false, false);
    if (hull.size() < 3) {
        return defects;
    }
    try {
        cv::convexityDefects(contour, hull, defects);
    } catch (const cv::Exception&) {
        defects.clear();
    }
    return defects;
}

// The dark-dot test reads the darkest pixel of a 5 x 5 patch; the border
// never darkens.
cv::Mat erodedForSampling(const cv::Mat& image) {
    cv::Mat eroded;
    // The empty kernel means 3 x 3, and two passes reach two pixels each way: a black pixel at
    // (10, 10) darkens x and y from 8 to 12. A dot is thus still hit when the sample lands
    // slightly beside it.
    cv::erode(image, eroded, cv::Mat(), cv::Point(-1, -1), 2, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    return eroded;
}

// One bit per sample of the eroded image, dark = true; out-of-image samples read 0.
template <typename Locate>
std::vector<bool> sampleBits(const cv::Mat& eroded, Quorcode* code, Locate locate, bool& anyDark) {
    const int n = code->getDotDensity();
    const std::vector<int> map = code->getDataMap();
    std::vector<bool> bits(static_cast<size_t>(code->getTotalBits()), false);
    size_t next = 0;
    anyDark = false;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const size_t at = static_cast<size_t>(r * n + c);
            // The map is row by row, so with n = 18 the cell at row 2, column 3 is entry 39. Cells
            // marked 0 carry no data and use up no bit.
            if (at >= map.size() || map[at] == 0 || next >= bits.size()) {
                continue;
            }
            const cv::Point p = locate(r, c);
            bool dark = false;
            // A sample outside the image still takes its place in bits; skipping it would shift
            // every later bit to the wrong cell.
            if (p.x >= 0 && p.y >= 0 && p.x < eroded.cols && p.y < eroded.rows) {
                dark = eroded.at<uchar>(p.y, p.x) < ghost_search::DARK_BELOW;
            }
            bits[next++] = dark;
            anyDark = anyDark || dark;
        }
    }
    return bits;
}

// Whether a decoded payload is certain. Its own check: a version below the code's
// offset was never written. The code drawn again from it must match the dots read: a
// correction by the code's whole power with more dots wrong than digits moved is as
// likely another code's (an avatar's, or no code's) as this one's, while a real read
// that far off has lost single dots to blur or noise.
bool isCertain(const Quorcode& code, const std::vector<bool>& bits, int version,
               const std::vector<std::uint8_t>& bytes) {
    if (version < 0) {
        return false;
    }
    std::vector<bool> redrawn(bits.size(), false);
    try {
        // createQuorcodeDataWithVersion and encode can refuse the payload by an exception or by
        // false; either way the read counts as uncertain.
        if (!code.encode(redrawn, *code.createQuorcodeDataWithVersion(version, bytes))) {
            return false;
        }
    } catch (const Exception&) {
        return false;
    }
    int digitsMoved = 0;
    int dotsMoved = 0;
    for (int digit = 0; digit < code.getDigitCount(); ++digit) {
        int wrong = 0;
        // Bit locations index the same sequence that sampleBits fills. A digit counts once in
        // digitsMoved however many of its dots differ, while dotsMoved counts each dot.
        for (const int at : code.getBitLocations(digit)) {
            wrong += bits.at(static_cast<size_t>(at)) != redrawn.at(static_cast<size_t>(at)) ? 1 : 0;
        }
        digitsMoved += wrong > 0 ? 1 : 0;
        dotsMoved += wrong;
    }
    // With 8 correction digits the limit is 4. Four digits moved by one dot each pass, four digits
    // with five wrong dots are rejected, and three digits pass whatever their dot count.
    return !(digitsMoved >= code.getErrorCorrectionDigitCount() / 2 && dotsMoved > digitsMoved);
}

// Decodes the samples unless none was dark; only a certain payload is a read.
template <typename Locate>
void sampleAndDecode(const cv::Mat& eroded, Quorcode* code, ScannedData& result, Locate locate) {
    bool anyDark = false;
    const std::vector<bool> bits = sampleBits(eroded, code, locate, anyDark);
    if (!anyDark) {
        return;
    }
    int version = 0;
    std::vector<std::uint8_t> bytes;
    // decode has to run first, since it fills the version and bytes that isCertain redraws.
    if (code->decode(bits, version, bytes) && isCertain(*code, bits, version, bytes)) {
        result.found = true;
        result.auxiliaryValue = 0;
        result.version = version;
        result.data = bytes;
    }
}

}  // namespace

// The frame must be 8-bit with one channel, as adaptiveThreshold takes nothing else. The last
// parameter is unnamed and unused.
void QuorcodeDetector::searchFrame(cv::Mat frame, ScannedData& result, ScannerViewData& view, cv::Mat) {
    Quorcode18x18 code;
    frame.copyTo(frameImage);
    const cv::Mat thresholded =
        preprocessFrame(frame, ghost_search::BLUR_SIZE, ghost_search::BLOCK_SIZE, ghost_search::THRESHOLD_C);
    CandidateContourData candidates;
    findCandidateContours(thresholded, ghost_search::MIN_POINTS, candidates);

    GhostContourData ghost;
    if (candidates.ghostIndex >= 0) {
        searchForGhostUsingContours(candidates, ghost);
    }
    view.ghostFound = ghost.found;

    OrientationData orientation;
    if (ghost.found) {
        determineOrientationOfGhostContour(ghost, orientation);
    }
    TranslationData translation;
    generateTranslationData(ghost, orientation, ghost_search::OUTPUT_SIZE, translation);
    // Leaving here keeps result as the caller passed it; decodeTranslatedImage is the step that
    // writes to it.
    if (!orientation.found) {
        return;
    }
    DetectedData detected;
    // The binarised image is warped, not the frame, so the dots reach the sampler already
    // separated into dark and light.
    translateImageBasedOnGhostContour(thresholded, translation, detected);
    if (detected.found) {
        decodeTranslatedImage(detected.image, &code, result, cv::Point(0, 0));
        renderDebugCameraView(frameImage.clone(), view, false);
    }
}

cv::Mat QuorcodeDetector::preprocessFrame(const cv::Mat& frame, int blurSize, int blockSize, int thresholdC) {
    cv::Mat image;
    cv::GaussianBlur(frame, image, cv::Size(blurSize, blurSize), 0, 0);
    // A pixel turns white when it is above its neighbourhood's weighted mean less thresholdC. With
    // a mean of 120 and 11, 110 becomes 255 and 109 becomes 0, so an even surface comes out white
    // whatever its brightness.
    cv::adaptiveThreshold(image, image, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, blockSize, thresholdC);
    return image;
}

// Clears contours and hierarchy but not ghostIndex: a struct that already holds an index would
// skip the second pass, so each search needs a fresh one.
void QuorcodeDetector::findCandidateContours(const cv::Mat& binarised, int minPoints, CandidateContourData& data) {
    cv::Mat work = binarised.clone();
    data.contours.clear();
    data.hierarchy.clear();
    // RETR_TREE supplies the parent links both passes rely on. CHAIN_APPROX_SIMPLE keeps just the
    // ends of straight runs, so minPoints measures how intricate an outline is and not its length.
    cv::findContours(work, data.contours, data.hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
    const auto examined = [&](size_t i) {
        // Entry 3 of a hierarchy record is the parent's index, -1 for an outermost contour.
        // Exactly minPoints points are not enough.
        return static_cast<int>(data.contours[i].size()) > minPoints && data.hierarchy[i][3] != -1;
    };

    // First pass: an emblem outline with a thin inner outline of similar area.
    float best = ghost_search::START_SQUARENESS;
    for (size_t i = 0; i < data.contours.size(); ++i) {
        if (!examined(i)) {
            continue;
        }
        const int vertices = polygonVertices(data.contours[i]);
        if (vertices != 3 && vertices != 4) {
            continue;
        }
        const int p = data.hierarchy[i][3];
        const double a = cv::contourArea(data.contours[i], false);
        const double outer = cv::contourArea(data.contours[p], false);
        // The parent may have at most 1.5 times the child's area: 1500 around 1000 passes, 1600
        // does not. This tells the two edges of one thin line from a shape that merely lies inside
        // a larger one.
        if (!(outer <= ghost_search::MAX_OUTLINE_AREA_RATIO * a)) {
            continue;
        }
        if (polygonVertices(data.contours[p]) != 3) {
            continue;
        }
        const float r = squareness(data.contours[p]);
        if (r < best) {
            // The parent is kept, not contour i, so the later notch search runs on the outer edge.
            data.ghostIndex = p;
            data.ghostArea = outer;
            best = r;
        }
    }
    if (data.ghostIndex >= 0 || data.contours.empty()) {
        return;
    }
    // Second pass: a single emblem outline judged by its hull.
    best = ghost_search::START_SQUARENESS;
    for (size_t i = 0; i < data.contours.size(); ++i) {
        if (!examined(i)) {
            continue;
        }
        std::vector<cv::Point> hullPoints;
        // Notches would add vertices to the raw contour, so the shape test uses its hull, while
        // the defects are still counted on the contour itself.
        cv::convexHull(data.contours[i], hullPoints, false, true);
        const int vertices = polygonVertices(hullPoints);
        if (vertices != 3 && vertices != 4) {
            continue;
        }
        const int defects = static_cast<int>(defectsOf(data.contours[i]).size());
        if (defects < ghost_search::MIN_HULL_DEFECTS || defects > ghost_search::MAX_HULL_DEFECTS) {
            continue;
        }
        const float r = squareness(hullPoints);
        if (r < best) {
            data.ghostIndex = static_cast<int>(i);
            best = r;
            data.ghostArea = ghost_search::HULL_AREA_FACTOR * cv::contourArea(hullPoints, false);
        }
    }
}

void QuorcodeDetector::searchForGhostUsingContours(const CandidateContourData& data, GhostContourData& ghost) {
    if (data.ghostIndex < 0 || data.ghostIndex >= static_cast<int>(data.contours.size())) {
        return;
    }
    // Copied because the contour is later stored in ghost and has to outlive the candidate list.
    const std::vector<cv::Point> c = data.contours[static_cast<size_t>(data.ghostIndex)];
    const std::vector<cv::Vec4i> defects = defectsOf(c);
    const int count = static_cast<int>(defects.size());
    if (count < ghost_search::MIN_DEFECTS || count > ghost_search::MAX_DEFECTS) {
        return;
    }
    const int n = static_cast<int>(c.size());
    std::vector<cv::Point> narrow;
    std::vector<cv::Point> wide;
    for (const cv::Vec4i& d : defects) {
        if (d[3] <= ghost_search::DEEP_DEFECT_DEPTH) {
            continue;
        }
        // The contour is closed: neighbours wrap around its ends.
        const cv::Point f = c[static_cast<size_t>(d[2])];
        // Steps two points back and two forward. C++ gives a negative remainder for a negative
        // index, hence the added n: with n = 300 and index 1, -1 becomes 299.
        const cv::Point p = c[static_cast<size_t>(((d[2] - 2) % n + n) % n)];
        const cv::Point q = c[static_cast<size_t>((d[2] + 2) % n)];
        // Compares the directions in which both neighbours look at the notch's deepest point f.
        // For f = (10, 10) with neighbours (8, 8) and (12, 8) the bearings are 45 and 135, so the
        // notch opens by 90 degrees and is narrow; a nearly straight edge comes close to 180.
        const double a1 = bearingDegrees(f.y - p.y, f.x - p.x);
        const double a2 = bearingDegrees(f.y - q.y, f.x - q.x);
        (angularDifference(a1, a2) < ghost_search::NARROW_ANGLE ? narrow : wide).push_back(f);
    }
    // Exactly four of each kind are required: determineOrientationOfGhostContour divides by 4 and
    // 8, and the warp needs four reference points.
    if (narrow.size() != 4 || wide.size() != 4) {
        return;
    }
    ghost.found = true;
    ghost.contourIndex = data.ghostIndex;
    ghost.contour = c;
    ghost.narrowDefects = narrow;
    ghost.wideDefects = wide;
}

void QuorcodeDetector::determineOrientationOfGhostContour(const GhostContourData& ghost, OrientationData& orientation) {
    const cv::Moments m = cv::moments(ghost.contour, false);
    if (m.m00 == 0.0) {
        return;
    }
    // The centroid must come from the whole contour. The bearings below run from the notch
    // averages to it, and that offset is what shows which way the emblem is turned.
    const int cx = static_cast<int>(m.m10 / m.m00);
    const int cy = static_cast<int>(m.m01 / m.m00);
    int sx = 0;
    int sy = 0;
    for (const cv::Point& p : ghost.narrowDefects) {
        sx += p.x;
        sy += p.y;
    }
    const int nx = sx / 4;
    const int ny = sy / 4;
    // The sums carry on from the narrow notches, so ax and ay average all eight. With x sums of
    // 400 narrow and 480 wide, nx is 100 and ax is 110.
    for (const cv::Point& p : ghost.wideDefects) {
        sx += p.x;
        sy += p.y;
    }
    const int ax = sx / 8;
    const int ay = sy / 8;
    const double b1 = bearingDegrees(cy - ny, cx - nx);
    const double b2 = bearingDegrees(cy - ay, cx - ax);
    // The narrow notches alone and all eight together must point the same way. Using
    // angularDifference lets 359 and 2 agree, being 3 degrees apart.
    if (angularDifference(b1, b2) < ghost_search::MAX_BEARING_DIFFERENCE) {
        orientation.found = true;
        orientation.centroidX = cx;
        orientation.centroidY = cy;
        orientation.orientationAngle = b2;
        orientation.narrowDefectAngle = b1;
    }
}

void QuorcodeDetector::generateTranslationData(const GhostContourData& ghost, const OrientationData& orientation,
                                               int size, TranslationData& translation) {
    translation.sourcePoints.clear();
    for (const cv::Point& p : ghost.narrowDefects) {
        translation.sourcePoints.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    }
    // Pixel positions in the output square, ordered upper left, upper right, lower left, lower
    // right; translateImageBasedOnGhostContour pairs them by index. They are fixed, so changing
    // OUTPUT_SIZE does not move them.
    translation.targetPoints.insert(translation.targetPoints.end(),
                                    {{116.0F, 166.0F}, {260.0F, 166.0F}, {91.0F, 282.0F}, {286.0F, 282.0F}});
    translation.centerX = orientation.centroidX;
    translation.centerY = orientation.centroidY;
    translation.angle = orientation.orientationAngle;
    translation.size = size;
}

void QuorcodeDetector::translateImageBasedOnGhostContour(const cv::Mat& image, const TranslationData& translation,
                                                         DetectedData& detected) {
    struct Record {
        int rel;
        int x;
        int y;
    };
    std::vector<Record> records;
    for (const cv::Point2f& p : translation.sourcePoints) {
        const int x = static_cast<int>(std::lrintf(p.x));
        const int y = static_cast<int>(std::lrintf(p.y));
        // Measuring each bearing against the emblem's own angle cancels its rotation: bearing 30
        // with angle 90 gives 420, then 60, and turning the emblem by 40 gives 70 and 130, again
        // 60. The added 360 keeps the value positive for the remainder.
        const double bearing =
            -std::atan2(translation.centerY - y, translation.centerX - x) * 180.0 / CV_PI + translation.angle + 360.0;
        records.push_back({static_cast<int>(bearing) % 360, x, y});
    }
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.rel < b.rel; });
    if (records.size() != 4 || translation.targetPoints.size() < 4) {
        return;
    }
    const auto at = [&](int i) {
        return cv::Point2f(static_cast<float>(records[i].x), static_cast<float>(records[i].y));
    };
    // Increasing rel walks counter-clockwise on screen from the lower right: lower right, upper
    // right, upper left, lower left. The indices 2, 1, 3, 0 rearrange that into the order of
    // targetPoints; a wrong order would twist the warp.
    const cv::Point2f source[4] = {at(2), at(1), at(3), at(0)};
    const cv::Point2f target[4] = {translation.targetPoints[0], translation.targetPoints[1],
                                   translation.targetPoints[2], translation.targetPoints[3]};
    try {
        cv::Mat transform = cv::getPerspectiveTransform(source, target);
        cv::Mat out(translation.size, translation.size, image.type());
        // Output pixels that fall outside the source are filled with 0, which the sampler reads as
        // dark.
        cv::warpPerspective(image, out, transform, out.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
        // Set only after the warp has succeeded, so found implies a valid image and transform.
        detected.transform = transform;
        detected.image = out;
        detected.found = true;
    } catch (...) {
        // Degenerate reference points: nothing detected.
    }
}

void QuorcodeDetector::decodeTranslatedImage(const cv::Mat& image, Quorcode* code, ScannedData& result,
                                             const cv::Point& offset) {
    result.found = false;
    if (code == nullptr) {
        return;
    }
    const cv::Mat eroded = erodedForSampling(image);
    const int pitch = code->getCellSize();
    const int first = code->getFirstDotOffset();
    // The grid may be shifted by at most one cell in either direction; beyond that nothing is
    // read.
    if (std::abs(offset.x) > pitch || std::abs(offset.y) > pitch) {
        return;
    }
    sampleAndDecode(eroded, code, result, [&](int r, int c) {
        // Column drives x and row drives y. With a pitch of 20, a first offset of 10 and no shift,
        // column 3 is sampled at x = 70.
        return cv::Point(offset.x + first + c * pitch, offset.y + first + r * pitch);
    });
}

// Gives the raw bits with no decoding and no certainty check, on the same grid as
// decodeTranslatedImage but without its limit on offset. A null code or an empty image yields an
// empty vector.
std::vector<bool> QuorcodeDetector::sampleTranslatedImage(const cv::Mat& image, Quorcode* code,
                                                          const cv::Point& offset) {
    if (code == nullptr || image.empty()) {
        return {};
    }
    const int pitch = code->getCellSize();
    const int first = code->getFirstDotOffset();
    bool anyDark = false;
    return sampleBits(
        erodedForSampling(image), code,
        [&](int r, int c) { return cv::Point(offset.x + first + c * pitch, offset.y + first + r * pitch); }, anyDark);
}

void QuorcodeDetector::decodeTranslatedImageWithBox(const cv::Mat& image, Quorcode* code, ScannedData& result,
                                                    const cv::Point2f& firstDot, const cv::Point2f& lastDot) {
    result.found = false;
    if (code == nullptr) {
        return;
    }
    const cv::Mat eroded = erodedForSampling(image);
    // One dot per side would leave zero steps between first and last, and the spacing would divide
    // by 0.
    if (code->getDotDensity() < 2) {
        return;
    }
    // n dots span n - 1 gaps: with 18 dots from x = 10 to x = 350 the spacing is 340 / 17 = 20, so
    // column 3 lies at 70. x depends on the column alone and y on the row alone, so the grid has
    // to be upright in the image.
    const float steps = static_cast<float>(code->getDotDensity() - 1);
    const float sx = (lastDot.x - firstDot.x) / steps;
    const float sy = (lastDot.y - firstDot.y) / steps;
    sampleAndDecode(eroded, code, result, [&](int r, int c) {
        const float y = firstDot.y + static_cast<float>(r) * sy;
        const float x = static_cast<float>(c) * sx + firstDot.x;
        // Far outside any image: read as no dot.
        if (!(std::fabs(x) < 1e9F && std::fabs(y) < 1e9F)) {
            return cv::Point(-1, -1);
        }
        return cv::Point(static_cast<int>(x), static_cast<int>(y));
    });
}

}  // namespace quorscan
