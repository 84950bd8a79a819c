/*
 * Offers independent helpers for blending and copying images, converting transforms, measuring
 * polygons and testing paths and masks. The longest chain is cameraFrameOverlap: it projects one
 * camera's image corners into the other, pgnScreenIntersectionAreaSutherland cuts the resulting
 * quad with four clipPass runs, and pgnArea measures what is left. lincomb spreads its rows over
 * threads through linCombParallel, with the stripe count taken from ORVMultiThreadingManager.
 */
#include "src/PellinCV/Depth/ORVGeometryUtils.h"

#include "src/PellinCV/Depth/ORVCameraModel.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"

#include <opencv2/core.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace ORV_STEREO {
namespace {

// Rows in stripes of ceil(rows / stripes), run over stripes().
class linCombParallel : public cv::ParallelLoopBody {
public:
    // At least one stripe, so the division cannot be by zero. 10 rows in 4 stripes give 3 rows
    // each: 0-2, 3-5, 6-8 and row 9 alone.
    linCombParallel(int numStripes, const cv::Mat& a, const cv::Mat& b, const cv::Mat& w, cv::Mat& out)
        : m_numStripes(std::max(1, numStripes)),
          m_rowsPerStripe(static_cast<int>(std::ceil(static_cast<double>(a.rows) / m_numStripes))),
          m_a(a),
          m_b(b),
          m_w(w),
          m_out(out) {}

    cv::Range stripes() const { return cv::Range(0, m_numStripes); }

    void operator()(const cv::Range& range) const override {
        // Rounding up can leave the last stripes beyond the image: 5 rows in 4 stripes give 2
        // each, so stripe 3 would start at row 6 and is clamped to an empty range.
        const int begin = std::min(std::max(range.start * m_rowsPerStripe, 0), m_a.rows);
        const int end = std::min(range.end * m_rowsPerStripe, m_a.rows);
        for (int i = begin; i < end; ++i) {
            const float* a = m_a.ptr<float>(i);
            const float* b = m_b.ptr<float>(i);
            const float* w = m_w.ptr<float>(i);
            float* out = m_out.ptr<float>(i);
            for (int j = 0; j < m_a.cols; ++j) {
                // Weight 1 gives `a`, 0 gives `b`; w = 0.25, a = 8, b = 4 gives 5. Each output
                // depends only on inputs at the same position, so `out` may be one of the input
                // images.
                out[j] = (1.0f - w[j]) * b[j] + a[j] * w[j];
            }
        }
    }

private:
    // Must stay declared before m_rowsPerStripe, whose initializer divides by it: members are
    // initialized in declaration order.
    int m_numStripes;
    int m_rowsPerStripe;
    const cv::Mat& m_a;
    const cv::Mat& m_b;
    const cv::Mat& m_w;
    cv::Mat& m_out;
};

// Counts floats per row, so a single-channel image of 3n columns passes as well and is read as n
// points per row.
void checkPointImage(const cv::Mat& src) { CV_Assert(src.depth() == CV_32F && src.channels() * src.cols % 3 == 0); }

}  // namespace

void lincomb(const cv::Mat& a, const cv::Mat& b, const cv::Mat& w, cv::Mat& out) {
    CV_Assert(a.type() == CV_32FC1 && b.type() == CV_32FC1 && w.type() == CV_32FC1 && a.dims == 2 &&
              b.size() == a.size() && w.size() == a.size());
    if (!(out.dims == 2 && out.type() == CV_32FC1 && out.rows == a.rows && out.cols == a.cols && out.data)) {
        out.create(a.rows, a.cols, CV_32FC1);
    }
    const linCombParallel body(ORVMultiThreadingManager::m_numThreads.load(), a, b, w, out);
    cv::parallel_for_(body.stripes(), body);
}

void SumChannels(const cv::Mat& src, cv::Mat& dst, int dtype) {
    // Turns every pixel into a row with its channels as columns, so a row-wise reduction sums the
    // channels: 2 x 3 pixels of 3 channels become 6 x 3, then 6 x 1, then 2 x 3 again. Changing
    // the row count requires a continuous source.
    const cv::Mat view = src.reshape(1, src.rows * src.cols);
    if (!dst.empty()) {
        // Gives an existing destination the reduced shape, so that a fitting buffer can be reused.
        dst = dst.reshape(1, dst.rows * dst.cols);
    }
    cv::reduce(view, dst, 1, cv::REDUCE_SUM, dtype);
    dst = dst.reshape(1, src.rows);
}

