#pragma once
// The guided filter's per-pixel steps, each a parallel body over row stripes:
// task t of T takes rows [t n, (t + 1) n) of its matrix, n = ceil(rows / T).
// A body points at the matrices it reads and writes and owns none of them.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/utility.hpp>

#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"

namespace ORV_STEREO {

// varIEps = meanII - meanI^2 + epsilon.
class ORVGuidedFilter_SetGuideImg_Parallel : public cv::ParallelLoopBody {
public:
    ORVGuidedFilter_SetGuideImg_Parallel(int tasks, const cv::Mat* meanI, const cv::Mat* meanII, cv::Mat* output,
                                         float epsilon);
    void operator()(const cv::Range& range) const override;

private:
    RowStripes m_stripes;
    const cv::Mat* m_meanI;
    const cv::Mat* m_meanII;
    cv::Mat* m_output;
    float m_epsilon;
};

// The rows of (Sigma + epsilon U)^-1 from the colour guide's means and the six
// window means of its channel products; |det| below the limit is taken as 1.
class ORVGuidedFilter_SetGuideImg_3ch_helper1 : public cv::ParallelLoopBody {
public:
    ORVGuidedFilter_SetGuideImg_3ch_helper1(int tasks, const cv::Mat* meanI, cv::Mat* invSigma0, cv::Mat* invSigma1,
                                            cv::Mat* invSigma2, const cv::Mat* mean00, const cv::Mat* mean01,
                                            const cv::Mat* mean02, const cv::Mat* mean11, const cv::Mat* mean12,
                                            const cv::Mat* mean22, float epsilon);
    void operator()(const cv::Range& range) const override;

private:
    RowStripes m_stripes;
    const cv::Mat* m_meanI;
    cv::Mat* m_invSigma[3];
    const cv::Mat* m_products[6];
    float m_epsilon;
};

// a = (meanIp - meanI meanP) / varIEps, b = meanP - a meanI; b may be meanP.
class FilterSingleCh_Helper1_Parallel : public cv::ParallelLoopBody {
public:
    FilterSingleCh_Helper1_Parallel(int tasks, const cv::Mat* meanI, const cv::Mat* meanIp, const cv::Mat* meanP,
                                    const cv::Mat* varIEps, cv::Mat* outputA, cv::Mat* outputB);
    void operator()(const cv::Range& range) const override;

private:
    RowStripes m_stripes;
    const cv::Mat* m_meanI;
    const cv::Mat* m_meanIp;
    const cv::Mat* m_meanP;
    const cv::Mat* m_varIEps;
    cv::Mat* m_outputA;
    cv::Mat* m_outputB;
};

// The fused 2x composition: an 8-bit 2W x 2H output from the coefficient maps
// (float, W x H) and the full guide (8-bit, 2W x 2H). Tasks take whole row
// pairs, so their row count is rounded up to an even one.
class FilterSingleCh_Helper2_Parallel : public cv::ParallelLoopBody {
public:
    FilterSingleCh_Helper2_Parallel(int tasks, const cv::Mat* fullGuide, cv::Mat* output, const cv::Mat* meanA,
                                    const cv::Mat* meanB);
    void operator()(const cv::Range& range) const override;

private:
    int m_tasks;
    int m_rowsPerTask;
    const cv::Mat* m_fullGuide;
    cv::Mat* m_output;
    const cv::Mat* m_meanA;
    const cv::Mat* m_meanB;
};

// Ip = (I0 p, I1 p, I2 p) under the colour guide.
class FilterSingleCh_3chGuide_helper1_Parallel : public cv::ParallelLoopBody {
public:
    FilterSingleCh_3chGuide_helper1_Parallel(int tasks, const cv::Mat* source, const cv::Mat* guide, cv::Mat* outputIp);
    void operator()(const cv::Range& range) const override;

private:
    RowStripes m_stripes;
    const cv::Mat* m_source;
    const cv::Mat* m_guide;
    cv::Mat* m_outputIp;
};

// a = (Sigma + epsilon U)^-1 (meanIp - meanI meanP), b = meanP - a . meanI. The
// source is named for the rows it stands for; only its window means are read.
class FilterSingleCh_3chGuide_helper2_Parallel : public cv::ParallelLoopBody {
public:
    FilterSingleCh_3chGuide_helper2_Parallel(int tasks, const cv::Mat* source, const cv::Mat* meanP,
                                             const cv::Mat* meanIp, cv::Mat* outputA, cv::Mat* outputB,
                                             const cv::Mat* meanI, const cv::Mat* invSigma0, const cv::Mat* invSigma1,
                                             const cv::Mat* invSigma2);
    void operator()(const cv::Range& range) const override;

private:
    RowStripes m_stripes;
    const cv::Mat* m_meanP;
    const cv::Mat* m_meanIp;
    cv::Mat* m_outputA;
    cv::Mat* m_outputB;
    const cv::Mat* m_meanI;
    const cv::Mat* m_invSigma[3];
};

}  // namespace ORV_STEREO
