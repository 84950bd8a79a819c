/*
 * Flood-fills an image into regions of similar value and overwrites the small ones, and separately
 * cross-checks a disparity map against a reverse map rebuilt from its own costs. Both public
 * functions check their input types first, raise a cv::error on a mismatch, and then edit the
 * caller's pixels in place. The speckle entry point turns its arguments into the image's
 * fixed-point units and hands over to a template chosen by pixel type. That template does
 * everything in one raster scan, because a region's fate is settled before the scan reaches the
 * rest of its pixels.
 */
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SpeckleFilter.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ORV_STEREO {

namespace {

// Coordinates are 16 bits wide so that a stack entry takes four bytes per pixel, which limits
// columns and rows to 32767.
struct Point2s {
    std::int16_t x, y;
};

template <typename T>
void filterSpecklesImpl(cv::Mat& img, int newVal, const std::vector<int>& sizes, int maxDiff, int shift,
                        cv::Mat& buffer) {
    const int width = img.cols, height = img.rows;
    const std::size_t npixels = static_cast<std::size_t>(width) * height;
    // Nine bytes per pixel are four for the label, four for the stack entry and one for the region
    // type, so 640 x 480 pixels need 2764800 bytes.
    const std::size_t needed = npixels * 9;
    if (!buffer.isContinuous() || buffer.empty() || buffer.total() * buffer.elemSize() < needed)
        buffer.create(1, static_cast<int>(needed), CV_8U);
    std::uint8_t* base = buffer.ptr<std::uint8_t>();
    auto* labels = reinterpret_cast<std::int32_t*>(base);
    // A pixel is labelled before it is pushed and a labelled pixel is not pushed again, so the
    // stack cannot outgrow one entry per pixel.
    auto* wave = reinterpret_cast<Point2s*>(base + npixels * 4);
    // Labels run from 1 to at most npixels: region l's type is types[l - 1].
    std::uint8_t* types = base + npixels * 8;
    // The labels alone need clearing: a region's type is written as soon as its fill ends, before
    // any pixel reads it.
    std::memset(labels, 0, npixels * sizeof(std::int32_t));
    if (sizes.empty())
        return;
    const T* data = img.ptr<T>();
    const auto stride = static_cast<std::ptrdiff_t>(img.step1());
    int current = 0;
    for (int i = 0; i < height; ++i) {
        T* row = img.ptr<T>(i);
        std::int32_t* labelRow = labels + static_cast<std::size_t>(i) * width;
        for (int j = 0; j < width; ++j) {
            if (row[j] == newVal)
                continue;
            // The seed is the first pixel of its region in scan order, so the others are met later
            // and erased here, one by one. Erased pixels keep their label, which stops later fills
            // from entering them.
            if (labelRow[j] != 0) {
                if (types[labelRow[j] - 1])
                    row[j] = static_cast<T>(newVal);
                continue;
            }
            ++current;
            labelRow[j] = current;
            Point2s* top = wave;
            Point2s p{static_cast<std::int16_t>(j), static_cast<std::int16_t>(i)};
            int count = 0;
            for (;;) {
                ++count;
                // The pixel's place in the labels and in the image, the neighbours by offsets from them.
                const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(p.y) * width + p.x;
                const T* pixel = data + static_cast<std::ptrdiff_t>(p.y) * stride + p.x;
                const int a = *pixel;
                // The tolerance grows with the value being expanded from, so joining can depend on
                // direction. With maxDiff 10, going from 100 to 111 fails (110 > 100), while going
                // from 111 to 100 succeeds (110 <= 111).
                const int tolerance = std::max(10 * maxDiff, a);
                auto visit = [&](int x, int y, std::ptrdiff_t labelOffset, std::ptrdiff_t pixelOffset) {
                    std::int32_t& label = labels[at + labelOffset];
                    if (label != 0)
                        return;
                    const int b = pixel[pixelOffset];
                    if (b != newVal && 10 * std::abs(a - b) <= tolerance) {
                        label = current;
                        *top++ = Point2s{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
                    }
                };
                if (p.y < height - 1)
                    visit(p.x, p.y + 1, width, stride);
                if (p.y > 0)
                    visit(p.x, p.y - 1, -width, -stride);
                if (p.x < width - 1)
                    visit(p.x + 1, p.y, 1, 1);
                if (p.x > 0)
                    visit(p.x - 1, p.y, -1, -1);
                if (top == wave)
                    break;
                p = *--top;
            }
            // The seed still holds its original value here, as erasing waits until the count is
            // known. With shift 4 a value of 100 selects entry 6.
            const int seed = static_cast<int>(row[j]) >> shift;
            // Seeds past the table (or below it) take the nearest entry.
            const int index = std::clamp(seed, 0, static_cast<int>(sizes.size()) - 1);
            if (count <= sizes[static_cast<std::size_t>(index)]) {
                types[current - 1] = 1;
                row[j] = static_cast<T>(newVal);
            } else {
                types[current - 1] = 0;
            }
        }
    }
}

}  // namespace

void ORV_filterSpeckles(cv::InputOutputArray image, double newValue, const std::vector<int>& maxSpeckleSizes,
                        double maxDiff, int scale, cv::InputOutputArray bufferArray) {
    // The cast truncates, so a scale between powers of two takes the lower one: 16 and 20 both
    // give 4. The scale must be positive.
    const int shift = static_cast<int>(std::log(static_cast<double>(scale)) / 0.6931471805599453);
    cv::Mat img = image.getMat();
    cv::Mat local;
    // A plain cv::Mat is taken by reference, so an enlarged buffer stays with the caller for the
    // next call; otherwise the scratch memory dies with this call.
    cv::Mat& buffer =
        bufferArray.needed() && bufferArray.kind() == cv::_InputArray::MAT ? bufferArray.getMatRef() : local;
    if (img.type() != CV_8UC1 && img.type() != CV_16SC1)
        cv::error(cv::Error::StsAssert, "img.type() == CV_8UC1 || img.type() == CV_16SC1", "ORV_filterSpeckles",
                  __FILE__, __LINE__);
    const int newVal = static_cast<int>(std::lrint(newValue * scale));
    const int diff = static_cast<int>(std::lrint(maxDiff * scale));
    if (img.type() == CV_8UC1)
        filterSpecklesImpl<std::uint8_t>(img, newVal, maxSpeckleSizes, diff, shift, buffer);
    else
        filterSpecklesImpl<std::int16_t>(img, newVal, maxSpeckleSizes, diff, shift, buffer);
}

void ORV_validateDisparity(cv::InputOutputArray disparityArray, cv::InputArray costArray, int minDisparity,
                           int numberOfDisparities, int disp12MaxDiff) {
    cv::Mat disp = disparityArray.getMat();
    const cv::Mat cost = costArray.getMat();
    const int costType = cost.type();
    if (!(numberOfDisparities > 0 && disp.type() == CV_16S && (costType == CV_16S || costType == CV_32S) &&
          disp.size() == cost.size()))
        cv::error(cv::Error::StsAssert,
                  "numberOfDisparities > 0 && disp.type() == CV_16S && (costType == CV_16S || costType == CV_32S) && "
                  "disp.size() == cost.size()",
                  "ORV_validateDisparity", __FILE__, __LINE__);
    const int minD = minDisparity, maxD = minDisparity + numberOfDisparities;
    // The invalid marker lies one whole disparity below the range, for example -16 when
    // minDisparity is 0.
    const int INV = (minD - 1) * 16;
    const int maxDiff = disp12MaxDiff * 16;
    const int width = disp.cols;
    // With width 640, minDisparity 0 and 64 disparities, columns 64 to 639 are checked and the
    // others stay untouched.
    const int minX1 = std::max(maxD, 0), maxX1 = width + std::min(minD, 0);
    std::vector<int> reverseDisp(static_cast<std::size_t>(width)), reverseCost(static_cast<std::size_t>(width));
    for (int y = 0; y < disp.rows; ++y) {
        std::int16_t* d = disp.ptr<std::int16_t>(y);
        std::fill(reverseDisp.begin(), reverseDisp.end(), INV);
        std::fill(reverseCost.begin(), reverseCost.end(), std::numeric_limits<int>::max());
        for (int x = minX1; x < maxX1; ++x) {
            const int v = d[x];
            const int c = costType == CV_16S ? cost.ptr<std::int16_t>(y)[x] : cost.ptr<std::int32_t>(y)[x];
            if (v == INV)
                continue;
            // Rounds sixteenths to the nearest whole disparity: 40, that is 2.5, becomes 3, so
            // column 100 votes for reverse column 97.
            const int x2 = x - ((v + 8) >> 4);
            // Disparities outside the range point outside the row: no reverse entry.
            if (x2 < 0 || x2 >= width)
                continue;
            // The comparison is strict, so among equal costs the leftmost column keeps the entry.
            if (reverseCost[static_cast<std::size_t>(x2)] > c) {
                reverseCost[static_cast<std::size_t>(x2)] = c;
                reverseDisp[static_cast<std::size_t>(x2)] = v;
            }
        }
        // A column outside the row, or one without a reverse entry, counts as no contradiction, so
        // missing evidence keeps the disparity.
        const auto contradicts = [&](int column, int v) {
            if (column < 0 || column >= width)
                return false;
            const int r = reverseDisp[static_cast<std::size_t>(column)];
            return r > INV && std::abs(r - v) > maxDiff;
        };
        for (int x = minX1; x < maxX1; ++x) {
            const int v = d[x];
            if (v == INV)
                continue;
            // These are the columns for the disparity rounded down and up: 40 gives x - 2 and x -
            // 3. For a whole disparity such as 32 both are the same column. The reverse tables are
            // complete by now, so invalidating a pixel does not change the verdict on its
            // neighbours.
            const int x0 = x - (v >> 4);
            const int x1 = x - ((v + 15) >> 4);
            if (contradicts(x0, v) && contradicts(x1, v))
                d[x] = static_cast<std::int16_t>(INV);
        }
    }
}

}  // namespace ORV_STEREO
