#include "src/PellinCV/Depth/ORVGuidedFilter.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "src/PellinCV/Depth/ORVBoxFilter.h"
#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/internal/ParallelStripes.h"

namespace ORV_STEREO {

namespace {

using internal::forStripes;

// The per-pixel bodies take four pixels a step and finish a row one by one;
// both parts evaluate the same expressions in the same order.
using Lanes = cv::v_float32x4;
constexpr int LANES = Lanes::nlanes;

Lanes load3(const cv::Vec3f* row, int x, Lanes& c1, Lanes& c2) {
    Lanes c0;
    cv::v_load_deinterleave(reinterpret_cast<const float*>(row + x), c0, c1, c2);
    return c0;
}

void store3(cv::Vec3f* row, int x, const Lanes& c0, const Lanes& c1, const Lanes& c2) {
    cv::v_store_interleave(reinterpret_cast<float*>(row + x), c0, c1, c2);
}

// Vec3f::dot: a running sum that starts at 0.
Lanes dot3(const Lanes& a0, const Lanes& a1, const Lanes& a2, const Lanes& b0, const Lanes& b1, const Lanes& b2) {
    return cv::v_setzero_f32() + a0 * b0 + a1 * b1 + a2 * b2;
}

void pooled(PooledMat& mat, ORVBufferPool& pool, cv::Size size, int type) {
    createPooledMatOfSize(mat, pool, size, type);
}

// p as float: shared when it already is, else converted into `copy`.
cv::Mat asFloat(const cv::Mat& source, PooledMat& copy, ORVBufferPool& pool) {
    if (source.depth() == CV_32F)
        return source;
    pooled(copy, pool, source.size(), CV_MAKETYPE(CV_32F, source.channels()));
    source.convertTo(copy, CV_32F);
    return copy;
}

}  // namespace

void ORVGuidedFilter::clipRegion(cv::Rect& region, const cv::Size& destination) {
    const int x = std::max(region.x, 0);
    const int y = std::max(region.y, 0);
    const int right = std::min(region.x + region.width, destination.width);
    const int bottom = std::min(region.y + region.height, destination.height);
    if (x >= right || bottom - y <= 0)
        region = cv::Rect(0, 0, 0, 0);
    else
        region = cv::Rect(x, y, right - x, bottom - y);
}

void ORVGuidedFilter::boxMean(const cv::Mat& source, cv::Mat& destination) const {
    ORVBoxFilter(m_pool, source, destination, cv::Size(m_winSize, m_winSize));
}

void ORVGuidedFilter::releaseBuffers() {
    m_I.release();
    m_meanI.release();
    m_meanII.release();
    m_varIEps.release();
    m_invSigma0.release();
    m_invSigma1.release();
    m_invSigma2.release();
}

void ORVGuidedFilter::SetGuideImg(const cv::Mat& guide, int radius, float epsilon) {
    if (guide.channels() == 3)
        SetGuideImg_3ch(guide, radius, epsilon);
    else if (guide.channels() == 1)
        SetGuideImg_1ch(guide, radius, epsilon);
}

void ORVGuidedFilter::SetGuideImg_1ch(const cv::Mat& guide, int radius, float epsilon) {
    m_winSize = 2 * radius + 1;
    m_guideSize = guide.size();
    if (guide.type() == CV_32FC1)
        m_I = guide;
    else
        guide.convertTo(m_I, CV_32F);
    boxMean(m_I, m_meanI);
    cv::multiply(m_I, m_I, m_meanII);
    boxMean(m_meanII, m_meanII);
    m_varIEps.create(m_guideSize, CV_32FC1);
    forStripes(m_guideSize.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* mean = m_meanI.ptr<float>(y);
            const float* meanSq = m_meanII.ptr<float>(y);
            float* out = m_varIEps.ptr<float>(y);
            const Lanes eps = cv::v_setall_f32(epsilon);
            int x = 0;
            for (; x + LANES <= m_guideSize.width; x += LANES) {
                const Lanes m = cv::v_load(mean + x);
                cv::v_store(out + x, cv::v_load(meanSq + x) - m * m + eps);
            }
            for (; x < m_guideSize.width; ++x)
                out[x] = meanSq[x] - mean[x] * mean[x] + epsilon;
        }
    });
}