void MatCloneWithROI(const cv::Mat& src, cv::Mat& dst) {
    cv::Size whole;
    cv::Point offset;
    src.locateROI(whole, offset);
    cv::Mat parent = src;
    // Grows a second header to the full parent; `src` keeps its own rectangle. For a 20 x 30 view
    // at (10, 5) in a 100 x 80 parent the margins are 5 above, 45 below, 10 left and 70 right.
    parent.adjustROI(offset.y, whole.height - src.rows - offset.y, offset.x, whole.width - src.cols - offset.x);
    cv::Mat copy;
    parent.copyTo(copy);
    dst = copy(cv::Rect(offset.x, offset.y, src.cols, src.rows));
}

void ConvertRTToHomogeneous(const cv::Matx33f& r, const cv::Vec3f& t, cv::Matx44f& m) {
    m = cv::Matx44f::eye();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m(i, j) = r(i, j);
        }
        m(i, 3) = t[i];
    }
}

// The bottom row is ignored and nothing is divided by m(3, 3), so the input should be a rigid
// transform ending in 0 0 0 1.
void ConvertHomogeneousToRT(const cv::Matx44f& m, cv::Matx33f& r, cv::Vec3f& t) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r(i, j) = m(i, j);
        }
        t[i] = m(i, 3);
    }
}

void ApplyTrans(const cv::Mat& src, const cv::Matx44f& m, cv::Mat& dst) {
    checkPointImage(src);
    // With one matrix column more than the source has channels, cv::transform appends a 1 to each
    // point, which applies the translation. The fourth output channel is kept, not divided out.
    cv::transform(src.reshape(3, src.rows), dst, cv::Mat(m));
}

void ApplyTrans(const cv::Mat& src, const cv::Matx33f& r, cv::Mat& dst) {
    checkPointImage(src);
    cv::transform(src.reshape(3, src.rows), dst, cv::Mat(r));
}

// Angles are in radians. The square root is never negative, so ay stays within a quarter turn
// either way; at its limits m(2, 1) and m(2, 2) vanish and ax and az are no longer determined
// separately.
void transMatToAngs(const cv::Matx44f& m, float& ax, float& ay, float& az) {
    ax = atan2f(m(2, 1), m(2, 2));
    ay = atan2f(-m(2, 0), sqrtf(m(2, 1) * m(2, 1) + m(2, 2) * m(2, 2)));
    az = atan2f(m(1, 0), m(0, 0));
}

cv::Point vec2fToPoint(const cv::Vec2f& v) { return {static_cast<int>(v[0] + 0.5f), static_cast<int>(v[1] + 0.5f)}; }

// Shoelace sum over the edges, closed by the modulo. The square (0,0), (2,0), (2,2), (0,2) adds 0
// + 4 + 4 + 0 = 8, so the area is 4. The absolute value makes the winding direction irrelevant,
// but parts of a self-crossing outline cancel each other.
float pgnArea(const std::vector<cv::Vec2f>& polygon) {
    if (polygon.empty()) {
        return 0.0f;
    }
    float sum = 0.0f;
    const std::size_t n = polygon.size();
    for (std::size_t k = 0; k < n; ++k) {
        const cv::Vec2f& p = polygon[k];
        const cv::Vec2f d = polygon[(k + 1) % n] - p;
        sum += p[0] * d[1] - p[1] * d[0];
    }
    return std::fabs(sum) * 0.5f;
}

namespace {

// One Sutherland-Hodgman pass against x = value (axis 0) or y = value (1);
// `keepAbove` keeps the side >= value.
void clipPass(const std::vector<cv::Vec2f>& in, std::vector<cv::Vec2f>& out, int axis, float value, bool keepAbove) {
    // `in` and `out` must be different vectors, or this would erase the input.
    out.clear();
    if (in.empty()) {
        return;
    }
    const auto inside = [&](const cv::Vec2f& p) { return keepAbove ? p[axis] >= value : p[axis] <= value; };
    // Called only for edges with one end on each side, so the divisor is not zero. From (-2, 0) to
    // (2, 4) against x = 0, u is 0.5 and the point is (0, 2).
    const auto crossing = [&](const cv::Vec2f& a, const cv::Vec2f& b) {
        const float u = (value - a[axis]) / (b[axis] - a[axis]);
        const int other = 1 - axis;
        cv::Vec2f p;
        p[axis] = value;
        p[other] = a[other] + u * (b[other] - a[other]);
        return p;
    };
    // Starting from the last vertex includes the closing edge.
    const cv::Vec2f* prev = &in.back();
    for (const cv::Vec2f& cur : in) {
        const bool prevIn = inside(*prev);
        const bool curIn = inside(cur);
        if (prevIn && curIn) {
            out.push_back(cur);
        } else if (prevIn) {
            out.push_back(crossing(*prev, cur));
        } else if (curIn) {
            out.push_back(crossing(*prev, cur));
            out.push_back(cur);
        }
        prev = &cur;
    }
}

}  // namespace

