#pragma once
// Disparity to depth for one pyramid level: depth = f b / |d| with f the
// rectified focal length scaled to the level, the far value f b / 0.1 for
// wrong-sign and tiny disparities and 0 for the "no disparity" code 32000.
// Optionally each disparity is first re-measured between positions corrected
// by the record's separable (horizontal) distortion table.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/utility.hpp>

#include <string>

#include "src/PellinCV/Depth/ORVModule.h"

namespace ORV_STEREO {

class ORVCommonStereoData;

namespace DisparityToDepth {
constexpr float MIN_DISPARITY = 0.1f;
constexpr float NO_DISPARITY = 32000.0f;
}  // namespace DisparityToDepth

// The corrected position of p along a row of `table` (n >= 2 entries),
// extrapolated linearly from the first or last two entries outside [0, n - 1].
float separableTablePosition(const float* table, int n, float p);

// The distortion correction of rows [k * rowsPerPart, (k + 1) * rowsPerPart) of the
// source for each part k of the range, with the record's separable distortion table
// (at least two entries).
class transformDisparityFromSeparableParallel : public cv::ParallelLoopBody {
public:
    transformDisparityFromSeparableParallel(int parts, const cv::Mat& source, cv::Mat& destination,
                                            ORVCommonStereoData* commonData);
    void operator()(const cv::Range& range) const override;

private:
    int m_parts;
    int m_rowsPerPart;
    const cv::Mat& m_source;
    cv::Mat& m_destination;
    ORVCommonStereoData* m_commonData;
};

class ORV_DisparityToDepth_Module : public ORVModule {
public:
    ORV_DisparityToDepth_Module(std::string name, int level);

    bool ProcessFrame(ORVCommonData* data) override;
    // DevModeEnable, LeftDepthEnable, RightDepthEnable, SeparableDistortionEnable.
    bool SetParam(int id, const void* value) override;

    void ExtractDepthFromDisparity(bool isLeft, float focalLength, float baseline, cv::Mat& disparity, cv::Mat& depth,
                                   cv::Mat& unused);
    // The distortion correction alone; a table of fewer than 2 entries
    // copies the source unchanged.
    void transformDisparityFromSeparable(cv::Mat& source, cv::Mat& destination);

    float devModeEnable = 0.0f;
    float leftDepthEnable = 1.0f;
    float rightDepthEnable = 1.0f;
    float minDisparity = DisparityToDepth::MIN_DISPARITY;
    float separableDistortionDisabled = 1.0f;
    ORVCommonStereoData* commonData = nullptr;
    int level;

private:
    // False (with a DEBUG1 line) when the table cannot correct anything.
    bool correct(const cv::Mat& source, cv::Mat& destination);
};

}  // namespace ORV_STEREO