void ORVGuidedFilter::SetGuideImg_3ch(const cv::Mat& guide, int radius, float epsilon) {
    m_winSize = 2 * radius + 1;
    m_guideSize = guide.size();
    guide.convertTo(m_I, CV_32F);
    PooledMat planes[3];
    for (auto& plane : planes)
        pooled(plane, *m_pool, m_guideSize, CV_32FC1);
    cv::Mat planeHeaders[] = {planes[0], planes[1], planes[2]};
    cv::split(m_I, planeHeaders);
    boxMean(m_I, m_meanI);
    PooledMat products[6];
    const int pairs[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    for (int k = 0; k < 6; ++k) {
        pooled(products[k], *m_pool, m_guideSize, CV_32FC1);
        cv::multiply(planes[pairs[k][0]], planes[pairs[k][1]], products[k]);
        boxMean(products[k], products[k]);
    }
    m_invSigma0.create(m_guideSize, CV_32FC3);
    m_invSigma1.create(m_guideSize, CV_32FC3);
    m_invSigma2.create(m_guideSize, CV_32FC3);
    forStripes(m_guideSize.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const auto* mean = m_meanI.ptr<cv::Vec3f>(y);
            const float* p00 = products[0].ptr<float>(y);
            const float* p01 = products[1].ptr<float>(y);
            const float* p02 = products[2].ptr<float>(y);
            const float* p11 = products[3].ptr<float>(y);
            const float* p12 = products[4].ptr<float>(y);
            const float* p22 = products[5].ptr<float>(y);
            auto* inv0 = m_invSigma0.ptr<cv::Vec3f>(y);
            auto* inv1 = m_invSigma1.ptr<cv::Vec3f>(y);
            auto* inv2 = m_invSigma2.ptr<cv::Vec3f>(y);
            const Lanes eps = cv::v_setall_f32(epsilon);
            const Lanes one = cv::v_setall_f32(1.0f);
            const Lanes smallest = cv::v_setall_f32(GuidedFilterConstants::MIN_DETERMINANT);
            int x = 0;
            for (; x + LANES <= m_guideSize.width; x += LANES) {
                Lanes m1, m2;
                const Lanes m0 = load3(mean, x, m1, m2);
                const Lanes s00 = cv::v_load(p00 + x) - m0 * m0 + eps;
                const Lanes s01 = cv::v_load(p01 + x) - m0 * m1;
                const Lanes s02 = cv::v_load(p02 + x) - m0 * m2;
                const Lanes s11 = cv::v_load(p11 + x) - m1 * m1 + eps;
                const Lanes s12 = cv::v_load(p12 + x) - m1 * m2;
                const Lanes s22 = cv::v_load(p22 + x) - m2 * m2 + eps;
                const Lanes c00 = s11 * s22 - s12 * s12;
                const Lanes c01 = s12 * s02 - s22 * s01;
                const Lanes c02 = s01 * s12 - s02 * s11;
                const Lanes c11 = s00 * s22 - s02 * s02;
                const Lanes c12 = s02 * s01 - s12 * s00;
                const Lanes c22 = s00 * s11 - s01 * s01;
                Lanes det = s00 * c00 + s01 * c01 + s02 * c02;
                det = cv::v_select(cv::v_abs(det) < smallest, one, det);
                const Lanes r = one / det;  // Vec3f / float scales by the reciprocal
                store3(inv0, x, c00 * r, c01 * r, c02 * r);
                store3(inv1, x, c01 * r, c11 * r, c12 * r);
                store3(inv2, x, c02 * r, c12 * r, c22 * r);
            }
            for (; x < m_guideSize.width; ++x) {
                const float m0 = mean[x][0], m1 = mean[x][1], m2 = mean[x][2];
                const float s00 = p00[x] - m0 * m0 + epsilon;
                const float s01 = p01[x] - m0 * m1;
                const float s02 = p02[x] - m0 * m2;
                const float s11 = p11[x] - m1 * m1 + epsilon;
                const float s12 = p12[x] - m1 * m2;
                const float s22 = p22[x] - m2 * m2 + epsilon;
                const float c00 = s11 * s22 - s12 * s12;
                const float c01 = s12 * s02 - s22 * s01;
                const float c02 = s01 * s12 - s02 * s11;
                const float c11 = s00 * s22 - s02 * s02;
                const float c12 = s02 * s01 - s12 * s00;
                const float c22 = s00 * s11 - s01 * s01;
                float det = s00 * c00 + s01 * c01 + s02 * c02;
                if (std::abs(det) < GuidedFilterConstants::MIN_DETERMINANT)
                    det = 1.0f;
                inv0[x] = cv::Vec3f(c00, c01, c02) / det;
                inv1[x] = cv::Vec3f(c01, c11, c12) / det;
                inv2[x] = cv::Vec3f(c02, c12, c22) / det;
            }
        }
    });
}

