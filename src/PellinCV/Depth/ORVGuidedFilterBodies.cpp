/*
 * Carries out the per-pixel arithmetic of the guided filter, in bodies that a parallel loop can
 * run stripe by stripe. The guide's window means first become a regularised variance or inverse
 * covariance, which is then combined with the source's window means into the coefficients a and b.
 * Window averaging happens outside these bodies, so they work on matching pixels alone, except for
 * the doubling body, which blends neighbouring coefficients. Rows are written through raw
 * pointers, so output matrices must already have their final size and type when a loop starts.
 */
#include "src/PellinCV/Depth/ORVGuidedFilterBodies.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "src/PellinCV/Depth/ORVGuidedFilter.h"
#include "src/PellinCV/Depth/internal/GuidedFilterLanes.h"

namespace ORV_STEREO {

using internal::dot3;
using internal::Lanes;
using internal::LANES;
using internal::load3;
using internal::store3;

ORVGuidedFilter_SetGuideImg_Parallel::ORVGuidedFilter_SetGuideImg_Parallel(int tasks, const cv::Mat* meanI,
                                                                           const cv::Mat* meanII, cv::Mat* output,
                                                                           float epsilon)
    : m_stripes(meanI->rows, tasks), m_meanI(meanI), m_meanII(meanII), m_output(output), m_epsilon(epsilon) {}

// The variance is the mean of squares less the square of the mean. With mean 2, mean square 5 and
// epsilon 0.01 the result is 1.01; a flat window gives about epsilon, which keeps the later
// division by this value away from zero.
void ORVGuidedFilter_SetGuideImg_Parallel::operator()(const cv::Range& range) const {
    const int width = m_meanI->cols;
    const Lanes eps = cv::v_setall_f32(m_epsilon);
    for (int t = range.start; t < range.end; ++t) {
        const cv::Range rows = m_stripes.rowsOf(t);
        for (int y = rows.start; y < rows.end; ++y) {
            const float* mean = m_meanI->ptr<float>(y);
            const float* meanSq = m_meanII->ptr<float>(y);
            float* out = m_output->ptr<float>(y);
            int x = 0;
            // Whole groups of LANES pixels go first and the scalar loop finishes the row with the
            // same formula. With four lanes and width 10, x = 0 and 4 are vector steps and pixels
            // 8 and 9 are left over.
            for (; x + LANES <= width; x += LANES) {
                const Lanes m = cv::v_load(mean + x);
                cv::v_store(out + x, cv::v_load(meanSq + x) - m * m + eps);
            }
            for (; x < width; ++x)
                out[x] = meanSq[x] - mean[x] * mean[x] + m_epsilon;
        }
    }
}

// The products are stored in the order 00, 01, 02, 11, 12, 22, and operator() picks them by index,
// so the two must change together. Six suffice because the covariance is symmetric.
ORVGuidedFilter_SetGuideImg_3ch_helper1::ORVGuidedFilter_SetGuideImg_3ch_helper1(
    int tasks, const cv::Mat* meanI, cv::Mat* invSigma0, cv::Mat* invSigma1, cv::Mat* invSigma2, const cv::Mat* mean00,
    const cv::Mat* mean01, const cv::Mat* mean02, const cv::Mat* mean11, const cv::Mat* mean12, const cv::Mat* mean22,
    float epsilon)
    : m_stripes(meanI->rows, tasks),
      m_meanI(meanI),
      m_invSigma{invSigma0, invSigma1, invSigma2},
      m_products{mean00, mean01, mean02, mean11, mean12, mean22},
      m_epsilon(epsilon) {}

// Builds the covariance of each pixel's window, inverts it through its cofactors and stores one
// row of the inverse per output matrix. The vector and scalar loops must keep the same formulas,
// or the last columns would differ from the rest.
void ORVGuidedFilter_SetGuideImg_3ch_helper1::operator()(const cv::Range& range) const {
    const int width = m_meanI->cols;
    const float epsilon = m_epsilon;
    const Lanes eps = cv::v_setall_f32(epsilon);
    const Lanes one = cv::v_setall_f32(1.0f);
    const Lanes smallest = cv::v_setall_f32(GuidedFilterConstants::MIN_DETERMINANT);
    for (int t = range.start; t < range.end; ++t) {
        const cv::Range rows = m_stripes.rowsOf(t);
        for (int y = rows.start; y < rows.end; ++y) {
            const auto* mean = m_meanI->ptr<cv::Vec3f>(y);
            const float* p00 = m_products[0]->ptr<float>(y);
            const float* p01 = m_products[1]->ptr<float>(y);
            const float* p02 = m_products[2]->ptr<float>(y);
            const float* p11 = m_products[3]->ptr<float>(y);
            const float* p12 = m_products[4]->ptr<float>(y);
            const float* p22 = m_products[5]->ptr<float>(y);
            auto* inv0 = m_invSigma[0]->ptr<cv::Vec3f>(y);
            auto* inv1 = m_invSigma[1]->ptr<cv::Vec3f>(y);
            auto* inv2 = m_invSigma[2]->ptr<cv::Vec3f>(y);
            int x = 0;
            for (; x + LANES <= width; x += LANES) {
                Lanes m1, m2;
                const Lanes m0 = load3(mean, x, m1, m2);
                // Epsilon enters the diagonal terms only, which is what adding epsilon times the
                // identity matrix means; s01, s02 and s12 stay plain covariances.
                const Lanes s00 = cv::v_load(p00 + x) - m0 * m0 + eps;
                const Lanes s01 = cv::v_load(p01 + x) - m0 * m1;
                const Lanes s02 = cv::v_load(p02 + x) - m0 * m2;
                const Lanes s11 = cv::v_load(p11 + x) - m1 * m1 + eps;
                const Lanes s12 = cv::v_load(p12 + x) - m1 * m2;
                const Lanes s22 = cv::v_load(p22 + x) - m2 * m2 + eps;
                // The cofactors carry their signs already: c01 is -(s01 s22 - s12 s02) with the
                // terms swapped. As the matrix is symmetric, so is the cofactor matrix, and no
                // transpose is needed; c01, c02 and c12 each serve two rows.
                const Lanes c00 = s11 * s22 - s12 * s12;
                const Lanes c01 = s12 * s02 - s22 * s01;
                const Lanes c02 = s01 * s12 - s02 * s11;
                const Lanes c11 = s00 * s22 - s02 * s02;
                const Lanes c12 = s02 * s01 - s12 * s00;
                const Lanes c22 = s00 * s11 - s01 * s01;
                // Expansion along the first row reuses the three cofactors already computed.
                Lanes det = s00 * c00 + s01 * c01 + s02 * c02;
                // Replacing a small determinant by 1 keeps the reciprocal finite. For a flat
                // window with epsilon 0.01, c00 is 1e-4 and the determinant 1e-6, below the limit
                // of 1e-5, so the first row is stored as (1e-4, 0, 0).
                det = cv::v_select(cv::v_abs(det) < smallest, one, det);
                const Lanes r = one / det;  // Vec3f / float scales by the reciprocal
                store3(inv0, x, c00 * r, c01 * r, c02 * r);
                store3(inv1, x, c01 * r, c11 * r, c12 * r);
                store3(inv2, x, c02 * r, c12 * r, c22 * r);
            }
            for (; x < width; ++x) {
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
                // Same substitution as in the vector loop, taken on the absolute value because
                // rounding can make the determinant slightly negative.
                if (std::abs(det) < GuidedFilterConstants::MIN_DETERMINANT)
                    det = 1.0f;
                inv0[x] = cv::Vec3f(c00, c01, c02) / det;
                inv1[x] = cv::Vec3f(c01, c11, c12) / det;
                inv2[x] = cv::Vec3f(c02, c12, c22) / det;
            }
        }
    }
}

FilterSingleCh_Helper1_Parallel::FilterSingleCh_Helper1_Parallel(int tasks, const cv::Mat* meanI, const cv::Mat* meanIp,
                                                                 const cv::Mat* meanP, const cv::Mat* varIEps,
                                                                 cv::Mat* outputA, cv::Mat* outputB)
    : m_stripes(outputA->rows, tasks),
      m_meanI(meanI),
      m_meanIp(meanIp),
      m_meanP(meanP),
      m_varIEps(varIEps),
      m_outputA(outputA),
      m_outputB(outputB) {}

// Solves the one-channel model for each window. With mean I = 2, mean p = 5, mean Ip = 12 and
// variance 4, a = (12 - 10) / 4 = 0.5 and b = 5 - 0.5 * 2 = 4. The variance is divided by
// unchecked, so it must not be zero.
void FilterSingleCh_Helper1_Parallel::operator()(const cv::Range& range) const {
    const int width = m_outputA->cols;
    for (int t = range.start; t < range.end; ++t) {
        const cv::Range rows = m_stripes.rowsOf(t);
        for (int y = rows.start; y < rows.end; ++y) {
            const float* mIp = m_meanIp->ptr<float>(y);
            const float* mI = m_meanI->ptr<float>(y);
            const float* var = m_varIEps->ptr<float>(y);
            const float* mP = m_meanP->ptr<float>(y);
            float* aRow = m_outputA->ptr<float>(y);
            float* bRow = m_outputB->ptr<float>(y);
            int x = 0;
            for (; x + LANES <= width; x += LANES) {
                const Lanes i = cv::v_load(mI + x);
                // The mean of p is held in a local before any store, which is what lets outputB be
                // the same matrix as meanP.
                const Lanes p = cv::v_load(mP + x);
                const Lanes coefficient = (cv::v_load(mIp + x) - i * p) / cv::v_load(var + x);
                cv::v_store(aRow + x, coefficient);
                cv::v_store(bRow + x, p - coefficient * i);
            }
            for (; x < width; ++x) {
                // Copied first for the same reason. meanI is read again after aRow is written, so
                // outputA must not share its memory.
                const float p = mP[x];
                const float coefficient = (mIp[x] - mI[x] * p) / var[x];
                aRow[x] = coefficient;
                bRow[x] = p - coefficient * mI[x];
            }
        }
    }
}

// At least one task is assumed, so the division is defined. m_rowsPerTask is computed from m_tasks
// and depends on that member being declared before it.
FilterSingleCh_Helper2_Parallel::FilterSingleCh_Helper2_Parallel(int tasks, const cv::Mat* fullGuide, cv::Mat* output,
                                                                 const cv::Mat* meanA, const cv::Mat* meanB)
    : m_tasks(std::max(tasks, 1)),
      m_rowsPerTask(static_cast<int>(std::ceil(static_cast<double>(fullGuide->rows) / m_tasks))),
      m_fullGuide(fullGuide),
      m_output(output),
      m_meanA(meanA),
      m_meanB(meanB) {
    // An odd count goes up by one so that a stripe starts on an even row. Ten rows over four tasks
    // give ceil(2.5) = 3, raised to 4: the stripes are 0-4, 4-8, 8-10 and an empty one.
    m_rowsPerTask += m_rowsPerTask % 2;
}

void FilterSingleCh_Helper2_Parallel::operator()(const cv::Range& range) const {
    const int width = m_meanA->cols;
    const int height = m_meanA->rows;
    const int outRows = m_fullGuide->rows;
    // Scratch rows belong to this call, so stripes running at the same time do not share them.
    std::vector<float> rowA(static_cast<std::size_t>(width)), rowB(static_cast<std::size_t>(width));
    for (int t = range.start; t < range.end; ++t) {
        // Both ends are clamped because rounding up can push the later tasks past the last row;
        // such tasks get an empty range.
        const int first = std::min(t * m_rowsPerTask, outRows);
        const int last = std::min((t + 1) * m_rowsPerTask, outRows);
        for (int y = first; y < last; ++y) {
            const int f = y / 2;
            const float* a0 = m_meanA->ptr<float>(f);
            const float* b0 = m_meanB->ptr<float>(f);
            // Even output rows sit on a coefficient row and odd ones halfway to the next. With
            // three coefficient rows, y = 3 averages rows 1 and 2, while y = 5 has no row 3 below
            // it and repeats row 2.
            const bool between = (y % 2 == 1) && f + 1 < height;
            for (int k = 0; k < width; ++k) {
                if (between) {
                    rowA[static_cast<std::size_t>(k)] = (a0[k] + m_meanA->ptr<float>(f + 1)[k]) * 0.5f;
                    rowB[static_cast<std::size_t>(k)] = (b0[k] + m_meanB->ptr<float>(f + 1)[k]) * 0.5f;
                } else {
                    rowA[static_cast<std::size_t>(k)] = a0[k];
                    rowB[static_cast<std::size_t>(k)] = b0[k];
                }
            }
            // The last two rows round halves upwards, the others through cvRound, which takes
            // halves to the even integer: 2.5 becomes 3 here and 2 elsewhere. Merging the two
            // branches would change output values.
            const bool lastTwo = y >= outRows - 2;
            const uchar* g = m_fullGuide->ptr<uchar>(y);
            uchar* out = m_output->ptr<uchar>(y);
            for (int x = 0; x < 2 * width; ++x) {
                const auto k = static_cast<std::size_t>(x / 2);
                // The last column has no right neighbour: it repeats coefficient W - 1.
                const auto k1 = std::min(k + 1, static_cast<std::size_t>(width - 1));
                // Rows were blended above, so averaging two columns here gives a pixel with odd x
                // and odd y the mean of four coefficients. For x = 3 the columns are 1 and 2.
                const float ca = (x % 2 == 0) ? rowA[k] : (rowA[k] + rowA[k1]) * 0.5f;
                const float cb = (x % 2 == 0) ? rowB[k] : (rowB[k] + rowB[k1]) * 0.5f;
                const float v = static_cast<float>(g[x]) * ca + cb;
                const int rounded = lastTwo ? static_cast<int>(std::floor(v + 0.5f)) : cvRound(v);
                // The clamp must come before the cast, since narrowing to 8 bits would wrap: 260
                // would become 4 instead of 255.
                out[x] = static_cast<uchar>(std::clamp(rounded, 0, 255));
            }
        }
    }
}

FilterSingleCh_3chGuide_helper1_Parallel::FilterSingleCh_3chGuide_helper1_Parallel(int tasks, const cv::Mat* source,
                                                                                   const cv::Mat* guide,
                                                                                   cv::Mat* outputIp)
    : m_stripes(source->rows, tasks), m_source(source), m_guide(guide), m_outputIp(outputIp) {}

// Multiplies each guide channel by the source value at the same pixel. The products still need
// window averaging before the next body can use them as meanIp. Both inputs are read as float, the
// guide with three interleaved channels.
void FilterSingleCh_3chGuide_helper1_Parallel::operator()(const cv::Range& range) const {
    const int width = m_source->cols;
    for (int t = range.start; t < range.end; ++t) {
        const cv::Range rows = m_stripes.rowsOf(t);
        for (int y = rows.start; y < rows.end; ++y) {
            const float* p = m_source->ptr<float>(y);
            const auto* guide = m_guide->ptr<cv::Vec3f>(y);
            auto* out = m_outputIp->ptr<cv::Vec3f>(y);
            int x = 0;
            for (; x + LANES <= width; x += LANES) {
                Lanes g1, g2;
                const Lanes g0 = load3(guide, x, g1, g2);
                const Lanes v = cv::v_load(p + x);
                store3(out, x, g0 * v, g1 * v, g2 * v);
            }
            for (; x < width; ++x)
                out[x] = guide[x] * p[x];
        }
    }
}

// The source is accepted but not kept; the stripes are cut from the rows of outputA, so the other
// matrices need at least as many.
FilterSingleCh_3chGuide_helper2_Parallel::FilterSingleCh_3chGuide_helper2_Parallel(
    int tasks, [[maybe_unused]] const cv::Mat* source, const cv::Mat* meanP, const cv::Mat* meanIp, cv::Mat* outputA,
    cv::Mat* outputB, const cv::Mat* meanI, const cv::Mat* invSigma0, const cv::Mat* invSigma1,
    const cv::Mat* invSigma2)
    : m_stripes(outputA->rows, tasks),
      m_meanP(meanP),
      m_meanIp(meanIp),
      m_outputA(outputA),
      m_outputB(outputB),
      m_meanI(meanI),
      m_invSigma{invSigma0, invSigma1, invSigma2} {}

// Multiplies the inverse covariance by the guide-source covariance to get a three-channel a, then
// takes b as the remainder. If the inverse is 0.5 times the identity, the covariance (4, 2, 0),
// mean I (1, 1, 1) and mean p 5, then a = (2, 1, 0) and b = 5 - 3 = 2.
void FilterSingleCh_3chGuide_helper2_Parallel::operator()(const cv::Range& range) const {
    const int width = m_outputA->cols;
    for (int t = range.start; t < range.end; ++t) {
        const cv::Range rows = m_stripes.rowsOf(t);
        for (int y = rows.start; y < rows.end; ++y) {
            const float* mP = m_meanP->ptr<float>(y);
            const auto* mIp = m_meanIp->ptr<cv::Vec3f>(y);
            const auto* mI = m_meanI->ptr<cv::Vec3f>(y);
            const auto* v0 = m_invSigma[0]->ptr<cv::Vec3f>(y);
            const auto* v1 = m_invSigma[1]->ptr<cv::Vec3f>(y);
            const auto* v2 = m_invSigma[2]->ptr<cv::Vec3f>(y);
            auto* aRow = m_outputA->ptr<cv::Vec3f>(y);
            float* bRow = m_outputB->ptr<float>(y);
            int x = 0;
            for (; x + LANES <= width; x += LANES) {
                const Lanes p = cv::v_load(mP + x);
                Lanes ip1, ip2, m1, m2, v01, v02, v11, v12, v21, v22;
                const Lanes ip0 = load3(mIp, x, ip1, ip2);
                const Lanes m0 = load3(mI, x, m1, m2);
                // Covariance of each guide channel with the source: the mean of the product less
                // the product of the means.
                const Lanes c0 = ip0 - m0 * p, c1 = ip1 - m1 * p, c2 = ip2 - m2 * p;
                const Lanes v00 = load3(v0, x, v01, v02);
                const Lanes v10 = load3(v1, x, v11, v12);
                const Lanes v20 = load3(v2, x, v21, v22);
                // Each stored matrix is one row of the inverse, so one dot product per row yields
                // one channel of a.
                const Lanes a0 = dot3(v00, v01, v02, c0, c1, c2);
                const Lanes a1 = dot3(v10, v11, v12, c0, c1, c2);
                const Lanes a2 = dot3(v20, v21, v22, c0, c1, c2);
                store3(aRow, x, a0, a1, a2);
                cv::v_store(bRow + x, p - dot3(a0, a1, a2, m0, m1, m2));
            }
            for (; x < width; ++x) {
                const cv::Vec3f c = mIp[x] - mI[x] * mP[x];
                // Built whole in a local before aRow is written, because b needs all three
                // channels as well.
                const cv::Vec3f coefficient(v0[x].dot(c), v1[x].dot(c), v2[x].dot(c));
                aRow[x] = coefficient;
                bRow[x] = mP[x] - coefficient.dot(mI[x]);
            }
        }
    }
}

}  // namespace ORV_STEREO
