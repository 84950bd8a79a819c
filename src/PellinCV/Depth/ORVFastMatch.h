#pragma once
// Matches the signatures of two pictures: a merge of the sorted lists of each
// pattern level, duplicates removed so that every point takes part in one
// match at most, then the 5 x 5 neighbourhoods' summed Hamming distance as a
// check. Rows are (xA, yA, xB, yB), CV_32SC4, one column.

#include <opencv2/core/mat.hpp>

#include "src/PellinCV/Depth/ORVImgHash.h"

namespace ORV_STEREO {

namespace FastMatchLimits {
constexpr int DEFAULT_CAPACITY = 100000;
constexpr int WINDOW_RADIUS = 2;
}  // namespace FastMatchLimits

class ORVFastMatch {
public:
    // `buffer` (CV_32SC4, one column) is used and shared when given, else an
    // owned buffer of 100000 rows; its rows are the capacity. The result is a
    // view of its first rows, overwritten by the next call. A negative
    // `maxHammingDistance` skips the Hamming check. Throws
    // an OpenCV assertion error (cv::Error::StsAssert) for a buffer of another type or shape.
    cv::Mat Match(const ORVImgHashVec& a, const ORVImgHashVec& b, int maxHammingDistance, cv::Mat* buffer);

    // Keeps, of the rows sharing a first point, the one of smallest (xB, yB),
    // then of the rows sharing a second point the one of smallest (yA, xA);
    // the result is ordered by (yB, xB, yA, xA) and views `matches`' front.
    static cv::Mat RemoveDuplicateMatches(cv::Mat& matches);
    // Drops the rows whose 5 x 5 windows leave a level's kept copy ("Found an
    // illegal match!" at ERROR) and those whose summed distance exceeds `d`.
    static void RemoveOutlierUsingHamming(const ORVImgHashVec& a, const ORVImgHashVec& b, cv::Mat& matches, int d);

    cv::Mat matchBuffer;
};

}  // namespace ORV_STEREO
