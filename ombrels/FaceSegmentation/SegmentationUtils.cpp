/*
 * Builds an 8-bit head alpha from a photo, its face zones and landmarks, and offers some of the
 * mask steps as separate calls. getHeadAlpha picks the working size; computeHeadAlpha then joins
 * the zones into a coarse head, has it matted, pins the soft face core back, drops stray
 * components and smooths the edge. Component choice is shared: candidates are labelled, scored
 * against a guide mask, and the losers zeroed in place. Nothing is kept between calls.
 */
#include "ombrels/FaceSegmentation/SegmentationUtils.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"

namespace BV::Ombrels::FaceSegmentation {

using Common::FaceZoneId;

namespace {
constexpr float FACE_CORE_THRESHOLD = 204.0f;

[[noreturn]] void failType(const char* prefix, const cv::Mat& mat) { fail(prefix + std::to_string(mat.type())); }

// Landmark rows as points; a matrix without x and y columns is refused.
std::vector<cv::Point2f> pointsOf(const cv::Mat_<float>& landmarks) {
    if (landmarks.rows > 0 && landmarks.cols < 2)
        fail("Wrong landmarks columns " + std::to_string(landmarks.cols));
    std::vector<cv::Point2f> points;
    for (int i = 0; i < landmarks.rows; ++i)
        points.emplace_back(landmarks(i, 0), landmarks(i, 1));
    return points;
}

// Coordinates are cut to whole pixels and wrapped in a convex hull, since landmark order does not
// trace one fillable outline. Without landmarks the mask stays all zero, and chooseComponent then
// ends up with label 1.
cv::Mat landmarkHullMask(cv::Size size, const cv::Mat_<float>& landmarks) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    std::vector<cv::Point> points;
    for (const cv::Point2f& point : pointsOf(landmarks))
        points.emplace_back(static_cast<int>(point.x), static_cast<int>(point.y));
    if (points.empty())
        return mask;
    std::vector<cv::Point> hull;
    cv::convexHull(points, hull, false, true);
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{hull}, cv::Scalar::all(255), cv::LINE_8, 0);
    return mask;
}

