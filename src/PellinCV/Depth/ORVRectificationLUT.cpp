/*
 * Finds, for the pixels of an aligned view, where they lie in a source image, and either stores
 * those positions in a two-channel float map or fetches the 8-bit colours found there. Positions
 * start from a homography; the direct variants then look the result up in an existing map, which
 * chains two mappings in one pass. With usePolynomial set, a polynomial also corrects the row
 * coordinate. The images and the homography-based maps are computed in bands of rows under
 * cv::parallel_for_, where the bodies share their inputs and write disjoint rows; the polynomial
 * branches of the two map builders are plain loops.
 */
#include "src/PellinCV/Depth/ORVAlignmentModel.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/internal/ClosedFormInverse.h"
#include "src/PellinCV/Depth/internal/FourColumnSampling.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ORV_STEREO {
namespace {

constexpr int DESTINATION_SLACK_PIXELS = 16;
// Fixed-point 1.0 of the bilinear weights. It has to stay equal to 1 << 6, because the blends
// divide by shifting right by 6.
constexpr int WEIGHT_ONE = 64;

struct ProjectedPoint {
    float x;
    float y;
};

// Divides by the third component, so a point with w equal to 0 gives infinity or NaN; the caller
// limits the result before converting it to int.
ProjectedPoint project(const cv::Matx33f& h, float x, float y) {
    const float xn = h(0, 0) * x + h(0, 1) * y + h(0, 2);
    const float yn = h(1, 0) * x + h(1, 1) * y + h(1, 2);
    const float w = h(2, 0) * x + h(2, 1) * y + h(2, 2);
    return {xn / w, yn / w};
}

cv::Matx33f intrinsics(const ORVCameraModel& camera) {
    return cv::Matx33f(camera.focalLength, 0.0f, camera.cx, 0.0f, camera.focalLength, camera.cy, 0.0f, 0.0f, 1.0f);
}

// The lower limit of 1 keeps rowsPerStripe from dividing by zero.
int stripeCount() { return std::max(1, ORVMultiThreadingManager::m_numThreads.load()); }

// Rounded up so that the stripes together reach the last row: 10 rows in 4 stripes give 3 rows
// each, whereas 2 each would leave rows 8 and 9 unwritten.
int rowsPerStripe(int rows, int stripes) { return static_cast<int>(std::ceil(static_cast<double>(rows) / stripes)); }

// Limits both ends to the image, since rounding up can run past it. With 10 rows at 3 per stripe,
// stripe 3 covers row 9 alone; with 8 stripes of 2 rows, stripes 5 to 7 become the empty range 10
// to 10.
cv::Range stripeRows(const cv::Range& range, int perStripe, int rows) {
    return {std::max(0, std::min(rows, perStripe * range.start)), std::min(rows, perStripe * range.end)};
}

// Writes the four map elements of the group at column x, fewer at the end of
// a row: a map has no spare columns.
void storeMapGroup(cv::Vec2f* row, int x, int cols, const LanePositions& p) {
    if (x + GROUP_COLUMNS <= cols) {
        cv::v_store_interleave(reinterpret_cast<float*>(row + x), p.u, p.v);
        return;
    }
    // A partial group goes through a local buffer, from which the pairs inside the row are copied.
    // With cols 10 and x 8 that is 2 elements.
    float group[2 * GROUP_COLUMNS];
    cv::v_store_interleave(group, p.u, p.v);
    std::memcpy(static_cast<void*>(row + x), group, static_cast<std::size_t>(cols - x) * sizeof(cv::Vec2f));
}

// Writes the homography's position for each pixel of the map. The map has to be allocated
// beforehand, as its rows and cols define the work.
class CameraLUT4Parallel : public cv::ParallelLoopBody {
public:
    CameraLUT4Parallel(int numStripes, const cv::Matx33f& homography, cv::Mat& map)
        : m_numStripes(numStripes),
          m_rowsPerStripe(rowsPerStripe(map.rows, m_numStripes)),
          m_homography(homography),
          m_map(map) {}

