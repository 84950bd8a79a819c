/*
 * Filters an image under a grey or colour guide by fitting, around each pixel, a linear model
 * guide * a + b, averaging the coefficients over a box window and applying them to the guide.
 * SetGuideImg stores the statistics that depend only on the guide in members, and Filter then
 * reuses them for any number of sources of that size. The full guide may be larger than the
 * prepared one, in which case the coefficients are enlarged to its size. FullFilter does both
 * steps in one call on pooled buffers and leaves no prepared guide behind. Colour sources are
 * filtered one channel at a time.
 */
#include "src/PellinCV/Depth/ORVGuidedFilter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "src/PellinCV/Depth/ORVBoxFilter.h"
#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVGuidedFilterBodies.h"
#include "src/PellinCV/Depth/internal/GuidedFilterLanes.h"
#include "src/PellinCV/Depth/internal/ParallelStripes.h"

namespace ORV_STEREO {

namespace {

using internal::dot3;
using internal::forStripes;
using internal::Lanes;
using internal::LANES;
using internal::load3;

// Each caller keeps the value in a local, so the loop range and the count given to the body are
// the same number.
int taskCount() { return ORVMultiThreadingManager::m_numThreads.load(); }

void pooled(PooledMat& mat, ORVBufferPool& pool, cv::Size size, int type) {
    createPooledMatOfSize(mat, pool, size, type);
}

// p as float: shared when it already is, else converted into `copy`.
cv::Mat asFloat(const cv::Mat& source, PooledMat& copy, ORVBufferPool& pool) {
    // The result may be the caller's own source, so it must only be read.
    if (source.depth() == CV_32F)
        return source;
    pooled(copy, pool, source.size(), CV_MAKETYPE(CV_32F, source.channels()));
    source.convertTo(copy, CV_32F);
    return copy;
}

}  // namespace

// Cuts the region to the destination's current size, so a region needs a destination that is
// already allocated. A region (-5, 10, 20, 30) on a 12 x 20 destination becomes (0, 10, 12, 10).
void ORVGuidedFilter::clipRegion(cv::Rect& region, const cv::Size& destination) {
    const int x = std::max(region.x, 0);
    const int y = std::max(region.y, 0);
    // The right edge comes from the original x, not the clamped one. A region that starts left of
    // the image therefore loses width instead of moving right.
    const int right = std::min(region.x + region.width, destination.width);
    const int bottom = std::min(region.y + region.height, destination.height);
    // A region with no overlap becomes one fixed empty rectangle, so later code needs only an
    // empty() test and never sees a negative size.
    if (x >= right || bottom - y <= 0)
        region = cv::Rect(0, 0, 0, 0);
    else
        region = cv::Rect(x, y, right - x, bottom - y);
}

// Callers also pass one Mat as both source and destination, so the box filter behind this has to
// support working in place.
void ORVGuidedFilter::boxMean(const cv::Mat& source, cv::Mat& destination) const {
    ORVBoxFilter(m_pool, source, destination, cv::Size(m_winSize, m_winSize));
}

// An empty m_I marks the filter as unprepared: Filter raises an error until a guide is set again.
void ORVGuidedFilter::releaseBuffers() {
    m_I.release();
    m_meanI.release();
    m_meanII.release();
    m_varIEps.release();
    m_invSigma0.release();
    m_invSigma1.release();
    m_invSigma2.release();
}

// A guide with another channel count changes nothing, so statistics from an earlier guide stay in
// force.
void ORVGuidedFilter::SetGuideImg(const cv::Mat& guide, int radius, float epsilon) {
    if (guide.channels() == 3)
        SetGuideImg_3ch(guide, radius, epsilon);
    else if (guide.channels() == 1)
        SetGuideImg_1ch(guide, radius, epsilon);
}

void ORVGuidedFilter::SetGuideImg_1ch(const cv::Mat& guide, int radius, float epsilon) {
    // The window is always odd and centred on its pixel: radius 4 gives a 9 x 9 box.
    m_winSize = 2 * radius + 1;
    m_guideSize = guide.size();
    // A float guide is shared, not copied. Its pixels must stay unchanged as long as Filter is
    // used with it, because m_I is read again for each source.
    if (guide.type() == CV_32FC1)
        m_I = guide;
    else
        guide.convertTo(m_I, CV_32F);
    boxMean(m_I, m_meanI);
    // m_meanII holds the squares first and their box mean after the next call. The two means yield
    // a variance: window values 2 and 4 have mean 3 and mean square 10, and 10 - 3 * 3 = 1.
    cv::multiply(m_I, m_I, m_meanII);
    boxMean(m_meanII, m_meanII);
    m_varIEps.create(m_guideSize, CV_32FC1);
    const int tasks = taskCount();
    cv::parallel_for_(cv::Range(0, tasks),
                      ORVGuidedFilter_SetGuideImg_Parallel(tasks, &m_meanI, &m_meanII, &m_varIEps, epsilon));
}

// A colour guide needs the covariances between its channels, not just one variance, so nine values
// per pixel are kept in three 3-channel Mats.
void ORVGuidedFilter::SetGuideImg_3ch(const cv::Mat& guide, int radius, float epsilon) {
    m_winSize = 2 * radius + 1;
    m_guideSize = guide.size();
    guide.convertTo(m_I, CV_32F);
    PooledMat planes[3];
    for (auto& plane : planes)
        pooled(plane, *m_pool, m_guideSize, CV_32FC1);
    // cv::split writes through these headers into the pooled planes. Size and type already match,
    // so nothing is reallocated and planes[] can be read afterwards.
    cv::Mat planeHeaders[] = {planes[0], planes[1], planes[2]};
    cv::split(m_I, planeHeaders);
    boxMean(m_I, m_meanI);
    PooledMat products[6];
    // The covariance matrix is symmetric, so the six pairs of its upper triangle are enough. Their
    // order has to match the order in which products[0] to products[5] are passed to the body
    // below.
    const int pairs[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    for (int k = 0; k < 6; ++k) {
        pooled(products[k], *m_pool, m_guideSize, CV_32FC1);
        cv::multiply(planes[pairs[k][0]], planes[pairs[k][1]], products[k]);
        boxMean(products[k], products[k]);
    }
    m_invSigma0.create(m_guideSize, CV_32FC3);
    m_invSigma1.create(m_guideSize, CV_32FC3);
    m_invSigma2.create(m_guideSize, CV_32FC3);
    const int tasks = taskCount();
    cv::parallel_for_(cv::Range(0, tasks),
                      ORVGuidedFilter_SetGuideImg_3ch_helper1(tasks, &m_meanI, &m_invSigma0, &m_invSigma1, &m_invSigma2,
                                                              &products[0], &products[1], &products[2], &products[3],
                                                              &products[4], &products[5], epsilon));
}

// The caller's region is changed in place, and this happens before the channel checks.
void ORVGuidedFilter::Filter(const cv::Mat& fullGuide, const cv::Mat& source, cv::Mat& destination, cv::Rect* region) {
    if (region)
        clipRegion(*region, destination.size());
    const int g = fullGuide.channels();
    const int p = source.channels();
    // Unsupported channel counts return quietly and leave the destination untouched, whereas wrong
    // sizes below raise an error.
    if ((g != 1 && g != 3) || (p != 1 && p != 3))
        return;
    // The bodies walk the prepared statistics by row: a source of another
    // size, a guide of another channel count than the prepared one, or a full
    // guide smaller than the prepared one would read past them.
    if (source.size() != m_guideSize || m_I.empty() || m_I.channels() != g || fullGuide.rows < m_guideSize.height ||
        fullGuide.cols < m_guideSize.width)
        CV_Error(
            cv::Error::StsUnmatchedSizes,
            "the source must have the prepared size and the full guide the prepared channels and at least its size");
    // The two paths for a grey guide take no region and write the whole destination.
    if (g == 1 && p == 1)
        FilterSingleCh_1chGuide(fullGuide, source, destination);
    else if (g == 1 && p == 3)
        FilterRGB_1chGuide(fullGuide, source, destination);
    else if (g == 3 && p == 1)
        FilterSingleCh_3chGuide(fullGuide, source, destination, region);
    else if (g == 3 && p == 3)
        FilterRGB_3chGuide(fullGuide, source, destination, region);
}

// The guide's statistics come from the members; only the means that involve the source are
// computed here, so several sources can share one prepared guide.
void ORVGuidedFilter::FilterSingleCh_1chGuide(const cv::Mat& fullGuide, const cv::Mat& source, cv::Mat& destination) {
    const cv::Size size = m_guideSize;
    PooledMat converted, meanP, ip, a;
    const cv::Mat pf = asFloat(source, converted, *m_pool);
    pooled(meanP, *m_pool, size, CV_32FC1);
    boxMean(pf, meanP);
    pooled(ip, *m_pool, size, CV_32FC1);
    // The mean of guide times source, together with the two single means, is what relates source
    // to guide within a window.
    cv::multiply(m_I, pf, ip);
    // The multiplication above was the last use of pf, so a converted copy is given up before more
    // buffers are borrowed.
    releasePooledMat(converted);
    boxMean(ip, ip);
    pooled(a, *m_pool, size, CV_32FC1);
    const int tasks = taskCount();
    // meanP is passed twice, as an input and as the last argument. Afterwards it is used as the
    // offset b, so the source's mean is no longer available.
    cv::parallel_for_(cv::Range(0, tasks),
                      FilterSingleCh_Helper1_Parallel(tasks, &m_meanI, &ip, &meanP, &m_varIEps, &a, &meanP));
    releasePooledMat(ip);
    // Every pixel lies in many windows, each with its own a and b. Averaging the coefficients
    // merges these models into one per pixel.
    boxMean(a, a);
    boxMean(meanP, meanP);
    const cv::Mat& meanA = a;
    const cv::Mat& meanB = meanP;

    // Exact doubling of 8-bit grey images, such as a 320 x 240 source under a 640 x 480 guide, has
    // a pass of its own that takes the small coefficient Mats directly and needs no enlarged
    // copies. The width test keeps an empty size from counting as its own double.
    const bool doubling = size.width > 0 && fullGuide.cols == 2 * size.width && fullGuide.rows == 2 * size.height &&
                          fullGuide.type() == CV_8UC1 && source.type() == CV_8UC1;
    if (doubling) {
        destination.create(fullGuide.size(), CV_8UC1);
        guidedDoublingPass(fullGuide, meanA, meanB, destination);
        return;
    }
    if (fullGuide.size() == size) {
        // A float result can be built in the destination itself. The guide is brought there first,
        // unless the destination already is the guide, then scaled by a and shifted by b: guide
        // 100, a = 0.5 and b = 30 give 80.
        if (source.depth() == CV_32F) {
            if (fullGuide.type() != CV_32FC1)
                fullGuide.convertTo(destination, CV_32F);
            else if (destination.data != fullGuide.data)
                fullGuide.copyTo(destination);
            cv::multiply(destination, meanA, destination);
            cv::add(destination, meanB, destination);
        } else {
            // For other depths the sum is built in a float buffer and converted once at the end,
            // so only the final value is rounded and saturated: 260 becomes 255 in an 8-bit
            // result.
            PooledMat q;
            pooled(q, *m_pool, size, CV_32FC1);
            fullGuide.convertTo(q, CV_32F);
            cv::multiply(q, meanA, q);
            cv::add(q, meanB, q);
            q.convertTo(destination, source.type());
        }
        return;
    }
    // The coefficients are enlarged, not the filtered image. They vary slowly after the box mean,
    // while the detail comes from the full guide at its own resolution.
    PooledMat aUp, bUp, q;
    pooled(aUp, *m_pool, fullGuide.size(), CV_32FC1);
    pooled(bUp, *m_pool, fullGuide.size(), CV_32FC1);
    cv::resize(meanA, aUp, fullGuide.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(meanB, bUp, fullGuide.size(), 0, 0, cv::INTER_LINEAR);
    pooled(q, *m_pool, fullGuide.size(), CV_32FC1);
    fullGuide.convertTo(q, CV_32F);
    cv::multiply(q, aUp, q);
    cv::add(q, bUp, q);
    q.convertTo(destination, source.type());
}

// Does not allocate the destination itself; the caller creates it at the full guide's size
// beforehand.
void guidedDoublingPass(const cv::Mat& fullGuide, const cv::Mat& meanA, const cv::Mat& meanB, cv::Mat& destination) {
    const int tasks = taskCount();
    cv::parallel_for_(cv::Range(0, tasks),
                      FilterSingleCh_Helper2_Parallel(tasks, &fullGuide, &destination, &meanA, &meanB));
}

// Runs the one-channel filter three times on the same guide statistics. The planes have the
// source's depth, so an 8-bit colour source can also take the doubling path for each channel.
void ORVGuidedFilter::FilterRGB_1chGuide(const cv::Mat& fullGuide, const cv::Mat& source, cv::Mat& destination) {
    PooledMat inPlanes[3], outPlanes[3];
    for (auto& plane : inPlanes)
        pooled(plane, *m_pool, source.size(), source.depth());
    cv::Mat inHeaders[] = {inPlanes[0], inPlanes[1], inPlanes[2]};
    cv::split(source, inHeaders);
    const int outDepth = source.depth();
    cv::Mat outHeaders[3];
    for (int c = 0; c < 3; ++c) {
        // The plane gets the size and type that the one-channel filter writes, so its create() and
        // convertTo() calls keep the pooled buffer.
        pooled(outPlanes[c], *m_pool, fullGuide.size(), outDepth);
        outHeaders[c] = outPlanes[c];
        FilterSingleCh_1chGuide(fullGuide, inPlanes[c], outHeaders[c]);
        releasePooledMat(inPlanes[c]);
    }
    // The source was split into separate planes and the destination is written only here, so the
    // two may be the same Mat.
    cv::merge(outHeaders, 3, destination);
}

// Here a has three values per pixel, one for each guide channel, while b remains a single offset.
void ORVGuidedFilter::FilterSingleCh_3chGuide(const cv::Mat& fullGuide, const cv::Mat& source, cv::Mat& destination,
                                              const cv::Rect* region) {
    const cv::Size size = m_guideSize;
    PooledMat converted, ip, meanP, a, b;
    const cv::Mat pf = asFloat(source, converted, *m_pool);
    pooled(ip, *m_pool, size, CV_32FC3);
    const int tasks = taskCount();
    cv::parallel_for_(cv::Range(0, tasks), FilterSingleCh_3chGuide_helper1_Parallel(tasks, &pf, &m_I, &ip));
    pooled(meanP, *m_pool, size, CV_32FC1);
    boxMean(pf, meanP);
    releasePooledMat(converted);
    boxMean(ip, ip);
    pooled(a, *m_pool, size, CV_32FC3);
    pooled(b, *m_pool, size, CV_32FC1);
    cv::parallel_for_(cv::Range(0, tasks),
                      FilterSingleCh_3chGuide_helper2_Parallel(tasks, &pf, &meanP, &ip, &a, &b, &m_meanI, &m_invSigma0,
                                                               &m_invSigma1, &m_invSigma2));
    releasePooledMat(ip);
    releasePooledMat(meanP);
    boxMean(a, a);
    boxMean(b, b);

    const cv::Size full = fullGuide.size();
    const cv::Rect whole(0, 0, full.width, full.height);
    // `out` limits what writeRegion stores; the sum itself is computed for the whole image.
    const cv::Rect out = region ? *region : whole;
    const bool isFloat = source.depth() == CV_32F;
    // sum = sum_c a_c G_c + b over the full guide's size.
    auto composeInto = [&](cv::Mat& sum, const cv::Mat& coefficientA, const cv::Mat& coefficientB,
                           const cv::Mat& guide) {
        // `full` sets the bounds of these loops, so the sum, both coefficient Mats and the guide
        // must all have the full guide's size.
        forStripes(full.height, [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                const auto* aRow = coefficientA.ptr<cv::Vec3f>(y);
                const float* bRow = coefficientB.ptr<float>(y);
                const auto* gRow = guide.ptr<cv::Vec3f>(y);
                float* sRow = sum.ptr<float>(y);
                int x = 0;
                for (; x + LANES <= full.width; x += LANES) {
                    Lanes a1, a2, g1, g2;
                    const Lanes a0 = load3(aRow, x, a1, a2);
                    const Lanes g0 = load3(gRow, x, g1, g2);
                    cv::v_store(sRow + x, dot3(a0, a1, a2, g0, g1, g2) + cv::v_load(bRow + x));
                }
                // Handles the last pixels of a row when its width is not a multiple of LANES, with
                // the same formula one pixel at a time.
                for (; x < full.width; ++x)
                    sRow[x] = aRow[x].dot(gRow[x]) + bRow[x];
            }
        });
    };
    // A destination that already has the full size keeps its type and its pixels outside `out`.
    // One of another size is recreated with the source's type.
    auto writeRegion = [&](const cv::Mat& sum) {
        if (destination.size() != full)
            destination.create(full, source.type());
        if (out.empty())
            return;
        // `target` is a header into the destination. Converting to the destination's own type
        // keeps size and type equal, so convertTo writes into that region instead of allocating a
        // new Mat.
        cv::Mat target = destination(out);
        sum(out).convertTo(target, destination.type());
    };
    // At equal size the prepared m_I serves as the guide, which saves a conversion. The pixels of
    // fullGuide are not read here, so it has to be the same image as the prepared guide.
    if (full == size) {
        // Without a region a float result needs no intermediate. With one, the sum goes to a
        // buffer first, so that pixels outside the region are not overwritten.
        if (isFloat && !region) {
            destination.create(full, CV_32FC1);
            composeInto(destination, a, b, m_I);
            return;
        }
        PooledMat sum;
        pooled(sum, *m_pool, full, CV_32FC1);
        composeInto(sum, a, b, m_I);
        writeRegion(sum);
        return;
    }
    // The guide is larger than the prepared one, so both coefficient Mats are enlarged to its size
    // and the full guide is converted to float for the vector loads.
    PooledMat aUp, bUp, guideFloat;
    pooled(aUp, *m_pool, full, CV_32FC3);
    pooled(bUp, *m_pool, full, CV_32FC1);
    cv::resize(a, aUp, full, 0, 0, cv::INTER_LINEAR);
    cv::resize(b, bUp, full, 0, 0, cv::INTER_LINEAR);
    pooled(guideFloat, *m_pool, full, CV_32FC3);
    fullGuide.convertTo(guideFloat, CV_32F);
    if (isFloat) {
        destination.create(full, CV_32FC1);
        composeInto(destination, aUp, bUp, guideFloat);
        return;
    }
    PooledMat sum;
    pooled(sum, *m_pool, full, CV_32FC1);
    composeInto(sum, aUp, bUp, guideFloat);
    writeRegion(sum);
}

void ORVGuidedFilter::FilterRGB_3chGuide(const cv::Mat& fullGuide, const cv::Mat& source, cv::Mat& destination,
                                         const cv::Rect* region) {
    // Any region is refused, even one that covers the whole image or was clipped to nothing.
    if (region)
        throw std::runtime_error("ROI is not yet implemented in this function");
    PooledMat inPlanes[3], outPlanes[3];
    for (auto& plane : inPlanes)
        pooled(plane, *m_pool, source.size(), source.depth());
    cv::Mat inHeaders[] = {inPlanes[0], inPlanes[1], inPlanes[2]};
    cv::split(source, inHeaders);
    // An allocated destination chooses the depth for integer sources: an 8-bit source with a float
    // destination gives unrounded float values. A float source gives float planes in any case.
    const int outDepth = destination.empty() ? source.depth() : destination.depth();
    cv::Mat outHeaders[3];
    for (int c = 0; c < 3; ++c) {
        pooled(outPlanes[c], *m_pool, fullGuide.size(), outDepth);
        outHeaders[c] = outPlanes[c];
        FilterSingleCh_3chGuide(fullGuide, inPlanes[c], outHeaders[c], nullptr);
        releasePooledMat(inPlanes[c]);
    }
    cv::merge(outHeaders, 3, destination);
}

// Makes the same size and channel demands as Filter, but checks them against the guide passed in,
// since nothing is prepared yet. Any guide set earlier is lost, so Filter needs a new SetGuideImg
// call afterwards.
void ORVGuidedFilter::FullFilter(const cv::Mat& guide, int radius, float epsilon, const cv::Mat& fullGuide,
                                 const cv::Mat& source, cv::Mat& destination, cv::Rect* region) {
    if (region)
        clipRegion(*region, destination.size());
    const int channels = guide.channels();
    if (channels != 1 && channels != 3)
        return;
    if (guide.size() != source.size() || fullGuide.channels() != channels || fullGuide.rows < guide.rows ||
        fullGuide.cols < guide.cols)
        CV_Error(cv::Error::StsUnmatchedSizes,
                 "the source must have the guide's size and the full guide its channels and at least its size");
    m_guideSize = source.size();
    // A colour guide uses all five buffers, a grey one at most four. The clean-up still passes the
    // unfilled rest to releasePooledMat, which therefore has to accept them.
    PooledMat lent[5];
    // Its destructor runs on each way out, including exceptions. The members drop their headers
    // first and the pooled buffers go second, so no member still refers to a buffer that has been
    // given back.
    struct Forget {
        ORVGuidedFilter* filter;
        PooledMat* lent;
        ~Forget() {
            filter->releaseBuffers();
            for (int k = 0; k < 5; ++k)
                releasePooledMat(lent[k]);
        }
    } forget{this, lent};
    if (channels == 3) {
        for (auto& mat : lent)
            pooled(mat, *m_pool, guide.size(), CV_32FC3);
        // The members receive the buffers before SetGuideImg_3ch runs. Its create() and
        // convertTo() calls then find the right size and type and write into the pooled memory
        // instead of allocating.
        m_I = lent[0];
        m_meanI = lent[1];
        m_invSigma0 = lent[2];
        m_invSigma1 = lent[3];
        m_invSigma2 = lent[4];
        SetGuideImg_3ch(guide, radius, epsilon);
        if (source.channels() == 1)
            FilterSingleCh_3chGuide(fullGuide, source, destination, region);
        else if (source.channels() == 3)
            FilterRGB_3chGuide(fullGuide, source, destination, region);
    } else {
        for (int k = 0; k < 4; ++k)
            pooled(lent[k], *m_pool, guide.size(), CV_32FC1);
        // A float guide needs no buffer here, because SetGuideImg_1ch points m_I at the guide
        // itself.
        if (guide.type() != CV_32FC1)
            m_I = lent[0];
        m_meanI = lent[1];
        m_meanII = lent[2];
        m_varIEps = lent[3];
        SetGuideImg_1ch(guide, radius, epsilon);
        // A source with neither 1 nor 3 channels leaves the destination as it was, although the
        // guide has been prepared by then.
        if (source.channels() == 1)
            FilterSingleCh_1chGuide(fullGuide, source, destination);
        else if (source.channels() == 3)
            FilterRGB_1chGuide(fullGuide, source, destination);
    }
}

}  // namespace ORV_STEREO
