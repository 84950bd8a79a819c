#include "src/PellinCV/Depth/ORVGlobalSmoother_FilterBank.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <cmath>
#include <vector>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/internal/ParallelStripes.h"

namespace ORV_STEREO {

namespace {

using internal::forStripes;

int distance1(const uchar* a, const uchar* b) {
    const int d = a[0] - b[0];
    return 3 * d * d;
}

int distance3(const uchar* a, const uchar* b) {
    const int d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

void checkSource(const cv::Mat& src, int width, int height) {
    if (!(!src.empty() && (src.depth() == CV_8U || src.depth() == CV_16S || src.depth() == CV_32F) &&
          src.channels() <= 4))
        CV_Error(cv::Error::StsAssert,
                 "!src.empty() && (src.depth() == CV_8U || src.depth() == CV_16S || "
                 "src.depth() == CV_32F) && src.channels() <= 4");
    if (src.rows != height || src.cols != width)
        CV_Error(cv::Error::StsBadSize, "Size of the filtered image must be equal to the size of the guide image");
}

}  // namespace

ORV_FastGlobalSmoother_FilterBank::ORV_FastGlobalSmoother_FilterBank(const float* sigmas, int count) {
    if (count < 1 || count > GlobalSmootherLimits::MAX_FILTERS)
        CV_Error(cv::Error::StsOutOfRange, "filter count must be 1 to 4");
    m_numFilters = count;
    for (int k = 0; k < count; ++k)
        m_sigmas[k] = sigmas[k];
    buildWeightTables();
}

void ORV_FastGlobalSmoother_FilterBank::buildWeightTables() {
    for (int k = 0; k < m_numFilters; ++k)
        m_weightsLUT[k].create(1, GlobalSmootherLimits::TABLE_SIZE, CV_32F);
    forStripes(GlobalSmootherLimits::TABLE_SIZE, [this](int begin, int end) {
        for (int k = 0; k < m_numFilters; ++k) {
            float* table = m_weightsLUT[k].ptr<float>();
            for (int j = begin; j < end; ++j)
                table[j] = -std::exp(-std::sqrt(static_cast<float>(j)) / m_sigmas[k]);
        }
    });
}

ORV_FastGlobalSmoother_FilterBank::~ORV_FastGlobalSmoother_FilterBank() { releaseStereoMatMembers(); }

void ORV_FastGlobalSmoother_FilterBank::releaseStereoMatMembers() {
    for (int i = 0; i < GlobalSmootherLimits::MAX_FILTERS; ++i) {
        m_weightsLUT[i].release();
        m_Chor[i].release();
        m_Cvert[i].release();
    }
    m_curChor.release();
    m_curCvert.release();
    m_interD.release();
    m_width = 0;
    m_height = 0;
}

void ORV_FastGlobalSmoother_FilterBank::UpdateParameters(double lambda, double attenuation, int iterations) {
    m_lambda = static_cast<float>(lambda);
    m_lambdaAttenuation = static_cast<float>(attenuation);
    m_numIter = iterations;
}

void ORV_FastGlobalSmoother_FilterBank::SetGuide(ORVBufferPool& pool, cv::InputArray guideArray) {
    m_pool = &pool;
    const cv::Mat guide = guideArray.getMat();
    if (guide.empty())
        CV_Error(cv::Error::StsAssert, "!guide.empty()");
    if (!(guide.depth() == CV_8U && (guide.channels() == 1 || guide.channels() == 3)))
        CV_Error(cv::Error::StsAssert, "guide.depth() == CV_8U && (guide.channels() == 1 || guide.channels() == 3)");
    if (m_weightsLUT[0].empty())
        buildWeightTables();
    m_width = guide.cols;
    m_height = guide.rows;
    for (int k = 0; k < m_numFilters; ++k) {
        m_Chor[k].create(m_height, m_width, CV_32F);
        m_Cvert[k].create(m_height, m_width, CV_32F);
    }
    const int cn = guide.channels();
    int (*distance)(const uchar*, const uchar*) = cn == 1 ? distance1 : distance3;
    forStripes(m_height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const uchar* row = guide.ptr<uchar>(y);
            for (int x = 0; x < m_width - 1; ++x) {
                const int d = distance(row + x * cn, row + (x + 1) * cn);
                for (int k = 0; k < m_numFilters; ++k)
                    m_Chor[k].ptr<float>(y)[x] = m_weightsLUT[k].ptr<float>()[d];
            }
            for (int k = 0; k < m_numFilters; ++k)
                m_Chor[k].ptr<float>(y)[m_width - 1] = 0.0f;
        }
    });
    forStripes(m_width, [&](int begin, int end) {
        for (int y = 0; y < m_height - 1; ++y) {
            const uchar* row = guide.ptr<uchar>(y);
            const uchar* below = guide.ptr<uchar>(y + 1);
            for (int x = begin; x < end; ++x) {
                const int d = distance(row + x * cn, below + x * cn);
                for (int k = 0; k < m_numFilters; ++k)
                    m_Cvert[k].ptr<float>(y)[x] = m_weightsLUT[k].ptr<float>()[d];
            }
        }
        for (int k = 0; k < m_numFilters; ++k)
            for (int x = begin; x < end; ++x)
                m_Cvert[k].ptr<float>(m_height - 1)[x] = 0.0f;
    });
}