void ORVGuidedFilter::Filter(const cv::Mat& fullGuide, const cv::Mat& source, cv::Mat& destination, cv::Rect* region) {
    if (region)
        clipRegion(*region, destination.size());
    const int g = fullGuide.channels();
    const int p = source.channels();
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
    if (g == 1 && p == 1)
        FilterSingleCh_1chGuide(fullGuide, source, destination);
    else if (g == 1 && p == 3)
        FilterRGB_1chGuide(fullGuide, source, destination);
    else if (g == 3 && p == 1)
        FilterSingleCh_3chGuide(fullGuide, source, destination, region);
    else if (g == 3 && p == 3)
        FilterRGB_3chGuide(fullGuide, source, destination, region);
}

void ORVGuidedFilter::FilterSingleCh_1chGuide(const cv::Mat& fullGuide, const cv::Mat& source, cv::Mat& destination) {
    const cv::Size size = m_guideSize;
    PooledMat converted, meanP, ip, a;
    const cv::Mat pf = asFloat(source, converted, *m_pool);
    pooled(meanP, *m_pool, size, CV_32FC1);
    boxMean(pf, meanP);
    pooled(ip, *m_pool, size, CV_32FC1);
    cv::multiply(m_I, pf, ip);
    releasePooledMat(converted);
    boxMean(ip, ip);
    pooled(a, *m_pool, size, CV_32FC1);
    forStripes(size.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* mIp = ip.ptr<float>(y);
            const float* mI = m_meanI.ptr<float>(y);
            const float* var = m_varIEps.ptr<float>(y);
            float* mP = meanP.ptr<float>(y);
            float* aRow = a.ptr<float>(y);
            int x = 0;
            for (; x + LANES <= size.width; x += LANES) {
                const Lanes i = cv::v_load(mI + x);
                const Lanes p = cv::v_load(mP + x);
                const Lanes coefficient = (cv::v_load(mIp + x) - i * p) / cv::v_load(var + x);
                cv::v_store(aRow + x, coefficient);
                cv::v_store(mP + x, p - coefficient * i);
            }
            for (; x < size.width; ++x) {
                const float coefficient = (mIp[x] - mI[x] * mP[x]) / var[x];
                aRow[x] = coefficient;
                mP[x] = mP[x] - coefficient * mI[x];
            }
        }
    });
    releasePooledMat(ip);
    boxMean(a, a);
    boxMean(meanP, meanP);
    const cv::Mat& meanA = a;
    const cv::Mat& meanB = meanP;

    const bool doubling = size.width > 0 && fullGuide.cols == 2 * size.width && fullGuide.rows == 2 * size.height &&
                          fullGuide.type() == CV_8UC1 && source.type() == CV_8UC1;
    if (doubling) {
        destination.create(fullGuide.size(), CV_8UC1);
        guidedDoublingPass(fullGuide, meanA, meanB, destination);
        return;
    }
    if (fullGuide.size() == size) {
        if (source.depth() == CV_32F) {
            if (fullGuide.type() != CV_32FC1)
                fullGuide.convertTo(destination, CV_32F);
            else if (destination.data != fullGuide.data)
                fullGuide.copyTo(destination);
            cv::multiply(destination, meanA, destination);
            cv::add(destination, meanB, destination);
        } else {
            PooledMat q;
            pooled(q, *m_pool, size, CV_32FC1);
            fullGuide.convertTo(q, CV_32F);
            cv::multiply(q, meanA, q);
            cv::add(q, meanB, q);
            q.convertTo(destination, source.type());
        }
        return;
    }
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

