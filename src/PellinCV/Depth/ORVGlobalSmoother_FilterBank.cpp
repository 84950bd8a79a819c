/*
 * Smooths an image by solving one tridiagonal system per row and per column, with negative
 * neighbour weights looked up from guide differences. SetGuide fills m_Chor and m_Cvert and fixes
 * the size that later sources must have; UpdateParameters may come before or after it, but both
 * belong before filter(). filter() selects one filter's weights, borrows m_interD from the pool
 * and sends the image through iterate, which alternates the two passes. The parallel bodies read
 * the selected weights, m_interD and m_lambda from the bank's members, so filter() calls on one
 * bank must not overlap.
 */
#include "src/PellinCV/Depth/ORVGlobalSmoother_FilterBank.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <cmath>
#include <vector>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"

namespace ORV_STEREO {

namespace {

constexpr const char* SOURCE_NAME = "src/Depth/ORVGlobalSmoother_FilterBank";

// The result indexes the weight tables with no bounds check. Its largest value is 3 * 255 * 255 =
// 195075, which stays below TABLE_SIZE = 196608; a distance with a wider range needs a larger
// table.
int get_weight_1channel(const uchar* a, const uchar* b) {
    const int d = a[0] - b[0];
    return 3 * d * d;
}

int get_weight_3channel(const uchar* a, const uchar* b) {
    const int d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// cv::error throws, so code after this call can rely on a non-empty source that fits the guide's
// weights row by row.
void checkSource(const cv::Mat& src, int width, int height, const char* function) {
    if (!(!src.empty() && (src.depth() == CV_8U || src.depth() == CV_16S || src.depth() == CV_32F) &&
          src.channels() <= 4))
        cv::error(cv::Error::StsAssert,
                  "!src.empty() && (src.depth() == CV_8U || src.depth() == CV_16S || "
                  "src.depth() == CV_32F) && src.channels() <= 4",
                  function, SOURCE_NAME, __LINE__);
    // Before the first SetGuide and after releaseStereoMatMembers the expected size is 0 x 0. No
    // non-empty source has that size, so filtering without a guide ends here.
    if (src.rows != height || src.cols != width)
        cv::error(cv::Error::StsBadSize, "Size of the filtered image must be equal to the size of the guide image",
                  function, SOURCE_NAME, __LINE__);
}

// Callers read the count once into a local and use it for both the loop range and the stripe
// split. Two separate reads could differ if the count changed in between, and then some stripes
// would have no task.
int taskCount() { return ORVMultiThreadingManager::m_numThreads.load(); }

}  // namespace

// Entry j of every filter's range table for the entries of each task.
class ORV_FastGlobalSmoother_FilterBank::ComputeLUT_ParBody : public cv::ParallelLoopBody {
public:
    // The pointers are copied, so the bodies write straight into the bank's tables; those must be
    // allocated before the loop starts.
    ComputeLUT_ParBody(ORV_FastGlobalSmoother_FilterBank& bank, float* const* tables, int count, int tasks, int items)
        : m_bank(bank), m_count(count), m_stripes(items, tasks) {
        for (int k = 0; k < count; ++k)
            m_tables[k] = tables[k];
    }
    // An entry is -exp(-sqrt(j) / sigma), so for a positive sigma it lies between -1 (equal
    // pixels) and 0 (very different ones). With sigma 10, a grey step of 5 gives j = 75, sqrt(j) =
    // 8.66 and the entry -0.42. The minus sign is part of the stored weight, and the solvers count
    // on it.
    void operator()(const cv::Range& range) const override {
        for (int t = range.start; t < range.end; ++t) {
            const cv::Range entries = m_stripes.rowsOf(t);
            for (int k = 0; k < m_count; ++k)
                for (int j = entries.start; j < entries.end; ++j)
                    m_tables[k][j] = -std::exp(-std::sqrt(static_cast<float>(j)) / m_bank.m_sigmas[k]);
        }
    }

private:
    ORV_FastGlobalSmoother_FilterBank& m_bank;
    float* m_tables[GlobalSmootherLimits::MAX_FILTERS] = {};
    int m_count;
    RowStripes m_stripes;
};

// Rows of every filter's horizontal weights: each guide difference is taken
// once and looked up in every table; the last column is 0.
template <int (*DISTANCE)(const uchar*, const uchar*), int CHANNELS>
class ORV_FastGlobalSmoother_FilterBank::ComputeHorizontalWeights_ParBody : public cv::ParallelLoopBody {
public:
    // The body holds the guide by reference. That is enough because cv::parallel_for_ returns only
    // after all its tasks are done.
    ComputeHorizontalWeights_ParBody(ORV_FastGlobalSmoother_FilterBank& bank, const cv::Mat& guide, int tasks,
                                     int items)
        : m_bank(bank), m_guide(guide), m_stripes(items, tasks) {}
    void operator()(const cv::Range& range) const override {
        const int width = m_bank.m_width;
        const int n = m_bank.m_numFilters;
        for (int t = range.start; t < range.end; ++t) {
            const cv::Range rows = m_stripes.rowsOf(t);
            for (int y = rows.start; y < rows.end; ++y) {
                const uchar* row = m_guide.ptr<uchar>(y);
                // Entry x links pixel x to pixel x + 1, so the loop stops one short of the row's
                // end. A guide one pixel wide skips it and gets only the closing 0.
                for (int x = 0; x < width - 1; ++x) {
                    const int d = DISTANCE(row + x * CHANNELS, row + (x + 1) * CHANNELS);
                    for (int k = 0; k < n; ++k)
                        m_bank.m_Chor[k].ptr<float>(y)[x] = m_bank.m_weightsLUT[k].ptr<float>()[d];
                }
                // The solver reads this entry as the link to a right neighbour. Being 0, it
                // removes the term for a pixel that does not exist, so the system ends at the
                // image border.
                for (int k = 0; k < n; ++k)
                    m_bank.m_Chor[k].ptr<float>(y)[width - 1] = 0.0f;
            }
        }
    }

private:
    ORV_FastGlobalSmoother_FilterBank& m_bank;
    const cv::Mat& m_guide;
    RowStripes m_stripes;
};

// Columns of every filter's vertical weights, row by row; the last row is 0.
template <int (*DISTANCE)(const uchar*, const uchar*), int CHANNELS>
class ORV_FastGlobalSmoother_FilterBank::ComputeVerticalWeights_ParBody : public cv::ParallelLoopBody {
public:
    ComputeVerticalWeights_ParBody(ORV_FastGlobalSmoother_FilterBank& bank, const cv::Mat& guide, int tasks, int items)
        : m_bank(bank), m_guide(guide), m_stripes(items, tasks) {}
    // Here rowsOf splits columns, not rows. Each task walks the full height but writes only its
    // own columns, so tasks share rows without sharing elements.
    void operator()(const cv::Range& range) const override {
        const int height = m_bank.m_height;
        const int n = m_bank.m_numFilters;
        for (int t = range.start; t < range.end; ++t) {
            const cv::Range columns = m_stripes.rowsOf(t);
            for (int y = 0; y < height - 1; ++y) {
                const uchar* row = m_guide.ptr<uchar>(y);
                const uchar* below = m_guide.ptr<uchar>(y + 1);
                for (int x = columns.start; x < columns.end; ++x) {
                    const int d = DISTANCE(row + x * CHANNELS, below + x * CHANNELS);
                    for (int k = 0; k < n; ++k)
                        m_bank.m_Cvert[k].ptr<float>(y)[x] = m_bank.m_weightsLUT[k].ptr<float>()[d];
                }
            }
            // The bottom row has no neighbour below, and its 0 closes every column's system. With
            // a guide of height 1 this is the only row written.
            for (int k = 0; k < n; ++k)
                for (int x = columns.start; x < columns.end; ++x)
                    m_bank.m_Cvert[k].ptr<float>(height - 1)[x] = 0.0f;
        }
    }

private:
    ORV_FastGlobalSmoother_FilterBank& m_bank;
    const cv::Mat& m_guide;
    RowStripes m_stripes;
};

// The count is checked before the copy, because m_sigmas has room for only MAX_FILTERS values.
// Each sigma later divides a square root, so it has to be positive for the weights to stay within
// -1 to 0.
ORV_FastGlobalSmoother_FilterBank::ORV_FastGlobalSmoother_FilterBank(const float* sigmas, int count) {
    if (count < 1 || count > GlobalSmootherLimits::MAX_FILTERS)
        CV_Error(cv::Error::StsOutOfRange, "filter count must be 1 to 4");
    m_numFilters = count;
    for (int k = 0; k < count; ++k)
        m_sigmas[k] = sigmas[k];
    buildWeightTables();
}

// Needs only m_sigmas and m_numFilters, which releaseStereoMatMembers leaves alone. That is why
// SetGuide can call it again after a release.
void ORV_FastGlobalSmoother_FilterBank::buildWeightTables() {
    float* tables[GlobalSmootherLimits::MAX_FILTERS] = {};
    for (int k = 0; k < m_numFilters; ++k) {
        // All tables are allocated here, on the calling thread, before the tasks write through the
        // raw pointers.
        m_weightsLUT[k].create(1, GlobalSmootherLimits::TABLE_SIZE, CV_32F);
        tables[k] = m_weightsLUT[k].ptr<float>();
    }
    const int tasks = taskCount();
    cv::parallel_for_(cv::Range(0, tasks),
                      ComputeLUT_ParBody(*this, tables, m_numFilters, tasks, GlobalSmootherLimits::TABLE_SIZE));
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
    // Zeroing the size along with the weights makes checkSource refuse sources until the next
    // SetGuide.
    m_width = 0;
    m_height = 0;
}

// Lambda is not part of the stored weights, so new parameters take effect at the next filter()
// without another SetGuide. With 0 iterations filter() hands back the source values unsmoothed.
void ORV_FastGlobalSmoother_FilterBank::UpdateParameters(double lambda, double attenuation, int iterations) {
    m_lambda = static_cast<float>(lambda);
    m_lambdaAttenuation = static_cast<float>(attenuation);
    m_numIter = iterations;
}

void ORV_FastGlobalSmoother_FilterBank::SetGuide(ORVBufferPool& pool, cv::InputArray guideArray) {
    constexpr const char* FUNCTION = "SetGuide";
    // Only the address is kept, and filter() borrows from the pool later, so the pool must outlive
    // the last filter() call that follows this guide.
    m_pool = &pool;
    const cv::Mat guide = guideArray.getMat();
    if (guide.empty())
        cv::error(cv::Error::StsAssert, "!guide.empty()", FUNCTION, SOURCE_NAME, __LINE__);
    if (!(guide.depth() == CV_8U && (guide.channels() == 1 || guide.channels() == 3)))
        cv::error(cv::Error::StsAssert, "guide.depth() == CV_8U && (guide.channels() == 1 || guide.channels() == 3)",
                  FUNCTION, SOURCE_NAME, __LINE__);
    // The tables are built and released together, so the first one tells the state of all of them.
    if (m_weightsLUT[0].empty())
        buildWeightTables();
    m_width = guide.cols;
    m_height = guide.rows;
    for (int k = 0; k < m_numFilters; ++k) {
        // create() keeps a buffer that already has this size and type, so guides of one size after
        // another reuse the memory. It also means that each new guide overwrites the previous
        // weights.
        m_Chor[k].create(m_height, m_width, CV_32F);
        m_Cvert[k].create(m_height, m_width, CV_32F);
    }
    const int tasks = taskCount();
    // The distance function and the channel step are chosen together as template arguments,
    // because the step decides how far apart neighbouring pixels lie in a row. The horizontal
    // weights are split over m_height and the vertical ones over m_width.
    if (guide.channels() == 1) {
        cv::parallel_for_(cv::Range(0, tasks),
                          ComputeHorizontalWeights_ParBody<get_weight_1channel, 1>(*this, guide, tasks, m_height));
        cv::parallel_for_(cv::Range(0, tasks),
                          ComputeVerticalWeights_ParBody<get_weight_1channel, 1>(*this, guide, tasks, m_width));
    } else {
        cv::parallel_for_(cv::Range(0, tasks),
                          ComputeHorizontalWeights_ParBody<get_weight_3channel, 3>(*this, guide, tasks, m_height));
        cv::parallel_for_(cv::Range(0, tasks),
                          ComputeVerticalWeights_ParBody<get_weight_3channel, 3>(*this, guide, tasks, m_width));
    }
}

// The path for one-channel float sources works directly in the destination; other sources go
// through float copies of their channels.
void ORV_FastGlobalSmoother_FilterBank::filter(int index, cv::InputArray source, cv::OutputArray destination) {
    if (index < 0 || index >= m_numFilters)
        cv::error(cv::Error::StsOutOfRange, "filter index out of range", "filter", SOURCE_NAME, __LINE__);
    const cv::Mat src = source.getMat();
    checkSource(src, m_width, m_height, "filter");
    PooledMat intermediate;
    createPooledMat(intermediate, *m_pool, m_height, m_width, CV_32F);
    // From here until the return the passes have an intermediate of the guide's size. Outside this
    // span m_interD is empty and checkPassInputs refuses to run.
    m_interD = intermediate;
    // These assignments copy only the Mat headers, so selecting a filter costs no pixel copy.
    m_curChor = m_Chor[index];
    m_curCvert = m_Cvert[index];
    // Declared after `intermediate`, so it is destroyed first: m_interD lets go before the pooled
    // Mat does. As a destructor it also runs when a pass throws.
    struct Unshare {
        ORV_FastGlobalSmoother_FilterBank* bank;
        ~Unshare() { bank->m_interD.release(); }
    } unshare{this};
    if (src.channels() == 1 && src.depth() == CV_32F)
        filterSingleFloatChannel(src, destination);
    else
        filterMultiChannel(src, destination);
}

// Smooths in place. Each round uses a smaller or larger lambda according to the attenuation:
// lambda 8000 with attenuation 0.25 and 3 iterations solves with 8000, 2000 and 500.
void ORV_FastGlobalSmoother_FilterBank::iterate(cv::Mat& image) {
    const float lambda = m_lambda;
    for (int n = 0; n < m_numIter; ++n) {
        horizontalPass(image);
        verticalPass(image);
        // The passes read m_lambda from the bank, so the attenuated value has to be stored in the
        // member.
        m_lambda *= m_lambdaAttenuation;
    }
    // Restores the configured value. Without it the next channel or the next filter() call would
    // start from the attenuated lambda.
    m_lambda = lambda;
}

void ORV_FastGlobalSmoother_FilterBank::filterSingleFloatChannel(cv::InputArray source, cv::OutputArray destination) {
    constexpr const char* FUNCTION = "filterSingleFloatChannel";
    const cv::Mat src = source.getMat();
    checkSource(src, m_width, m_height, FUNCTION);
    if (src.channels() != 1)
        cv::error(cv::Error::StsAssert, "src.channels() == 1", FUNCTION, SOURCE_NAME, __LINE__);
    if (src.depth() != CV_32F)
        cv::error(cv::Error::StsAssert, "src.depth() == GlobSmthWorkVec_MultiFiltType", FUNCTION, SOURCE_NAME,
                  __LINE__);
    // When the destination is the source itself, size and type already match and create() keeps
    // the buffer. The data comparison below then skips the copy, and the solve overwrites the
    // source.
    destination.create(src.size(), src.type());
    cv::Mat dst = destination.getMat();
    if (dst.data != src.data)
        src.copyTo(dst);
    iterate(dst);
}

// All results are finished before the destination is written, so the destination may be the
// source.
void ORV_FastGlobalSmoother_FilterBank::filterMultiChannel(cv::InputArray source, cv::OutputArray destination) {
    const cv::Mat src = source.getMat();
    checkSource(src, m_width, m_height, "filterMultiChannel");
    std::vector<cv::Mat> channels;
    // A single channel is shared rather than split. It is only read, since the solve runs on the
    // converted copy.
    if (src.channels() == 1)
        channels.push_back(src);
    else
        cv::split(src, channels);
    std::vector<cv::Mat> results(channels.size());
    for (std::size_t c = 0; c < channels.size(); ++c) {
        cv::Mat work;
        // The passes accept CV_32FC1 only. This conversion also makes a separate copy when the
        // channel is already float, which keeps iterate from changing the source.
        channels[c].convertTo(work, CV_32F);
        iterate(work);
        // Converting back to an integer depth rounds and saturates once, after all iterations, so
        // no rounding error builds up between passes.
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
    // The first pixel has no left neighbour, so its diagonal is 1 - lambda * c. As c is at most 0,
    // d0 is at least 1 for a lambda of 0 or more and the division is well defined.
    for (int l = 0; l < LANES; ++l) {
        const float d0 = 1.0f - lambda * c[l][0];
        e[l][0] = lambda * c[l][0] / d0;
        u[l][0] = u[l][0] / d0;
    }
    // Forward elimination: u[x] needs the finished u[x - 1] and e[x - 1], so x must advance one by
    // one. The lanes do not depend on each other, which is why they form the inner loop.
    for (int x = 1; x < width; ++x)
        for (int l = 0; l < LANES; ++l) {
            const float left = lambda * c[l][x - 1];
            const float here = lambda * c[l][x];
            // The diagonal 1 - left - here, less the part already eliminated. For two pixels 0 and
            // 3 with c = -1 and lambda 1, the first step gives e = -0.5 and u = 0; here q = 1 + 1
            // - 0 - 0.5 = 1.5 and u = 3 / 1.5 = 2.
            const float q = 1.0f - left - here - e[l][x - 1] * left;
            e[l][x] = here / q;
            u[l][x] = (u[l][x] - left * u[l][x - 1]) / q;
        }
    // Back substitution, from the second last pixel to the first. In the two-pixel example the
    // first pixel becomes 0 + 0.5 * 2 = 1, so 0 and 3 turn into 1 and 2 with their sum unchanged.
    // A width of 1 skips this loop.
    for (int x = width - 2; x >= 0; --x)
        for (int l = 0; l < LANES; ++l)
            u[l][x] = u[l][x] - e[l][x] * u[l][x + 1];
}

}  // namespace

// The row solves of each task's rows, four rows at a time.
class ORV_FastGlobalSmoother_FilterBank::HorizontalPass_ParBody : public cv::ParallelLoopBody {
public:
    HorizontalPass_ParBody(ORV_FastGlobalSmoother_FilterBank& bank, cv::Mat& image, int tasks, int items)
        : m_bank(bank), m_image(image), m_stripes(items, tasks) {}
    void operator()(const cv::Range& range) const override {
        constexpr int LANES = 4;
        const float lambda = m_bank.m_lambda;
        const int width = m_bank.m_width;
        for (int t = range.start; t < range.end; ++t) {
            const cv::Range rows = m_stripes.rowsOf(t);
            int y = rows.start;
            // Ten rows, for example, are solved as 0 to 3 and 4 to 7 here, then 8 and 9 singly
            // below. Both ways do the same arithmetic per row, so the stripe borders have no
            // influence on the output.
            for (; y + LANES <= rows.end; y += LANES) {
                float* u[LANES];
                const float* c[LANES];
                float* e[LANES];
                for (int l = 0; l < LANES; ++l) {
                    u[l] = m_image.ptr<float>(y + l);
                    c[l] = m_bank.m_curChor.ptr<float>(y + l);
                    // Row y of the intermediate belongs to image row y, so tasks never share one.
                    // The forward sweep fills it before the backward sweep reads it, and nothing
                    // is carried over from an earlier pass.
                    e[l] = m_bank.m_interD.ptr<float>(y + l);
                }
                solveRows<LANES>(u, c, e, lambda, width);
            }
            for (; y < rows.end; ++y) {
                float* u[] = {m_image.ptr<float>(y)};
                const float* c[] = {m_bank.m_curChor.ptr<float>(y)};
                float* e[] = {m_bank.m_interD.ptr<float>(y)};
                solveRows<1>(u, c, e, lambda, width);
            }
        }
    }

private:
    ORV_FastGlobalSmoother_FilterBank& m_bank;
    cv::Mat& m_image;
    RowStripes m_stripes;
};

// The column solves of each task's columns, side by side, row by row, with
// the row solve's arithmetic.
class ORV_FastGlobalSmoother_FilterBank::VerticalPass_ParBody : public cv::ParallelLoopBody {
public:
    VerticalPass_ParBody(ORV_FastGlobalSmoother_FilterBank& bank, cv::Mat& image, int tasks, int items)
        : m_bank(bank), m_image(image), m_stripes(items, tasks) {}
    void operator()(const cv::Range& range) const override {
        for (int t = range.start; t < range.end; ++t) {
            const cv::Range columns = m_stripes.rowsOf(t);
            // A stripe can be empty, for example when there are more tasks than columns. The task
            // then skips the walk over all rows.
            if (!columns.empty())
                solveColumns(columns.start, columns.end);
        }
    }

private:
    // Columns are independent of each other, so a whole row segment advances together. This reads
    // memory in row order instead of jumping a full row for each pixel of a column.
    void solveColumns(int begin, int end) const {
        const float lambda = m_bank.m_lambda;
        const int height = m_bank.m_height;
        {
            float* u = m_image.ptr<float>(0);
            const float* c = m_bank.m_curCvert.ptr<float>(0);
            float* e = m_bank.m_interD.ptr<float>(0);
            for (int x = begin; x < end; ++x) {
                const float d0 = 1.0f - lambda * c[x];
                e[x] = lambda * c[x] / d0;
                u[x] = u[x] / d0;
            }
        }
        // Row y depends on the eliminated row y - 1, so the rows cannot be split between tasks;
        // the columns are split instead.
        for (int y = 1; y < height; ++y) {
            float* u = m_image.ptr<float>(y);
            const float* uAbove = m_image.ptr<float>(y - 1);
            const float* c = m_bank.m_curCvert.ptr<float>(y);
            const float* cAbove = m_bank.m_curCvert.ptr<float>(y - 1);
            float* e = m_bank.m_interD.ptr<float>(y);
            const float* eAbove = m_bank.m_interD.ptr<float>(y - 1);
            for (int x = begin; x < end; ++x) {
                const float above = lambda * cAbove[x];
                const float here = lambda * c[x];
                const float q = 1.0f - above - here - eAbove[x] * above;
                e[x] = here / q;
                u[x] = (u[x] - above * uAbove[x]) / q;
            }
        }
        // Runs upwards because each row needs the final values of the row below. The last row is
        // already final after the elimination.
        for (int y = height - 2; y >= 0; --y) {
            float* u = m_image.ptr<float>(y);
            const float* uBelow = m_image.ptr<float>(y + 1);
            const float* e = m_bank.m_interD.ptr<float>(y);
            for (int x = begin; x < end; ++x)
                u[x] = u[x] - e[x] * uBelow[x];
        }
    }

