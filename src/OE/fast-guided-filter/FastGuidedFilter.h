#pragma once
// The fast guided filter: the guided filter evaluated on a guide and target
// subsampled by s, its linear coefficients box-averaged, upsampled and applied
// to the full-resolution guide. A guide's statistics are computed once
// (ProcessGuideImage) and serve any number of targets (Filter).
//
// Preconditions fail with OpenCV's assertion error (cv::Exception); nothing
// is caught or logged here. One object serves one thread at a time.

#include <array>
#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <vector>

namespace FastGuidedFilter {

class FastGuidedFilterImpl {
public:
    virtual ~FastGuidedFilterImpl() = default;
    virtual void ProcessGuideImage(const cv::Mat& guide) = 0;
    // The output's depth at the call selects the result's depth (8-bit when
    // empty). Requires a prepared guide.
    virtual void Filter(const cv::Mat& target, cv::Mat& output) = 0;
    // One channel already in the work depth.
    virtual void filterSingleChannel(const cv::Mat& target, cv::Mat& output) = 0;

    int workDepth() const { return workDepth_; }

protected:
    int workDepth_ = -1;
};

// The gray variant's planes inside one pool allocated at construction, so a
// guide of an unchanged size costs no allocation per frame.
class FastGuidedFilterMonoMemoryManagement {
public:
    enum Plane : int {
        I_FULL,
        MEAN_I,
        VAR_I,
        CORR_I,
        I_SUB,
        MEAN_A,
        MEAN_B,
        MEAN_P,
        P_SUB,
        CORR_IP,
        COV_IP,
        A,
        B,
        MEAN_A_UP,
        MEAN_B_UP,
        O,
        P,
        PLANE_COUNT
    };

    // Throws cv::Exception unless depth is CV_32F or CV_64F and the sizes and
    // ratio are positive; std::runtime_error when the pool cannot be had.
    FastGuidedFilterMonoMemoryManagement(int width, int height, int ratio, int depth);
    FastGuidedFilterMonoMemoryManagement(const FastGuidedFilterMonoMemoryManagement&) = delete;
    FastGuidedFilterMonoMemoryManagement& operator=(const FastGuidedFilterMonoMemoryManagement&) = delete;

    // Re-binds every header to its plane for a guide of this size, which may
    // not exceed the construction size.
    void PrepareBuffers(int width, int height, int ratio, int depth);

    cv::Mat& operator[](Plane plane) { return headers_[plane]; }
    const uint8_t* poolBegin() const { return pool_.get(); }
    size_t poolBytes() const { return poolBytes_; }

private:
    int width_;
    int height_;
    std::unique_ptr<uint8_t[]> pool_;
    size_t poolBytes_ = 0;
    std::array<uint8_t*, PLANE_COUNT> planes_{};
    std::array<cv::Mat, PLANE_COUNT> headers_;
};

class FastGuidedFilterMono : public FastGuidedFilterImpl {
public:
    // `window` is the box side at full resolution; the box at the subsampled
    // scale is window / ratio.
    FastGuidedFilterMono(int width, int height, int window, double epsilon, int ratio, int depth);
    void ProcessGuideImage(const cv::Mat& guide) override;
    void Filter(const cv::Mat& target, cv::Mat& output) override;
    void filterSingleChannel(const cv::Mat& target, cv::Mat& output) override;

    FastGuidedFilterMonoMemoryManagement& memory() { return memory_; }

private:
    // The steps before and after the box means of the guide (sub, sub^2) and
    // of a target (p, sub * p).
    void prepareGuide(const cv::Mat& guide);
    void finishGuide();
    void prepareTarget(const cv::Mat& target);
    void finishTarget(cv::Mat& output);
    // The target in the work depth: converted into the P plane, or itself.
    const cv::Mat& targetInWorkDepth(const cv::Mat& target);

    // Box-filters two planes as one two-channel matrix: each of OpenCV's box
    // filter calls builds its filter engine anew, and the channels come out
    // the same as filtered apart.
    void boxPair(const cv::Mat& first, const cv::Mat& second, cv::Mat& firstOut, cv::Mat& secondOut);

    int k_;
    double epsilon_;
    int ratio_;
    int depth_;
    FastGuidedFilterMonoMemoryManagement memory_;
    // The merged planes of boxPair and the upsampling, kept while the guide's
    // size stays.
    cv::Mat pairIn_, pairOut_, pairUp_;
};

class FastGuidedFilterColor : public FastGuidedFilterImpl {
public:
    FastGuidedFilterColor(int window, double epsilon, int ratio);
    void ProcessGuideImage(const cv::Mat& guide) override;
    void Filter(const cv::Mat& target, cv::Mat& output) override;
    void filterSingleChannel(const cv::Mat& target, cv::Mat& output) override;

private:
    std::vector<cv::Mat> guideChannels_;
    cv::Mat fullGuide_;
    double k_;
    double epsilon_;
    int ratio_;
    cv::Mat meanR_, meanG_, meanB_;
    cv::Mat invRR_, invRG_, invRB_, invGG_, invGB_, invBB_;
};

// Picks the gray variant for `channels` 1 and the colour one for 3; the
// box side at the subsampled scale is (2 * radius + 1) / ratio.
class FastGuidedFilter {
public:
    FastGuidedFilter(int width, int height, int radius, double epsilon, int ratio, int channels, int depth);
    ~FastGuidedFilter();
    FastGuidedFilter(const FastGuidedFilter&) = delete;
    FastGuidedFilter& operator=(const FastGuidedFilter&) = delete;

    void ProcessGuideImage(const cv::Mat& guide);
    // Writes into the filter's buffers despite being const: one thread only.
    void Filter(const cv::Mat& target, cv::Mat& output) const;

private:
    std::unique_ptr<FastGuidedFilterImpl> impl_;
};

// The value is the subsampling ratio.
enum QualityLevel : int { QUALITY_FULL = 1, QUALITY_HIGH = 2, QUALITY_MEDIUM = 4, QUALITY_LOW = 8 };

// One whole filtering with the gray variant; outputDepth -1 keeps the
// target's depth.
cv::Mat Filter(const cv::Mat& guide, const cv::Mat& target, int radius, double epsilon, int ratio,
               int outputDepth = -1);
// Any size: a guide not a multiple of the ratio is enlarged by repeating its
// last column and row, and the result is the original region of the output.
cv::Mat Filter(const cv::Mat& guide, const cv::Mat& target, int radius, double epsilon, QualityLevel quality,
               int outputDepth = -1);

}  // namespace FastGuidedFilter