    void operator()(const cv::Range& range) const override {
        const cv::Range rows = stripeRows(range, m_rowsPerStripe, m_map.rows);
        for (int y = rows.start; y < rows.end; ++y) {
            auto* out = m_map.ptr<cv::Vec2f>(y);
            // Built anew for each row and advanced together with x, so that the lanes keep
            // describing the columns being stored.
            ProjectiveRow group(m_homography, y);
            for (int x = 0; x < m_map.cols; x += GROUP_COLUMNS, group.advance())
                storeMapGroup(out, x, m_map.cols, {group.x(), group.y()});
        }
    }

private:
    // Has to be declared before m_rowsPerStripe: members are initialised in declaration order, and
    // the row count is computed from this one.
    int m_numStripes;
    int m_rowsPerStripe;
    cv::Matx33f m_homography;
    cv::Mat& m_map;
};

// Chains two mappings: the homography takes a destination pixel to a position in m_srcLut, and the
// map value sampled there becomes the output.
class CameraDirectLUT4Parallel : public cv::ParallelLoopBody {
public:
    CameraDirectLUT4Parallel(int numStripes, const cv::Matx33f& homography, const cv::Mat& srcLut, cv::Mat& dstLut)
        : m_numStripes(numStripes),
          m_homography(homography),
          m_srcLut(srcLut),
          m_dstLut(dstLut),
          m_rowsPerStripe(rowsPerStripe(dstLut.rows, m_numStripes)) {}

    void operator()(const cv::Range& range) const override {
        const cv::Range rows = stripeRows(range, m_rowsPerStripe, m_dstLut.rows);
        for (int y = rows.start; y < rows.end; ++y) {
            auto* out = m_dstLut.ptr<cv::Vec2f>(y);
            ProjectiveRow group(m_homography, y);
            for (int x = 0; x < m_dstLut.cols; x += GROUP_COLUMNS, group.advance())
                storeMapGroup(out, x, m_dstLut.cols, sampleMapLanes(m_srcLut, group.x(), group.y()));
        }
    }

private:
    // Declared ahead of m_rowsPerStripe, whose initialiser reads it.
    int m_numStripes;
    cv::Matx33f m_homography;
    const cv::Mat& m_srcLut;
    cv::Mat& m_dstLut;
    int m_rowsPerStripe;
};

// The rows of one stripe of a rectification: polynomial row correction or not
// (`coeffs` null), nearest or 1/64-pixel bilinear source sampling. A group's
// four pixels leave in one 16-byte store (12 bytes of pixels and 4 the next
// group overwrites) while that stays inside the row; the last groups of a row
// store only their pixels, so nothing beyond the destination's columns is
// written.
template <bool NEAREST>
class RectifiedRows {
public:
    RectifiedRows(const cv::Matx33f& homography, const cv::Mat& lut, const cv::Mat& srcImage, cv::Mat& dstImage,
                  const float* coeffs)
        : m_homography(homography), m_lut(lut), m_srcImage(srcImage), m_dstImage(dstImage), m_coeffs(coeffs) {}

    void write(const cv::Range& rows) const {
        // The clamping limits are the last valid indices, 639 for 640 columns, so a clamped
        // coordinate can be turned into an address.
        const float lastColumn = static_cast<float>(m_srcImage.cols - 1);
        const float lastRow = static_cast<float>(m_srcImage.rows - 1);
        const int rowBytes = m_dstImage.cols * PIXEL_BYTES;
        for (int y = rows.start; y < rows.end; ++y) {
            std::uint8_t* out = m_dstImage.ptr<std::uint8_t>(y);
            ProjectiveRow group(m_homography, y);
            for (int x = 0; x < m_dstImage.cols; x += GROUP_COLUMNS, group.advance()) {
                LanePositions l = sampleMapLanes(m_lut, group.x(), group.y());
                // The polynomial is evaluated at the source position and replaces its row; the
                // column stays as the map gave it.
                if (m_coeffs)
                    l.v = evalPolyLanes(m_coeffs, l.u, l.v);
                // Clamped into the source (NaN to 0).
                const cv::v_float32x4 lx = clampLanes(l.u, lastColumn);
                const cv::v_float32x4 ly = clampLanes(l.v, lastRow);
                const cv::v_uint8x16 pixels = NEAREST ? nearest(lx, ly) : linear(lx, ly);
                const int at = x * PIXEL_BYTES;
                // With 10 columns a row has 30 bytes: the group at x = 4 starts at byte 12 and its
                // 16 bytes end at 28, so it is stored directly. The group at x = 8 starts at byte
                // 24 and would end at 40, so its remaining 6 bytes are copied instead.
                if (at + GROUP_BYTES <= rowBytes) {
                    cv::v_store(out + at, pixels);
                } else {
                    std::uint8_t bytes[GROUP_BYTES];
                    cv::v_store(bytes, pixels);
                    std::memcpy(out + at, bytes, static_cast<std::size_t>(std::min(GROUP_PIXEL_BYTES, rowBytes - at)));
                }
            }
        }
    }

private:
    static constexpr int PIXEL_BYTES = 3;
    static constexpr int GROUP_PIXEL_BYTES = GROUP_COLUMNS * PIXEL_BYTES;
    static constexpr int GROUP_BYTES = 16;