// The component to keep: the best overlap with the guide, the lowest label on
// ties; the score starts below every overlap, so label 1 when none touches it.
int chooseComponent(const cv::Mat& labels, int count, const cv::Mat& guide) {
    int best = -1;
    double bestScore = -1.0;
    for (int i = 1; i < count; ++i) {
        // With a 0/255 guide the score is 255 times the shared pixel count. Against the all-255
        // guide used without landmarks, components of 40 and 90 pixels score 10200 and 22950, so
        // the largest wins.
        const double score = cv::sum((labels == i) & guide)[0];
        if (score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

void leaveGuidedConnectedComponent(cv::Mat& alpha, const cv::Mat& guideMask, bool keepComponentOnly, float threshold) {
    if (alpha.type() != CV_32FC1)
        failType("Wrong alpha type: ", alpha);
    if (guideMask.type() != CV_8UC1)
        failType("Wrong guideMask type: ", guideMask);
    if (guideMask.size() != alpha.size())
        fail("Alpha and guide sizes mismatch");
    const cv::Mat above = alpha > static_cast<double>(threshold);
    cv::Mat labels;
    const int count = cv::connectedComponents(above, labels, 8, CV_32S);
    // The count includes background label 0, so below 2 means nothing rose above the threshold;
    // alpha then stays as it was, even with keepComponentOnly.
    if (count < 2)
        return;
    const int best = chooseComponent(labels, count, guideMask);
    // The branches differ for values at or below the threshold: with threshold 0.5, a soft edge
    // value of 0.3 becomes 0 when the flag is set but survives otherwise.
    if (keepComponentOnly) {
        cv::multiply(alpha, OpenCVUtils::matAs(labels == best, CV_32F), alpha);
    } else {
        const cv::Mat others = (labels != best) & (labels != 0);
        cv::multiply(alpha, 1.0 - OpenCVUtils::matAs(others, CV_32F), alpha);
    }
}

void leaveGuidedComponentOfMask(cv::Mat& mask, const cv::Mat& guide) {
    if (mask.size() != guide.size())
        fail("Mask and guide sizes mismatch");
    if (mask.type() != CV_8UC1)
        failType("Wrong mask type ", mask);
    if (guide.type() != CV_8UC1)
        failType("Wrong guide type ", guide);
    cv::Mat labels;
    const int count = cv::connectedComponents(mask != 0, labels, 8, CV_32S);
    if (count < 2)
        return;
    // Labelling took every nonzero pixel, so soft edges stay with their component. The guide is
    // made 0/255 so that its grey levels do not weigh in the score.
    const int best = chooseComponent(labels, count, guide > 0);
    const cv::Mat others = (labels != best) & (labels != 0);
    mask.setTo(0, others);
}

cv::Mat computeHeadAlpha(const cv::Mat& image, const Common::FaceZones& faceZones, const cv::Mat_<float>& landmarks,
                         int mattingMaxSize, const Matting::GuidedFilter& guidedFilter) {
    if (image.type() != CV_8UC3)
        failType("Wrong image type: ", image);
    if (faceZones.zonesSize() != image.size())
        fail("Image and faceZones sizes mismatch");
    const cv::Mat hull = landmarkHullMask(image.size(), landmarks);
    const cv::Mat hair = faceZones.getZone(FaceZoneId::Hair);
    const cv::Mat body = faceZones.getZone(FaceZoneId::Body);
    const cv::Mat face = faceZones.getZone(FaceZoneId::Face);
    const cv::Mat accessories = faceZones.getZone(FaceZoneId::Accessories);
    if (hair.type() != CV_8UC1)
        failType("Wrong hair type: ", hair);
    if (body.type() != CV_8UC1)
        failType("Wrong body type: ", body);
    if (face.type() != CV_8UC1)
        failType("Wrong face type: ", face);
    if (accessories.type() != CV_8UC1)
        failType("Wrong accessories type: ", accessories);
    // Doubling saturates: an accessory value of 100 becomes 200, and 130 becomes 255.
    const cv::Mat accessories2 = accessories * 2.0;
    const cv::Mat lineMask = SegmentationUtils::maskAboveLandmarkLine(image.size(), landmarks, 1, 15);
    const cv::Mat core = SegmentationUtils::faceCoreAlpha(face > FACE_CORE_THRESHOLD, landmarks);
    cv::Mat trimmedFace;
    // Above the line through landmarks 1 and 15 the mask is 255, so the face zone passes
    // unchanged; below it the face is capped by the soft core.
    cv::min(face, lineMask | core, trimmedFace);
    cv::Mat coarseHead;
    // The OR works on bits, not as a maximum: 100 | 27 gives 127. The minimum with body keeps the
    // coarse head from exceeding the body zone.
    cv::min(body, hair | trimmedFace | accessories2, coarseHead);
    cv::Mat alpha = Matting::headMatting(image, coarseHead, mattingMaxSize, guidedFilter);
    // Core values replace the matte wherever they are nonzero. Doing this before the component
    // step lets the pinned core take part in the labelling.
    core.copyTo(alpha, core > 0);
    leaveGuidedComponentOfMask(alpha, hull);
    return SegmentationUtils::smoothEdgesMedianBlur(alpha, landmarks, 1.0);
}
}  // namespace

void SegmentationUtils::leaveOneConnectedComponent(cv::Mat& alpha, const cv::Mat_<float>& landmarks, float threshold,
                                                   bool keepComponentOnly) {
    leaveGuidedConnectedComponent(alpha, landmarkHullMask(alpha.size(), landmarks), keepComponentOnly, threshold);
}

void SegmentationUtils::leaveOneConnectedComponent(cv::Mat& alpha, float threshold, bool keepComponentOnly) {
    leaveGuidedConnectedComponent(alpha, cv::Mat(alpha.size(), CV_8UC1, cv::Scalar(255)), keepComponentOnly, threshold);
}

cv::Mat SegmentationUtils::getHeadAlpha(const cv::Mat& image, const Common::FaceZones& faceZones,
                                        const cv::Mat_<float>& landmarks, int headAlphaMaxSize, int mattingMaxSize,
                                        const Matting::GuidedFilter& guidedFilter) {
    const float scale = static_cast<float>(headAlphaMaxSize) / static_cast<float>(std::max(image.rows, image.cols));
    // The negated test also sends a NaN scale down the full-size path. A 4000 by 3000 image with a
    // limit of 1000 gives scale 0.25 and is worked at 1000 by 750.
    if (!(scale < 1.0f))
        return computeHeadAlpha(image, faceZones, landmarks, mattingMaxSize, guidedFilter);
    const cv::Size size(static_cast<int>(std::round(static_cast<float>(image.cols) * scale)),
                        static_cast<int>(std::round(static_cast<float>(image.rows) * scale)));
    // This has to run before the zones are resized: afterwards they match the small image, and the
    // check in computeHeadAlpha could not notice a mismatch.
    if (faceZones.zonesSize() != image.size())
        fail("Image and faceZones sizes mismatch");
    cv::Mat smallImage;
    cv::resize(image, smallImage, size, 0, 0, cv::INTER_AREA);
    // Landmarks must shrink with the picture, because the hull, cutting line, core sigma and
    // median aperture are derived from them in pixels.
    const cv::Mat_<float> smallLandmarks = landmarks * scale;
    const cv::Mat alpha =
        computeHeadAlpha(smallImage, faceZones.resize(size), smallLandmarks, mattingMaxSize, guidedFilter);
    cv::Mat full;
    cv::resize(alpha, full, image.size(), 0, 0, cv::INTER_LINEAR);
    return full;
}

cv::Mat SegmentationUtils::smoothEdgesMedianBlur(const cv::Mat& mask, const cv::Mat_<float>& landmarks,
                                                 double kernelFactor) {
    if (mask.channels() != 1)
        fail("Wrong number of channels: " + std::to_string(mask.channels()));
    const std::vector<cv::Point2f> points = pointsOf(landmarks);
    const cv::Rect box = points.empty() ? cv::Rect() : cv::boundingRect(points);
    // The aperture 2k + 1 is odd, as medianBlur requires, and at least 7, a size for which OpenCV
    // takes only 8-bit masks. A 200 by 240 landmark box with factor 1 gives 4.4, cut to 4, so a
    // 9-pixel window.
    const int k = std::max(3, static_cast<int>(static_cast<double>(box.width + box.height) * 0.01 * kernelFactor));
    cv::Mat smoothed;
    cv::medianBlur(mask, smoothed, 2 * k + 1);
    return smoothed;
}

cv::Mat SegmentationUtils::maskAboveLandmarkLine(cv::Size size, const cv::Mat_<float>& landmarks, int id1, int id2) {
    if (id1 < 0 || id1 >= landmarks.rows)
        fail("id1 is out of bounds: " + std::to_string(id1));
    if (id2 < 0 || id2 >= landmarks.rows)
        fail("id2 is out of bounds: " + std::to_string(id2));
    // The result is dropped; the call is there to refuse a matrix without a y column before column
    // 1 is read.
    pointsOf(landmarks);
    cv::Point p1(static_cast<int>(landmarks(id1, 0)), static_cast<int>(landmarks(id1, 1)));
    cv::Point p2(static_cast<int>(landmarks(id2, 0)), static_cast<int>(landmarks(id2, 1)));
    // Left-to-right order keeps the polygon below from crossing itself, as it runs from the top
    // left corner through p1 and p2 to the top right.
    if (p1.x > p2.x)
        std::swap(p1, p2);
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    if (p1 == p2)
        return mask;
    const int dx = p2.x - p1.x;
    const int dy = p2.y - p1.y;
    int k = 0;
    // Ceiling division counts the landmark steps that span the image: width 640 and dx 200 give
    // 839 / 200 = 4, so each end moves 800 pixels outward. The larger count of both axes covers
    // steep lines.
    if (dx != 0)
        k = std::max(0, (size.width + std::abs(dx) - 1) / std::abs(dx));
    if (dy != 0)
        k = std::max(k, (size.height + std::abs(dy) - 1) / std::abs(dy));
    p1 -= k * cv::Point(dx, dy);
    p2 += k * cv::Point(dx, dy);
    if (!cv::clipLine(size, p1, p2))
        return mask;
    const std::vector<cv::Point> polygon{{0, 0}, p1, p2, {size.width - 1, 0}};
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar::all(255), cv::LINE_8, 0);
    return mask;
}

cv::Mat SegmentationUtils::faceCoreAlpha(const cv::Mat& faceMask, const cv::Mat_<float>& landmarks) {
    if (faceMask.type() != CV_8UC1)
        failType("Wrong mask type: ", faceMask);
    pointsOf(landmarks);
    // Rows 0 and 16 span the face; a shorter list fails the row's own range check.
    const cv::Mat_<float> difference = landmarks.row(0) - landmarks.row(16);
    // Landmarks 200 pixels apart give sigma 5; the zero kernel size below makes OpenCV derive the
    // kernel from it.
    const double sigma = 0.025 * cv::norm(difference, cv::NORM_L2);
    cv::Mat core;
    cv::GaussianBlur(faceMask, core, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
    // The ramp reaches 0 at 89.25 and 255 at 114.75, so a blurred 102 becomes 128. A straight mask
    // edge blurs to about 127 and lands at full value, which puts the soft rim slightly outside
    // the mask.
    core.convertTo(core, CV_8U, 10.0, -892.5);
    return core;
}

}  // namespace BV::Ombrels::FaceSegmentation
