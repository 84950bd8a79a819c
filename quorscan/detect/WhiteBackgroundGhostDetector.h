#pragma once

#include <opencv2/core.hpp>

#include "quorscan/detect/CandidateContourData.h"

namespace quorscan {

// What the white-background emblem test checks and with which limits.
class WhiteBackgroundGhostDetectionMethod {
public:
    virtual ~WhiteBackgroundGhostDetectionMethod() = default;
    virtual void prepareSampleImage(cv::Mat& out, const cv::Mat& source) const = 0;
    virtual double sampleAt(int row, int column, const cv::Mat& samples) const = 0;
    virtual int sampleImageSize() const = 0;
    virtual double sampleThreshold() const = 0;
    virtual double maxBelowThresholdRatio() const = 0;
    virtual int maxSmallContourPoints() const = 0;
    virtual int maxLargeContourCount() const = 0;
    virtual bool useSampling() const = 0;
};

// The contour test: no child of more than 50 points under the emblem's
// inner contour's largest child.
class ContourDetectionMethod : public WhiteBackgroundGhostDetectionMethod {
public:
    void prepareSampleImage(cv::Mat&, const cv::Mat&) const override {}
    double sampleAt(int, int, const cv::Mat&) const override { return 0.0; }
    int sampleImageSize() const override { return 20; }
    double sampleThreshold() const override { return 200.0; }
    double maxBelowThresholdRatio() const override { return 0.12; }
    int maxSmallContourPoints() const override { return 50; }
    int maxLargeContourCount() const override { return 0; }
    bool useSampling() const override { return false; }
};

// Whether the candidate stage's emblem looks printed on a white background.
class WhiteBackgroundGhostDetector {
public:
    bool hasWhiteBackgroundGhost(const WhiteBackgroundGhostDetectionMethod& method, const cv::Mat& grey,
                                 const cv::Mat& colour, const CandidateContourData& candidates) const;
    bool hasWhiteBackgroundGhostBySampling(const cv::Mat& grey, const CandidateContourData& candidates,
                                           const WhiteBackgroundGhostDetectionMethod& method) const;
    bool hasWhiteBackgroundGhostByContours(const cv::Mat& grey, const CandidateContourData& candidates,
                                           const WhiteBackgroundGhostDetectionMethod& method) const;
    // The emblem's only child, when it has at least 100 points; -1 otherwise.
    static int findInnerGhostContour(const CandidateContourData& candidates);
};

}  // namespace quorscan
