#pragma once
// The matching module: from the prepared level images of the frame record it
// computes the matching inputs, picks each side's search range, builds a
// temporal or coarse-level prior, runs the single-side pass left and then
// right (the right one on images turned by 180 degrees), cross-checks the two
// maps, gives zero disparity to inconsistent sky and takes the coarse result
// where the coarse level saw farther than the search range.

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "src/PellinCV/Depth/ORVModule.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBMInputs.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_StereoSGBM.h"

namespace ORV_STEREO {

class ORVCommonStereoData;

namespace SGBMModule {
// Parameter slots.
constexpr int DEV_MODE = 0;
constexpr int SUB_PIXEL = 1;
constexpr int LEFT_PASS = 2;
constexpr int RIGHT_PASS = 3;
constexpr int CROSS_CHECK_RATIO = 4;
constexpr int CROSS_CHECK_MIN = 5;
constexpr int TEMPORAL = 6;
constexpr int BLOCK_WIDTH = 7;
constexpr int BLOCK_HEIGHT = 8;
constexpr int P1_PER_PIXEL = 9;
constexpr int P2_PER_PIXEL = 10;
constexpr int TEMPORAL_WEIGHT = 11;
constexpr int COARSE_WEIGHT = 12;
constexpr int MAX_DISPARITY = 13;
constexpr int MIN_RANGE = 14;
constexpr int FLIP_BOTH = 15;
constexpr int UNIQUENESS = 16;
constexpr int LOG_SOBEL_THRESHOLD = 17;
constexpr int ROBUST = 18;
constexpr int MONOCHROME = 19;
constexpr int SKIP_LINES = 20;
constexpr int NUM_STRIPS = 21;

constexpr int INVALID = -16;
constexpr int EDGE_COLUMNS = 3;
constexpr int FAR_SKY = 50;
constexpr std::int16_t LEFT_GUIDE_INVALID = 32000;
constexpr double BILATERAL_RANGE_SIGMA = 8.0;
}  // namespace SGBMModule

// The range rules, all multiples of 16 between the smallest range and the largest.
namespace SGBMRanges {
// From the largest value of the 8-bit same-level prior.
int fromPriorMaximum(double maximum, int maxDisparity, int minRange);
// From the most negative value of the coarser left map.
int fromCoarseMinimum(double minimum, int maxDisparity, int minRange);
// The right side's range from the new left map's minimum and the left range.
int rightRange(double leftMinimum, int leftRange, int maxDisparity, int minRange);
}  // namespace SGBMRanges

// The largest speckle size per whole disparity, 0 ... maxDisparity.
std::vector<int> speckleSizeTableOf(int maxDisparity);

// The left-right check over rows [begin, end): marks (255) pixels whose
// partner disagrees by more than max(minimum, ratio |d|) or lies outside the
// row; marks already set stay.
void markJointInvalidRows(const cv::Mat& left, const cv::Mat& right, cv::Mat& leftMask, cv::Mat& rightMask, float ratio,
                          float minimum, int begin, int end);

// Inconsistent pixels whose sky-mask value is above 50 get disparity `zero`
// and leave the mask; `scratch` is an 8-bit matrix of the mask's size.
void fillFarSky(const cv::Mat& sky, cv::Mat& map, cv::Mat& mask, double zero, cv::Mat& scratch);
// Right padding of a pass so the padded width is a multiple of 16.
inline int passPadding(int cols, int numDisparities) { return (16 - (cols + numDisparities) % 16) % 16; }

class ORV_SGBM_Module : public ORVModule {
public:
    // A level outside 0 ... 2 is refused (std::runtime_error).
    ORV_SGBM_Module(std::string name, int level, int reservedInt, int maxDisparity);
    ~ORV_SGBM_Module() override;

    bool Initialize() override { return true; }
    bool ProcessFrame(ORVCommonData* data) override;
    bool SetParam(int id, const void* value) override;

    void InitializeSGBM();
    void ComputeDisparity(cv::Mat& refImage, cv::Mat& otherImage, cv::Mat& refEdgeness, cv::Mat& otherEdgeness,
                          cv::Mat& refLogSobel, cv::Mat& otherLogSobel, cv::Mat& skyMask, cv::Mat& prior,
                          bool applyPriors, cv::Mat& disparity, cv::Mat& invalidMask, bool rightSide,
                          int numDisparities, bool subPixel, int priorWeight);
    void SpeckleRemoval(cv::Mat& disparity);
    void MarkJointInvalids(const cv::Mat& left, const cv::Mat& right, cv::Mat& leftMask, cv::Mat& rightMask,
                           float ratio);

    // Fixed slot: the right pass works on its images turned about both axes.
    bool flipBothAxes() const { return m_params[SGBMModule::FLIP_BOTH] != 0.0f; }

    const ORV_StereoSGBM* matcher() const { return sgbm.get(); }
    const std::vector<int>& speckleSizes() const { return speckleSizeTable; }

private:
    ORVCommonStereoData& record() const;

    int level;
    int reservedInt;
    std::unique_ptr<ORV_StereoSGBM> sgbm;
    ORV_precomputeSGBMInputs sgbmInputs;
    std::vector<int> speckleSizeTable;
};

// The sub-pixel step of one side on the 16-bit map over rows [begin, end):
// +-4 quarter pixels searched on the full-width log-Sobel maps, at most +-3 taken.
void refineSubPixelRows(cv::Mat& disparity, const cv::Mat& ownLogSobel, const cv::Mat& otherLogSobel, bool rightSide,
                        int begin, int end);
// Fills the rows the matcher skipped (odd rows) from their neighbours.
void fillSkippedRows(cv::Mat& disparity);

}  // namespace ORV_STEREO