    // Does no range check: the clamping in write() and the min() calls in linear() keep column and
    // row inside the source.
    const std::uint8_t* pixel(int column, int row) const {
        return m_srcImage.ptr<std::uint8_t>(row) + static_cast<std::ptrdiff_t>(column) * PIXEL_BYTES;
    }

    // The four source pixels copied, ties rounded to even.
    cv::v_uint8x16 nearest(const cv::v_float32x4& lx, const cv::v_float32x4& ly) const {
        int columns[GROUP_COLUMNS], rows[GROUP_COLUMNS];
        cv::v_store(columns, cv::v_round(lx));
        cv::v_store(rows, cv::v_round(ly));
        std::uint8_t bytes[GROUP_BYTES] = {};
        for (int i = 0; i < GROUP_COLUMNS; ++i)
            std::memcpy(bytes + i * PIXEL_BYTES, pixel(columns[i], rows[i]), PIXEL_BYTES);
        return cv::v_load(bytes);
    }

    // Each channel byte of the four pixels in a 16-bit lane: two horizontal
    // blends with 6-bit weights, then the vertical one.
    cv::v_uint8x16 linear(const cv::v_float32x4& lx, const cv::v_float32x4& ly) const {
        // The integer part picks the corner pixel and the fraction becomes the weight of its right
        // or lower neighbour: lx = 10.25 gives x0 = 10 and wx = 16 of 64.
        const cv::v_int32x4 cx = cv::v_floor(lx);
        const cv::v_int32x4 cy = cv::v_floor(ly);
        const cv::v_float32x4 one = cv::v_setall_f32(static_cast<float>(WEIGHT_ONE));
        int x0[GROUP_COLUMNS], y0[GROUP_COLUMNS], wx[GROUP_COLUMNS], wy[GROUP_COLUMNS];
        cv::v_store(x0, cx);
        cv::v_store(y0, cy);
        // Rounding can bring a weight up to the full 64: a fraction of 0.995 gives 63.68, hence
        // 64, and the blend then takes the neighbour alone.
        cv::v_store(wx, cv::v_round((lx - cv::v_cvt_f32(cx)) * one));
        cv::v_store(wy, cv::v_round((ly - cv::v_cvt_f32(cy)) * one));
        // The corners are, in order, upper left, upper right, lower left and lower right. Pixels
        // fill 12 of the 16 bytes; the rest stay 0 and come out as 0.
        std::uint8_t corners[4][GROUP_BYTES] = {};
        std::uint16_t weightX[GROUP_BYTES] = {}, weightY[GROUP_BYTES] = {};
        for (int i = 0; i < GROUP_COLUMNS; ++i) {
            // At the last column or row the weight of the missing neighbour is 0.
            const int x1 = std::min(x0[i] + 1, m_srcImage.cols - 1);
            const int y1 = std::min(y0[i] + 1, m_srcImage.rows - 1);
            const int at = i * PIXEL_BYTES;
            std::memcpy(corners[0] + at, pixel(x0[i], y0[i]), PIXEL_BYTES);
            std::memcpy(corners[1] + at, pixel(x1, y0[i]), PIXEL_BYTES);
            std::memcpy(corners[2] + at, pixel(x0[i], y1), PIXEL_BYTES);
            std::memcpy(corners[3] + at, pixel(x1, y1), PIXEL_BYTES);
            std::fill_n(weightX + at, PIXEL_BYTES, static_cast<std::uint16_t>(wx[i]));
            std::fill_n(weightY + at, PIXEL_BYTES, static_cast<std::uint16_t>(wy[i]));
        }
        const cv::v_uint16x8 full = cv::v_setall_u16(WEIGHT_ONE);
        cv::v_uint16x8 halves[2];
        // Eight bytes at a time, widened to 16 bits. The cut falls inside the third pixel, which
        // does not matter because the bytes are blended independently with a weight per byte.
        for (int h = 0; h < 2; ++h) {
            cv::v_uint16x8 c[4];
            for (int k = 0; k < 4; ++k)
                c[k] = cv::v_load_expand(corners[k] + h * 8);
            const cv::v_uint16x8 ax = cv::v_load(weightX + h * 8);
            const cv::v_uint16x8 ay = cv::v_load(weightY + h * 8);
            // Bytes 100 and 200 with weight 16 give (100 * 48 + 200 * 16) >> 6 = 125. The shift
            // drops the remainder in both stages, so the result can lie slightly below the exact
            // blend.
            const cv::v_uint16x8 top = (cv::v_mul_wrap(c[0], full - ax) + cv::v_mul_wrap(c[1], ax)) >> 6;
            const cv::v_uint16x8 bottom = (cv::v_mul_wrap(c[2], full - ax) + cv::v_mul_wrap(c[3], ax)) >> 6;
            // Products of a byte and a weight of at most 64 fit in 16 bits.
            halves[h] = (cv::v_mul_wrap(top, full - ay) + cv::v_mul_wrap(bottom, ay)) >> 6;
        }
        return cv::v_pack(halves[0], halves[1]);  // saturates at 255
    }