float pgnScreenIntersectionAreaSutherland(const std::vector<cv::Vec2f>& polygon, cv::Rect rect) {
    std::vector<cv::Vec2f> a = polygon;
    std::vector<cv::Vec2f> b;
    // The two lists swap roles on each pass, so after four passes the result is back in `a`. A
    // rectangle at x = 0 of width 640 clips to 0..639. A polygon entirely outside ends up empty
    // and has area 0.
    clipPass(a, b, 0, static_cast<float>(rect.x), true);
    clipPass(b, a, 0, static_cast<float>(rect.x + rect.width - 1), false);
    clipPass(a, b, 1, static_cast<float>(rect.y + rect.height - 1), false);
    clipPass(b, a, 1, static_cast<float>(rect.y), true);
    return pgnArea(a);
}

float cameraFrameOverlap(const ORVTransformedCameraModel& camera1, const ORVTransformedCameraModel& camera2,
                         float depth) {
    const cv::Vec3f r1 = camera1.imgToWorldProjection(cv::Vec2f(0.0f, 0.0f), 1.0f);
    const cv::Vec3f r2 = camera2.imgToWorldProjection(cv::Vec2f(0.0f, 0.0f), 1.0f);
    // Rays through pixel (0, 0) that are more than 90 degrees apart count as no overlap, without
    // projecting anything.
    if (r1[0] * r2[0] + r1[1] * r2[1] + r1[2] * r2[2] < 0.0f) {
        return 0.0f;
    }
    const float w = static_cast<float>(camera2.width - 1);
    const float h = static_cast<float>(camera2.height - 1);
    const cv::Vec2f corners[4] = {{0.0f, 0.0f}, {w, 0.0f}, {0.0f, h}, {w, h}};
    cv::Vec2f projected[4];
    for (int k = 0; k < 4; ++k) {
        const cv::Vec3f world = camera2.imgToWorldProjection(corners[k], depth) + camera2.translation;
        projected[k] = camera1.worldToScreenProjection(world, true);
        // One corner behind camera 1 makes the whole overlap 0, even if the other corners are
        // visible.
        if (projected[k][0] == CameraModel::BEHIND_CAMERA && projected[k][1] == CameraModel::BEHIND_CAMERA) {
            return 0.0f;
        }
    }
    // The corners were listed row by row; swapping the last two walks around the outline. In the
    // original order the quad would cross itself and its area would partly cancel.
    const std::vector<cv::Vec2f> quad{projected[0], projected[1], projected[3], projected[2]};
    return pgnScreenIntersectionAreaSutherland(quad, camera1.imageRect);
}

// The ending "Png" accepts "a.png" and "a.PNG" but not "a.Png", because only the two converted
// forms are compared. An empty ending matches every text.
bool hasEnding(const std::string& text, const std::string& ending) {
    if (text.size() < ending.size()) {
        return false;
    }
    std::string lower = ending;
    std::string upper = ending;
    for (std::size_t i = 0; i < ending.size(); ++i) {
        // std::tolower and std::toupper are undefined for negative values, which a plain char may
        // hold for non-ASCII bytes.
        const auto c = static_cast<unsigned char>(ending[i]);
        lower[i] = static_cast<char>(std::tolower(c));
        upper[i] = static_cast<char>(std::toupper(c));
    }
    const std::size_t start = text.size() - ending.size();
    return text.compare(start, ending.size(), lower) == 0 || text.compare(start, ending.size(), upper) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a directory counts; a path that cannot be queried
    // gives false.
    return stat(path.c_str(), &info) == 0 && (info.st_mode & 0040000) != 0;
}

bool isFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (info.st_mode & 0100000) != 0;
}

// Mask {0, 3, 0, 7, 0} gives first = 1 and last = 3. An empty mask gives 0 and -1 with false, so a
// loop from first to last runs zero times.
bool findFirstLastValid(const std::vector<std::uint8_t>& mask, int& first, int& last) {
    const int size = static_cast<int>(mask.size());
    first = size;
    last = -1;
    for (int i = 0; i < size; ++i) {
        if (mask[i] != 0) {
            last = i;
            first = std::min(first, i);
        }
    }
    return first != size;
}

}  // namespace ORV_STEREO
