#include "src/PellinCV/Depth/ORVAlignmentModel.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/internal/ClosedFormInverse.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace ORV_STEREO {
namespace {

constexpr int DESTINATION_SLACK_PIXELS = 16;
constexpr int WEIGHT_ONE = 64;

struct ProjectedPoint {
    float x;
    float y;
};

ProjectedPoint project(const cv::Matx33f& h, float x, float y) {
    const float xn = h(0, 0) * x + h(0, 1) * y + h(0, 2);
    const float yn = h(1, 0) * x + h(1, 1) * y + h(1, 2);
    const float w = h(2, 0) * x + h(2, 1) * y + h(2, 2);
    return {xn / w, yn / w};
}

// A sampling position clamped into [0, size - 1] (NaN to 0): the two
// neighbouring indices and the weight of the second.
struct Neighbours {
    int first;
    int second;
    float weight;
};

Neighbours clampedNeighbours(float position, int size) {
    const float last = static_cast<float>(size - 1);
    const float p = position > 0.0f ? (position < last ? position : last) : 0.0f;
    const int first = std::min(cvFloor(p), std::max(size - 2, 0));
    return {first, std::min(first + 1, size - 1), p - static_cast<float>(first)};
}

cv::Vec2f sampleMap(const cv::Mat& map, float sx, float sy) {
    const Neighbours nx = clampedNeighbours(sx, map.cols);
    const Neighbours ny = clampedNeighbours(sy, map.rows);
    const auto* top = map.ptr<cv::Vec2f>(ny.first);
    const auto* bottom = map.ptr<cv::Vec2f>(ny.second);
    cv::Vec2f out;
    for (int c = 0; c < 2; ++c) {
        out[c] = (bottom[nx.second][c] * nx.weight + bottom[nx.first][c] * (1.0f - nx.weight)) * ny.weight +
                 (top[nx.second][c] * nx.weight + top[nx.first][c] * (1.0f - nx.weight)) * (1.0f - ny.weight);
    }
    return out;
}

cv::Matx33f intrinsics(const ORVCameraModel& camera) {
    return cv::Matx33f(camera.focalLength, 0.0f, camera.cx, 0.0f, camera.focalLength, camera.cy, 0.0f, 0.0f, 1.0f);
}

int stripeCount() { return std::max(1, ORVMultiThreadingManager::m_numThreads.load()); }

int rowsPerStripe(int rows, int stripes) { return static_cast<int>(std::ceil(static_cast<double>(rows) / stripes)); }

cv::Range stripeRows(const cv::Range& range, int perStripe, int rows) {
    return {std::max(0, std::min(rows, perStripe * range.start)), std::min(rows, perStripe * range.end)};
}

class CameraLUT4Parallel : public cv::ParallelLoopBody {
public:
    CameraLUT4Parallel(int numStripes, const cv::Matx33f& homography, cv::Mat& map)
        : m_rowsPerStripe(rowsPerStripe(map.rows, numStripes)), m_homography(homography), m_map(map) {}

    void operator()(const cv::Range& range) const override {
        const cv::Range rows = stripeRows(range, m_rowsPerStripe, m_map.rows);
        for (int y = rows.start; y < rows.end; ++y) {
            auto* out = m_map.ptr<cv::Vec2f>(y);
            for (int x = 0; x < m_map.cols; ++x) {
                const ProjectedPoint p = project(m_homography, static_cast<float>(x), static_cast<float>(y));
                out[x] = cv::Vec2f(p.x, p.y);
            }
        }
    }

private:
    int m_rowsPerStripe;
    cv::Matx33f m_homography;
    cv::Mat& m_map;
};

class CameraDirectLUT4Parallel : public cv::ParallelLoopBody {
public:
    CameraDirectLUT4Parallel(int numStripes, const cv::Matx33f& homography, const cv::Mat& srcLut, cv::Mat& dstLut)
        : m_homography(homography),
          m_srcLut(srcLut),
          m_dstLut(dstLut),
          m_rowsPerStripe(rowsPerStripe(dstLut.rows, numStripes)) {}

