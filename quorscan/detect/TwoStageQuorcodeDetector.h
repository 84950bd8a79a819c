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
        bool roundEmblem = false;
    };

    using QuorcodeDetector::searchFrame;

    // OpenCV's errors (an empty grey frame, one not 8-bit with one channel)
    // reach the caller; codeCorners is then empty.
    void searchFrame(cv::Mat grey, ScannedData& result, ScannerViewData& view, Quorcode* code, cv::Mat colour,
                     bool checkWhiteBackground);

    void setBoundingBoxData(const CandidateContourData& candidates, BoundingBoxData& box) const;
    // The box as the quadrilateral of its outline (longest sides); false when
    // the outline has none.
    bool setOutlineBoxData(const CandidateContourData& candidates, BoundingBoxData& box) const;
    // Crops the box from the grey frame into image (400 px, binarised) and,
    // when asked, refits its edges from dark pixels.
    void cropGrayScaleFrame(cv::Mat grey, cv::Mat& image, BoundingBoxData& box, bool refineEdges = true);
    // The pixels of an RGB frame that are markedly yellow (255) and the rest (0).
    static cv::Mat yellowMask(const cv::Mat& rgb);
    // The code read from the outline of its yellow body at a yellowness
    // threshold, the mask outlined at the frame's size (scale 1) or, on a
    // small frame, at twice it (2); grey is the colour frame's grey. True
    // when a miss at scale 1 on a small frame traced a hole in the mask
    // (the outline at twice the size may find a box there).
    bool readYellowBody(const cv::Mat& colour, const cv::Mat& grey, double threshold, int scale, ScannerViewData& view,
                        Quorcode* code, ScannedData& result);
    // The grey candidate's box read through its refined edges; nothing
    // without a box or once found. `crop`, the colour frame in grey, is made
    // here when empty, once a box passed its checks.
    void readGreyBox(const cv::Mat& grey, const cv::Mat& colour, cv::Mat& crop, const cv::Mat& binarised,
                     CandidateContourData& candidates, bool checkWhiteBackground, ScannerViewData& view, Quorcode* code,
                     ScannedData& result);
    // A read from an outline's quadrilateral places its corners to the
    // outline's pixel: the box's edges are refined from the grey crop's dark
    // pixels, each read corner takes the refined one within half a cell of
    // it, and when the code warped upright through those reads the same
    // payload at the read's turn they replace the outline's.
    void refineCorners(const cv::Mat& grey, const cv::Mat& mask, const CandidateContourData& candidates, Quorcode* code,
                       const ScannedData& read);
    // Crop, rectification and read of one box guess.
    void readBox(const cv::Mat& grey, const cv::Mat& binarised, BoundingBoxData box, bool refineEdges, Quorcode* code,
                 ScannedData& result);
    // The line through the dark pixels beside edge (i, j) of the polygon;
    // the edge itself when no line is found.
    cv::Vec4i searchLine(const cv::Mat& binarised, const std::vector<cv::Point>& polygon, int i, int j, int width);
    // The corners where each line meets the next (corner k from lines k and
    // k + 1, the last with the first); false, the box to keep its corners, at
    // an intersection of exactly (-1, -1) or one out of integer reach.
    static bool cornersOfLines(const std::vector<cv::Vec4i>& lines, std::vector<cv::Point>& corners);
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
    // Whether the dots sampled at offset differ from those the read's version
    // and bytes draw in at most one digit's worth of bits. A word that
    // decodes by correcting the errors of a misplaced grid lands on a code
    // word several digits' bits away from what was sampled; only reads that
    // pass count, since over clutter (guesses, turns, offsets) many words are tried.
    // The read again where the corners put the grid off by a fraction of a
    // cell: at each turn the emblem allows, the crop (binarised, crop
    // coordinates) is warped upright through transform and the turn, the
    // warp refined from its own dots (fitDotGrid) and read; codeCorners
    // then follow the refined grid.
    void readRefittedGrid(const cv::Mat& crop, const cv::Matx33d& transform, const BoundingBoxData& box, Quorcode* code,
                          ScannedData& result);
    // The refit and read from one start (crop to upright image); true on a
    // read, with codeCorners set.
    bool readFromGridFit(const cv::Mat& crop, cv::Matx33d toUpright, Quorcode* code, ScannedData& result);
    // Whether the emblem hull (in the turned image) covers the reference
    // points moved by offset; a round emblem always does.
    static bool coversEmblem(const BoundingBoxData& box, const std::vector<cv::Point2f>& hull,
                             const std::vector<cv::Point>& refs, const cv::Point& offset);
    static bool readsAsItsOwnDots(const cv::Mat& image, Quorcode* code, const ScannedData& read,
                                  const cv::Point& offset);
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
    // Whether the current search reached the decode of a box.
    bool decodedBox_ = false;
};

}  // namespace quorscan
