#include "quorscan/detect/TwoStageQuorcodeDetector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "quorscan/Exception.h"
#include "quorscan/Quorcode.h"
#include "quorscan/QuorcodeData.h"
#include "quorscan/Quorcode10x10.h"
#include "quorscan/detect/ContourSimplifier.h"
#include "quorscan/detect/DotGridFit.h"
#include "quorscan/detect/GeometryUtils.h"
#include "quorscan/detect/Yellowness.h"
#include "quorscan/detect/ScannerParameters.h"

namespace quorscan {
namespace {

namespace two_stage {
// Dots a read may differ by from the code its payload draws. The reader tries hundreds of
// turns, offsets and grids a frame, and a 10x10 code's correction makes a payload of about
// one word in sixteen: with a whole digit (four dots) of slack a mirror-image code, or
// clutter, gave another code's payload about once in a hundred frames; two dots keep the
// misread dots of a true code seen tilted (one dot lost half of such views) and make such a
// chance read far rarer.
constexpr int CERTAIN_MISMATCHED_DOTS = 2;
// A refined corner beyond this (parallel lines meet nowhere: infinite or not
// a number) has no integer form whose sums and differences, the centre less a
// corner or the mean of two corners, stay inside an int.
constexpr float MAX_CORNER = 1073741824.0F;
constexpr int LINE_STEPS = 50;
constexpr int TEST_POINT_DISTANCE = 10;
constexpr int SAMPLE_SPACING = 2;
constexpr double MIN_PAIR_FRACTION = 0.2;
constexpr int PAIR_TRIALS = 300;
constexpr int CLUSTERS = 3;
constexpr int CLUSTER_ATTEMPTS = 2;
// The emblem reference points in cells; the 10x10 code scales those of the
// 18x18 code's 380-px image, whose emblem is 0.75 of the code.
constexpr int REFERENCE_IMAGE_SIZE = 380;
constexpr double REFERENCE_GHOST_RATIO = 0.75;
constexpr int REFERENCE_CELLS[6][2] = {{9, 3}, {10, 3}, {3, 13}, {16, 13}, {9, 15}, {10, 15}};
constexpr int REFERENCE_CELL_SIZE = 20;
constexpr double OUTLINE_GROWTH = 1.05;
// The emblem's hole in the yellow mask takes in its dark outline: the body
// outside it is a tenth less of the hole than the grey box is of the emblem
// (a 10x10 code reads 4.7 to 5.0 against the window's 4.7 to 5.7).
constexpr double YELLOW_BOX_AREA_SHARE = 0.9;
// Rounds of the dot-grid refit, each from the crop through the refined
// transform; a round that moves no corner by this much (pixels of the
// upright image) ends them.
constexpr int GRID_FIT_ROUNDS = 4;
constexpr double GRID_FIT_SETTLED = 0.5;
// A corner refined from the grey crop's edges stands in for an outline's
// corner this many cells away at the most.
constexpr double REFINED_CORNER_REACH = 0.5;
// A hole in the yellow mask traced with this share of the emblem's least
// points may be a small code's emblem.
constexpr double HOLE_POINT_SHARE = 0.25;
// A frame whose longer side is at most half this is small: its yellow mask
// is outlined again at twice the size.
constexpr int MAX_UPSCALED_SIDE = 1280;
}  // namespace two_stage

int clampTo(int v, int hi) { return std::min(std::max(v, 0), hi - 1); }

// The colour frame in grey; a grey or empty frame as it is.
cv::Mat greyOf(const cv::Mat& colour) {
    cv::Mat grey = colour;
    if (colour.data != nullptr && colour.total() > 0 && colour.channels() != 1) {
        cv::cvtColor(colour, grey, cv::COLOR_RGB2GRAY);
    }
    return grey;
}

uchar pixelClamped(const cv::Mat& image, int y, int x) {
    return image.at<uchar>(clampTo(y, image.rows), clampTo(x, image.cols));
}

// Puts the record's `found` back on leaving the search, by its end or by an
// exception, unless a box was decoded into it.
class FoundRestorer {
public:
    FoundRestorer(ScannedData& result, const bool& decoded)
        : result_(result), decoded_(decoded), before_(result.found) {}
    FoundRestorer(const FoundRestorer&) = delete;
    FoundRestorer& operator=(const FoundRestorer&) = delete;
    ~FoundRestorer() {
        if (!decoded_) {
            result_.found = before_;
        }
    }

private:
    ScannedData& result_;
    const bool& decoded_;
    const bool before_;
};

}  // namespace

void TwoStageQuorcodeDetector::searchFrame(cv::Mat grey, ScannedData& result, ScannerViewData& view, Quorcode* code,
                                           cv::Mat colour, bool checkWhiteBackground) {
    cv::Mat binarised;
    CandidateContourData candidates;
    codeCorners.clear();
    if (code == nullptr) {
        return;
    }
    candidateDetector.setRoundEmblems(dynamic_cast<const Quorcode10x10*>(code) != nullptr);
    const double boxAreaScale = CandidateContourDetector::boxAreaScaleFor(code->getGhostSizeRatio());
    // The colour frame in grey, made only for a box that is read.
    cv::Mat crop;
    candidateDetector.preprocessAndFindCandidateContours(grey, binarised, candidates, boxAreaScale);
    // A find the record already holds stops no pass of this search; a search
    // that decodes no box leaves the record as it came, also when OpenCV
    // raises on the way (a crop or clustering it refuses).
    decodedBox_ = false;
    const FoundRestorer restorer(result, decodedBox_);
    result.found = false;
    readGreyBox(grey, colour, crop, binarised, candidates, checkWhiteBackground, view, code, result);
    // The code's yellow body against a background of the same brightness
    // (a white wall) has no edge in grey; in colour it stands out from
    // anything not yellow, and its outline is the code's. A read from the
    // outline takes its corners from the grey crop's refined edges where
    // they read the same (refineCorners), as a grey read would have them.
    const bool yellowFrame = colour.channels() == 3 && colour.size() == grey.size();
    if (yellowFrame && !result.found && crop.empty()) {
        crop = greyOf(colour);
    }
    const bool yellowHole =
        !result.found && yellowFrame && readYellowBody(colour, crop, yellow::THRESHOLD, 1, view, code, result);
    if (!result.found && yellowFrame) {
        if (yellowHole) {
            readYellowBody(colour, crop, yellow::THRESHOLD, 2, view, code, result);
        }
        // Yellow clutter above the threshold merges with the body; the
        // frame's strong yellow parts them.
        for (const double share : yellow::STRONG_SHARES) {
            const double strong = result.found ? 0.0 : strongYellowThreshold(colour, share);
            if (strong > 0.0) {
                if (readYellowBody(colour, crop, strong, 1, view, code, result)) {
                    readYellowBody(colour, crop, strong, 2, view, code, result);
                }
            }
        }
    }
    renderDebugCameraView(frameImage.clone(), view, false);
}

void TwoStageQuorcodeDetector::readGreyBox(const cv::Mat& grey, const cv::Mat& colour, cv::Mat& crop,
                                           const cv::Mat& binarised, CandidateContourData& candidates,
                                           bool checkWhiteBackground, ScannerViewData& view, Quorcode* code,
                                           ScannedData& result) {
    if (result.found || candidates.boxIndex < 0 ||
        (checkWhiteBackground &&
         !ghostDetector.hasWhiteBackgroundGhost(ContourDetectionMethod(), grey, colour, candidates))) {
        return;
    }
    BoundingBoxData box;
    setBoundingBoxData(candidates, box);
    view.ghostFound = true;
    if (crop.empty()) {
        crop = greyOf(colour);
    }
    readBox(crop, binarised, box, true, code, result);
}

bool TwoStageQuorcodeDetector::readYellowBody(const cv::Mat& colour, const cv::Mat& crop, double threshold, int scale,
                                              ScannerViewData& view, Quorcode* code, ScannedData& result) {
    const ScannerParameters params;
    // A small code's emblem traces with too few points, and its outline
    // to a pixel is a fraction of a dot: a miss on a small frame is looked
    // for again in the mask at twice the size, the outlines mapped back.
    const bool small = std::max(colour.cols, colour.rows) <= two_stage::MAX_UPSCALED_SIDE / 2;
    if (result.found || (scale == 2 && !small)) {
        return false;
    }
    const double boxAreaScale =
        two_stage::YELLOW_BOX_AREA_SHARE * CandidateContourDetector::boxAreaScaleFor(code->getGhostSizeRatio());
    const cv::Mat mask = quorscan::yellowMask(colour, threshold);
    CandidateContourData yellow;
    if (scale == 1) {
        candidateDetector.findCandidateContours(mask, static_cast<int>(params.minContourPoints), yellow, boxAreaScale);
    } else {
        cv::Mat larger;
        cv::resize(colour, larger, cv::Size(colour.cols * 2, colour.rows * 2), 0, 0, cv::INTER_LINEAR);
        candidateDetector.findCandidateContours(quorscan::yellowMask(larger, threshold),
                                                static_cast<int>(params.minContourPoints), yellow, boxAreaScale);
        if (yellow.boxIndex >= 0) {
            for (std::vector<cv::Point>& contour : yellow.contours) {
                for (cv::Point& p : contour) {
                    p = cv::Point(p.x / 2, p.y / 2);
                }
            }
            yellow.ghostArea /= 4.0;
        }
    }
    BoundingBoxData outlined;
    if (yellow.boxIndex >= 0 && setOutlineBoxData(yellow, outlined)) {
        view.ghostFound = true;
        readBox(crop, mask, outlined, false, code, result);
        if (result.found) {
            refineCorners(crop, mask, yellow, code, result);
        }
    }
    // Only a body with a hole (the emblem's) can give a box at twice the
    // size; a frame without one (most frames hold no yellow at all) is not
    // outlined again.
    if (result.found || scale != 1 || !small) {
        return false;
    }
    for (size_t i = 0; i < yellow.contours.size(); ++i) {
        if (yellow.hierarchy[i][3] >= 0 &&
            static_cast<double>(yellow.contours[i].size()) > two_stage::HOLE_POINT_SHARE * params.minContourPoints) {
            return true;
        }
    }
    return false;
}

void TwoStageQuorcodeDetector::refineCorners(const cv::Mat& grey, const cv::Mat& mask,
                                             const CandidateContourData& candidates, Quorcode* code,
                                             const ScannedData& read) {
    if (codeCorners.size() != 4) {
        return;
    }
    const std::vector<cv::Point2f> outlined = codeCorners;
    const double cropScale = inverseCropScale;
    const double frameScale = inverseFrameScale;
    const cv::Point2f origin = cropOrigin;
    const auto restore = [&] {
        codeCorners = outlined;
        inverseCropScale = cropScale;
        inverseFrameScale = frameScale;
        cropOrigin = origin;
    };
    BoundingBoxData box;
    setBoundingBoxData(candidates, box);
    cv::Mat image = mask;
    try {
        cropGrayScaleFrame(grey, image, box, true);
    } catch (const cv::Exception&) {
        image = cv::Mat();  // a box that crops to nothing refines nothing
    }
    if (image.empty() || box.corners.size() != 4) {
        restore();
        return;
    }
    // The read fixed which corner is which: each of its corners takes the
    // refined corner nearest to it, within half a cell.
    const double side = cv::norm(outlined[1] - outlined[0]);
    const double reach = two_stage::REFINED_CORNER_REACH * side * code->getCellSize() / code->getImageSize();
    std::vector<cv::Point2f> inFrame(4), inCrop(4);
    bool taken[4] = {false, false, false, false};
    for (size_t k = 0; k < 4; ++k) {
        int nearest = -1;
        double shortest = reach;
        for (size_t m = 0; m < 4; ++m) {
            const cv::Point2f p(
                static_cast<float>((box.corners[m].x * inverseCropScale + cropOrigin.x) * inverseFrameScale),
                static_cast<float>((box.corners[m].y * inverseCropScale + cropOrigin.y) * inverseFrameScale));
            const double d = cv::norm(p - outlined[k]);
            if (d < shortest) {
                shortest = d;
                nearest = static_cast<int>(m);
                inFrame[k] = p;
            }
        }
        if (nearest < 0 || taken[nearest]) {
            restore();
            return;
        }
        taken[nearest] = true;
        inCrop[k] = cv::Point2f(static_cast<float>(box.corners[static_cast<size_t>(nearest)].x),
                                static_cast<float>(box.corners[static_cast<size_t>(nearest)].y));
    }
    const float size = static_cast<float>(code->getImageSize());
    const std::vector<cv::Point2f> square = {{0.0F, 0.0F}, {size, 0.0F}, {0.0F, size}, {size, size}};
    cv::Mat upright;
    try {
        cv::warpPerspective(image, upright, cv::getPerspectiveTransform(inCrop, square),
                            cv::Size(code->getImageSize(), code->getImageSize()), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                            cv::Scalar(0));
    } catch (const cv::Exception&) {
        restore();
        return;
    }
    const int t = code->getCellSize() / 3;
    for (const cv::Point& o : {cv::Point(0, 0), cv::Point(-t, 0), cv::Point(0, -t), cv::Point(t, 0), cv::Point(0, t)}) {
        ScannedData refined;
        decodeTranslatedImage(upright, code, refined, o);
        if (refined.found && refined.version == read.version && refined.data == read.data &&
            readsAsItsOwnDots(upright, code, refined, o)) {
            codeCorners = inFrame;
            return;
        }
    }
    restore();
}

cv::Mat TwoStageQuorcodeDetector::yellowMask(const cv::Mat& rgb) { return quorscan::yellowMask(rgb); }

void TwoStageQuorcodeDetector::readBox(const cv::Mat& grey, const cv::Mat& binarised, BoundingBoxData box,
                                       bool refineEdges, Quorcode* code, ScannedData& result) {
    cv::Mat image = binarised;
    if (grey.data != nullptr && grey.total() > 0) {
        cropGrayScaleFrame(grey, image, box, refineEdges);
    }
    TranslationData translation;
    generateTranslationData(box, code->getImageSize(), translation);
    DetectedData detected;
    if (!image.empty()) {
        translateImageBasedOnGhostContour(image, translation, detected);
    }
    if (!detected.found) {
        return;
    }
    std::vector<cv::Point2f> hull(box.ghostHull.begin(), box.ghostHull.end());
    std::vector<cv::Point2f> mapped;
    cv::perspectiveTransform(hull, mapped, detected.transform);
    box.ghostHull.clear();
    for (const cv::Point2f& p : mapped) {
        box.ghostHull.emplace_back(static_cast<int>(std::lrintf(p.x)), static_cast<int>(std::lrintf(p.y)));
    }
    decodedBox_ = true;
    multiDecodeTranslatedImage(detected.image, box, code, result);
    if (!result.found) {
        readRefittedGrid(image, cv::Matx33d(detected.transform), box, code, result);
    }
}

bool TwoStageQuorcodeDetector::coversEmblem(const BoundingBoxData& box, const std::vector<cv::Point2f>& hull,
                                            const std::vector<cv::Point>& refs, const cv::Point& offset) {
    return box.roundEmblem || std::all_of(refs.begin(), refs.end(), [&](const cv::Point& p) {
               return cv::pointPolygonTest(hull, cv::Point2f(p + offset), false) >= 0;
           });
}

void TwoStageQuorcodeDetector::readRefittedGrid(const cv::Mat& crop, const cv::Matx33d& transform,
                                                const BoundingBoxData& box, Quorcode* code, ScannedData& result) {
    const int size = code->getImageSize();
    if (crop.empty() || size <= 0 || box.ghostHull.empty()) {
        return;
    }
    const int t = code->getCellSize() / 3;
    const cv::Point offsets[5] = {{0, 0}, {-t, 0}, {0, -t}, {t, 0}, {0, t}};
    const std::vector<cv::Point> refs = getCodeBoundary(code);
    const cv::Point2f middle(static_cast<float>(size / 2), static_cast<float>(size / 2));
    // Corners off by more than the grid's fraction of a cell put the emblem
    // hull off too: the turns it covers are read first, then the others.
    std::vector<double> turns, others;
    for (const double a : {0.0, 90.0, 180.0, 270.0}) {
        std::vector<cv::Point2f> hull;
        cv::transform(std::vector<cv::Point2f>(box.ghostHull.begin(), box.ghostHull.end()), hull,
                      cv::getRotationMatrix2D(middle, a, 1.0));
        const bool covered = std::any_of(std::begin(offsets), std::end(offsets),
                                         [&](const cv::Point& o) { return coversEmblem(box, hull, refs, o); });
        (covered ? turns : others).push_back(a);
    }
    turns.insert(turns.end(), others.begin(), others.end());
    for (const double a : turns) {
        const cv::Mat R = cv::getRotationMatrix2D(middle, a, 1.0);
        const cv::Matx33d turn(R.at<double>(0, 0), R.at<double>(0, 1), R.at<double>(0, 2), R.at<double>(1, 0),
                               R.at<double>(1, 1), R.at<double>(1, 2), 0.0, 0.0, 1.0);
        if (readFromGridFit(crop, turn * transform, code, result)) {
            return;
        }
    }
}

bool TwoStageQuorcodeDetector::readFromGridFit(const cv::Mat& crop, cv::Matx33d toUpright, Quorcode* code,
                                               ScannedData& result) {
    const int size = code->getImageSize();
    const int t = code->getCellSize() / 3;
    const cv::Point offsets[5] = {{0, 0}, {-t, 0}, {0, -t}, {t, 0}, {0, t}};
    const cv::Size upright(size, size);
    const std::vector<cv::Point2f> square = {{0.0F, 0.0F},
                                             {static_cast<float>(size), 0.0F},
                                             {0.0F, static_cast<float>(size)},
                                             {static_cast<float>(size), static_cast<float>(size)}};
    cv::Mat image;
    bool fitted = false;
    for (int round = 0; round < two_stage::GRID_FIT_ROUNDS; ++round) {
        cv::warpPerspective(crop, image, cv::Mat(toUpright), upright, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                            cv::Scalar(0));
        const std::optional<cv::Matx33d> fit = fitDotGrid(image, *code);
        if (!fit) {
            break;
        }
        fitted = true;
        std::vector<cv::Point2f> moved;
        cv::perspectiveTransform(square, moved, cv::Mat(*fit));
        toUpright = *fit * toUpright;
        double largest = 0.0;
        for (size_t k = 0; k < square.size(); ++k) {
            largest = std::max(largest, static_cast<double>(cv::norm(moved[k] - square[k])));
        }
        if (largest < two_stage::GRID_FIT_SETTLED) {
            break;
        }
    }
    if (!fitted) {
        return false;
    }
    cv::warpPerspective(crop, image, cv::Mat(toUpright), upright, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    const ScannedData before = result;
    for (const cv::Point& o : offsets) {
        decodeTranslatedImage(image, code, result, o);
        if (result.found && !readsAsItsOwnDots(image, code, result, o)) {
            result = before;  // a refused read leaves the record as a failed one does
        }
        if (result.found) {
            std::vector<cv::Point2f> corners;
            cv::perspectiveTransform(square, corners, cv::Mat(toUpright.inv()));
            codeCorners.clear();
            for (const cv::Point2f& p : corners) {
                codeCorners.emplace_back(
                    static_cast<float>((p.x * inverseCropScale + cropOrigin.x) * inverseFrameScale),
                    static_cast<float>((p.y * inverseCropScale + cropOrigin.y) * inverseFrameScale));
            }
            return true;
        }
    }
    return false;
}

bool TwoStageQuorcodeDetector::setOutlineBoxData(const CandidateContourData& candidates, BoundingBoxData& box) const {
    std::vector<cv::Point> quadrilateral;
    if (!ContourSimplifier::findBoundingQuadrilateral(copyBoxContour(candidates), quadrilateral) ||
        quadrilateral.size() != 4) {
        return false;
    }
    // The fitter grows its corners 5 % about the centre: back onto the outline.
    const cv::Point centre = findCenter(quadrilateral);
    for (cv::Point& p : quadrilateral) {
        p = centre + cv::Point(static_cast<int>(std::lrint((p.x - centre.x) / two_stage::OUTLINE_GROWTH)),
                               static_cast<int>(std::lrint((p.y - centre.y) / two_stage::OUTLINE_GROWTH)));
    }
    box.corners = quadrilateral;
    box.center = findCenter(quadrilateral);
    const std::vector<cv::Point> ghost = copyGhostContour(candidates);
    box.ghostAngle = static_cast<double>(cv::fitEllipse(ghost).angle + 90.0F);
    cv::convexHull(ghost, box.ghostHull, false, true);
    box.roundEmblem = CandidateContourDetector::isRoundEmblem(ghost);
    return true;
}

std::vector<cv::Point> TwoStageQuorcodeDetector::copyBoxContour(const CandidateContourData& candidates) {
    return candidates.contours.at(static_cast<size_t>(candidates.boxIndex));
}

std::vector<cv::Point> TwoStageQuorcodeDetector::copyGhostContour(const CandidateContourData& candidates) {
    return candidates.contours.at(static_cast<size_t>(candidates.ghostIndex));
}

void TwoStageQuorcodeDetector::setBoundingBoxData(const CandidateContourData& candidates, BoundingBoxData& box) const {
    const ScannerParameters params;
    const std::vector<cv::Point> boxContour = copyBoxContour(candidates);
    box.center = findCenter(boxContour);
    cv::RotatedRect r = cv::minAreaRect(boxContour);
    r.size.width = static_cast<float>(r.size.width * params.boxScale);
    r.size.height = static_cast<float>(r.size.height * params.boxScale);
    cv::Point2f points[4];
    r.points(points);
    for (int k = 0; k < std::min(params.boxCorners, 4); ++k) {
        box.corners.emplace_back(static_cast<int>(std::lrintf(points[k].x)),
                                 static_cast<int>(std::lrintf(points[k].y)));
    }
    const std::vector<cv::Point> ghost = copyGhostContour(candidates);
    box.ghostAngle = static_cast<double>(cv::fitEllipse(ghost).angle + 90.0F);
    cv::convexHull(ghost, box.ghostHull, false, true);
    box.roundEmblem = CandidateContourDetector::isRoundEmblem(ghost);
}

void TwoStageQuorcodeDetector::cropGrayScaleFrame(cv::Mat grey, cv::Mat& image, BoundingBoxData& box,
                                                  bool refineEdges) {
    const ScannerParameters params;
    // The frame's scale grey rows / image rows would be infinite, and its
    // conversion to pixels in scaleRect undefined.
    if (image.rows == 0) {
        return;
    }
    cv::Rect rect = cv::boundingRect(box.corners);
    const double s = static_cast<double>(grey.rows) / image.rows;
    scaleRect(rect, s);
    image = safeCropImage(grey, rect);
    // An empty crop makes the resize raise OpenCV's error, as does a height
    // below one pixel; its height is then 0, not 0 times an infinite factor.
    const double f = static_cast<double>(params.cropWidth) / image.cols;
    const int height = image.empty() ? 0 : static_cast<int>(image.rows * f);
    // A crop already 400 wide would be resized in place, and the blur would
    // then write into the caller's grey frame, whose pixels it shares.
    cv::Mat resized;
    cv::resize(image, resized, cv::Size(params.cropWidth, height), 0, 0, cv::INTER_LINEAR);
    cv::blur(resized, resized, cv::Size(params.cropBlurSize, params.cropBlurSize), cv::Point(-1, -1));
    cv::adaptiveThreshold(resized, resized, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY,
                          params.blockSizes.front(), params.cropThresholdC);
    image = resized;

    // The crop's clamped origin (safeCropImage clamps its own copy).
    rect.x = std::max(rect.x, 0);
    rect.y = std::max(rect.y, 0);
    const auto intoCrop = [&](cv::Point& p) {
        scalePoint(p, s, rect);
        p.x = static_cast<int>(std::lrint(p.x * f));
        p.y = static_cast<int>(std::lrint(p.y * f));
    };
    for (cv::Point& p : box.corners) {
        intoCrop(p);
    }
    for (cv::Point& p : box.ghostHull) {
        intoCrop(p);
    }
    intoCrop(box.center);

    inverseCropScale = 1.0 / f;
    inverseFrameScale = 1.0 / s;
    cropOrigin = cv::Point2f(static_cast<float>(rect.x), static_cast<float>(rect.y));
    if (!refineEdges) {
        return;
    }
    const int n = std::min(params.boxCorners, static_cast<int>(box.corners.size()));
    const int width = static_cast<int>(params.lineSearchFraction * params.cropWidth);
    std::vector<cv::Vec4i> lines;
    for (int k = 1; k <= n; ++k) {
        lines.push_back(searchLine(image, box.corners, k - 1, k == n ? 0 : k, width));
    }
    std::vector<cv::Point> refined;
    if (cornersOfLines(lines, refined)) {
        box.corners = refined;
        box.center = findCenter(refined);
    }
}

bool TwoStageQuorcodeDetector::cornersOfLines(const std::vector<cv::Vec4i>& lines, std::vector<cv::Point>& corners) {
    corners.clear();
    for (size_t m = 1; m <= lines.size(); ++m) {
        const cv::Point2f p = computeIntersect(lines[m - 1], lines[m % lines.size()]);
        if (!(std::fabs(p.x) < two_stage::MAX_CORNER && std::fabs(p.y) < two_stage::MAX_CORNER)) {
            return false;
        }
        corners.emplace_back(static_cast<int>(std::lrintf(p.x)), static_cast<int>(std::lrintf(p.y)));
        if (p.x == -1.0F && p.y == -1.0F) {
            return false;
        }
    }
    return !lines.empty();
}

cv::Vec4i TwoStageQuorcodeDetector::searchLine(const cv::Mat& binarised, const std::vector<cv::Point>& polygon, int i,
                                               int j, int width) {
    const cv::Point P = polygon.at(static_cast<size_t>(i));
    const cv::Point Q = polygon.at(static_cast<size_t>(j));
    const cv::Vec4i edge(P.x, P.y, Q.x, Q.y);
    const cv::Point d = Q - P;
    const double len = std::sqrt(distance2(P, Q));
    if (!(len > 0.0) || binarised.empty()) {
        return edge;
    }
    using two_stage::LINE_STEPS;
    const cv::Point2f test(
        static_cast<float>(static_cast<int>(P.x + d.x / LINE_STEPS - two_stage::TEST_POINT_DISTANCE * d.y / len)),
        static_cast<float>(static_cast<int>(P.y + d.y / LINE_STEPS + two_stage::TEST_POINT_DISTANCE * d.x / len)));
    const double measured = cv::pointPolygonTest(polygon, test, false);
    const int side = measured > 0 ? 1 : (measured < 0 ? -1 : 0);

    std::vector<cv::Point> dark;
    for (int k = 0; k < LINE_STEPS; ++k) {
        for (int s = 0; s < width; s += two_stage::SAMPLE_SPACING) {
            const int x = static_cast<int>(P.x + (d.x * k) / LINE_STEPS - s * side * d.y / len);
            const int y = static_cast<int>(P.y + (d.y * k) / LINE_STEPS + s * side * d.x / len);
            if (pixelClamped(binarised, y, x) == 0) {
                dark.emplace_back(x, y);
            }
        }
    }
    if (dark.size() < 2) {
        return edge;
    }
    const double minimum = len * len * two_stage::MIN_PAIR_FRACTION * two_stage::MIN_PAIR_FRACTION;
    struct Trial {
        int count;
        cv::Point a;
        cv::Point b;
    };
    std::vector<Trial> trials;
    std::uniform_int_distribution<size_t> pick(0, dark.size() - 1);
    for (int t = 0; t < two_stage::PAIR_TRIALS; ++t) {
        const cv::Point A = dark[pick(random)];
        const cv::Point B = dark[pick(random)];
        if (distance2(A, B) < minimum) {
            continue;
        }
        int count = 0;
        if (std::abs(d.x) > std::abs(d.y)) {
            if (A.x != B.x) {
                for (int x = std::min(P.x, Q.x); x < std::max(P.x, Q.x); ++x) {
                    const int y = static_cast<int>(static_cast<double>(x - B.x) * (B.y - A.y) / (B.x - A.x) + B.y);
                    count += pixelClamped(binarised, y, x) == 0 ? 1 : 0;
                }
            }
        } else if (A.y != B.y) {
            for (int y = std::min(P.y, Q.y); y < std::max(P.y, Q.y); ++y) {
                const int x = static_cast<int>(static_cast<double>(y - B.y) * (B.x - A.x) / (B.y - A.y) + B.x);
                count += pixelClamped(binarised, y, x) == 0 ? 1 : 0;
            }
        }
        trials.push_back({count, A, B});
    }
    if (trials.empty()) {
        return edge;
    }
    const auto best = std::max_element(trials.begin(), trials.end(),
                                       [](const Trial& l, const Trial& r) { return l.count < r.count; });
    return {best->a.x, best->a.y, best->b.x, best->b.y};
}

void TwoStageQuorcodeDetector::generateTranslationData(const BoundingBoxData& box, int size,
                                                       TranslationData& translation) const {
    translation.sourcePoints.clear();
    for (const cv::Point& p : box.corners) {
        translation.sourcePoints.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    }
    const float S = static_cast<float>(size);
    translation.targetPoints.insert(translation.targetPoints.end(), {{0.0F, 0.0F}, {S, 0.0F}, {0.0F, S}, {S, S}});
    translation.centerX = box.center.x;
    translation.centerY = box.center.y;
    translation.angle = box.ghostAngle;
    translation.size = size;
    // A round emblem has no head to cluster: the middle of one box side
    // stands in, so that the corners lie well inside their quadrants.
    if (box.roundEmblem && box.corners.size() >= 2) {
        translation.clusterX = (box.corners[0].x + box.corners[1].x) / 2;
        translation.clusterY = (box.corners[0].y + box.corners[1].y) / 2;
        return;
    }
    cv::Mat points(static_cast<int>(box.ghostHull.size()), 1, CV_32FC2);
    for (size_t k = 0; k < box.ghostHull.size(); ++k) {
        points.at<cv::Vec2f>(static_cast<int>(k)) =
            cv::Vec2f(static_cast<float>(box.ghostHull[k].x), static_cast<float>(box.ghostHull[k].y));
    }
    cv::Mat labels;
    cv::Mat centres;
    // The k-means++ start draws from the caller's cv::theRNG(): a caller that
    // wants repeatable runs seeds it.
    cv::kmeans(points, two_stage::CLUSTERS, labels, cv::TermCriteria(0, 0, 0), two_stage::CLUSTER_ATTEMPTS,
               cv::KMEANS_PP_CENTERS, centres);
    int counts[two_stage::CLUSTERS] = {0, 0, 0};
    for (int k = 0; k < labels.rows; ++k) {
        const int label = labels.at<int>(k);
        if (label >= 0 && label < two_stage::CLUSTERS) {
            ++counts[label];
        }
    }
    const int largest = static_cast<int>(std::max_element(counts, counts + two_stage::CLUSTERS) - counts);
    translation.clusterX = static_cast<int>(std::lrintf(centres.at<float>(largest, 0)));
    translation.clusterY = static_cast<int>(std::lrintf(centres.at<float>(largest, 1)));
}

int TwoStageQuorcodeDetector::determineOrientation(const TranslationData& translation, const cv::Point& p) {
    const cv::Point u(translation.centerX - translation.clusterX, translation.centerY - translation.clusterY);
    const cv::Point v(translation.centerX - p.x, translation.centerY - p.y);
    const double norm = std::sqrt(static_cast<double>(u.x) * u.x + static_cast<double>(u.y) * u.y);
    if (!(norm > 0.0)) {
        return -1;
    }
    const double cross = static_cast<double>(v.y) * u.x - static_cast<double>(v.x) * u.y;
    const double dot = (static_cast<double>(u.x) * v.x + static_cast<double>(u.y) * v.y) / norm;
    if (cross == 0.0 || dot == 0.0) {
        return -1;
    }
    if (dot > 0) {
        return cross < 0 ? 0 : 1;
    }
    return cross < 0 ? 2 : 3;
}

void TwoStageQuorcodeDetector::translateImageBasedOnGhostContour(const cv::Mat& image,
                                                                 const TranslationData& translation,
                                                                 DetectedData& detected) {
    cv::Point2f quad[4];
    bool filled[4] = {false, false, false, false};
    for (const cv::Point2f& p : translation.sourcePoints) {
        const int q = determineOrientation(
            translation, cv::Point(static_cast<int>(std::lrintf(p.x)), static_cast<int>(std::lrintf(p.y))));
        if (q >= 0 && !filled[q]) {
            quad[q] = p;
            filled[q] = true;
        }
    }
    if (!(filled[0] && filled[1] && filled[2] && filled[3]) || translation.targetPoints.size() < 4) {
        return;
    }
    codeCorners.clear();
    for (const cv::Point2f& p : quad) {
        codeCorners.emplace_back(
            static_cast<float>(static_cast<float>(p.x * inverseCropScale + cropOrigin.x) * inverseFrameScale),
            static_cast<float>(static_cast<float>(p.y * inverseCropScale + cropOrigin.y) * inverseFrameScale));
    }
    try {
        const cv::Point2f target[4] = {translation.targetPoints[0], translation.targetPoints[1],
                                       translation.targetPoints[2], translation.targetPoints[3]};
        cv::Mat transform = cv::getPerspectiveTransform(quad, target);
        cv::Mat out;
        cv::warpPerspective(image, out, transform, cv::Size(translation.size, translation.size), cv::INTER_LINEAR,
                            cv::BORDER_CONSTANT, cv::Scalar(0));
        detected.transform = transform;
        detected.image = out;
        detected.found = true;
    } catch (...) {
        // Degenerate corners: nothing detected.
    }
}

std::vector<cv::Point> TwoStageQuorcodeDetector::getCodeBoundary(Quorcode* code) {
    std::vector<cv::Point> points;
    // In cell units the 10x10 code's points fall beyond its 700-px image
    // (cells of 70 px): it takes the 18x18 image's points scaled about the
    // centre by image size and emblem share.
    if (dynamic_cast<const Quorcode10x10*>(code) != nullptr) {
        const double size = code->getImageSize();
        const double scale =
            size / two_stage::REFERENCE_IMAGE_SIZE * code->getGhostSizeRatio() / two_stage::REFERENCE_GHOST_RATIO;
        const double half = two_stage::REFERENCE_IMAGE_SIZE / 2.0;
        for (const auto& cell : two_stage::REFERENCE_CELLS) {
            const double x = cell[0] * two_stage::REFERENCE_CELL_SIZE;
            const double y = cell[1] * two_stage::REFERENCE_CELL_SIZE;
            points.emplace_back(static_cast<int>(std::lround(size / 2 + (x - half) * scale)),
                                static_cast<int>(std::lround(size / 2 + (y - half) * scale)));
        }
        return points;
    }
    const int c = code->getCellSize();
    for (const auto& cell : two_stage::REFERENCE_CELLS) {
        points.emplace_back(cell[0] * c, cell[1] * c);
    }
    return points;
}

bool TwoStageQuorcodeDetector::readsAsItsOwnDots(const cv::Mat& image, Quorcode* code, const ScannedData& read,
                                                 const cv::Point& offset) {
    std::vector<bool> expected(static_cast<size_t>(code->getTotalBits()), false);
    try {
        if (!code->encode(expected, *code->createQuorcodeDataWithVersion(read.version, read.data))) {
            return false;
        }
    } catch (const Exception&) {
        return false;
    }
    const std::vector<bool> sampled = sampleTranslatedImage(image, code, offset);
    if (sampled.size() != expected.size()) {
        return false;
    }
    int mismatched = 0;
    for (size_t k = 0; k < sampled.size(); ++k) {
        mismatched += sampled[k] != expected[k] ? 1 : 0;
    }
    return mismatched <= std::min(two_stage::CERTAIN_MISMATCHED_DOTS, code->getBitsPerDigit());
}

void TwoStageQuorcodeDetector::multiDecodeTranslatedImage(const cv::Mat& image, const BoundingBoxData& box,
                                                          Quorcode* code, ScannedData& result) {
    result.found = false;
    const int t = code->getCellSize() / 3;
    const cv::Point offsets[5] = {{0, 0}, {-t, 0}, {0, -t}, {t, 0}, {0, t}};
    const std::vector<cv::Point> refs = getCodeBoundary(code);
    const ScannedData before = result;
    for (const double a : {0.0, 90.0, 180.0, 270.0}) {
        const cv::Mat R = cv::getRotationMatrix2D(
            cv::Point2f(static_cast<float>(image.cols / 2), static_cast<float>(image.rows / 2)), a, 1.0);
        cv::Mat rotated;
        cv::warpAffine(image, rotated, R, image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
        std::vector<cv::Point2f> hull;
        cv::transform(std::vector<cv::Point2f>(box.ghostHull.begin(), box.ghostHull.end()), hull, R);
        for (const cv::Point& o : offsets) {
            // A round emblem covers no reference point and tells no turn: every turn is read.
            if (!coversEmblem(box, hull, refs, o)) {
                continue;
            }
            decodeTranslatedImage(rotated, code, result, o);
            if (result.found && !readsAsItsOwnDots(rotated, code, result, o)) {
                result = before;  // a refused read leaves the record as a failed one does
            }
            if (result.found) {
                // Read after a turn, the upright code's corners are the
                // rectified image's corners that turn onto them.
                for (double turned = 0.0; turned < a && codeCorners.size() == 4; turned += 90.0) {
                    codeCorners = {codeCorners[1], codeCorners[3], codeCorners[0], codeCorners[2]};
                }
                return;
            }
        }
    }
}

}  // namespace quorscan
