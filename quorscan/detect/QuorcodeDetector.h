#pragma once

#include <opencv2/core.hpp>

#include <vector>

#include "quorscan/detect/CandidateContourData.h"
#include "quorscan/detect/ScannedData.h"
#include "quorscan/detect/ScannerViewData.h"

namespace quorscan {

class Quorcode;

// The base detector: finds the code's emblem from its convexity defects,
// warps the code upright into a 380-px square and reads an 18x18 code. Its
// two dot readers are shared by the other detectors. Misses are told by
// value; the result is written only by a decode.
class QuorcodeDetector {
public:
    struct GhostContourData {
        bool found = false;
        int contourIndex = -1;
        std::vector<cv::Point> contour;
        std::vector<cv::Point> narrowDefects;
        std::vector<cv::Point> wideDefects;
    };

    struct OrientationData {
        bool found = false;
        int centroidX = 0;
        int centroidY = 0;
        double orientationAngle = 0.0;
        double narrowDefectAngle = 0.0;
    };

    struct TranslationData {
        std::vector<cv::Point2f> sourcePoints;
        std::vector<cv::Point2f> targetPoints;
        int centerX = 0;
        int centerY = 0;
        int clusterX = 0;
        int clusterY = 0;
        double angle = 0.0;
        int size = 0;
    };

    struct DetectedData {
        bool found = false;
        cv::Mat image;
        cv::Mat transform;
    };

    virtual ~QuorcodeDetector() = default;

    // Searches a grey frame for an 18x18 code; the second frame is unused here.
    // OpenCV's errors (an empty frame, one not 8-bit grey) reach the caller.
    virtual void searchFrame(cv::Mat frame, ScannedData& result, ScannerViewData& view, cv::Mat secondFrame);

    static cv::Mat preprocessFrame(const cv::Mat& frame, int blurSize, int blockSize, int thresholdC);
    // Sets ghostIndex and ghostArea when an emblem candidate is found.
    static void findCandidateContours(const cv::Mat& binarised, int minPoints, CandidateContourData& data);
    static void searchForGhostUsingContours(const CandidateContourData& data, GhostContourData& ghost);
    static void determineOrientationOfGhostContour(const GhostContourData& ghost, OrientationData& orientation);
    static void generateTranslationData(const GhostContourData& ghost, const OrientationData& orientation, int size,
                                        TranslationData& translation);
    static void translateImageBasedOnGhostContour(const cv::Mat& image, const TranslationData& translation,
                                                  DetectedData& detected);
    // Samples the variant's dot grid, shifted by offset; grid points outside
    // the image read as no dot.
    static void decodeTranslatedImage(const cv::Mat& image, Quorcode* code, ScannedData& result,
                                      const cv::Point& offset);
    // The dot bits decodeTranslatedImage samples (empty without a code or image).
    static std::vector<bool> sampleTranslatedImage(const cv::Mat& image, Quorcode* code, const cv::Point& offset);
    // Samples the grid spanned by the first and last dot centres.
    static void decodeTranslatedImageWithBox(const cv::Mat& image, Quorcode* code, ScannedData& result,
                                             const cv::Point2f& firstDot, const cv::Point2f& lastDot);

    cv::Mat frameImage;
};

}  // namespace quorscan
