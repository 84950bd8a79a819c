/*
 * Cleans up segmentation masks by tracing outlines and redrawing them filled, or by blurring and
 * remapping grey values. The contour-based clean-ups work on a copy padded by one pixel, so
 * segments on the mask's edge get a complete outline, and then shift or crop the result back to
 * mask coordinates.
 */
#include "src/OE/cnn-segmentation/Postprocessor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace seg {

namespace {

using Contours = std::vector<std::vector<cv::Point>>;

cv::Mat paddedCopy(const cv::Mat& mask) {
    cv::Mat padded;
    // BORDER_ISOLATED matters when the mask is a view, as SkyHoleFiller leaves it: without it
    // OpenCV would take the border from the surrounding buffer instead of zeros.
    cv::copyMakeBorder(mask, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT | cv::BORDER_ISOLATED, cv::Scalar(0));
    return padded;
}

void drawFilled(cv::Mat& mask, const Contours& contours, int index) {
    cv::drawContours(mask, contours, index, cv::Scalar(255), -1, cv::LINE_8, cv::noArray(), INT_MAX, cv::Point(0, 0));
}

void zeroFrame(cv::Mat& work) {
    work.row(0).setTo(0);
    work.row(work.rows - 1).setTo(0);
    work.col(0).setTo(0);
    work.col(work.cols - 1).setTo(0);
}

void fillExternal(cv::Mat& work) {
    Contours contours;
    cv::findContours(work, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE, cv::Point(0, 0));
    drawFilled(work, contours, -1);
}

}  // namespace

void largest_contour(const cv::Mat& mask, std::vector<cv::Point>& contour) {
    cv::Mat padded = paddedCopy(mask);
    Contours contours;
    // The offset of -1 undoes the padding.
    cv::findContours(padded, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE, cv::Point(-1, -1));
    contour.clear();
    const std::vector<cv::Point>* longest = nullptr;
    for (const auto& candidate : contours) {
        // On equal lengths the first outline found wins.
        if (!longest || candidate.size() > longest->size())
            longest = &candidate;
    }
    if (longest)
        contour = *longest;
}

void LargestSegmentHoleFiller::operator()(cv::Mat* mask) {
    std::vector<cv::Point> contour;
    largest_contour(*mask, contour);
    *mask = cv::Mat::zeros(mask->rows, mask->cols, CV_8UC1);
    if (!contour.empty())
        drawFilled(*mask, Contours{std::move(contour)}, 0);
}

void SegmentPruner::operator()(cv::Mat* mask) {
    const int minArea = static_cast<int>(static_cast<float>(mask->rows * mask->cols) * ratio);
    // A ratio or mask this small prunes nothing and leaves the mask untouched, grey values and
    // holes included.
    if (minArea <= 0)
        return;
    cv::Mat padded = paddedCopy(*mask);
    Contours contours;
    // RETR_LIST also returns the outlines of holes. Drawing those filled is harmless, as the
    // segment around them encloses more and is drawn too.
    cv::findContours(padded, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE, cv::Point(-1, -1));
    mask->setTo(0);
    for (int i = 0; i < static_cast<int>(contours.size()); ++i) {
        if (cv::contourArea(contours[static_cast<size_t>(i)], false) > minArea)
            drawFilled(*mask, contours, i);
    }
}

BorderFeather::BorderFeather(int radius, float ramp_width)
    : radius(radius), ramp_width(std::clamp(ramp_width, 0.0001f, 1.0f)) {}

void BorderFeather::operator()(cv::Mat* mask) {
    cv::Mat blurred;
    const int side = 2 * radius + 1;
    cv::GaussianBlur(*mask, blurred, cv::Size(side, side), 0, 0, cv::BORDER_REFLECT_101);
    const float half = ramp_width * 0.5f;
    // With ramp_width 0.2 the ramp starts at 102 and is 51 wide, so 128 becomes 26 / 51 * 255 =
    // 130.
    const float low = (0.5f - half) * 255.0f;
    const float width = (0.5f + half) * 255.0f - low;
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        table.at<uchar>(i) =
            static_cast<uchar>(std::clamp(std::lrintf((static_cast<float>(i) - low) / width * 255.0f), 0L, 255L));
    cv::Mat ramped;
    cv::LUT(blurred, table, ramped);
    double maximum = 0;
    cv::minMaxLoc(ramped, nullptr, &maximum);
    // If the ramp turns everything black, the mask stays as it was, without the blur.
    if (maximum > 0)
        *mask = ramped;
}

void SkyHoleFiller::operator()(cv::Mat* mask) {
    cv::Mat work = paddedCopy(*mask);
    zeroFrame(work);
    fillExternal(work);
    cv::threshold(work, work, 0, 255, cv::THRESH_BINARY_INV);
    // Inversion turned the frame white. Left so, it would enclose foreground at the mask's edge,
    // and the next fill would swallow it.
    zeroFrame(work);
    fillExternal(work);
    // Restores the polarity. The crop that follows makes *mask a view into the larger work buffer.
    cv::threshold(work, work, 0, 255, cv::THRESH_BINARY_INV);
    *mask = work(cv::Rect(1, 1, work.cols - 2, work.rows - 2));
}

}  // namespace seg
