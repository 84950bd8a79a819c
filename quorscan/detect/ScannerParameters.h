#pragma once

#include <vector>

namespace quorscan {

// Tuning of the candidate and crop stages. Every user builds a default one.
struct ScannerParameters {
    int cropThresholdC = 2;
    int thresholdC = 0;
    double minContourPoints = 100.0;
    int minConvexityDefects = 2;
    int maxConvexityDefects = 4;
    // A defect is deep when its fixed-point depth (pixels * 256) lies between
    // these factors times the contour perimeter.
    double minDefectDepthFactor = 5.0;
    double maxDefectDepthFactor = 10.0;
    double maxBoxAreaRatio = 3.4;
    double minBoxAreaRatio = 2.8;
    double boxScale = 1.05;
    int cropWidth = 400;
    int cropBlurSize = 7;
    double lineSearchFraction = 0.15;
    int boxCorners = 4;
    int blurSize = 3;
    std::vector<int> blockSizes{11};
};

}  // namespace quorscan
