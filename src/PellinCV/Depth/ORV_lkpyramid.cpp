/*
 * Follows a sparse set of points from one 8-bit image to another by matching small windows,
 * working from the coarsest pyramid level down to full resolution. The entry point checks its
 * inputs, takes or builds two pyramids, gets the first image's derivatives for each level, and
 * runs the tracker in parallel over the points. The next-point array carries state between levels:
 * each level doubles what the coarser one left, refines it and writes it back, so levels must run
 * in descending order. Image levels are views with a window-wide margin around them, which the
 * tracker reads without further bounds checks.
 */
#include "src/PellinCV/Depth/ORV_lkpyramid.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {

namespace {

// Checks fail as OpenCV assertions naming this tracker's source and the
// condition as its callers have always seen it.
constexpr const char* LK_SOURCE = "src/Depth/ORV_lkpyramid";

// cv::error throws, so code after a failed check is not reached; pyramidLevels relies on this
// before it indexes the pyramid.
[[noreturn]] void lkCheckFailed(const char* condition, const char* function, int line) {
    cv::error(cv::Error::StsAssert, condition, function, LK_SOURCE, line);
}

// The do/while wrapper makes the check a single statement, so it can stand in an unbraced if/else
// as in pyramidLevels. The condition is evaluated exactly once, which matters because calc assigns
// npoints inside one. The line number is the literal passed in, not the position in this source.
#define ORV_LK_CHECK(condition, line, text)         \
    do {                                            \
        if (!(condition))                           \
            lkCheckFailed((text), CV_Func, (line)); \
    } while (0)

// Bilinear weights are integers with 14 fractional bits, so the four weights of a sample add up to
// 16384.
constexpr int W_BITS = 14;
// Applied to both the gradient matrix and the mismatch vector, so it cancels out of the computed
// step; it does affect the eigenvalue and determinant compared with their thresholds.
constexpr float FIXED_SCALE = 1.0f / (1 << 20);
constexpr int MAX_ITERATIONS = 100;
constexpr double MAX_EPSILON = 10.0;

// Right shift with rounding to nearest instead of down: descale(1000, 9) is (1000 + 256) >> 9 = 2,
// where a plain shift gives 1. bits must be at least 1, or the rounding term would shift by a
// negative amount.
int descale(int v, int bits) { return (v + (1 << (bits - 1))) >> bits; }

// Cuts the time down to hundredths of a millisecond without rounding: 12,345,678 ns becomes 12345
// us, then 1234.5, then 1234, and is returned as 12.34.
float elapsedMilliseconds(std::chrono::steady_clock::time_point start) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    const float tenths = static_cast<float>(ns / 1000) / 10.0f;
    return static_cast<float>(static_cast<long long>(tenths)) / 100.0f;
}

void logTiming(const char* label, std::chrono::steady_clock::time_point start) {
    if (StereoLog::ReportingLevel() >= logDEBUG1)
        STEREO_LOG(logDEBUG1) << label << " time =" << elapsedMilliseconds(start) << "ms";
}