    void operator()(const cv::Range& range) const override {
        const cv::Range rows = stripeRows(range, m_rowsPerStripe, m_dstLut.rows);
        for (int y = rows.start; y < rows.end; ++y) {
            auto* out = m_dstLut.ptr<cv::Vec2f>(y);
            for (int x = 0; x < m_dstLut.cols; ++x) {
                const ProjectedPoint p = project(m_homography, static_cast<float>(x), static_cast<float>(y));
                out[x] = sampleMap(m_srcLut, p.x, p.y);
            }
        }
    }

private:
    cv::Matx33f m_homography;
    const cv::Mat& m_srcLut;
    cv::Mat& m_dstLut;
    int m_rowsPerStripe;
};

// The four sampling variants: polynomial row correction or not, nearest or
// 1/64-pixel bilinear source sampling.
template <bool POLYNOMIAL, bool NEAREST>
class ComputeDirectRectificationBody : public cv::ParallelLoopBody {
public:
    ComputeDirectRectificationBody(int numStripes, const cv::Matx33f& homography, const cv::Mat& lut,
                                   const cv::Mat& srcImage, cv::Mat& dstImage, const float* coeffs)
        : m_homography(homography),
          m_lut(lut),
          m_srcImage(srcImage),
          m_dstImage(dstImage),
          m_coeffs(coeffs),
          m_rowsPerStripe(rowsPerStripe(dstImage.rows, numStripes)) {}

    void operator()(const cv::Range& range) const override {
        const cv::Range rows = stripeRows(range, m_rowsPerStripe, m_dstImage.rows);
        const float lastColumn = static_cast<float>(m_srcImage.cols - 1);
        const float lastRow = static_cast<float>(m_srcImage.rows - 1);
        for (int y = rows.start; y < rows.end; ++y) {
            auto* out = m_dstImage.ptr<cv::Vec3b>(y);
            for (int x = 0; x < m_dstImage.cols; ++x) {
                const ProjectedPoint p = project(m_homography, static_cast<float>(x), static_cast<float>(y));
                cv::Vec2f l = sampleMap(m_lut, p.x, p.y);
                if constexpr (POLYNOMIAL)
                    l[1] = ORVAlignmentModel::evalPoly(m_coeffs, cv::Point2f(l[0], l[1]));
                // Clamped into the source (NaN to 0).
                const float lx = l[0] > 0.0f ? (l[0] < lastColumn ? l[0] : lastColumn) : 0.0f;
                const float ly = l[1] > 0.0f ? (l[1] < lastRow ? l[1] : lastRow) : 0.0f;
                if constexpr (NEAREST)
                    out[x] = nearest(lx, ly);
                else
                    out[x] = linear(lx, ly);
            }
        }
    }

private:
    cv::Vec3b nearest(float lx, float ly) const {
        // cvRound rounds halves to even, as the default rounding mode does.
        const int column = cvRound(lx);
        const int row = cvRound(ly);
        return m_srcImage.ptr<cv::Vec3b>(row)[column];
    }

    cv::Vec3b linear(float lx, float ly) const {
        const int cx = cvFloor(lx);
        const int cy = cvFloor(ly);
        const int wx = cvRound((lx - static_cast<float>(cx)) * WEIGHT_ONE);
        const int wy = cvRound((ly - static_cast<float>(cy)) * WEIGHT_ONE);
        // At the last column or row the weight of the missing neighbour is 0.
        const int cx1 = std::min(cx + 1, m_srcImage.cols - 1);
        const int cy1 = std::min(cy + 1, m_srcImage.rows - 1);
        const auto* top = m_srcImage.ptr<cv::Vec3b>(cy);
        const auto* bottom = m_srcImage.ptr<cv::Vec3b>(cy1);
        cv::Vec3b result;
        for (int c = 0; c < 3; ++c) {
            const int t = (top[cx][c] * (WEIGHT_ONE - wx) + top[cx1][c] * wx) >> 6;
            const int b = (bottom[cx][c] * (WEIGHT_ONE - wx) + bottom[cx1][c] * wx) >> 6;
            result[c] = static_cast<std::uint8_t>(std::min(255, (t * (WEIGHT_ONE - wy) + b * wy) >> 6));
        }
        return result;
    }