    ORV_FastGlobalSmoother_FilterBank& m_bank;
    cv::Mat& m_image;
    RowStripes m_stripes;
};

// The bodies index rows through raw pointers with the bank's width and height, so a mismatch has
// to be caught here, before any task starts.
void ORV_FastGlobalSmoother_FilterBank::checkPassInputs(const cv::Mat& image, const char* function) const {
    if (!(image.type() == CV_32FC1 && image.rows == m_height && image.cols == m_width &&
          m_interD.size() == image.size() && m_curChor.size() == image.size() && m_curCvert.size() == image.size()))
        cv::error(cv::Error::StsAssert,
                  "image.type() == CV_32FC1 && image.size() == m_interD.size() && image.size() == m_curChor.size() "
                  "&& image.size() == m_curCvert.size()",
                  function, SOURCE_NAME, __LINE__);
}

void ORV_FastGlobalSmoother_FilterBank::horizontalPass(cv::Mat& image) {
    checkPassInputs(image, "horizontalPass");
    const int tasks = taskCount();
    cv::parallel_for_(cv::Range(0, tasks), HorizontalPass_ParBody(*this, image, tasks, m_height));
}

// Splits m_width, unlike the horizontal pass. It overwrites the m_interD left by that pass, so the
// two must run one after the other.
void ORV_FastGlobalSmoother_FilterBank::verticalPass(cv::Mat& image) {
    checkPassInputs(image, "verticalPass");
    const int tasks = taskCount();
    cv::parallel_for_(cv::Range(0, tasks), VerticalPass_ParBody(*this, image, tasks, m_width));
}

// Normalised smoothing: pixels with low confidence take their value from neighbours with high
// confidence. With confidences 0 and 1, source values 10 and 20, c = -1 and lambda 1, one row
// solve turns the confidences into 1/3 and 2/3 and the products 0 and 20 into 20/3 and 40/3, so
// both quotients are 20.
void ORV_FastGlobalSmoother_FilterBank::filterWithconfidence(int index, const cv::Mat& source,
                                                             const cv::Mat& confidence, cv::Mat& destination,
                                                             cv::Mat& smoothedConfidence) {
    // The product is taken first, into its own Mat, because the next call may overwrite the
    // confidence or the source through an aliased output. No output depth is given, so both inputs
    // need the same type.
    cv::Mat product;
    cv::multiply(confidence, source, product);
    filter(index, confidence, smoothedConfidence);
    filter(index, product, product);
    // A zero divisor gives 0, not inf or NaN.
    cv::Mat zero;
    cv::compare(smoothedConfidence, 0, zero, cv::CMP_EQ);
    // The mask of zeros is taken before this division, as it describes the divisor and the
    // destination may share memory with an input.
    cv::divide(product, smoothedConfidence, destination);
    destination.setTo(0, zero);
}

ORV_FastGlobalSmootherFilter::ORV_FastGlobalSmootherFilter(double lambda, double sigma, double attenuation,
                                                           int iterations) {
    // The bank reads its sigmas through a float pointer and copies them, so this local array may
    // go away after the constructor.
    const float sigmas[] = {static_cast<float>(sigma)};
    m_bank = std::make_unique<ORV_FastGlobalSmoother_FilterBank>(sigmas, 1);
    m_bank->UpdateParameters(lambda, attenuation, iterations);
}

// Has to come before filter(), which refuses any source while the bank has no guide size.
void ORV_FastGlobalSmootherFilter::SetGuide(ORVBufferPool& pool, cv::InputArray guide) {
    m_bank->SetGuide(pool, guide);
}

// A bank of one sigma has index 0 as its only valid index.
void ORV_FastGlobalSmootherFilter::filter(cv::InputArray source, cv::OutputArray destination) {
    m_bank->filter(0, source, destination);
}

}  // namespace ORV_STEREO