// Splits the 3x3 derivative into a vertical pass, kept in two row buffers, and a horizontal pass
// over them. t0 holds the 3-10-3 smoothed column and t1 the difference between the rows below and
// above. With 8-bit input both results stay within 16 * 255 = 4080 in magnitude, so they fit a
// short. A ramp of one grey level per pixel gives 2 * 16 = 32, the same factor of 32 the tracker
// puts on its image samples.
void sharrRows(const cv::Mat& src, cv::Mat& dst, int rowBegin, int rowEnd) {
    const int rows = src.rows, cols = src.cols, cn = src.channels(), colsn = cols * cn;
    const int width = static_cast<int>(cv::alignSize(static_cast<std::size_t>((cols + 2) * cn), 16));
    std::vector<short> buffer(static_cast<std::size_t>(width * 2 + 64));
    // Both row pointers start one pixel into their half of the buffer, so index -cn is valid for
    // the left border; the cols + 2 in the width leaves room for the right one.
    short* t0 = buffer.data() + cn;
    short* t1 = buffer.data() + width + cn;
    for (int y = rowBegin; y < rowEnd; ++y) {
        // Neighbours beyond the first and last row are mirrored without repeating the edge: row -1
        // reads row 1, and row `rows` reads rows - 2. A single-row image uses row 0 for both,
        // which makes its vertical difference zero. Pixels outside the view are not read, even
        // when src has a margin.
        const uchar* above = src.ptr<uchar>(rows > 1 ? (y > 0 ? y - 1 : 1) : 0);
        const uchar* row = src.ptr<uchar>(y);
        const uchar* below = src.ptr<uchar>(rows > 1 ? (y < rows - 1 ? y + 1 : rows - 2) : 0);
        short* out = dst.ptr<short>(y);
        for (int x = 0; x < colsn; ++x) {
            t0[x] = static_cast<short>((above[x] + below[x]) * 3 + row[x] * 10);
            t1[x] = static_cast<short>(below[x] - above[x]);
        }
        // The same mirroring for columns, done on the intermediate rows: the left border copies
        // column 1 and the right one column cols - 2, or column 0 when there is just one column.
        const int left = cols > 1 ? cn : 0;
        const int right = cols > 1 ? colsn - 2 * cn : 0;
        for (int c = 0; c < cn; ++c) {
            t0[-cn + c] = t0[left + c];
            t1[-cn + c] = t1[left + c];
            t0[colsn + c] = t0[right + c];
            t1[colsn + c] = t1[right + c];
        }
        for (int x = 0; x < colsn; ++x) {
            out[2 * x] = static_cast<short>(t0[x + cn] - t0[x - cn]);
            out[2 * x + 1] = static_cast<short>((t1[x + cn] + t1[x - cn]) * 3 + t1[x] * 10);
        }
    }
}

// Working values of one calc call. maxLevel starts from the member and can be lowered as each
// pyramid turns out to have fewer levels; maxCount and epsilonSquared are filled in once the
// criteria have been clamped.
struct Settings {
    cv::Size winSize;
    int maxLevel;
    int maxCount;
    double epsilonSquared;
    int flags;
    float minEigThreshold;
};

// Bilinear weights for a sub-pixel offset, ordered top-left, top-right, bottom-left, bottom-right.
// A fraction of (0.25, 0.5) gives 6144, 2048, 6144 and 2048.
struct Weights {
    int w00, w01, w10, w11;
    explicit Weights(cv::Point2f fraction) {
        const float a = fraction.x, b = fraction.y;
        w00 = cvRound((1.f - a) * (1.f - b) * (1 << W_BITS));
        w01 = cvRound(a * (1.f - b) * (1 << W_BITS));
        w10 = cvRound((1.f - a) * b * (1 << W_BITS));
        // Taken as the remainder rather than rounded by itself, so the sum is exactly 16384 and a
        // flat area keeps its brightness.
        w11 = (1 << W_BITS) - w00 - w01 - w10;
    }
};

bool outside(cv::Point ip, cv::Size win, const cv::Mat& image) {
    return ip.x < -win.width || ip.x >= image.cols || ip.y < -win.height || ip.y >= image.rows;
}

}  // namespace

// Keeps references and raw pointers, so the matrices and arrays passed in must outlive the
// parallel loop.
LKTrackerInvoker::LKTrackerInvoker(const cv::Mat& prevImg, const cv::Mat& prevDeriv, const cv::Mat& nextImg,
                                   const cv::Point2f* prevPts, cv::Point2f* nextPts, uchar* status, float* err,
                                   cv::Size winSize, cv::TermCriteria criteria, int level, int maxLevel, int flags,
                                   float minEigThreshold)
    : m_prev(prevImg),
      m_deriv(prevDeriv),
      m_next(nextImg),
      m_prevPts(prevPts),
      m_nextPts(nextPts),
      m_status(status),
      m_err(err),
      m_winSize(winSize),
      m_criteria(criteria),
      m_level(level),
      m_maxLevel(maxLevel),
      m_flags(flags),
      m_minEigThreshold(minEigThreshold) {}