    const cv::Matx33f& m_homography;
    const cv::Mat& m_lut;
    const cv::Mat& m_srcImage;
    cv::Mat& m_dstImage;
    const float* m_coeffs;
};

// Rectification without the row correction, nearest or bilinear.
template <bool NEAREST>
class PlainRectificationBody : public cv::ParallelLoopBody {
public:
    PlainRectificationBody(int numStripes, const cv::Matx33f& homography, const cv::Mat& lut, const cv::Mat& srcImage,
                           cv::Mat& dstImage)
        : m_numStripes(numStripes),
          m_homography(homography),
          m_lut(lut),
          m_srcImage(srcImage),
          m_dstImage(dstImage),
          m_rowsPerStripe(rowsPerStripe(dstImage.rows, m_numStripes)) {}

    void operator()(const cv::Range& range) const override {
        RectifiedRows<NEAREST>(m_homography, m_lut, m_srcImage, m_dstImage, nullptr)
            .write(stripeRows(range, m_rowsPerStripe, m_dstImage.rows));
    }

private:
    // Declared ahead of m_rowsPerStripe, whose initialiser reads it.
    int m_numStripes;
    cv::Matx33f m_homography;
    const cv::Mat& m_lut;
    const cv::Mat& m_srcImage;
    cv::Mat& m_dstImage;
    int m_rowsPerStripe;
};

// Rectification with the row correction of one coefficient set, nearest or bilinear.
template <bool NEAREST>
class PolynomialRectificationBody : public cv::ParallelLoopBody {
public:
    PolynomialRectificationBody(int numStripes, const cv::Matx33f& homography, const cv::Mat& lut,
                                const cv::Mat& srcImage, cv::Mat& dstImage, const float* coeffs)
        : m_numStripes(numStripes),
          m_homography(homography),
          m_lut(lut),
          m_srcImage(srcImage),
          m_dstImage(dstImage),
          m_coeffs(coeffs),
          m_rowsPerStripe(rowsPerStripe(dstImage.rows, m_numStripes)) {}

