#pragma once

#include <opencv2/core.hpp>

#include <vector>

#include "quorscan/FuzzyDetectorParameters.h"
#include "quorscan/Quorcode.h"
#include "quorscan/detect/ScannedData.h"

namespace quorscan {

// Detector of codes printed on a yellow background (the avatar variant): the
// yellow regions' squares from the square detector, each rectified, its dots
// found as blobs and snapped to the grid, and the grid read at four turns.
// A detector serves one search at a time; the working sizes are the
// process's (see scaleParameters below).
class FuzzyQuorcodeDetector {
public:
    explicit FuzzyQuorcodeDetector(const FuzzyDetectorParameters& parameters) : params(parameters) {}

    // frame: 8-bit RGB. True when a code was decoded: result holds it and
    // codeCorners its corners (top-left, top-right, bottom-left,
    // bottom-right of the upright code, frame pixels). A miss leaves result
    // as the caller set it when no candidate reached the decoder. OpenCV's
    // errors (an empty frame, a grey one) reach the caller.
    bool searchFrame(const cv::Mat& frame, ScannedData& result, Quorcode* code, bool useContourMask,
                     bool checkFalseAlarm);
    // Every decoded candidate of the first eleven, appended to results.
    void searchFrameForMultipleResults(const cv::Mat& frame, std::vector<ScannedData>& results, Quorcode* code,
                                       bool useContourMask, bool checkFalseAlarm);

    // The mask square is rectified (reordered and grown in place) for the
    // emblem test of a variant with an emblem only; the grey square always,
    // and turned to the read's orientation.
    bool decodeSquare(cv::Mat& mask, std::vector<cv::Point>& maskSquare, const cv::Mat& grey,
                      std::vector<cv::Point>& greySquare, ScannedData& result, Quorcode* code, bool checkFalseAlarm);
    void decodeSquareNew(cv::Mat& mask, std::vector<cv::Point>& maskSquare, const cv::Mat& grey,
                         std::vector<cv::Point>& greySquare, std::vector<ScannedData>& results, Quorcode* code,
                         bool checkFalseAlarm);

    cv::Mat resizeImage(const cv::Mat& frame) const;
    cv::Mat convertToGrayScale(const cv::Mat& frame) const;
    cv::Mat getNonYellowRegionsMaskFromHSVImage(const cv::Mat& hsv) const;
    static cv::Mat getContourMaskFromHSVImage(const cv::Mat& hsv);
    // Reorders the square from its bottom-right corner and grows it by the
    // rectify scale, both in place; the square warped to S x S.
    cv::Mat cropAndRectify(const cv::Mat& image, std::vector<cv::Point>& square) const;
    void sharpen(cv::Mat& image) const;
    std::vector<cv::Point2f> detectBlobs(const cv::Mat& image) const;

    // Whether an 18x18 read with all version bits clear looks like noise.
    static bool isFalseAlarm(const cv::Mat& rectified, const cv::Point2f& topLeft, const cv::Point2f& bottomRight,
                             Quorcode* code);
    static int countZeroInVersionBits(const std::vector<bool>& bits, Quorcode* code);
    static int countZeroInRandomBits(const std::vector<bool>& bits, Quorcode* code);
    static int countZeroInErrorCorrectionBits(const std::vector<bool>& bits, Quorcode* code);
    static int countZeroInUserNameBits(const std::vector<bool>& bits, Quorcode* code);

    FuzzyDetectorParameters params;
    std::vector<cv::Point> codeCorners;

private:
    // The centred window that cropToCenter keeps of a working image of the given width
    // (its height from the frame's aspect); its origin is what the corners get back.
    static cv::Rect centreWindow(int width, int croppedWidth, double frameAspect);
    bool decodeCandidate(cv::Mat& mask, std::vector<cv::Point>& maskSquare, const cv::Mat& grey,
                         std::vector<cv::Point>& greySquare, ScannedData& result, Quorcode* code, bool checkFalseAlarm,
                         int& turns);
    // The yellow mask (what decodeSquare reads), the search image whose
    // squares are tried (the mask, less the edges with useContourMask), the
    // grey working image and the squares.
    void prepare(const cv::Mat& frame, bool useContourMask, bool strongYellow, cv::Mat& mask, cv::Mat& search,
                 cv::Mat& grey, std::vector<std::vector<cv::Point>>& squares, Quorcode* code);

    // Decodes the first of the search image's squares that reads; true, with the
    // code's corners, when one does.
    bool decodeFirstSquares(const cv::Mat& frame, cv::Mat& mask, const cv::Mat& grey,
                            std::vector<std::vector<cv::Point>>& squares, ScannedData& result, Quorcode* code,
                            bool checkFalseAlarm);
    // A mask square in the grey working image's pixels (truncated).
    std::vector<cv::Point> greySquareOf(const std::vector<cv::Point>& maskSquare) const;

    cv::Point greyOffset, maskCropOffset;  // the centre crops' origins (cropToCenter)
    double squareScale = 1.0;              // grey working width over mask width
    // The second search, in the frame's strong yellow (a frame whose yellow
    // hue mask reads nothing: pale yellows, beiges and greens touching the
    // code merge with its body there): only blobs on the code's
    // yellow body count as dots (clutter in the hole and past the edge
    // would stretch the grid).
    bool strongYellowPass = false;
    double strongShare = 0.0;  // of that pass
};

// Whether the rectified mask shows the variant's emblem (10x10 and 18x18).
bool hasGhostInIt(cv::Mat& rectifiedMask, Quorcode* code);
// The code's yellow body in a rectified mask of the crop's size: the
// yellow closed over the dots' holes (empty when the sizes differ).
cv::Mat codeBody(const cv::Mat& rectifiedMask, cv::Size size, int dots);
// The mask's regions of at least minArea that fill too little of their hull
// (clutter hangs on to them), each filled and opened by a tenth of its side:
// the bodies parted from what touches them. Empty when no region needs it.
cv::Mat partedBodies(const cv::Mat& mask, double minArea);
// Each blob moved onto the grid through first at the steps, in double
// precision (rounding half away from zero) and stored as floats.
std::vector<cv::Point2f> snapToGrid(const std::vector<cv::Point2f>& blobs, cv::Point2f first, cv::Point2f step);
// The blobs whose centres lie on the body (all of them when it is empty).
std::vector<cv::Point2f> dotsOnBody(const std::vector<cv::Point2f>& blobs, const cv::Mat& body);
// The hull, started at its first corner right of and below the centre.
void rotateQuadrilateral(std::vector<cv::Point>& square);
// Corners in rotateQuadrilateral's order moved outward by (factor - 1) of
// half the diagonal extent.
void rescaleContour(std::vector<cv::Point>& square, float factor);
std::vector<float> findRows(std::vector<cv::Point2f>& points);
std::vector<float> findCols(std::vector<cv::Point2f>& points);
std::vector<float> clusterRowsOrCols(std::vector<float>& values);

}  // namespace quorscan

// The fuzzy detector's working sizes, set by scaleParameters from the
// variant's processing scale at the start of every search. One set for the
// process: searches run one at a time.
extern int preprocLargeOutputWidth;          // grey image
extern int preprocColorLimitedWidth;         // colour mask
extern int preprocLargeOutputWidthCropped;   // grey image, centre crop
extern int preprocColorLimitedWidthCropped;  // colour mask, centre crop
extern int quorcodeSizeAfterRectif;          // side of the rectified candidate

// Sets the five working sizes: 1000, 600, 500, 300 and 400 times the scale,
// each truncated.
void scaleParameters(double scale);