// For each point, samples the window in the previous image once, builds the 2x2 gradient matrix
// from it, then moves the window in the next image until the step is small. Each index touches
// just its own entries of the output arrays, so ranges can run concurrently without locks.
void LKTrackerInvoker::operator()(const cv::Range& range) const {
    const cv::Size win = m_winSize;
    const cv::Point2f halfWin((win.width - 1) * 0.5f, (win.height - 1) * 0.5f);
    const int cn = m_prev.channels(), cn2 = cn * 2;
    const int samples = win.width * cn;
    std::vector<short> patch(static_cast<std::size_t>(win.area() * cn));
    std::vector<short> derivPatch(static_cast<std::size_t>(win.area() * cn2));
    // Row steps are counted in elements instead of bytes, so x + stepI is the pixel below. They
    // are signed ints because the window's row may be negative, which reaches into the margin
    // above the view.
    const int stepI = static_cast<int>(m_prev.step / m_prev.elemSize1());
    const int stepJ = static_cast<int>(m_next.step / m_next.elemSize1());
    const int dstep = static_cast<int>(m_deriv.step / m_deriv.elemSize1());
    const bool levelZero = m_level == 0;

    for (int i = range.start; i < range.end; ++i) {
        cv::Point2f prevPt = m_prevPts[i] * static_cast<float>(1.0 / (1 << m_level));
        cv::Point2f nextPt;
        // Points arrive in full-resolution coordinates. On the top level the start is scaled down
        // to that level; below it, the stored result is in the coarser level's pixels and is
        // doubled: (10, 6) becomes (20, 12).
        if (m_level == m_maxLevel)
            nextPt = (m_flags & LucasKanadeFlags::USE_INITIAL_FLOW)
                         ? m_nextPts[i] * static_cast<float>(1.0 / (1 << m_level))
                         : prevPt;
        else
            nextPt = m_nextPts[i] * 2.f;
        // Stored before any early exit, so a point skipped on this level still hands a correctly
        // scaled guess to the next finer one.
        m_nextPts[i] = nextPt;

        prevPt -= halfWin;
        const cv::Point ip(cvFloor(prevPt.x), cvFloor(prevPt.y));
        if (outside(ip, win, m_deriv)) {
            // Only full resolution decides that a point is lost; a failure on a coarser level just
            // leaves the guess for finer levels to work on.
            if (levelZero) {
                m_status[i] = 0;
                if (m_err)
                    m_err[i] = 0;
            }
            continue;
        }
        const Weights wp(prevPt - cv::Point2f(static_cast<float>(ip.x), static_cast<float>(ip.y)));
        float a11 = 0, a12 = 0, a22 = 0;
        for (int y = 0; y < win.height; ++y) {
            const uchar* src = m_prev.ptr<uchar>() + (y + ip.y) * stepI + ip.x * cn;
            const short* dsrc = m_deriv.ptr<short>() + (y + ip.y) * dstep + ip.x * cn2;
            short* iRow = patch.data() + y * samples;
            short* dRow = derivPatch.data() + y * samples * 2;
            for (int x = 0; x < samples; ++x, dsrc += 2) {
                // Shifting by 5 bits fewer than the weights carry keeps image samples scaled by
                // 32, at most 255 * 32 = 8160, which fits a short. The derivatives below lose all
                // 14 bits because they already carry that factor.
                const int ival = descale(
                    src[x] * wp.w00 + src[x + cn] * wp.w01 + src[x + stepI] * wp.w10 + src[x + stepI + cn] * wp.w11,
                    W_BITS - 5);
                const int ixval = descale(
                    dsrc[0] * wp.w00 + dsrc[cn2] * wp.w01 + dsrc[dstep] * wp.w10 + dsrc[dstep + cn2] * wp.w11, W_BITS);
                const int iyval = descale(dsrc[1] * wp.w00 + dsrc[cn2 + 1] * wp.w01 + dsrc[dstep + 1] * wp.w10 +
                                              dsrc[dstep + cn2 + 1] * wp.w11,
                                          W_BITS);
                iRow[x] = static_cast<short>(ival);
                dRow[2 * x] = static_cast<short>(ixval);
                dRow[2 * x + 1] = static_cast<short>(iyval);
                a11 += static_cast<float>(ixval * ixval);
                a12 += static_cast<float>(ixval * iyval);
                a22 += static_cast<float>(iyval * iyval);
            }
        }
        a11 *= FIXED_SCALE;
        a12 *= FIXED_SCALE;
        a22 *= FIXED_SCALE;
        // The matrix is [a11 a12; a12 a22]. minEig is its smaller eigenvalue divided by the window
        // area, so the threshold does not depend on window size. With a11 = 5, a22 = 2 and a12 = 2
        // the root is 5 and the eigenvalue (7 - 5) / 2 = 1, or about 0.0023 for a 21x21 window.
        const float det = a11 * a22 - a12 * a12;
        const float minEig =
            (a22 + a11 - std::sqrt((a11 - a22) * (a11 - a22) + 4.f * a12 * a12)) / (2 * win.width * win.height);
        if (m_err && (m_flags & LucasKanadeFlags::GET_MIN_EIGENVALS))
            m_err[i] = minEig;
        // Flat areas and straight edges have a small eigenvalue and leave the step undetermined in
        // at least one direction. The determinant test also guards the division that follows.
        if (minEig < m_minEigThreshold || det < FLT_EPSILON) {
            if (levelZero)
                m_status[i] = 0;
            continue;
        }
        const float inverseDet = 1.f / det;
        // From here nextPt is the window's top-left corner; halfWin is added back whenever the
        // point is stored.
        nextPt -= halfWin;
        cv::Point2f prevDelta;
        for (int j = 0; j < m_criteria.maxCount; ++j) {
            const cv::Point in(cvFloor(nextPt.x), cvFloor(nextPt.y));
            // The previous step may have carried the window beyond the margin. The last stored
            // position stays, and on level zero the cleared status also skips the error
            // computation below.
            if (outside(in, win, m_next)) {
                if (levelZero)
                    m_status[i] = 0;
                break;
            }
            const Weights wn(nextPt - cv::Point2f(static_cast<float>(in.x), static_cast<float>(in.y)));
            float b1 = 0, b2 = 0;
            for (int y = 0; y < win.height; ++y) {
                const uchar* jRow = m_next.ptr<uchar>() + (y + in.y) * stepJ + in.x * cn;
                const short* iRow = patch.data() + y * samples;
                const short* dRow = derivPatch.data() + y * samples * 2;
                for (int x = 0; x < samples; ++x) {
                    const int diff = descale(jRow[x] * wn.w00 + jRow[x + cn] * wn.w01 + jRow[x + stepJ] * wn.w10 +
                                                 jRow[x + stepJ + cn] * wn.w11,
                                             W_BITS - 5) -
                                     iRow[x];
                    b1 += static_cast<float>(diff * dRow[2 * x]);
                    b2 += static_cast<float>(diff * dRow[2 * x + 1]);
                }
            }
            b1 *= FIXED_SCALE;
            b2 *= FIXED_SCALE;
            // Solves the 2x2 system for the negated mismatch by Cramer's rule. With a11 = 2, a12 =
            // 0, a22 = 1, b1 = 4 and b2 = 1, the determinant is 2 and the step is (-2, -1).
            const cv::Point2f delta((a12 * b2 - a22 * b1) * inverseDet, (a12 * b1 - a11 * b2) * inverseDet);
            nextPt += delta;
            m_nextPts[i] = nextPt + halfWin;
            if (delta.ddot(delta) <= m_criteria.epsilon)
                break;
            // Two successive steps that nearly cancel mean the point is swinging between two
            // positions, so the midpoint is taken. Steps of +0.3 and -0.295 sum to 0.005; taking
            // back half the last step ends at +0.1525, halfway between +0.3 and +0.005.
            if (j > 0 && std::abs(delta.x + prevDelta.x) < 0.01f && std::abs(delta.y + prevDelta.y) < 0.01f) {
                m_nextPts[i] -= delta * 0.5f;
                break;
            }
            prevDelta = delta;
        }
        ORV_LK_CHECK(m_status != nullptr, 696, "status != nullptr");
        // The window is sampled again because the last step moved the point after the mismatch was
        // computed. When eigenvalues were requested, err already holds them and must not be
        // overwritten.
        if (m_status[i] && m_err && levelZero && !(m_flags & LucasKanadeFlags::GET_MIN_EIGENVALS)) {
            const cv::Point2f at = m_nextPts[i] - halfWin;
            const cv::Point in(cvFloor(at.x), cvFloor(at.y));
            if (outside(in, win, m_next)) {
                m_status[i] = 0;
                continue;
            }
            const Weights wn(at - cv::Point2f(static_cast<float>(in.x), static_cast<float>(in.y)));
            float error = 0.f;
            for (int y = 0; y < win.height; ++y) {
                const uchar* jRow = m_next.ptr<uchar>() + (y + in.y) * stepJ + in.x * cn;
                const short* iRow = patch.data() + y * samples;
                for (int x = 0; x < samples; ++x) {
                    const int diff = descale(jRow[x] * wn.w00 + jRow[x + cn] * wn.w01 + jRow[x + stepJ] * wn.w10 +
                                                 jRow[x + stepJ + cn] * wn.w11,
                                             W_BITS - 5) -
                                     iRow[x];
                    error += static_cast<float>(std::abs(diff));
                }
            }
            // Mean absolute difference per sample in grey levels; the 32 removes the sample scale.
            // If every sample is 2 levels off, each diff is 64 and the result is 2.
            m_err[i] = error / static_cast<float>(32 * win.width * cn * win.height);
        }
    }
}

