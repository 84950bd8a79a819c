#include "src/OE/NeuralEffect/VLDuvaZezovAlignImage.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <opencv2/imgproc.hpp>

namespace OE::NeuralEffect {
namespace {

constexpr float DEGREES_PER_RADIAN = 57.29578f;
constexpr int OUTER_RIGHT_EYE = 36;
constexpr int OUTER_LEFT_EYE = 45;
constexpr int MOUTH_LEFT = 48;
constexpr int MOUTH_RIGHT = 54;

[[noreturn]] void invalidGeometry() { throw std::runtime_error("invalid aligner geometry"); }

void requireLandmarks(const std::vector<cv::Point>& landmarks, std::size_t count) {
    if (landmarks.size() < count)
        throw std::runtime_error("Insufficient amount of landmarks - " + std::to_string(landmarks.size()));
}

int roundHalf(int sum) { return static_cast<int>(std::lrint(static_cast<double>(sum) * 0.5)); }

double length(cv::Point d) { return std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y); }

}  // namespace

cv::Point2f averageLandmarks(const std::vector<cv::Point>& landmarks, std::pair<std::int32_t, std::int32_t> range) {
    requireLandmarks(landmarks, static_cast<std::size_t>(range.second));
    std::int32_t sx = 0;
    std::int32_t sy = 0;
    for (int i = range.first; i < range.second; ++i) {
        sx += landmarks[static_cast<size_t>(i)].x;
        sy += landmarks[static_cast<size_t>(i)].y;
    }
    const auto count = static_cast<float>(range.second - range.first);
    return {static_cast<float>(sx) / count, static_cast<float>(sy) / count};
}

std::vector<cv::Point> transformPoints(const std::vector<cv::Point>& points, const cv::Mat& m) {
    std::vector<cv::Point> result;
    result.reserve(points.size());
    for (const cv::Point& p : points)
        result.emplace_back(
            static_cast<int>(std::lrint(m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2))),
            static_cast<int>(std::lrint(m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2))));
    return result;
}

VLDuvaZezovAlignImage::VLDuvaZezovAlignImage() : alignerParameters(std::make_shared<AlignerParameters>()) {}

VLDuvaZezovAlignImage::VLDuvaZezovAlignImage(std::shared_ptr<AlignerParameters> aligner,
                                             std::shared_ptr<SegmentationParameters> segmentation)
    : alignerParameters(std::move(aligner)), segmentationParameters(std::move(segmentation)) {}

cv::Rect VLDuvaZezovAlignImage::getAxisAlignedPaddedBBoxV3(const std::vector<cv::Point>& landmarks, float scale) const {
    const cv::Point& a = landmarks.at(OUTER_RIGHT_EYE);
    const cv::Point& b = landmarks.at(OUTER_LEFT_EYE);
    // A negative scale (a negative distance setting) gives a defined mirrored box;
    // only a zero or non-finite one has no box.
    if (!std::isfinite(scale) || scale == 0.0f)
        invalidGeometry();
    const int ex = roundHalf(a.x + b.x);
    const int ey = roundHalf(a.y + b.y);
    const int t = alignerParameters->targetSize;
    const auto x0 = static_cast<int>(static_cast<double>(t) / (static_cast<double>(scale) * -2.0) + ex);
    const auto y0 =
        static_cast<int>(static_cast<float>(ey) - static_cast<float>(alignerParameters->eyeVertical) / scale);
    const auto side = static_cast<int>(static_cast<float>(t) / scale);
    return {x0, y0, side, side};
}

float VLDuvaZezovAlignImage::calculateRescaleFactorV3(const std::vector<cv::Point>& landmarks) const {
    (void)landmarks.at(65);
    const int ey = roundHalf(landmarks[OUTER_RIGHT_EYE].y + landmarks[OUTER_LEFT_EYE].y);
    std::int32_t sum = 0;
    for (int i = 48; i <= 65; ++i)
        sum += landmarks[static_cast<size_t>(i)].y;
    // Eighteen points over 19: kept as the models were trained with it.
    const auto my = static_cast<int>(static_cast<double>(sum) / 19.0);
    if (my == ey)
        invalidGeometry();
    return static_cast<float>(alignerParameters->eyeMouthVerticalDist) / static_cast<float>(my - ey);
}

float VLDuvaZezovAlignImage::calculateRescaleFactorV4(const std::vector<cv::Point>& landmarks) const {
    (void)landmarks.at(45);
    const cv::Point left(roundHalf(landmarks[42].x + landmarks[45].x), roundHalf(landmarks[42].y + landmarks[45].y));
    const cv::Point right(roundHalf(landmarks[36].x + landmarks[39].x), roundHalf(landmarks[36].y + landmarks[39].y));
    const double d = length(left - right);
    if (d == 0.0)
        invalidGeometry();
    return static_cast<float>(static_cast<double>(static_cast<float>(alignerParameters->eyeCentroidDist)) / d);
}

