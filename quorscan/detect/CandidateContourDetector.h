#pragma once

#include <opencv2/core.hpp>

#include <vector>

#include "quorscan/detect/CandidateContourData.h"

namespace quorscan {

// First stage of the two-stage detector: binarises a grey frame and picks the
// squarest emblem contour that sits inside a rounded box of the right size.
class CandidateContourDetector {
public:
    // Tries each block size until a box is found; a record that already holds
    // a box is left alone. binarised holds the last image made.
    // `boxAreaScale` multiplies both bounds of the box-to-emblem area window:
    // 1 for a code whose emblem is 0.75 of its side, (0.75 / ratio)^2 for a
    // variant whose emblem is `ratio` of it (see boxAreaScaleFor).
    void preprocessAndFindCandidateContours(const cv::Mat& grey, cv::Mat& binarised, CandidateContourData& data,
                                            double boxAreaScale = 1.0) const;

    static cv::Mat preprocessFrame(const cv::Mat& frame, int blurSize, int blockSize, int thresholdC);

    // Replaces the contour tree; sets the indices only when a candidate is
    // found.
    void findCandidateContours(const cv::Mat& binarised, int minPoints, CandidateContourData& data,
                               double boxAreaScale = 1.0) const;

    // The nearest ancestor of the emblem whose hull has the right area ratio
    // and simplifies to a quadrilateral; -1 for none.
    int searchForGhostBoxUsingContours(const CandidateContourData& data, int ghostIndex, double ghostArea,
                                       double boxAreaScale = 1.0) const;

    // The window's scale for a variant whose emblem spans `ghostSizeRatio`
    // of the code's side: the box's area over the emblem's grows with the
    // square of the emblem's shrinking.
    static double boxAreaScaleFor(double ghostSizeRatio);

    // A filled ellipse (the round emblem of the Vezoze picture, face-on or
    // tilted): such an emblem passes in place of the deep-defect count, and
    // tells nothing of the code's turn.
    static bool isRoundEmblem(const std::vector<cv::Point>& contour);

    // Whether round emblems pass too (only the 10x10 code is drawn with one).
    void setRoundEmblems(bool accepted) { roundEmblems = accepted; }

private:
    // The found emblem gives way to the outer edge of its dark outline.
    void takeOuterEdge(CandidateContourData& data, int minPoints) const;

    bool roundEmblems = false;
};

}  // namespace quorscan