namespace {

// A pyramid given by the caller: its level count (derivatives interleaved
// when `step` is 2).
int pyramidLevels(const std::vector<cv::Mat>& pyramid, cv::Size win, int& step, bool second) {
    // Returns the index of the highest level, not the number of levels: four plain images give 3.
    int levels = static_cast<int>(pyramid.size()) - 1;
    if (second)
        ORV_LK_CHECK(levels >= 0, 928, "levels2 >= 0");
    else
        ORV_LK_CHECK(levels >= 0, 903, "levels1 >= 0");
    step = 1;
    // An interleaved pyramid has an even number of entries, so its last index is odd; the second
    // entry must also look like a derivative image. Eight entries give 7, halved to 3. The odd
    // test comes first, which ensures that pyramid[1] exists.
    if (levels % 2 == 1 && pyramid[0].channels() * 2 == pyramid[1].channels() && pyramid[1].depth() == CV_16S) {
        step = 2;
        levels /= 2;
    }
    if (levels > 0) {
        cv::Size fullSize;
        cv::Point ofs;
        // The level 1 image must be a view inside a larger buffer with at least one window of
        // margin on each side, since the tracker reads there.
        pyramid[static_cast<std::size_t>(step)].locateROI(fullSize, ofs);
        const cv::Mat& level1 = pyramid[static_cast<std::size_t>(step)];
        const bool inside = ofs.x >= win.width && ofs.y >= win.height &&
                            ofs.x + level1.cols + win.width <= fullSize.width &&
                            ofs.y + level1.rows + win.height <= fullSize.height;
        if (second)
            ORV_LK_CHECK(inside, 943,
                         "ofs.x >= winSize.width && ofs.y >= winSize.height && ofs.x + nextPyr[lvlStep2].cols + "
                         "winSize.width <= fullSize.width && ofs.y + nextPyr[lvlStep2].rows + winSize.height <= "
                         "fullSize.height");
        else
            ORV_LK_CHECK(inside, 918,
                         "ofs.x >= winSize.width && ofs.y >= winSize.height && ofs.x + prevPyr[lvlStep1].cols + "
                         "winSize.width <= fullSize.width && ofs.y + prevPyr[lvlStep1].rows + winSize.height <= "
                         "fullSize.height");
    }
    return levels;
}

}  // namespace