    void operator()(const cv::Range& range) const override {
        RectifiedRows<NEAREST>(m_homography, m_lut, m_srcImage, m_dstImage, m_coeffs)
            .write(stripeRows(range, m_rowsPerStripe, m_dstImage.rows));
    }

private:
    int m_numStripes;
    cv::Matx33f m_homography;
    const cv::Mat& m_lut;
    const cv::Mat& m_srcImage;
    cv::Mat& m_dstImage;
    // Points at the caller's coefficient set, which has to stay unchanged until cv::parallel_for_
    // returns.
    const float* m_coeffs;
    int m_rowsPerStripe;
};

using ComputeDirectRectificationParallel_Linear = PlainRectificationBody<false>;
using ComputeDirectRectificationParallel_Nearest = PlainRectificationBody<true>;
using ComputeDirectRectificationParallel_PolyLinear = PolynomialRectificationBody<false>;
using ComputeDirectRectificationParallel_PolyNearest = PolynomialRectificationBody<true>;

// Makes `dst` a height x width CV_8UC3 view whose rows are followed by at
// least 16 pixels of its own buffer, reusing the buffer when it allows that.
void prepareDestination(cv::Mat& dst, int width, int height) {
    // Bytes from the start of a row to the end of its spare pixels: 640 columns give (640 + 16) *
    // 3 = 1968. Such a view has gaps between its rows, so its readers have to move by step and not
    // by width * 3.
    const std::size_t paddedStep = static_cast<std::size_t>(width + DESTINATION_SLACK_PIXELS) * 3;
    // The view is kept if type and size match, the rows lie far enough apart and the spare pixels
    // of the last row end within the buffer. The last test is needed because a view starting at a
    // later column has the same step but less room after its last row.
    if (dst.data != nullptr && dst.total() != 0 && dst.type() == CV_8UC3 && dst.rows == height && dst.cols == width &&
        dst.step[0] >= paddedStep &&
        dst.data + static_cast<std::size_t>(height - 1) * dst.step[0] + paddedStep <= dst.datalimit) {
        return;
    }
    cv::Mat whole;
    // A null u marks memory that OpenCV does not manage, such as a caller's own array. It is not
    // widened; whole stays empty and a new buffer is allocated below.
    if (dst.data != nullptr && dst.total() != 0 && dst.u != nullptr) {
        cv::Size size;
        cv::Point offset;
        // Widens a second header to the entire buffer this view was cut from. A 640 x 480 view at
        // the origin of a 656 x 480 buffer grows by 16 columns on the right.
        dst.locateROI(size, offset);
        whole = dst;
        whole.adjustROI(offset.y, size.height - dst.rows - offset.y, offset.x, size.width - dst.cols - offset.x);
    }
    // A fitting buffer is reused, and its pixels will be overwritten for other headers that share
    // it. Otherwise create() allocates another, and those headers keep the old pixels.
    if (!(whole.type() == CV_8UC3 && whole.isContinuous() && whole.rows == height &&
          whole.cols == width + DESTINATION_SLACK_PIXELS)) {
        whole.create(height, width + DESTINATION_SLACK_PIXELS, CV_8UC3);
    }
    dst = whole(cv::Rect(0, 0, width, height));
}

}  // namespace