void ORV_FastGlobalSmoother_FilterBank::filter(int index, cv::InputArray source, cv::OutputArray destination) {
    if (index < 0 || index >= m_numFilters)
        CV_Error(cv::Error::StsOutOfRange, "filter index out of range");
    const cv::Mat src = source.getMat();
    checkSource(src, m_width, m_height);
    PooledMat intermediate;
    createPooledMat(intermediate, *m_pool, m_height, m_width, CV_32F);
    m_interD = intermediate;
    m_curChor = m_Chor[index];
    m_curCvert = m_Cvert[index];
    struct Unshare {
        ORV_FastGlobalSmoother_FilterBank* bank;
        ~Unshare() { bank->m_interD.release(); }
    } unshare{this};
    if (src.channels() == 1 && src.depth() == CV_32F)
        filterSingleFloatChannel(src, destination);
    else
        filterMultiChannel(src, destination);
}

void ORV_FastGlobalSmoother_FilterBank::iterate(cv::Mat& image) {
    const float lambda = m_lambda;
    for (int n = 0; n < m_numIter; ++n) {
        horizontalPass(image);
        verticalPass(image);
        m_lambda *= m_lambdaAttenuation;
    }
    m_lambda = lambda;
}

void ORV_FastGlobalSmoother_FilterBank::filterSingleFloatChannel(cv::InputArray source, cv::OutputArray destination) {
    const cv::Mat src = source.getMat();
    checkSource(src, m_width, m_height);
    if (src.channels() != 1)
        CV_Error(cv::Error::StsAssert, "src.channels() == 1");
    if (src.depth() != CV_32F)
        CV_Error(cv::Error::StsAssert, "src.depth() == GlobSmthWorkVec_MultiFiltType");
    destination.create(src.size(), src.type());
    cv::Mat dst = destination.getMat();
    if (dst.data != src.data)
        src.copyTo(dst);
    iterate(dst);
}

void ORV_FastGlobalSmoother_FilterBank::filterMultiChannel(cv::InputArray source, cv::OutputArray destination) {
    const cv::Mat src = source.getMat();
    checkSource(src, m_width, m_height);
    std::vector<cv::Mat> channels;
    if (src.channels() == 1)
        channels.push_back(src);
    else
        cv::split(src, channels);
    std::vector<cv::Mat> results(channels.size());
    for (std::size_t c = 0; c < channels.size(); ++c) {
        cv::Mat work;
        channels[c].convertTo(work, CV_32F);
        iterate(work);
        if (src.depth() != CV_32F)
            work.convertTo(results[c], src.depth());
        else
            results[c] = work;
    }
    if (results.size() == 1)
        destination.assign(results[0]);
    else
        cv::merge(results, destination);
}

namespace {

// The row recurrence on LANES rows at once, one row per lane; every lane's
// arithmetic is that of a single row.
template <int LANES>
void solveRows(float* const* u, const float* const* c, float* const* e, float lambda, int width) {
    for (int l = 0; l < LANES; ++l) {
        const float d0 = 1.0f - lambda * c[l][0];
        e[l][0] = lambda * c[l][0] / d0;
        u[l][0] = u[l][0] / d0;
    }
    for (int x = 1; x < width; ++x)
        for (int l = 0; l < LANES; ++l) {
            const float left = lambda * c[l][x - 1];
            const float here = lambda * c[l][x];
            const float q = 1.0f - left - here - e[l][x - 1] * left;
            e[l][x] = here / q;
            u[l][x] = (u[l][x] - left * u[l][x - 1]) / q;
        }
    for (int x = width - 2; x >= 0; --x)
        for (int l = 0; l < LANES; ++l)
            u[l][x] = u[l][x] - e[l][x] * u[l][x + 1];
}

}  // namespace