    cv::Matx33f m_homography;
    const cv::Mat& m_lut;
    const cv::Mat& m_srcImage;
    cv::Mat& m_dstImage;
    const float* m_coeffs;
    int m_rowsPerStripe;
};

using ComputeDirectRectificationParallel_Linear = ComputeDirectRectificationBody<false, false>;
using ComputeDirectRectificationParallel_Nearest = ComputeDirectRectificationBody<false, true>;
using ComputeDirectRectificationParallel_PolyLinear = ComputeDirectRectificationBody<true, false>;
using ComputeDirectRectificationParallel_PolyNearest = ComputeDirectRectificationBody<true, true>;

// Makes `dst` a height x width CV_8UC3 view whose rows are followed by at
// least 16 pixels of its own buffer, reusing the buffer when it allows that.
void prepareDestination(cv::Mat& dst, int width, int height) {
    const std::size_t paddedStep = static_cast<std::size_t>(width + DESTINATION_SLACK_PIXELS) * 3;
    if (dst.data != nullptr && dst.total() != 0 && dst.type() == CV_8UC3 && dst.rows == height && dst.cols == width &&
        dst.step[0] >= paddedStep &&
        dst.data + static_cast<std::size_t>(height - 1) * dst.step[0] + paddedStep <= dst.datalimit) {
        return;
    }
    cv::Mat whole;
    if (dst.data != nullptr && dst.total() != 0 && dst.u != nullptr) {
        cv::Size size;
        cv::Point offset;
        dst.locateROI(size, offset);
        whole = dst;
        whole.adjustROI(offset.y, size.height - dst.rows - offset.y, offset.x, size.width - dst.cols - offset.x);
    }
    if (!(whole.type() == CV_8UC3 && whole.isContinuous() && whole.rows == height &&
          whole.cols == width + DESTINATION_SLACK_PIXELS)) {
        whole.create(height, width + DESTINATION_SLACK_PIXELS, CV_8UC3);
    }
    dst = whole(cv::Rect(0, 0, width, height));
}

}  // namespace

void ORVAlignmentModel::ComputeAlignmentLUT(cv::Mat& map, const ORVTransformedCameraModel& alignedCamera,
                                            const ORVTransformedCameraModel& sourceCamera, bool isLeft) const {
    if (!(map.dims == 2 && map.type() == CV_32FC2 && map.rows == alignedCamera.height &&
          map.cols == alignedCamera.width && map.data)) {
        map.create(alignedCamera.height, alignedCamera.width, CV_32FC2);
    }
    if (!usePolynomial) {
        const cv::Matx33f h = ComputeTransformationMatrix(alignedCamera, sourceCamera);
        cv::parallel_for_(cv::Range(0, stripeCount()), CameraLUT4Parallel(stripeCount(), h, map));
        return;
    }
    const float* coeffs = polyCoeffs[isLeft ? 2 : 3];
    const cv::Matx33f kaInverse = closedFormInverse(intrinsics(alignedCamera));
    const cv::Matx33f m = intrinsics(sourceCamera) * alignedCamera.worldToCameraRotation;
    for (int y = 0; y < map.rows; ++y) {
        auto* out = map.ptr<cv::Vec2f>(y);
        for (int x = 0; x < map.cols; ++x) {
            const float yp = evalPoly(coeffs, cv::Point2f(static_cast<float>(x), static_cast<float>(y)));
            cv::Vec3f r = kaInverse * cv::Vec3f(static_cast<float>(x), yp, 1.0f);
            r *= 1.0f / r[2];
            const cv::Vec3f s = m * r;
            out[x] = cv::Vec2f(s[0] / s[2], s[1] / s[2]);
        }
    }
}