// Fills map with the position in sourceCamera for each pixel of alignedCamera. Without the
// polynomial one homography covers the whole path. The row correction cannot be folded into a
// matrix, so with it the pixel is corrected, back-projected, rotated and projected step by step.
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
    // Neither matrix depends on the pixel, so both are computed once: the first turns a pixel into
    // a viewing ray, the second rotates the ray and applies the source intrinsics.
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
    // dstLut has to arrive with its size set, since it is not allocated here. The two maps must
    // not share memory: srcLut is read at scattered positions while dstLut is being filled.
    CV_Assert(srcLut.type() == CV_32FC2 && dstLut.type() == CV_32FC2 && !srcLut.empty());
    if (!usePolynomial) {
        cv::parallel_for_(cv::Range(0, stripeCount()), CameraDirectLUT4Parallel(stripeCount(), H, srcLut, dstLut));
        return;
    }
    // Beyond this a position is far outside any map; keeps the casts defined.
    constexpr float POSITION_LIMIT = 1.0e6f;
    // Sets 0 and 1, evaluated before the homography; ComputeDirectRectification uses sets 2 and 3,
    // after its map lookup.
    const float* coeffs = polyCoeffs[isLeft ? 0 : 1];
    for (int y = 0; y < dstLut.rows; ++y) {
        auto* out = dstLut.ptr<cv::Vec2f>(y);
        for (int x = 0; x < dstLut.cols; ++x) {
            const float yp = evalPoly(coeffs, cv::Point2f(static_cast<float>(x), static_cast<float>(y)));
            const ProjectedPoint p = project(H, static_cast<float>(x), yp);
            // The comparisons are arranged so that NaN fails the first one and ends at the
            // negative limit, while an infinity ends at the limit of its own sign.
            const float u = p.x > -POSITION_LIMIT ? (p.x < POSITION_LIMIT ? p.x : POSITION_LIMIT) : -POSITION_LIMIT;
            const float v = p.y > -POSITION_LIMIT ? (p.y < POSITION_LIMIT ? p.y : POSITION_LIMIT) : -POSITION_LIMIT;
            const int x0 = static_cast<int>(u);
            const int y0 = static_cast<int>(v);
            const float fx = u - static_cast<float>(x0);
            const float fy = v - static_cast<float>(y0);
            // Reflects without repeating the edge: with 640 columns, index -1 becomes 1 and 640
            // becomes 638. Positions outside srcLut thus still read existing elements, and the
            // neighbour of the last column needs no test of its own.
            const int xa = cv::borderInterpolate(x0, srcLut.cols, cv::BORDER_REFLECT_101);
            const int xb = cv::borderInterpolate(x0 + 1, srcLut.cols, cv::BORDER_REFLECT_101);
            const int ya = cv::borderInterpolate(y0, srcLut.rows, cv::BORDER_REFLECT_101);
            const int yb = cv::borderInterpolate(y0 + 1, srcLut.rows, cv::BORDER_REFLECT_101);
            const auto* top = srcLut.ptr<cv::Vec2f>(ya);
            const auto* bottom = srcLut.ptr<cv::Vec2f>(yb);
            for (int c = 0; c < 2; ++c) {
                // Blends the stored coordinates, u and v separately: neighbours 10 and 14 with fx
                // = 0.25 give 11.
                out[x][c] = (bottom[xb][c] * fx + bottom[xa][c] * (1.0f - fx)) * fy +
                            (top[xb][c] * fx + top[xa][c] * (1.0f - fx)) * (1.0f - fy);
            }
        }
    }
}

// Works backwards from destination to source, so that no destination pixel is left unwritten: H
// leads into lut, lut gives a source position, and positions outside the source take a border
// pixel.
void ORVAlignmentModel::ComputeDirectRectification(const cv::Mat& lut, const cv::Mat& srcImage, cv::Mat& dstImage,
                                                   int width, int height, const cv::Matx33f& H, bool useNearest,
                                                   bool isLeft) const {
    CV_Assert(lut.type() == CV_32FC2 && !lut.empty() && srcImage.type() == CV_8UC3 && !srcImage.empty() && width > 0 &&
              height > 0);
    // Has to come before the bodies are built, because they take their row count from dstImage.
    // srcImage must not share the destination's memory, as it is still read while rows are
    // written.
    prepareDestination(dstImage, width, height);
    STEREO_LOG(logDEBUG1) << (useNearest ? "Running nearest neighbor rectification" : "Running linear rectification");
    const float* coeffs = polyCoeffs[isLeft ? 2 : 3];
    const cv::Range stripes(0, stripeCount());
    // The template argument fixes the sampling kind at compile time; the plain bodies get no
    // coefficients, which turns the row correction off.
    if (!usePolynomial && useNearest)
        cv::parallel_for_(stripes,
                          ComputeDirectRectificationParallel_Nearest(stripeCount(), H, lut, srcImage, dstImage));
    else if (!usePolynomial)
        cv::parallel_for_(stripes,
                          ComputeDirectRectificationParallel_Linear(stripeCount(), H, lut, srcImage, dstImage));
    else if (useNearest)
        cv::parallel_for_(
            stripes, ComputeDirectRectificationParallel_PolyNearest(stripeCount(), H, lut, srcImage, dstImage, coeffs));
    else
        cv::parallel_for_(
            stripes, ComputeDirectRectificationParallel_PolyLinear(stripeCount(), H, lut, srcImage, dstImage, coeffs));
}

}  // namespace ORV_STEREO