// Rounds up so that the stripes cover every row: 10 rows in 4 stripes gives 3 rows each, with one
// left for the last. The stripe count must be at least 1.
calcSharrParallel::calcSharrParallel(int stripes, const cv::Mat& src, cv::Mat& dst)
    : m_stripes(stripes),
      m_rowsPerStripe(static_cast<int>(std::ceil(static_cast<float>(src.rows) / static_cast<float>(stripes)))),
      m_src(src),
      m_dst(dst) {}

void calcSharrParallel::operator()(const cv::Range& range) const {
    for (int k = range.start; k < std::min(range.end, m_stripes); ++k) {
        // Rounding up can leave late stripes empty: 5 rows in 4 stripes gives 2 per stripe, so
        // stripe 3 starts and ends at row 5 and is skipped. Stripes write separate rows of dst and
        // so need no lock.
        const int begin = std::max(0, std::min(m_rowsPerStripe * k, m_src.rows));
        const int end = std::min(m_rowsPerStripe * (k + 1), m_src.rows);
        if (begin < end)
            sharrRows(m_src, m_dst, begin, end);
    }
}

void ORV_calcSharrDeriv(const cv::Mat& src, cv::Mat& dst) {
    ORV_LK_CHECK(src.depth() == CV_8U, 191, "depth == CV_8U");
    // Does nothing when dst already has this size and type. Callers depend on that: they pass a
    // view into a padded buffer, and the derivatives must land there rather than in a new
    // allocation.
    dst.create(src.rows, src.cols, CV_MAKETYPE(CV_16S, src.channels() * 2));
    const int stripes = std::max(ORVMultiThreadingManager::m_numThreads.load(), 1);
    cv::parallel_for_(cv::Range(0, stripes), calcSharrParallel(stripes, src, dst));
}