void ORVAlignmentModel::ComputeDirectAlignedLUT(const cv::Mat& srcLut, cv::Mat& dstLut, bool isLeft,
                                                const cv::Matx33f& H) const {
    CV_Assert(srcLut.type() == CV_32FC2 && dstLut.type() == CV_32FC2 && !srcLut.empty());
    if (!usePolynomial) {
        cv::parallel_for_(cv::Range(0, stripeCount()), CameraDirectLUT4Parallel(stripeCount(), H, srcLut, dstLut));
        return;
    }
    // Beyond this a position is far outside any map; keeps the casts defined.
    constexpr float POSITION_LIMIT = 1.0e6f;
    const float* coeffs = polyCoeffs[isLeft ? 0 : 1];
    for (int y = 0; y < dstLut.rows; ++y) {
        auto* out = dstLut.ptr<cv::Vec2f>(y);
        for (int x = 0; x < dstLut.cols; ++x) {
            const float yp = evalPoly(coeffs, cv::Point2f(static_cast<float>(x), static_cast<float>(y)));
            const ProjectedPoint p = project(H, static_cast<float>(x), yp);
            const float u = p.x > -POSITION_LIMIT ? (p.x < POSITION_LIMIT ? p.x : POSITION_LIMIT) : -POSITION_LIMIT;
            const float v = p.y > -POSITION_LIMIT ? (p.y < POSITION_LIMIT ? p.y : POSITION_LIMIT) : -POSITION_LIMIT;
            const int x0 = static_cast<int>(u);
            const int y0 = static_cast<int>(v);
            const float fx = u - static_cast<float>(x0);
            const float fy = v - static_cast<float>(y0);
            const int xa = cv::borderInterpolate(x0, srcLut.cols, cv::BORDER_REFLECT_101);
            const int xb = cv::borderInterpolate(x0 + 1, srcLut.cols, cv::BORDER_REFLECT_101);
            const int ya = cv::borderInterpolate(y0, srcLut.rows, cv::BORDER_REFLECT_101);
            const int yb = cv::borderInterpolate(y0 + 1, srcLut.rows, cv::BORDER_REFLECT_101);
            const auto* top = srcLut.ptr<cv::Vec2f>(ya);
            const auto* bottom = srcLut.ptr<cv::Vec2f>(yb);
            for (int c = 0; c < 2; ++c) {
                out[x][c] = (bottom[xb][c] * fx + bottom[xa][c] * (1.0f - fx)) * fy +
                            (top[xb][c] * fx + top[xa][c] * (1.0f - fx)) * (1.0f - fy);
            }
        }
    }
}

void ORVAlignmentModel::ComputeDirectRectification(const cv::Mat& lut, const cv::Mat& srcImage, cv::Mat& dstImage,
                                                   int width, int height, const cv::Matx33f& H, bool useNearest,
                                                   bool isLeft) const {
    CV_Assert(lut.type() == CV_32FC2 && !lut.empty() && srcImage.type() == CV_8UC3 && !srcImage.empty() && width > 0 &&
              height > 0);
    prepareDestination(dstImage, width, height);
    STEREO_LOG(logDEBUG1) << (useNearest ? "Running nearest neighbor rectification" : "Running linear rectification");
    const float* coeffs = polyCoeffs[isLeft ? 2 : 3];
    const cv::Range stripes(0, stripeCount());
    if (!usePolynomial && useNearest)
        cv::parallel_for_(
            stripes, ComputeDirectRectificationParallel_Nearest(stripeCount(), H, lut, srcImage, dstImage, coeffs));
    else if (!usePolynomial)
        cv::parallel_for_(stripes,
                          ComputeDirectRectificationParallel_Linear(stripeCount(), H, lut, srcImage, dstImage, coeffs));
    else if (useNearest)
        cv::parallel_for_(
            stripes, ComputeDirectRectificationParallel_PolyNearest(stripeCount(), H, lut, srcImage, dstImage, coeffs));
    else
        cv::parallel_for_(
            stripes, ComputeDirectRectificationParallel_PolyLinear(stripeCount(), H, lut, srcImage, dstImage, coeffs));
}

}  // namespace ORV_STEREO