cv::Rect VLDuvaZezovAlignImage::getExpandedAxisAlignedBBoxOfFace(const cv::Rect& faceBox) const {
    const float p = alignerParameters->paddingPct;
    const float k = 1.0f - (p + p);
    if (!(k > 0.0f))
        invalidGeometry();
    const auto h = static_cast<int>(static_cast<float>(faceBox.height) / k);
    const auto w = static_cast<int>(static_cast<float>(faceBox.width) / k);
    int y0 = faceBox.y - static_cast<int>(static_cast<float>(h) * (alignerParameters->yOffsetPct + p));
    int x0 = faceBox.x + faceBox.width - w + static_cast<int>(static_cast<float>(w) * p);
    int side = 0;
    if (h >= w || alignerParameters->fixChin) {
        side = h;
        x0 -= (h - w) / 2;
    } else {
        side = w;
        y0 -= (w - h) / 2;
    }
    return {x0, y0, side, side};
}

void VLDuvaZezovAlignImage::calculateROIandRotationAngle(const std::vector<cv::Point>& landmarks) {
    const AlignerParameters& settings = *alignerParameters;
    if (settings.alignmentType == AlignmentType::CelebAHQ) {
        requireLandmarks(landmarks, MOUTH_RIGHT + 1);
        const cv::Point2f eL = averageLandmarks(landmarks, kLeftEyeLandmarkIndices);
        const cv::Point2f eR = averageLandmarks(landmarks, kRightEyeLandmarkIndices);
        const cv::Point2f eyeAvg = (eL + eR) * 0.5f;
        const cv::Point2f eyeToEye = eL - eR;
        const cv::Point mouthSum = landmarks[MOUTH_LEFT] + landmarks[MOUTH_RIGHT];
        const cv::Point2f mouthAvg(static_cast<float>(mouthSum.x) * 0.5f, static_cast<float>(mouthSum.y) * 0.5f);
        const cv::Point2f eyeToMouth = mouthAvg - eyeAvg;
        const cv::Point2f x(eyeToEye.x + eyeToMouth.y, eyeToEye.y - eyeToMouth.x);
        rotationAngle = std::atan2(x.y, x.x) * DEGREES_PER_RADIAN;
        const double norm = std::sqrt(static_cast<double>(x.x) * x.x + static_cast<double>(x.y) * x.y);
        if (norm == 0.0)
            invalidGeometry();
        const cv::Point2f xn(static_cast<float>(x.x / norm), static_cast<float>(x.y / norm));
        const auto lengthOf = [](cv::Point2f v) {
            return std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y);
        };
        const auto s = static_cast<float>(
            std::max(4.0 * lengthOf(eyeToEye), static_cast<double>(3.6f) * lengthOf(eyeToMouth)) * 0.5);
        const cv::Point2f c = eyeAvg + 0.1f * eyeToMouth;
        const auto corner = [&](float sx, float sy) {
            return cv::Point(static_cast<int>(std::lrintf(c.x + s * sx)), static_cast<int>(std::lrintf(c.y + s * sy)));
        };
        // X = s*xn, Y = (-X.y, X.x): c-X-Y, c-X+Y, c+X+Y, c+X-Y.
        roiCorners = {corner(-xn.x + xn.y, -xn.y - xn.x), corner(-xn.x - xn.y, -xn.y + xn.x),
                      corner(xn.x - xn.y, xn.y + xn.x), corner(xn.x + xn.y, xn.y - xn.x)};
        roi = cv::boundingRect(roiCorners);
        return;
    }

    // The eye-line types report a short list with the checked access's
    // std::out_of_range, as their box and rescale steps do.
    if (settings.alignmentType == AlignmentType::Rotation)
        requireLandmarks(landmarks, OUTER_LEFT_EYE + 1);
    else
        (void)landmarks.at(OUTER_LEFT_EYE);
    const cv::Point& a = landmarks[OUTER_RIGHT_EYE];
    const cv::Point& b = landmarks[OUTER_LEFT_EYE];
    rotationAngle = std::atan2(static_cast<float>(b.y - a.y), static_cast<float>(b.x - a.x)) * DEGREES_PER_RADIAN;
    const cv::Rect box = cv::boundingRect(landmarks);
    const cv::Point2f centre(static_cast<float>(std::lrint((2.0 * box.x + box.width) * 0.5)),
                             static_cast<float>(std::lrint((2.0 * box.y + box.height) * 0.5)));
    const cv::Mat forwardRotation = cv::getRotationMatrix2D(centre, rotationAngle, 1.0);
    const cv::Mat backwardRotation = cv::getRotationMatrix2D(centre, -rotationAngle, 1.0);
    const std::vector<cv::Point> levelled = transformPoints(landmarks, forwardRotation);

    cv::Rect square;
    switch (settings.alignmentType) {
        case AlignmentType::Rotation: square = getExpandedAxisAlignedBBoxOfFace(cv::boundingRect(levelled)); break;
        case AlignmentType::RotationV3:
            square = getAxisAlignedPaddedBBoxV3(levelled, calculateRescaleFactorV3(levelled));
            break;
        case AlignmentType::RotationV4:
            square = getAxisAlignedPaddedBBoxV3(levelled, calculateRescaleFactorV4(landmarks));
            break;
        default: return;
    }
    const int x0 = square.x;
    const int y0 = square.y;
    const int side = square.width;
    roiCorners =
        transformPoints({{x0, y0}, {x0, y0 + side}, {x0 + side, y0 + side}, {x0 + side, y0}}, backwardRotation);
    roi = cv::boundingRect(roiCorners);
}

