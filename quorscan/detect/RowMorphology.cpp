#include "quorscan/detect/RowMorphology.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace quorscan {

namespace {

// The half-width of each row of the elliptical element, top to bottom; -1 for a row
// the element leaves empty.
std::vector<int> rowHalfWidths(int side) {
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(side, side));
    std::vector<int> widths(static_cast<size_t>(side), -1);
    for (int y = 0; y < side; ++y) {
        const int count = cv::countNonZero(element.row(y));
        if (count > 0) {
            widths[static_cast<size_t>(y)] = (count - 1) / 2;
        }
    }
    return widths;
}

// Erosion (minimum) or dilation (maximum) of `source` by the element of `widths`;
// outside the picture counts as foreground for the erosion and background for the
// dilation, as OpenCV's default border does.
void byRows(const cv::Mat& source, cv::Mat& result, const std::vector<int>& widths, bool erode) {
    const int radius = static_cast<int>(widths.size()) / 2;
    const int widest = *std::max_element(widths.begin(), widths.end());
    const cv::Scalar outside = cv::Scalar::all(erode ? 255 : 0);
    cv::Mat padded;
    cv::copyMakeBorder(source, padded, radius, radius, widest, widest, cv::BORDER_CONSTANT, outside);
    // The padded rows eroded (dilated) by the segment of the current half-width, in
    // the source's columns.
    const cv::Rect columns(widest, 0, source.cols, padded.rows);
    cv::Mat segment = padded(columns).clone();
    cv::Mat out(source.size(), CV_8UC1, outside);
    const auto combine = [erode](const cv::Mat& a, const cv::Mat& b, cv::Mat& to) {
        if (erode) {
            cv::min(a, b, to);
        } else {
            cv::max(a, b, to);
        }
    };
    for (int w = 0; w <= widest; ++w) {
        if (w > 0) {
            combine(segment, padded(columns - cv::Point(w, 0)), segment);
            combine(segment, padded(columns + cv::Point(w, 0)), segment);
        }
        for (int y = 0; y < static_cast<int>(widths.size()); ++y) {
            if (widths[static_cast<size_t>(y)] == w) {
                combine(out, segment(cv::Rect(0, y, source.cols, source.rows)), out);
            }
        }
    }
    result = out;
}

}  // namespace

void openWithEllipse(const cv::Mat& mask, cv::Mat& opened, int side) {
    CV_Assert(mask.type() == CV_8UC1 && side >= 1 && side % 2 == 1);
    if (mask.empty()) {
        opened = mask.clone();
        return;
    }
    const std::vector<int> widths = rowHalfWidths(side);
    cv::Mat eroded;
    byRows(mask, eroded, widths, true);
    byRows(eroded, opened, widths, false);
}

}  // namespace quorscan