// Each level is written inside a buffer padded by one window per side, its border is filled, and
// the entry is then shrunk to the image, leaving the margin reachable behind the view. With
// derivatives, entries alternate between image and derivative.
int ORV_buildOpticalFlowPyramid(cv::InputArray imgArray, std::vector<cv::Mat>& pyramid, cv::Size winSize, int maxLevel,
                                bool withDerivatives, int pyrBorder, int derivBorder, bool tryReuseInputImage) {
    const cv::Mat img = imgArray.getMat();
    ORV_LK_CHECK(img.depth() == CV_8U && winSize.width > 2 && winSize.height > 2, 749,
                 "img.depth() == CV_8U && winSize.width > 2 && winSize.height > 2");
    const int step = withDerivatives ? 2 : 1;
    pyramid.resize(static_cast<std::size_t>((maxLevel + 1) * step));
    const int derivType = CV_MAKETYPE(CV_16S, img.channels() * 2);
    const int wh = winSize.height, ww = winSize.width;

    bool levelZeroSet = false;
    // Level zero can share the caller's pixels when the image is a view with a full window of real
    // pixels around it. An isolated border rules this out, as it asks for surrounding pixels to be
    // ignored.
    if (tryReuseInputImage && img.isSubmatrix() && (pyrBorder & cv::BORDER_ISOLATED) == 0) {
        cv::Size whole;
        cv::Point ofs;
        img.locateROI(whole, ofs);
        if (ofs.x >= ww && ofs.y >= wh && ofs.x + img.cols + ww <= whole.width &&
            ofs.y + img.rows + wh <= whole.height) {
            pyramid[0] = img;
            levelZeroSet = true;
        }
    }
    // Entries left by an earlier call are shrunk views, so they are grown back to their padded
    // size before comparing; a matching buffer is then reused. A 640x480 level with a 21x21 window
    // needs 682x522.
    auto padded = [&](cv::Mat& entry, cv::Size size, int type) {
        if (!entry.empty())
            entry.adjustROI(wh, wh, ww, ww);
        if (entry.type() != type || entry.cols != size.width + 2 * ww || entry.rows != size.height + 2 * wh)
            entry.create(size.height + 2 * wh, size.width + 2 * ww, type);
    };
    if (!levelZeroSet) {
        cv::Mat& temp = pyramid[0];
        padded(temp, img.size(), img.type());
        // A transparent border means the margin is left unfilled; just the image is copied in.
        if (pyrBorder == cv::BORDER_TRANSPARENT)
            img.copyTo(temp(cv::Rect(ww, wh, img.cols, img.rows)));
        else
            cv::copyMakeBorder(img, temp, wh, wh, ww, ww, pyrBorder);
        temp.adjustROI(-wh, -wh, -ww, -ww);
    }
    cv::Size size = img.size();
    cv::Mat previous = pyramid[0];
    cv::Mat current = previous;
    for (int level = 0; level <= maxLevel; ++level) {
        if (level != 0) {
            cv::Mat& temp = pyramid[static_cast<std::size_t>(level * step)];
            padded(temp, size, img.type());
            current = temp(cv::Rect(ww, wh, size.width, size.height));
            // current is a view into temp with the expected size and type, so pyrDown writes
            // straight into the padded buffer. The isolated flag on the border fill below makes it
            // extrapolate from the view alone; otherwise the unfilled margin would be taken as
            // real pixels.
            cv::pyrDown(previous, current, size);
            if (pyrBorder != cv::BORDER_TRANSPARENT)
                cv::copyMakeBorder(current, temp, wh, wh, ww, ww, pyrBorder | cv::BORDER_ISOLATED);
            temp.adjustROI(-wh, -wh, -ww, -ww);
        }
        if (withDerivatives) {
            cv::Mat& deriv = pyramid[static_cast<std::size_t>(level * step + 1)];
            padded(deriv, size, derivType);
            cv::Mat inner = deriv(cv::Rect(ww, wh, size.width, size.height));
            ORV_calcSharrDeriv(current, inner);
            if (derivBorder != cv::BORDER_TRANSPARENT)
                cv::copyMakeBorder(inner, deriv, wh, wh, ww, ww, derivBorder | cv::BORDER_ISOLATED);
            deriv.adjustROI(-wh, -wh, -ww, -ww);
        }
        // Halves rounding up, and stops once the next level would be no larger than the window in
        // either direction. For 640x480 and a 21x21 window, level 4 is 40x30 and the next would be
        // 20x15, so 4 is returned if maxLevel allows it. Surplus entries are dropped.
        size = cv::Size((size.width + 1) / 2, (size.height + 1) / 2);
        if (size.width <= ww || size.height <= wh) {
            pyramid.resize(static_cast<std::size_t>((level + 1) * step));
            return level;
        }
        previous = current;
    }
    return maxLevel;
}