void guidedDoublingPass(const cv::Mat& fullGuide, const cv::Mat& meanA, const cv::Mat& meanB, cv::Mat& destination) {
    const int width = meanA.cols;
    const int height = meanA.rows;
    const int outRows = 2 * height;
    const int tasks = std::max(ORVMultiThreadingManager::m_numThreads.load(), 1);
    int rowsPerTask = static_cast<int>(std::ceil(static_cast<double>(outRows) / tasks));
    rowsPerTask += rowsPerTask % 2;
    cv::parallel_for_(cv::Range(0, tasks), [&](const cv::Range& range) {
        std::vector<float> rowA(static_cast<std::size_t>(width)), rowB(static_cast<std::size_t>(width));
        for (int t = range.start; t < range.end; ++t) {
            const int first = std::min(t * rowsPerTask, outRows);
            const int last = std::min((t + 1) * rowsPerTask, outRows);
            for (int y = first; y < last; ++y) {
                const int f = y / 2;
                const float* a0 = meanA.ptr<float>(f);
                const float* b0 = meanB.ptr<float>(f);
                const bool between = (y % 2 == 1) && f + 1 < height;
                for (int k = 0; k < width; ++k) {
                    if (between) {
                        rowA[static_cast<std::size_t>(k)] = (a0[k] + meanA.ptr<float>(f + 1)[k]) * 0.5f;
                        rowB[static_cast<std::size_t>(k)] = (b0[k] + meanB.ptr<float>(f + 1)[k]) * 0.5f;
                    } else {
                        rowA[static_cast<std::size_t>(k)] = a0[k];
                        rowB[static_cast<std::size_t>(k)] = b0[k];
                    }
                }
                const bool lastTwo = y >= outRows - 2;
                const uchar* g = fullGuide.ptr<uchar>(y);
                uchar* out = destination.ptr<uchar>(y);
                for (int x = 0; x < 2 * width; ++x) {
                    const auto k = static_cast<std::size_t>(x / 2);
                    // The last column has no right neighbour: it repeats coefficient W - 1.
                    const auto k1 = std::min(k + 1, static_cast<std::size_t>(width - 1));
                    const float ca = (x % 2 == 0) ? rowA[k] : (rowA[k] + rowA[k1]) * 0.5f;
                    const float cb = (x % 2 == 0) ? rowB[k] : (rowB[k] + rowB[k1]) * 0.5f;
                    const float v = static_cast<float>(g[x]) * ca + cb;
                    const int rounded = lastTwo ? static_cast<int>(std::floor(v + 0.5f)) : cvRound(v);
                    out[x] = static_cast<uchar>(std::clamp(rounded, 0, 255));
                }
            }
        }
    });
}

void ORVGuidedFilter::FilterRGB_1chGuide(const cv::Mat& fullGuide, const cv::Mat& source, cv::Mat& destination) {
    PooledMat inPlanes[3], outPlanes[3];
    for (auto& plane : inPlanes)
        pooled(plane, *m_pool, source.size(), source.depth());
    cv::Mat inHeaders[] = {inPlanes[0], inPlanes[1], inPlanes[2]};
    cv::split(source, inHeaders);
    const int outDepth = source.depth();
    cv::Mat outHeaders[3];
    for (int c = 0; c < 3; ++c) {
        pooled(outPlanes[c], *m_pool, fullGuide.size(), outDepth);
        outHeaders[c] = outPlanes[c];
        FilterSingleCh_1chGuide(fullGuide, inPlanes[c], outHeaders[c]);
        releasePooledMat(inPlanes[c]);
    }
    cv::merge(outHeaders, 3, destination);
}

