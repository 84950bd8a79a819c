#pragma once

#include <opencv2/core.hpp>

#include "quorscan/detect/CandidateContourData.h"

namespace quorscan {

// The least area (full-image pixels) of a square candidate, written by
// scaleParameters and at the start of every multiscale square search. One
// value for the process: searches run one at a time.
extern int minSquareSize;

// Sets minSquareSize for this processing scale: 1000 * scale^2, truncated.
void scaleParameters(double scale);

// Resizes source into an empty destination so its longer side is
// longerSide (bilinear). A non-empty destination is left alone; an empty
// source or a side that would be 0 leaves the destination empty.
void resize(const cv::Mat& source, cv::Mat& destination, int longerSide);

// The child of parent with the most points (the first on ties); -1 for none.
int findLargestChildContour(int parent, const CandidateContourData& candidates);

}  // namespace quorscan
