/*
 * Validates two views, copies their cropped pixels into the stereo record, writes a matching
 * calibration by hand and then runs the pre-processor on that record. Every argument check comes
 * before the first write, so a rejected pair leaves the record untouched. The pre-processor runs
 * last, on the finished record.
 */
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentPair.h"

#include <stdexcept>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVStereoAlignPreProcessModule.h"

namespace ORV_STEREO {
namespace {
// Tested before cropping; as 64 is itself a multiple of 4, the cropped sides cannot fall below it
// either.
constexpr int SMALLEST_SIDE = 64;
}  // namespace

void loadAlignmentPair(ORVCommonStereoData& data, const cv::Mat& left, const cv::Mat& right, float focalLength,
                       float baseline) {
    if (left.empty() || left.type() != CV_8UC3 || right.size() != left.size() || right.type() != left.type())
        throw std::invalid_argument("alignment pair: two 8-bit three-channel views of one size expected");
    if (left.cols < SMALLEST_SIDE || left.rows < SMALLEST_SIDE)
        throw std::invalid_argument("alignment pair: views under 64 x 64 pixels");
    // Written as a negated greater-than so that NaN is rejected too.
    if (!(focalLength > 0.0f) || !(baseline > 0.0f))
        throw std::invalid_argument("alignment pair: focal length and baseline must be positive");
    // Integer division rounds down: a 1283 x 721 view becomes 1280 x 720, losing columns on the
    // right and rows at the bottom.
    const cv::Rect crop(0, 0, left.cols / 4 * 4, left.rows / 4 * 4);
    data.m_leftSource = left(crop).clone();
    data.m_rightSource = right(crop).clone();
    data.m_leftInput = data.m_leftSource;
    data.m_rightInput = data.m_rightSource;
    data.m_bRectificationEnabled = false;
    // Matches the SET0 entries written below; PrepareImgsForRefinement would read the SET1 width
    // if this were true.
    data.m_bRightPrimary = false;
    data.setCalibrationFloat(CalibrationBlock::SET0_WIDTH, static_cast<float>(crop.width));
    data.setCalibrationFloat(CalibrationBlock::SET0_HEIGHT, static_cast<float>(crop.height));
    data.setCalibrationFloat(CalibrationBlock::SET0_CAMERA, focalLength);
    // The camera entry is three consecutive floats: focal length, then centre x and centre y,
    // taken from the cropped size.
    data.setCalibrationFloat(CalibrationBlock::SET0_CAMERA + sizeof(float), static_cast<float>(crop.width) / 2.0f);
    data.setCalibrationFloat(CalibrationBlock::SET0_CAMERA + 2 * sizeof(float), static_cast<float>(crop.height) / 2.0f);
    data.setCalibrationFloat(CalibrationBlock::BASELINE, baseline);
    data.m_bKeyFrame = true;
    data.m_bLastFrame = true;
    ORVStereoAlignPreProcessModule prepare("AlignPreProcess", false, 0, 1);
    prepare.ProcessFrame(&data);
}

}  // namespace ORV_STEREO