void ORV_SparsePyrLKOpticalFlow::calc(ORVBufferPool* pool, cv::InputArray prevImg, cv::InputArray nextImg,
                                      cv::InputArray prevPtsArray, cv::InputOutputArray nextPtsArray,
                                      cv::OutputArray statusArray, cv::OutputArray errArray) const {
    Settings settings{winSize, maxLevel, 0, 0.0, flags, static_cast<float>(minEigThreshold)};
    const cv::Mat prevPtsMat = prevPtsArray.getMat();
    ORV_LK_CHECK(settings.maxLevel >= 0 && winSize.width > 2 && winSize.height > 2, 855,
                 "maxLevel >= 0 && winSize.width > 2 && winSize.height > 2");
    int npoints = 0;
    // An empty list comes as a matrix without a type.
    if (!prevPtsMat.empty())
        ORV_LK_CHECK((npoints = prevPtsMat.checkVector(2, CV_32F, true)) >= 0, 858,
                     "(npoints = prevPtsMat.checkVector(2, CV_32F, true)) >= 0");
    // With no points the outputs are emptied and the call returns before the pool or the images
    // are needed.
    if (npoints == 0) {
        nextPtsArray.release();
        statusArray.release();
        errArray.release();
        return;
    }
    CV_Assert(pool != nullptr);
    // With an initial flow the caller's next points are input and are kept; the check below
    // requires one for each previous point.
    if (!(flags & LucasKanadeFlags::USE_INITIAL_FLOW))
        nextPtsArray.create(prevPtsMat.size(), prevPtsMat.type(), -1, true);
    cv::Mat nextPtsMat = nextPtsArray.getMat();
    ORV_LK_CHECK(nextPtsMat.checkVector(2, CV_32F, true) == npoints, 870,
                 "nextPtsMat.checkVector(2, CV_32F, true) == npoints");
    const auto* prevPts = prevPtsMat.ptr<cv::Point2f>();
    auto* nextPts = nextPtsMat.ptr<cv::Point2f>();

    statusArray.create(npoints, 1, CV_8U, -1, true);
    cv::Mat statusMat = statusArray.getMat();
    ORV_LK_CHECK(statusMat.isContinuous(), 877, "statusMat.isContinuous()");
    // Points start as found, and the tracker can only clear the flag.
    statusMat.setTo(1);
    uchar* status = statusMat.ptr();
    float* err = nullptr;
    cv::Mat errMat;
    if (errArray.needed()) {
        errArray.create(npoints, 1, CV_32F, -1, true);
        errMat = errArray.getMat();
        ORV_LK_CHECK(errMat.isContinuous(), 887, "errMat.isContinuous()");
        err = errMat.ptr<float>();
    }

    std::vector<cv::Mat> prevPyr, nextPyr;
    int prevStep = 1, nextStep = 1;
    if (prevImg.kind() == cv::_InputArray::STD_VECTOR_MAT) {
        prevImg.getMatVector(prevPyr);
        // Tracking can start no higher than the shallower pyramid, so each one lowers the limit. A
        // pyramid built below receives the limit reached so far.
        settings.maxLevel = std::min(settings.maxLevel, pyramidLevels(prevPyr, winSize, prevStep, false));
    }
    if (nextImg.kind() == cv::_InputArray::STD_VECTOR_MAT) {
        nextImg.getMatVector(nextPyr);
        settings.maxLevel = std::min(settings.maxLevel, pyramidLevels(nextPyr, winSize, nextStep, true));
    }
    if (prevPyr.empty()) {
        const auto start = std::chrono::steady_clock::now();
        settings.maxLevel = ORV_buildOpticalFlowPyramid(prevImg, prevPyr, winSize, settings.maxLevel, false,
                                                        cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT, true);
        logTiming("ORV_buildOpticalFlowPyramid", start);
    }
    if (nextPyr.empty()) {
        const auto start = std::chrono::steady_clock::now();
        settings.maxLevel = ORV_buildOpticalFlowPyramid(nextImg, nextPyr, winSize, settings.maxLevel, false,
                                                        cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT, true);
        logTiming("ORV_buildOpticalFlowPyramid", start);
    }

    // The count is clamped to 0..100 and the epsilon to 0..10; a criterion whose type bit is not
    // set gets 30 or 0.01 instead. A count of 500 becomes 100, and a count of 0 leaves the
    // starting guess unrefined.
    settings.maxCount =
        (criteria.type & cv::TermCriteria::COUNT) ? std::min(std::max(criteria.maxCount, 0), MAX_ITERATIONS) : 30;
    const double epsilon =
        (criteria.type & cv::TermCriteria::EPS) ? std::min(std::max(criteria.epsilon, 0.), MAX_EPSILON) : 0.01;
    settings.epsilonSquared = epsilon * epsilon;

    const cv::Mat& base = prevPyr[0];
    PooledMat derivBuffer;
    // Sized for level zero with its margin, the largest level, so one buffer serves them all.
    createPooledMat(derivBuffer, *pool, base.rows + winSize.height * 2, base.cols + winSize.width * 2,
                    CV_MAKETYPE(CV_16S, base.channels() * 2));
    for (int level = settings.maxLevel; level >= 0; --level) {
        cv::Mat deriv;
        const cv::Mat& prevLevel = prevPyr[static_cast<std::size_t>(level * prevStep)];
        const cv::Mat& nextLevel = nextPyr[static_cast<std::size_t>(level * nextStep)];
        if (prevStep == 1) {
            const cv::Size size = prevLevel.size();
            // A header over the shared buffer that does not own its memory. Each level overwrites
            // the derivatives of the one before, which is fine because parallel_for_ returns only
            // when that level's points are done.
            cv::Mat whole(size.height + winSize.height * 2, size.width + winSize.width * 2, derivBuffer.type(),
                          derivBuffer.ptr());
            deriv = whole(cv::Rect(winSize.width, winSize.height, size.width, size.height));
            ORV_calcSharrDeriv(prevLevel, deriv);
            // The zero margin gives samples beyond the image no gradient, so the overhanging part
            // of a window adds nothing to the matrix or the mismatch vector.
            cv::copyMakeBorder(deriv, whole, winSize.height, winSize.height, winSize.width, winSize.width,
                               cv::BORDER_CONSTANT | cv::BORDER_ISOLATED);
        } else {
            deriv = prevPyr[static_cast<std::size_t>(level * prevStep + 1)];
        }
        ORV_LK_CHECK(prevLevel.size() == nextLevel.size(), 995,
                     "prevPyr[level * lvlStep1].size() == nextPyr[level * lvlStep2].size()");
        ORV_LK_CHECK(prevLevel.type() == nextLevel.type(), 996,
                     "prevPyr[level * lvlStep1].type() == nextPyr[level * lvlStep2].type()");
        const auto start = std::chrono::steady_clock::now();
        // The tracker compares the squared step length with the epsilon it is given.
        const cv::TermCriteria normalised(criteria.type, settings.maxCount, settings.epsilonSquared);
        // The lowered settings.maxLevel is passed, not the member: the tracker recognises the top
        // level by equality, and with a larger value it would double next points that no level had
        // set yet.
        cv::parallel_for_(cv::Range(0, npoints),
                          LKTrackerInvoker(prevLevel, deriv, nextLevel, prevPts, nextPts, status, err, winSize,
                                           normalised, level, settings.maxLevel, flags, settings.minEigThreshold));
        logTiming("klt single level core", start);
    }
}

}  // namespace ORV_STEREO
