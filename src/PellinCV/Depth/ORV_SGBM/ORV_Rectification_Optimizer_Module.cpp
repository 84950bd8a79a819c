/*
 * Draws the colours of the two rectified views together, using the disparity to find matching
 * pixels. ProcessFrame computes confidences and noise and calls MatchSides for level 0, then again
 * for the full-width images with an enlarged disparity, and finishes with UpdateData. MatchSides
 * warps one view onto the other, AdjustOneSide fits and applies the filters channel by channel,
 * and the result is blended into the caller's pixels. The helpers reach the buffer pool through
 * record(), so ProcessFrame must have stored the frame data first, and Initialize must have filled
 * the noise table.
 */
#include "src/PellinCV/Depth/ORV_SGBM/ORV_Rectification_Optimizer_Module.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVConfidence.h"
#include "src/PellinCV/Depth/ORVImgSig.h"
#include "src/PellinCV/Depth/ORVLogSobel.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/ORV_Solve.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"
#include "src/PellinCV/Depth/StereoTiming.h"

namespace ORV_STEREO {

using namespace RectificationOptimizer;

namespace {

constexpr unsigned NOISE_SEED = 17;
constexpr const char* CLASS_NAME = "ORV_Rectification_Optimizer_Module";
constexpr double SMOOTHER_LAMBDA = 50.0;
constexpr double SMOOTHER_ATTENUATION = 0.25;
constexpr int SMOOTHER_ITERATIONS = 3;
constexpr int SIGNATURE_PATTERN = 1;
constexpr int LOG_SOBEL_THRESHOLD = 127;
constexpr int LOG_SOBEL_SHIFT = 2;

}  // namespace

// The chunk is the number of region rows per loop index, rounded up: 6 threads give (16 + 5) / 6 =
// 3, so indices 0 to 4 take rows 0 to 14 and index 5 takes row 15. Beyond 16 threads the surplus
// indices find no rows. m_chunk reads m_threads, so m_threads must stay declared before it. The
// matrices are held by reference and must outlive the loop.
EstimateFiltersGrayParallel::EstimateFiltersGrayParallel(int threads, const cv::Mat& source, const cv::Mat& target,
                                                         cv::Mat& table, ORVBufferPool& pool)
    : m_threads(std::max(threads, 1)),
      m_chunk((REGIONS + m_threads - 1) / m_threads),
      m_source(source),
      m_target(target),
      m_table(table),
      m_pool(pool) {}

// For each region, solves for the nine weights and the offset that best turn a 3 x 3 source
// neighbourhood into the target pixel at its centre. The range counts chunks, not region rows; a
// chunk writes its own rows of the table, so the writes need no lock.
void EstimateFiltersGrayParallel::operator()(const cv::Range& range) const {
    const int rows = m_source.rows, cols = m_source.cols;
    const int bh = rows / REGIONS, bw = cols / REGIONS;
    // Half sizes of the fitting window, which is larger than the region so that neighbouring fits
    // overlap: at 640 x 480 a region is 40 x 30 and the window reaches 30 columns and 25 rows to
    // either side of its centre.
    const int hy = (bh + WINDOW_MARGIN) / 2, hx = (bw + WINDOW_MARGIN) / 2;
    for (int k = range.start; k < range.end; ++k)
        for (int r = k * m_chunk; r < std::min((k + 1) * m_chunk, REGIONS); ++r)
            for (int c = 0; c < REGIONS; ++c) {
                // Region centres start half a region in: with 480 rows they lie at 15, 45, ...
                // 465.
                const int yc = rows / 32 + r * bh, xc = cols / 32 + c * bw;
                const int y0 = std::max(yc - hy, 0), y1 = std::min(yc + hy, rows - 1);
                const int x0 = std::max(xc - hx, 0), x1 = std::min(xc + hx, cols - 1);
                const int h = y1 - y0 + 1, w = x1 - x0 + 1;
                // The outermost window pixels serve as neighbours only, because the 3 x 3 patch
                // must stay inside the window. With 16 rows and columns the first window is 11 x
                // 11, leaving 81 equations for 10 unknowns.
                const int equations = std::max(h - 2, 0) * std::max(w - 2, 0);
                cv::Mat a(equations, COEFFICIENTS, CV_32F), b(equations, 1, CV_32F);
                int e = 0;
                for (int y = y0 + 1; y <= y1 - 1; ++y)
                    for (int x = x0 + 1; x <= x1 - 1; ++x, ++e) {
                        float* row = a.ptr<float>(e);
                        int i = 0;
                        // Row by row from the top left. ApplyFiltersGray numbers its weights in
                        // the same order, so the two must change together.
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                                row[i++] = m_source.at<float>(y + dy, x + dx);
                        // The constant column makes the tenth unknown an additive offset.
                        row[9] = 1.0f;
                        b.at<float>(e) = static_cast<float>(m_target.at<std::uint8_t>(y, x));
                    }
                cv::Mat x;
                ORVSolve(m_pool, a, b, x);
                // Ten consecutive floats per region: region row 2, column 3 starts at float 30 of
                // table row 2. AdjustOneSide relies on this layout when it reshapes the table.
                float* out = m_table.ptr<float>(r) + COEFFICIENTS * c;
                for (int i = 0; i < COEFFICIENTS; ++i)
                    out[i] = x.at<float>(i);
            }
}

ORV_Rectification_Optimizer_Module::ORV_Rectification_Optimizer_Module(std::string name) : ORVModule(std::move(name)) {}

// The cast is unchecked: m_pCommonData must point to an ORVCommonStereoData. This also binds the
// public helpers that use the pool, such as MatchSides and UpdateData.
ORVCommonStereoData& ORV_Rectification_Optimizer_Module::record() const {
    return *static_cast<ORVCommonStereoData*>(m_pCommonData);
}

bool ORV_Rectification_Optimizer_Module::Initialize() {
    // The seed and generator fix the random sequence, but the standard leaves the distribution's
    // mapping to the library, so values may differ between standard libraries.
    std::mt19937 engine(NOISE_SEED);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    for (float& entry : m_noiseTable)
        entry = static_cast<float>(uniform(engine));
    return true;
}

// The value is read as a double and kept as a float; for another id it is not read at all.
bool ORV_Rectification_Optimizer_Module::SetParam(int id, const void* value) {
    if (id != StereoParams::DevModeEnable)
        return false;
    m_params[0] = static_cast<float>(*static_cast<const double*>(value));
    logParameterLine(CLASS_NAME, id, m_params[0]);
    return true;
}

// Tiles the table over the image in reading order. The index runs on across rows, so with 640
// columns row 1 starts at entry 640 rather than repeating row 0.
void ORV_Rectification_Optimizer_Module::GenerateNoiseImg(cv::Mat& noise, const cv::Size&) const {
    std::size_t k = 0;
    for (int y = 0; y < noise.rows; ++y) {
        float* row = noise.ptr<float>(y);
        for (int x = 0; x < noise.cols; ++x, ++k)
            row[x] = m_noiseTable[k % NOISE_ENTRIES];
    }
}

// Gives each pixel its position in the 16 x 16 grid of filters, in the form cv::remap expects.
// Whole numbers are region centres, hence the shift by one half: with 640 columns, x = 320 maps to
// about 7.51, between regions 7 and 8. Both dimensions must exceed 1, or the scale divides by
// zero.
void ORV_Rectification_Optimizer_Module::ComputeLocationInFilt(cv::Mat& location, const cv::Size& size) {
    location.create(size, CV_32FC2);
    const float fx = static_cast<float>(REGIONS) / static_cast<float>(size.width - 1);
    const float fy = static_cast<float>(REGIONS) / static_cast<float>(size.height - 1);
    constexpr float LAST = REGIONS - 1;
    for (int y = 0; y < size.height; ++y) {
        cv::Vec2f* row = location.ptr<cv::Vec2f>(y);
        // Clamping to 0 ... 15 lets pixels outside the outer centres use the outermost filter
        // unchanged. Without it remap would blend in its constant zero border and darken the image
        // edges.
        const float gy = std::clamp(static_cast<float>(y) * fy - 0.5f, 0.0f, LAST);
        for (int x = 0; x < size.width; ++x)
            row[x] = cv::Vec2f(std::clamp(static_cast<float>(x) * fx - 0.5f, 0.0f, LAST), gy);
    }
}

// Builds the other view as seen from this one: a pixel takes the other row's colour at x + d,
// linearly interpolated. The disparity must therefore carry the sign that leads from this side to
// the other. At x = 100 and d = -7.25 the position is 92.75, so column 92 weighs 0.25 and column
// 93 weighs 0.75.
void ORV_Rectification_Optimizer_Module::warpToOtherSize(const cv::Mat& own, const cv::Mat& other,
                                                         const cv::Mat& disparity, const cv::Mat& mask,
                                                         cv::Mat& output) {
    const int cols = disparity.cols;
    for (int y = 0; y < disparity.rows; ++y) {
        const float* d = disparity.ptr<float>(y);
        const std::uint8_t* m = mask.ptr<std::uint8_t>(y);
        const cv::Vec3b* o = own.ptr<cv::Vec3b>(y);
        const cv::Vec3b* src = other.ptr<cv::Vec3b>(y);
        cv::Vec3b* out = output.ptr<cv::Vec3b>(y);
        for (int x = 0; x < cols; ++x) {
            // A marked pixel keeps its own colour, so in the fit it argues for leaving the image
            // as it is.
            if (m[x] != 0) {
                out[x] = o[x];
                continue;
            }
            const float s = static_cast<float>(x) + d[x];
            // Confident pixels match inside the row; clamped all the same.
            const int i = std::clamp(static_cast<int>(s), 0, other.cols - 1);
            // The last column has no right neighbour and is paired with itself.
            const int i2 = i < other.cols - 1 ? i + 1 : i;
            const float f = s - static_cast<float>(static_cast<int>(s));
            for (int ch = 0; ch < 3; ++ch)
                out[x][ch] = cv::saturate_cast<std::uint8_t>(
                    std::nearbyint(static_cast<float>(src[i2][ch]) * f + static_cast<float>(src[i][ch]) * (1.0f - f)));
        }
    }
}

// Fits the filter table of one channel. The noise goes into a float copy and serves the fit alone:
// in a flat area the nine neighbour columns would otherwise be multiples of the constant column,
// and the equations could not tell the weights from the offset.
void ORV_Rectification_Optimizer_Module::EstimateFiltersGray(const cv::Mat& noise, const cv::Mat& own,
                                                             const cv::Mat& target, cv::Mat& table) {
    ORVBufferPool& pool = record().m_bufferPool;
    PooledMat source;
    createPooledMatOfSize(source, pool, own.size(), CV_32F);
    own.convertTo(source, CV_32F);
    cv::add(source, noise, source);
    const int threads = std::max(ORVMultiThreadingManager::m_numThreads.load(), 1);
    // One index per chunk, with the same thread count as the body's constructor, so that the
    // chunks cover all 16 region rows. The call returns after the work is finished, which is why
    // the source can be released next.
    cv::parallel_for_(cv::Range(0, threads), EstimateFiltersGrayParallel(threads, source, target, table, pool));
    releasePooledMat(source);
}

// Applies a smoothly varying filter: each weight map is interpolated bilinearly to pixel
// resolution, multiplied by the matching shifted image and summed. Blending the coefficients
// between region centres avoids visible seams at region borders.
void ORV_Rectification_Optimizer_Module::ApplyFiltersGray(const cv::Mat& location, const cv::Mat& own, cv::Mat& output,
                                                          const cv::Mat* coefficients) {
    cv::Mat source, padded, accumulator, weight, product;
    own.convertTo(source, CV_32F);
    // One extra pixel on each side gives edge pixels a full neighbourhood; this border mode
    // repeats the edge pixel itself.
    cv::copyMakeBorder(source, padded, 1, 1, 1, 1, cv::BORDER_REFLECT);
    // The sum starts from the interpolated offset, coefficient 9.
    cv::remap(coefficients[9], accumulator, location, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int k = 3 * (dy + 1) + (dx + 1);
            cv::remap(coefficients[k], weight, location, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
            // The rectangle selects the image shifted by (dx, dy): for dx = -1, dy = 0 it starts
            // at (0, 1) in the padded image, which puts the left neighbour under each pixel.
            cv::multiply(weight, padded(cv::Rect(dx + 1, dy + 1, own.cols, own.rows)), product, 1.0);
            cv::add(accumulator, product, accumulator);
        }
    // Rounds and saturates, so filtered values outside 0 ... 255 are clipped instead of wrapping.
    accumulator.convertTo(output, CV_8U);
}

void ORV_Rectification_Optimizer_Module::AdjustOneSide(const cv::Mat& noise, const cv::Mat& own, const cv::Mat& warped,
                                                       cv::Mat& output, const cv::Mat& location) {
    ORVBufferPool& pool = record().m_bufferPool;
    cv::Mat ownChannels[3], warpedChannels[3], outChannels[3];
    cv::split(own, ownChannels);
    cv::split(warped, warpedChannels);
    StereoTimer timer;
    for (int c = 0; c < 3; ++c) {
        PooledMat table;
        createPooledMat(table, pool, REGIONS, REGIONS * COEFFICIENTS, CV_32F);
        timer.restart();
        EstimateFiltersGray(noise, ownChannels[c], warpedChannels[c], table);
        timer.log("EstimateFiltersGray");
        cv::Mat maps[COEFFICIENTS];
        // The 16 x 160 table is viewed as 16 x 16 elements of ten channels, then split into one
        // map per coefficient. The split copies, so the maps do not depend on the pooled table.
        cv::split(table.reshape(COEFFICIENTS, REGIONS), maps);
        ApplyFiltersGray(location, ownChannels[c], outChannels[c], maps);
        timer.log("ApplyFiltersGray");
        releasePooledMat(table);
    }
    cv::merge(outChannels, 3, output);
}

void ORV_Rectification_Optimizer_Module::MatchSides(const cv::Mat& noise, const cv::Mat& leftConfidence,
                                                    const cv::Mat& rightConfidence, const cv::Mat& leftDisparity,
                                                    const cv::Mat& rightDisparity, const cv::Mat& leftImage,
                                                    const cv::Mat& rightImage) {
    // Headers over the caller's pixels: a reallocation would leave the caller's images unadjusted.
    CV_Assert(leftImage.size() == leftDisparity.size() && rightImage.size() == rightDisparity.size() &&
              leftImage.type() == CV_8UC3 && rightImage.type() == CV_8UC3);
    ORVBufferPool& pool = record().m_bufferPool;
    PooledMat location;
    createPooledMatOfSize(location, pool, leftDisparity.size(), CV_32FC2);
    ComputeLocationInFilt(location, leftDisparity.size());
    // Both results are held until both sides are done, because the second side still warps from
    // the first side's unadjusted image.
    PooledMat filtered[2];
    const cv::Mat* confidences[2] = {&leftConfidence, &rightConfidence};
    const cv::Mat* disparities[2] = {&leftDisparity, &rightDisparity};
    cv::Mat images[2] = {leftImage, rightImage};
    StereoTimer timer;
    for (int side = 0; side < 2; ++side) {
        const cv::Size size = disparities[side]->size();
        PooledMat mask, warped;
        createPooledMatOfSize(mask, pool, size, CV_8UC1);
        createPooledMatOfSize(warped, pool, size, CV_8UC3);
        createPooledMatOfSize(filtered[side], pool, size, CV_8UC3);
        // Confidences below CONFIDENT set the mask, which makes warpToOtherSize keep the view's
        // own pixel there.
        cv::compare(*confidences[side], CONFIDENT, mask, cv::CMP_LT);
        timer.restart();
        warpToOtherSize(images[side], images[1 - side], *disparities[side], mask, warped);
        timer.log("warpToOtherSize");
        AdjustOneSide(noise, images[side], warped, filtered[side], location);
        timer.log("AdjustOneSide");
    }
    for (int side = 0; side < 2; ++side) {
        // Writes through the shared header into the caller's pixels: an own value of 100 and a
        // filtered value of 120 become 110. Size and type already agree, so OpenCV does not
        // reallocate the destination.
        cv::addWeighted(images[side], 0.5, filtered[side], 0.5, 0.0, images[side]);
        releasePooledMat(filtered[side]);
    }
    releasePooledMat(location);
}

bool ORV_Rectification_Optimizer_Module::ProcessFrame(ORVCommonData* data) {
    m_pCommonData = data;
    ORVCommonStereoData& d = record();
    const cv::Mat& leftDisparity = d.m_leftDisparity[0];
    const cv::Mat& rightDisparity = d.m_rightDisparity[0];
    // The helpers assume one common size for both disparities and both views, and enough pixels
    // for each region's fit. A frame that does not qualify is left unchanged, and its derived data
    // is not rebuilt either.
    if (leftDisparity.cols < SMALLEST_WIDTH || leftDisparity.rows < SMALLEST_HEIGHT ||
        rightDisparity.size() != leftDisparity.size() || d.m_leftPyramid[0].size() != leftDisparity.size() ||
        d.m_rightPyramid[0].size() != leftDisparity.size()) {
        STEREO_LOG(logDEBUG1) << "Rectification optimization skipped: level 0 under 16 x 16 or sizes differ";
        return true;
    }
    ORVBufferPool& pool = d.m_bufferPool;
    StereoTimer timer;
    {
        PooledMat leftConfidence, rightConfidence, noise;
        createPooledMatOfSize(leftConfidence, pool, leftDisparity.size(), CV_32F);
        createPooledMatOfSize(rightConfidence, pool, leftDisparity.size(), CV_32F);
        ComputeConfidenceWithoutGrads(pool, d.m_leftDisparity[0], d.m_rightDisparity[0], leftConfidence,
                                      rightConfidence, 1.0f);
        createPooledMatOfSize(noise, pool, leftDisparity.size(), CV_32F);
        timer.restart();
        GenerateNoiseImg(noise, noise.size());
        timer.log("Generate noise");
        MatchSides(noise, leftConfidence, rightConfidence, d.m_leftDisparity[0], d.m_rightDisparity[0],
                   d.m_leftPyramid[0], d.m_rightPyramid[0]);
    }
    // The full-width pass is optional: it is skipped when the left image is empty or the two sizes
    // differ.
    if (!d.m_leftFullWidth.empty() && d.m_rightFullWidth.size() == d.m_leftFullWidth.size()) {
        const cv::Size full = d.m_leftFullWidth.size();
        PooledMat leftFull, rightFull, leftConfidence, rightConfidence, noise;
        createPooledMatOfSize(leftFull, pool, full, CV_32F);
        createPooledMatOfSize(rightFull, pool, d.m_rightFullWidth.size(), CV_32F);
        cv::resize(d.m_leftDisparity[0], leftFull, full, 0.0, 0.0, cv::INTER_LINEAR);
        cv::resize(d.m_rightDisparity[0], rightFull, d.m_rightFullWidth.size(), 0.0, 0.0, cv::INTER_LINEAR);
        // Disparities are measured in pixels, so they must grow with the image: from 160 to 640
        // columns the factor is 4 and -7.25 becomes -29. The division is between integers, so the
        // factor is a whole number.
        const float scale = static_cast<float>(full.width / leftDisparity.cols);
        leftFull *= scale;
        rightFull *= scale;
        createPooledMatOfSize(leftConfidence, pool, full, CV_32F);
        createPooledMatOfSize(rightConfidence, pool, full, CV_32F);
        ComputeConfidenceWithoutGrads(pool, leftFull, rightFull, leftConfidence, rightConfidence, 4.0f);
        createPooledMatOfSize(noise, pool, full, CV_32F);
        timer.restart();
        GenerateNoiseImg(noise, full);
        timer.log("Generate noise");
        MatchSides(noise, leftConfidence, rightConfidence, leftFull, rightFull, d.m_leftFullWidth, d.m_rightFullWidth);
    }
    UpdateData();
    return true;
}

// Rebuilds what is derived from the images just changed: smoother guides and signatures from level
// 0, and log-Sobel maps from the full-width images. It has to run after both MatchSides passes, or
// later stages would combine new pixels with old derivatives.
void ORV_Rectification_Optimizer_Module::UpdateData() {
    ORVCommonStereoData& d = record();
    StereoTimer timer;
    for (int side = 0; side < 2; ++side) {
        // A side without a smoother bank is skipped, while its signatures are still computed.
        auto& bank = side == 0 ? d.m_leftSmoothers[0] : d.m_rightSmoothers[0];
        if (!bank)
            continue;
        timer.restart();
        bank->SetGuide(d.m_bufferPool, side == 0 ? d.m_leftPyramid[0] : d.m_rightPyramid[0]);
        timer.log("Update guide for filter");
        bank->UpdateParameters(SMOOTHER_LAMBDA, SMOOTHER_ATTENUATION, SMOOTHER_ITERATIONS);
    }
    struct Signature {
        cv::Mat* source;
        cv::Mat* target;
        bool flip;
    };
    // Each view yields two signatures, A without and B with the flip; both read the same adjusted
    // level-0 image.
    const Signature signatures[] = {{&d.m_leftPyramid[0], &d.m_leftSignatureA[0], false},
                                    {&d.m_rightPyramid[0], &d.m_rightSignatureA[0], false},
                                    {&d.m_leftPyramid[0], &d.m_leftSignatureB[0], true},
                                    {&d.m_rightPyramid[0], &d.m_rightSignatureB[0], true}};
    for (const Signature& s : signatures) {
        timer.restart();
        ComputeSig(*s.source, *s.target, SIGNATURE_PATTERN, s.flip);
        timer.log("sig computation");
    }
    ORVLogSobel logSobel;
    for (int side = 0; side < 2; ++side) {
        const cv::Mat& image = side == 0 ? d.m_leftFullWidth : d.m_rightFullWidth;
        cv::Mat& target = side == 0 ? d.m_leftLogSobel : d.m_rightLogSobel;
        if (image.empty())
            continue;
        PooledMat derivative;
        // A 3 x 3 Sobel of 8-bit data reaches plus or minus 4 * 255 = 1020, hence the signed
        // 16-bit buffer.
        createPooledMatOfSize(derivative, d.m_bufferPool, image.size(), CV_16SC3);
        timer.restart();
        cv::Sobel(image, derivative, CV_16S, 1, 0, 3, 1.0, 0.0, cv::BORDER_REPLICATE);
        timer.log("derivative");
        if (target.size() != image.size() || target.type() != CV_8UC3)
            target.create(image.size(), CV_8UC3);
        logSobel.Compute(derivative, target, LOG_SOBEL_THRESHOLD, LOG_SOBEL_SHIFT);
        timer.log("log Sobel time");
        releasePooledMat(derivative);
    }
}

}  // namespace ORV_STEREO