void ORVGuidedFilter::FilterSingleCh_3chGuide(const cv::Mat& fullGuide, const cv::Mat& source, cv::Mat& destination,
                                              const cv::Rect* region) {
    const cv::Size size = m_guideSize;
    PooledMat converted, ip, meanP, a, b;
    const cv::Mat pf = asFloat(source, converted, *m_pool);
    pooled(ip, *m_pool, size, CV_32FC3);
    forStripes(size.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* p = pf.ptr<float>(y);
            const auto* guide = m_I.ptr<cv::Vec3f>(y);
            auto* out = ip.ptr<cv::Vec3f>(y);
            int x = 0;
            for (; x + LANES <= size.width; x += LANES) {
                Lanes g1, g2;
                const Lanes g0 = load3(guide, x, g1, g2);
                const Lanes v = cv::v_load(p + x);
                store3(out, x, g0 * v, g1 * v, g2 * v);
            }
            for (; x < size.width; ++x)
                out[x] = guide[x] * p[x];
        }
    });
    pooled(meanP, *m_pool, size, CV_32FC1);
    boxMean(pf, meanP);
    releasePooledMat(converted);
    boxMean(ip, ip);
    pooled(a, *m_pool, size, CV_32FC3);
    pooled(b, *m_pool, size, CV_32FC1);
    forStripes(size.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* mP = meanP.ptr<float>(y);
            const auto* mIp = ip.ptr<cv::Vec3f>(y);
            const auto* mI = m_meanI.ptr<cv::Vec3f>(y);
            const auto* v0 = m_invSigma0.ptr<cv::Vec3f>(y);
            const auto* v1 = m_invSigma1.ptr<cv::Vec3f>(y);
            const auto* v2 = m_invSigma2.ptr<cv::Vec3f>(y);
            auto* aRow = a.ptr<cv::Vec3f>(y);
            float* bRow = b.ptr<float>(y);
            int x = 0;
            for (; x + LANES <= size.width; x += LANES) {
                const Lanes p = cv::v_load(mP + x);
                Lanes ip1, ip2, m1, m2, v01, v02, v11, v12, v21, v22;
                const Lanes ip0 = load3(mIp, x, ip1, ip2);
                const Lanes m0 = load3(mI, x, m1, m2);
                const Lanes c0 = ip0 - m0 * p, c1 = ip1 - m1 * p, c2 = ip2 - m2 * p;
                const Lanes v00 = load3(v0, x, v01, v02);
                const Lanes v10 = load3(v1, x, v11, v12);
                const Lanes v20 = load3(v2, x, v21, v22);
                const Lanes a0 = dot3(v00, v01, v02, c0, c1, c2);
                const Lanes a1 = dot3(v10, v11, v12, c0, c1, c2);
                const Lanes a2 = dot3(v20, v21, v22, c0, c1, c2);
                store3(aRow, x, a0, a1, a2);
                cv::v_store(bRow + x, p - dot3(a0, a1, a2, m0, m1, m2));
            }
            for (; x < size.width; ++x) {
                const cv::Vec3f c = mIp[x] - mI[x] * mP[x];
                const cv::Vec3f coefficient(v0[x].dot(c), v1[x].dot(c), v2[x].dot(c));
                aRow[x] = coefficient;
                bRow[x] = mP[x] - coefficient.dot(mI[x]);
            }
        }
    });
    releasePooledMat(ip);
    releasePooledMat(meanP);
    boxMean(a, a);
    boxMean(b, b);

    const cv::Size full = fullGuide.size();
    const cv::Rect whole(0, 0, full.width, full.height);
    const cv::Rect out = region ? *region : whole;
    const bool isFloat = source.depth() == CV_32F;
    // sum = sum_c a_c G_c + b over the full guide's size.
    auto composeInto = [&](cv::Mat& sum, const cv::Mat& coefficientA, const cv::Mat& coefficientB,
                           const cv::Mat& guide) {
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
                for (; x < full.width; ++x)
                    sRow[x] = aRow[x].dot(gRow[x]) + bRow[x];
            }
        });
    };
    auto writeRegion = [&](const cv::Mat& sum) {
        if (destination.size() != full)
            destination.create(full, source.type());
        if (out.empty())
            return;
        cv::Mat target = destination(out);
        sum(out).convertTo(target, destination.type());
    };
    if (full == size) {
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
    if (region)
        throw std::runtime_error("ROI is not yet implemented in this function");
    PooledMat inPlanes[3], outPlanes[3];
    for (auto& plane : inPlanes)
        pooled(plane, *m_pool, source.size(), source.depth());
    cv::Mat inHeaders[] = {inPlanes[0], inPlanes[1], inPlanes[2]};
    cv::split(source, inHeaders);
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
    PooledMat lent[5];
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
        if (guide.type() != CV_32FC1)
            m_I = lent[0];
        m_meanI = lent[1];
        m_meanII = lent[2];
        m_varIEps = lent[3];
        SetGuideImg_1ch(guide, radius, epsilon);
        if (source.channels() == 1)
            FilterSingleCh_1chGuide(fullGuide, source, destination);
        else if (source.channels() == 3)
            FilterRGB_1chGuide(fullGuide, source, destination);
    }
}

}  // namespace ORV_STEREO