void ORV_FastGlobalSmoother_FilterBank::horizontalPass(cv::Mat& image) {
    constexpr int LANES = 4;
    const float lambda = m_lambda;
    const int width = m_width;
    forStripes(m_height, [&](int begin, int end) {
        int y = begin;
        for (; y + LANES <= end; y += LANES) {
            float* u[LANES];
            const float* c[LANES];
            float* e[LANES];
            for (int l = 0; l < LANES; ++l) {
                u[l] = image.ptr<float>(y + l);
                c[l] = m_curChor.ptr<float>(y + l);
                e[l] = m_interD.ptr<float>(y + l);
            }
            solveRows<LANES>(u, c, e, lambda, width);
        }
        for (; y < end; ++y) {
            float* u[] = {image.ptr<float>(y)};
            const float* c[] = {m_curChor.ptr<float>(y)};
            float* e[] = {m_interD.ptr<float>(y)};
            solveRows<1>(u, c, e, lambda, width);
        }
    });
}

void ORV_FastGlobalSmoother_FilterBank::verticalPass(cv::Mat& image) {
    const float lambda = m_lambda;
    const int height = m_height;
    forStripes(m_width, [&](int begin, int end) {
        {
            float* u = image.ptr<float>(0);
            const float* c = m_curCvert.ptr<float>(0);
            float* e = m_interD.ptr<float>(0);
            for (int x = begin; x < end; ++x) {
                const float d0 = 1.0f - lambda * c[x];
                e[x] = lambda * c[x] / d0;
                u[x] = u[x] / d0;
            }
        }
        for (int y = 1; y < height; ++y) {
            float* u = image.ptr<float>(y);
            const float* uAbove = image.ptr<float>(y - 1);
            const float* c = m_curCvert.ptr<float>(y);
            const float* cAbove = m_curCvert.ptr<float>(y - 1);
            float* e = m_interD.ptr<float>(y);
            const float* eAbove = m_interD.ptr<float>(y - 1);
            for (int x = begin; x < end; ++x) {
                const float q = 1.0f - lambda * cAbove[x] - lambda * c[x] - eAbove[x] * lambda * cAbove[x];
                e[x] = lambda * c[x] / q;
                u[x] = (u[x] - lambda * cAbove[x] * uAbove[x]) / q;
            }
        }
        for (int y = height - 2; y >= 0; --y) {
            float* u = image.ptr<float>(y);
            const float* uBelow = image.ptr<float>(y + 1);
            const float* e = m_interD.ptr<float>(y);
            for (int x = begin; x < end; ++x)
                u[x] = u[x] - e[x] * uBelow[x];
        }
    });
}

void ORV_FastGlobalSmoother_FilterBank::filterWithconfidence(int index, const cv::Mat& source,
                                                             const cv::Mat& confidence, cv::Mat& destination,
                                                             cv::Mat& smoothedConfidence) {
    cv::Mat product;
    cv::multiply(confidence, source, product);
    filter(index, confidence, smoothedConfidence);
    filter(index, product, product);
    // A zero divisor gives 0, not inf or NaN.
    cv::Mat zero;
    cv::compare(smoothedConfidence, 0, zero, cv::CMP_EQ);
    cv::divide(product, smoothedConfidence, destination);
    destination.setTo(0, zero);
}

ORV_FastGlobalSmootherFilter::ORV_FastGlobalSmootherFilter(double lambda, double sigma, double attenuation,
                                                           int iterations) {
    const float sigmas[] = {static_cast<float>(sigma)};
    m_bank = std::make_unique<ORV_FastGlobalSmoother_FilterBank>(sigmas, 1);
    m_bank->UpdateParameters(lambda, attenuation, iterations);
}

void ORV_FastGlobalSmootherFilter::SetGuide(ORVBufferPool& pool, cv::InputArray guide) {
    m_bank->SetGuide(pool, guide);
}

void ORV_FastGlobalSmootherFilter::filter(cv::InputArray source, cv::OutputArray destination) {
    m_bank->filter(0, source, destination);
}

}  // namespace ORV_STEREO
