#include "src/PellinCV/Depth/ORV_SGBM/ORV_TemporalSmooth_Module.h"

#include <algorithm>
#include <cmath>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {

float temporalWeight(float difference, float level) {
    return 0.8f - 0.8f / (std::exp(-4.0f * (difference - level)) + 1.0f);
}

ORV_TemporalSmooth_Module::ORV_TemporalSmooth_Module(std::string name) : ORVModule(std::move(name)) { UpdateLUT(); }

bool ORV_TemporalSmooth_Module::UpdateLUT() {
    for (int i = 0; i < TemporalSmooth::LUT_SIZE; ++i)
        weightLUT[i] = temporalWeight(static_cast<float>(i) / lutScale, temporalFilteringLevel);
    return true;
}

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
    const int cols = previous.cols;
    const int last = TemporalSmooth::LUT_SIZE - 1;
    for (int y = 0; y < previous.rows; ++y) {
        const float* p = previous.ptr<float>(y);
        float* c = current.ptr<float>(y);
        int j = 0;
        for (; j < cols - 4; j += 4)
            for (int k = j; k < j + 4; ++k) {
                const float x = std::abs(p[k] - c[k]) * lutScale;
                const float fl = std::floor(x);
                const float t = x - fl;
                // Compared as floats: a huge or NaN difference must not reach an int cast.
                const int f = fl < static_cast<float>(last) ? static_cast<int>(fl) : last;
                const float ce = std::ceil(x);
                const int ci = ce < static_cast<float>(last) ? static_cast<int>(ce) : last;
                const float w = weightLUT[ci] * t + weightLUT[f] * (1.0f - t);
                c[k] = (1.0f - w) * c[k] + w * p[k];
            }
        for (; j < cols; ++j) {
            const float w = temporalWeight(std::abs(p[j] - c[j]), temporalFilteringLevel);
            c[j] = (1.0f - w) * c[j] + w * p[j];
        }
    }
}

bool ORV_TemporalSmooth_Module::ProcessFrame(ORVCommonData* data) {
    commonData = data;
    m_pCommonData = data;
    if (enableTemporalFiltering == 0.0f) {
        STEREO_LOG(logDEBUG1) << "Skipping temporal filtering";
        return true;
    }
    auto& d = static_cast<ORVCommonStereoData&>(*data);
    if (d.m_leftPrevDisparity[0].data != nullptr && d.m_leftPrevDisparity[0].total() != 0) {
        ApplyTemporalSmooth(d.m_leftPrevDisparity[0], d.m_leftDisparity[0]);
        ApplyTemporalSmooth(d.m_rightPrevDisparity[0], d.m_rightDisparity[0]);
    }
    d.m_leftDisparity[0].copyTo(d.m_leftPrevDisparity[0]);
    d.m_rightDisparity[0].copyTo(d.m_rightPrevDisparity[0]);
    d.m_leftConfidence[0].copyTo(d.m_leftPrevConfidence[0]);
    d.m_rightConfidence[0].copyTo(d.m_rightPrevConfidence[0]);
    return true;
}

}  // namespace ORV_STEREO
