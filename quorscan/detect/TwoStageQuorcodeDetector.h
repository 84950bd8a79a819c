#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <random>
#include <vector>

#include "quorscan/detect/CandidateContourDetector.h"
#include "quorscan/detect/QuorcodeDetector.h"
#include "quorscan/detect/WhiteBackgroundGhostDetector.h"

namespace quorscan {

// The detector of the square dot codes: the candidate stage finds the code
// box and emblem, then a 400-px crop refines the box edges, the emblem hull's
// largest cluster tells which corner is which, and the upright code is read
// at four rotations and five small offsets. codeCorners holds the corners in
// frame coordinates (top-left, top-right, bottom-left, bottom-right).
class TwoStageQuorcodeDetector : public QuorcodeDetector {
public:
    struct BoundingBoxData {
        std::vector<cv::Point> corners;
        std::vector<cv::Point> ghostHull;
        double ghostAngle = 0.0;
        cv::Point center;
    };

    using QuorcodeDetector::searchFrame;

    void searchFrame(cv::Mat grey, ScannedData& result, ScannerViewData& view, Quorcode* code, cv::Mat colour,
                     bool checkWhiteBackground);

    void setBoundingBoxData(const CandidateContourData& candidates, BoundingBoxData& box) const;
    void cropGrayScaleFrame(cv::Mat grey, cv::Mat& image, BoundingBoxData& box);
    // The line through the dark pixels beside edge (i, j) of the polygon;
    // the edge itself when no line is found.
    cv::Vec4i searchLine(const cv::Mat& binarised, const std::vector<cv::Point>& polygon, int i, int j, int width);
    void generateTranslationData(const BoundingBoxData& box, int size, TranslationData& translation) const;
    // Quadrant 0-3 (top-left, top-right, bottom-left, bottom-right) of p
    // relative to the centre-to-cluster direction; -1 on either axis.
    static int determineOrientation(const TranslationData& translation, const cv::Point& p);
    void translateImageBasedOnGhostContour(const cv::Mat& image, const TranslationData& translation,
                                           DetectedData& detected);
    // Six points the emblem hull covers when the code stands upright in the
    // variant's rectified image.
    virtual std::vector<cv::Point> getCodeBoundary(Quorcode* code);
    // Reads at four turns and five offsets; a read after a turn turns
    // codeCorners with it.
    void multiDecodeTranslatedImage(const cv::Mat& image, const BoundingBoxData& box, Quorcode* code,
                                    ScannedData& result);
    static std::vector<cv::Point> copyBoxContour(const CandidateContourData& candidates);
    static std::vector<cv::Point> copyGhostContour(const CandidateContourData& candidates);

    // The line search's random pairing; seeded for repeatable runs.
    void setSeed(std::uint32_t seed) { random.seed(seed); }

    double inverseCropScale = 0.0;
    double inverseFrameScale = 0.0;
    cv::Point2f cropOrigin;
    std::vector<cv::Point2f> codeCorners;
    CandidateContourDetector candidateDetector;
    WhiteBackgroundGhostDetector ghostDetector;

private:
    std::mt19937 random;
};

}  // namespace quorscan
