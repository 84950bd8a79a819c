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
    // Its two steps: the frame at its own size, then, on a small frame whose
    // miss traced a small emblem's shape (searchesAtTwiceSize), the frame at
    // twice its size, the tree mapped back (binarised stays the frame's own).
    void findAtFrameSize(const cv::Mat& grey, cv::Mat& binarised, CandidateContourData& data, double boxAreaScale = 1.0,
                         bool cutBoxes = true) const;
    bool searchesAtTwiceSize(const cv::Mat& grey, const CandidateContourData& data) const;
    void findAtTwiceSize(const cv::Mat& grey, CandidateContourData& data, double boxAreaScale = 1.0) const;

    static cv::Mat preprocessFrame(const cv::Mat& frame, int blurSize, int blockSize, int thresholdC);

    // Replaces the contour tree; sets the indices only when a candidate is
    // found. Where no emblem has a box among its ancestors, a box run into
    // the background is cut out of it (cutBoxesOut), unless cutBoxes is
    // false: the cut costs more than the search, and a caller with a cheaper
    // read to try first asks for it after that read failed.
    void findCandidateContours(const cv::Mat& binarised, int minPoints, CandidateContourData& data,
                               double boxAreaScale = 1.0, bool cutBoxes = true) const;
    // The cut on the record's own tree (frame: the binarised image's size);
    // nothing when the record holds a candidate.
    void cutBoxesOut(CandidateContourData& data, int minPoints, const cv::Size& frame, double boxAreaScale = 1.0) const;

    // The nearest ancestor of the emblem whose hull has the right area ratio
    // and simplifies to a quadrilateral; -1 for none.
    int searchForGhostBoxUsingContours(const CandidateContourData& data, int ghostIndex, double ghostArea,
                                       double boxAreaScale = 1.0) const;

    // Clutter as bright as the box (or, in a colour mask, as yellow) and
    // touching it joins the box's outline, and a quadrilateral fitted to its
    // hull follows the clutter. Where the outline fills too little of its
    // hull, an opening a third of the emblem's width parts the box from what
    // hangs on to it: the piece holding the emblem, appended to the tree
    // unlinked, becomes the box. False, the record unchanged, when the box
    // is solid or the piece is no longer a box.
    static bool trimBox(CandidateContourData& data);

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
