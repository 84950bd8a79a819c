#pragma once
// Edge-aware weighted-least-squares smoothing under an 8-bit grey or colour
// guide: per iteration a tridiagonal solve along every row, then along every
// column, with lambda multiplied by the attenuation after each iteration.
// A bank holds up to four colour sigmas over one guide; the guide's
// neighbour weights of all of them are computed in one pass. A grey guide's
// squared distance is 3 (a - b)^2, so it reads like a colour guide of three
// equal channels.

#include <opencv2/core/mat.hpp>

#include <memory>

namespace ORV_STEREO {

class ORVBufferPool;

namespace GlobalSmootherLimits {
constexpr int MAX_FILTERS = 4;
constexpr int TABLE_SIZE = 3 * 256 * 256;
}  // namespace GlobalSmootherLimits

class ORV_FastGlobalSmoother_FilterBank {
public:
    // Counts outside 1..4 are refused (cv::Error::StsOutOfRange).
    ORV_FastGlobalSmoother_FilterBank(const float* sigmas, int count);
    ~ORV_FastGlobalSmoother_FilterBank();
    ORV_FastGlobalSmoother_FilterBank(const ORV_FastGlobalSmoother_FilterBank&) = delete;
    ORV_FastGlobalSmoother_FilterBank& operator=(const ORV_FastGlobalSmoother_FilterBank&) = delete;

    // Releases the weight tables and the guide's weights (what the destructor
    // does); filtering then needs a new guide, whose SetGuide rebuilds them.
    void releaseStereoMatMembers();

    void UpdateParameters(double lambda, double attenuation, int iterations);
    // The guide itself is not kept, only its size and weights.
    void SetGuide(ORVBufferPool& pool, cv::InputArray guide);
    // 8-bit, 16-bit signed or float source of up to 4 channels and the guide's
    // size; `index` in [0, count) (else cv::Error::StsOutOfRange).
    void filter(int index, cv::InputArray source, cv::OutputArray destination);
    // destination = smooth(confidence * source) / smooth(confidence), 0 where
    // the smoothed confidence is 0; the outputs may alias the inputs.
    void filterWithconfidence(int index, const cv::Mat& source, const cv::Mat& confidence, cv::Mat& destination,
                              cv::Mat& smoothedConfidence);

    int filterCount() const { return m_numFilters; }
    float lambda() const { return m_lambda; }
    const cv::Mat& weightTable(int index) const { return m_weightsLUT[index]; }
    const cv::Mat& horizontalWeights(int index) const { return m_Chor[index]; }
    const cv::Mat& verticalWeights(int index) const { return m_Cvert[index]; }

    // The two paths of filter(): a one-channel float source filtered in place
    // in the destination, and any other source per channel. They use the
    // weights and intermediate that filter() selects, so outside it they fail
    // like the passes below.
    void filterSingleFloatChannel(cv::InputArray source, cv::OutputArray destination);
    void filterMultiChannel(cv::InputArray source, cv::OutputArray destination);

    // One pass over `image` (float, guide size) with the selected filter's
    // weights; the building blocks of filter(). Outside filter() there are no
    // selected weights: cv::Error::StsAssert.
    void horizontalPass(cv::Mat& image);
    void verticalPass(cv::Mat& image);

private:
    // The parallel bodies, one task per stripe of the stereo thread count.
    class ComputeLUT_ParBody;
    template <int (*DISTANCE)(const uchar*, const uchar*), int CHANNELS>
    class ComputeHorizontalWeights_ParBody;
    template <int (*DISTANCE)(const uchar*, const uchar*), int CHANNELS>
    class ComputeVerticalWeights_ParBody;
    class HorizontalPass_ParBody;
    class VerticalPass_ParBody;

    void buildWeightTables();
    void iterate(cv::Mat& image);
    void checkPassInputs(const cv::Mat& image, const char* function) const;

    ORVBufferPool* m_pool = nullptr;
    int m_numFilters = 0;
    int m_width = 0;
    int m_height = 0;
    float m_sigmas[GlobalSmootherLimits::MAX_FILTERS] = {};
    float m_lambda = 0.0f;
    float m_lambdaAttenuation = 0.0f;
    int m_numIter = 0;
    cv::Mat m_weightsLUT[GlobalSmootherLimits::MAX_FILTERS];
    cv::Mat m_Chor[GlobalSmootherLimits::MAX_FILTERS];
    cv::Mat m_Cvert[GlobalSmootherLimits::MAX_FILTERS];
    cv::Mat m_curChor;
    cv::Mat m_curCvert;
    cv::Mat m_interD;
};

// A one-sigma bank behind a smaller interface.
class ORV_FastGlobalSmootherFilter {
public:
    ORV_FastGlobalSmootherFilter(double lambda, double sigma, double attenuation, int iterations);
    void SetGuide(ORVBufferPool& pool, cv::InputArray guide);
    void filter(cv::InputArray source, cv::OutputArray destination);

private:
    std::unique_ptr<ORV_FastGlobalSmoother_FilterBank> m_bank;
};

}  // namespace ORV_STEREO
