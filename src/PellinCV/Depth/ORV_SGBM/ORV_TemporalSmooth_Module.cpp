/*
 * Blends the current left and right disparity maps with those of the frame before, weighting each
 * pixel by how little it changed. The weight table is built at construction and again when
 * SetParam changes the filtering level, so it agrees with the exact formula used at the row ends.
 * ProcessFrame smooths in place first and then stores the result as the next frame's previous
 * data, which makes the filter recursive: one frame's output carries on into later ones.
 */
#include "src/PellinCV/Depth/ORV_SGBM/ORV_TemporalSmooth_Module.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_SGBM/internal/TemporalRows.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {

// A falling logistic curve centred on the level, where the weight is exactly 0.4. With level 1, a
// difference of 0 gives about 0.786 and a difference of 2 about 0.014.
float temporalWeight(float difference, float level) {
    return 0.8f - 0.8f / (std::exp(-4.0f * (difference - level)) + 1.0f);
}

namespace TemporalRows {

namespace {

constexpr int LAST = TemporalSmooth::LUT_SIZE - 1;

// The table's weight for the difference of one pair.
float tableWeight(float previous, float current, const Weights& weights) {
    // Linear interpolation between two neighbouring entries: at scale 100 a difference of 0.255
    // gives x = 25.5, the mean of entries 25 and 26. Finite differences from 10.23 up clamp both
    // indices to the last entry.
    const float x = std::abs(previous - current) * weights.scale;
    const float fl = std::floor(x);
    const float t = x - fl;
    // Compared as floats: a huge or NaN difference must not reach an int cast.
    const int f = fl < static_cast<float>(LAST) ? static_cast<int>(fl) : LAST;
    const float ce = std::ceil(x);
    const int c = ce < static_cast<float>(LAST) ? static_cast<int>(ce) : LAST;
    return weights.table[c] * t + weights.table[f] * (1.0f - t);
}

void formulaTail(const float* previous, float* current, int from, int cols, const Weights& weights) {
    for (int j = from; j < cols; ++j) {
        const float w = temporalWeight(std::abs(previous[j] - current[j]), weights.level);
        current[j] = (1.0f - w) * current[j] + w * previous[j];
    }
}

}  // namespace

void smoothScalar(const float* previous, float* current, int cols, const Weights& weights) {
    int j = 0;
    // The strict bound leaves the last one to four columns of a non-empty row to the exact
    // formula: 8 columns give one table block and a tail of 4. smoothVector must split at the same
    // column, or the two would differ slightly there.
    for (; j < cols - 4; j += 4)
        for (int k = j; k < j + 4; ++k) {
            const float w = tableWeight(previous[k], current[k], weights);
            current[k] = (1.0f - w) * current[k] + w * previous[k];
        }
    formulaTail(previous, current, j, cols, weights);
}

void smoothVector(const float* previous, float* current, int cols, const Weights& weights) {
    int j = 0;
#if CV_SIMD128
    const cv::v_float32x4 one = cv::v_setall_f32(1.0f);
    alignas(16) float w[4];
    for (; j < cols - 4; j += 4) {
        // Table lookups stay scalar; just the blend runs in lanes.
        for (int k = 0; k < 4; ++k)
            w[k] = tableWeight(previous[j + k], current[j + k], weights);
        const cv::v_float32x4 wv = cv::v_load_aligned(w);
        const cv::v_float32x4 c = cv::v_load(current + j);
        cv::v_store(current + j, (one - wv) * c + wv * cv::v_load(previous + j));
    }
#else
    for (; j < cols - 4; j += 4)
        for (int k = j; k < j + 4; ++k) {
            const float wk = tableWeight(previous[k], current[k], weights);
            current[k] = (1.0f - wk) * current[k] + wk * previous[k];
        }
#endif
    formulaTail(previous, current, j, cols, weights);
}

}  // namespace TemporalRows

ORV_TemporalSmooth_Module::ORV_TemporalSmooth_Module(std::string name) : ORVModule(std::move(name)) { UpdateLUT(); }

bool ORV_TemporalSmooth_Module::UpdateLUT() {
    // Entry i holds the weight for a difference of i / lutScale, so a new scale or level needs a
    // rebuild before the next lookup.
    for (int i = 0; i < TemporalSmooth::LUT_SIZE; ++i)
        weightLUT[i] = temporalWeight(static_cast<float>(i) / lutScale, temporalFilteringLevel);
    return true;
}

// The value is read as a double and narrowed to float; an unknown id returns false before the
// pointer is read.
bool ORV_TemporalSmooth_Module::SetParam(int id, const void* value) {
    float* field = nullptr;
    switch (id) {
        case StereoParams::DevModeEnable: field = &devModeEnable; break;
        case StereoParams::EnableTemporalFiltering: field = &enableTemporalFiltering; break;
        case StereoParams::TemporalFilteringLevel: field = &temporalFilteringLevel; break;
        default: return false;
    }
    *field = static_cast<float>(*static_cast<const double*>(value));
    logParameterLine(m_name, id, *field);
    if (id == StereoParams::TemporalFilteringLevel)
        UpdateLUT();
    return true;
}

void ORV_TemporalSmooth_Module::ApplyTemporalSmooth(cv::Mat& previous, cv::Mat& current) {
    if (previous.rows == 0)
        return;
    if (previous.size() != current.size() || previous.type() != CV_32FC1 || current.type() != CV_32FC1)
        return;
    const TemporalRows::Weights weights{weightLUT, lutScale, temporalFilteringLevel};
    for (int y = 0; y < previous.rows; ++y)
        TemporalRows::smoothVector(previous.ptr<float>(y), current.ptr<float>(y), previous.cols, weights);
}

bool ORV_TemporalSmooth_Module::ProcessFrame(ORVCommonData* data) {
    commonData = data;
    m_pCommonData = data;
    // Returning here also skips the copies at the end, so this call leaves the stored previous
    // maps as they were.
    if (enableTemporalFiltering == 0.0f) {
        STEREO_LOG(logDEBUG1) << "Skipping temporal filtering";
        return true;
    }
    auto& d = static_cast<ORVCommonStereoData&>(*data);
    // With no previous left map, as on a first frame, nothing is blended and the current maps just
    // become the history.
    if (d.m_leftPrevDisparity[0].data != nullptr && d.m_leftPrevDisparity[0].total() != 0) {
        ApplyTemporalSmooth(d.m_leftPrevDisparity[0], d.m_leftDisparity[0]);
        ApplyTemporalSmooth(d.m_rightPrevDisparity[0], d.m_rightDisparity[0]);
    }
    // Must follow the smoothing, so that the history holds filtered values. copyTo duplicates the
    // pixels, so later writes to the current maps don't reach it.
    d.m_leftDisparity[0].copyTo(d.m_leftPrevDisparity[0]);
    d.m_rightDisparity[0].copyTo(d.m_rightPrevDisparity[0]);
    d.m_leftConfidence[0].copyTo(d.m_leftPrevConfidence[0]);
    d.m_rightConfidence[0].copyTo(d.m_rightPrevConfidence[0]);
    return true;
}

}  // namespace ORV_STEREO