bool VLDuvaZezovAlignImage::forwardAlign(const cv::Mat& image, const std::vector<cv::Point>& landmarks,
                                         cv::Mat& aligned) {
    const AlignerParameters& settings = *alignerParameters;
    originalImage = image;
    calculateROIandRotationAngle(landmarks);
    if (roiCorners.size() < 3)
        invalidGeometry();

    padTop = std::max(0, -roi.y);
    padBottom = std::max(0, roi.y + roi.height - image.rows + 1);
    padLeft = std::max(0, -roi.x);
    padRight = std::max(0, roi.x + roi.width - image.cols + 1);
    const cv::Rect inside = roi & cv::Rect(0, 0, image.cols, image.rows);
    if (inside.empty()) {
        // Nothing of the face is in the picture: the caller skips it.
        aligned.release();
        return false;
    }

    cv::Mat padded;
    const int border = settings.alignmentType == AlignmentType::CelebAHQ ? cv::BORDER_REFLECT_101 : cv::BORDER_CONSTANT;
    cv::copyMakeBorder(image(inside), padded, padTop, padBottom, padLeft, padRight, border, cv::Scalar::all(128));

    const int t = settings.targetSize;
    const double scale = std::min(static_cast<double>(t) / length(roiCorners[0] - roiCorners[1]),
                                  static_cast<double>(t) / length(roiCorners[1] - roiCorners[2]));
    if (!(std::isfinite(scale) && scale > 0.0))
        invalidGeometry();
    alignTransform = cv::getRotationMatrix2D(
        cv::Point2f(static_cast<float>(padded.cols / 2), static_cast<float>(padded.rows / 2)), rotationAngle, scale);
    alignTransform.at<double>(0, 2) += t / 2 - padded.cols / 2;
    alignTransform.at<double>(1, 2) += t / 2 - padded.rows / 2;

    if (scale > 0.5) {
        cv::warpAffine(padded, aligned, alignTransform, cv::Size(t, t), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    } else {
        // Area averaging first: a bicubic warp alone aliases at strong reduction.
        cv::Mat small;
        cv::resize(padded, small, cv::Size(), scale, scale, cv::INTER_AREA);
        const cv::Point2f c2(static_cast<float>(small.cols) * 0.5f, static_cast<float>(small.rows) * 0.5f);
        cv::Mat m2 = cv::getRotationMatrix2D(c2, rotationAngle, 1.0);
        m2.at<double>(0, 2) += t * 0.5 - c2.x;
        m2.at<double>(1, 2) += t * 0.5 - c2.y;
        cv::warpAffine(small, aligned, m2, cv::Size(t, t), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    }
    alignedFace = aligned.clone();

    if (settings.stitchingType == StitchingType::ConvexHull) {
        std::vector<cv::Point> local;
        local.reserve(landmarks.size());
        for (const cv::Point& p : landmarks)
            local.push_back(p - roi.tl());
        const std::vector<cv::Point> mapped = transformPoints(local, alignTransform);
        hullMask = cv::Mat::zeros(aligned.size(), CV_8UC1);
        std::vector<cv::Point> hull;
        cv::convexHull(mapped, hull, false, true);
        cv::fillConvexPoly(hullMask, hull, cv::Scalar(1), cv::LINE_8, 0);
    }
    return true;
}

}  // namespace OE::NeuralEffect
