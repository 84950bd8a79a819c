#pragma once
// Reduces the differences left between the two rectified views once a first
// disparity exists ("Rectification_optimization"): each side's view is
// filtered by 3 x 3 linear filters with offset, fitted per colour channel on
// a 16 x 16 grid of overlapping regions to map it onto the other view warped
// by the disparity, and then averaged with the result, so both views move
// halfway toward each other. Done on the level-0 views and on the
// full-width images; the guides, signatures and log-Sobel maps derived from
// them are then rebuilt.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/utility.hpp>

#include <array>
#include <string>

#include "src/PellinCV/Depth/ORVModule.h"

namespace ORV_STEREO {

class ORVBufferPool;
class ORVCommonStereoData;

namespace RectificationOptimizer {
constexpr int NOISE_ENTRIES = 1024;
constexpr int REGIONS = 16;
constexpr int COEFFICIENTS = 10;  // 3 x 3 weights, then the offset
constexpr int WINDOW_MARGIN = 20;
constexpr float CONFIDENT = 0.8f;
// Below 16 pixels a region is empty and a window can hold fewer than the
// 10 equations of its fit; from 16 on every window spans at least 11 x 11.
constexpr int SMALLEST_WIDTH = 16;
constexpr int SMALLEST_HEIGHT = 16;
}  // namespace RectificationOptimizer

class EstimateFiltersGrayParallel : public cv::ParallelLoopBody {
public:
    EstimateFiltersGrayParallel(int threads, const cv::Mat& source, const cv::Mat& target, cv::Mat& table,
                                ORVBufferPool& pool);
    void operator()(const cv::Range& range) const override;

private:
    int m_threads;
    int m_chunk;
    const cv::Mat& m_source;
    const cv::Mat& m_target;
    cv::Mat& m_table;
    ORVBufferPool& m_pool;
};

class ORV_Rectification_Optimizer_Module : public ORVModule {
public:
    explicit ORV_Rectification_Optimizer_Module(std::string name);

    // Fills the noise table (the same on every run).
    bool Initialize() override;
    // True; views under 16 x 16 at level 0 are left alone (DEBUG1).
    bool ProcessFrame(ORVCommonData* data) override;
    // DevModeEnable only.
    bool SetParam(int id, const void* value) override;

    // The two images are adjusted in place: their pixels are written, their headers left
    // alone, so each must already have its disparity's size and three 8-bit channels.
    void MatchSides(const cv::Mat& noise, const cv::Mat& leftConfidence, const cv::Mat& rightConfidence,
                    const cv::Mat& leftDisparity, const cv::Mat& rightDisparity, const cv::Mat& leftImage,
                    const cv::Mat& rightImage);
    static void warpToOtherSize(const cv::Mat& own, const cv::Mat& other, const cv::Mat& disparity, const cv::Mat& mask,
                                cv::Mat& output);
    static void ComputeLocationInFilt(cv::Mat& location, const cv::Size& size);
    void GenerateNoiseImg(cv::Mat& noise, const cv::Size& size) const;
    void AdjustOneSide(const cv::Mat& noise, const cv::Mat& own, const cv::Mat& warped, cv::Mat& output,
                       const cv::Mat& location);
    void EstimateFiltersGray(const cv::Mat& noise, const cv::Mat& own, const cv::Mat& target, cv::Mat& table);
    static void ApplyFiltersGray(const cv::Mat& location, const cv::Mat& own, cv::Mat& output,
                                 const cv::Mat* coefficients);
    void UpdateData();

    const std::array<float, RectificationOptimizer::NOISE_ENTRIES>& noiseTable() const { return m_noiseTable; }

private:
    ORVCommonStereoData& record() const;

    std::array<float, RectificationOptimizer::NOISE_ENTRIES> m_noiseTable{};
};

}  // namespace ORV_STEREO
