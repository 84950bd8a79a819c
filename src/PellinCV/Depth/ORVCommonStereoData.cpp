/*
 * Clears the per-run state and gives float access to the raw calibration and adjustment header
 * bytes by byte offset.
 */
#include "src/PellinCV/Depth/ORVCommonStereoData.h"

#include <cstring>

namespace ORV_STEREO {

void ORVCommonData::Reset() {
    m_bTerminate = false;
    m_alignmentFrameCount = 0;
}

// The offset is not checked: it must leave room for four bytes, so 4092 is the last valid one.
// Copying allows unaligned offsets.
float ORVCommonData::calibrationFloat(std::size_t offset) const {
    float value = 0.0f;
    std::memcpy(&value, m_calibration.data() + offset, sizeof(value));
    return value;
}

void ORVCommonData::setCalibrationFloat(std::size_t offset, float value) {
    std::memcpy(m_calibration.data() + offset, &value, sizeof(value));
}

ORVCommonStereoData::~ORVCommonStereoData() = default;

void ORVCommonStereoData::Reset() {
    m_bAlignmentChanged = false;
    m_bAlignmentBootstrapped = false;
    m_bAlignmentUpdated = false;
    // This also clears the header's version and its stored-angle and stored-polynomial fields.
    m_adjHeader.fill(0);
    ORVCommonData::Reset();
}

float ORVCommonStereoData::adjHeaderFloat(std::size_t offset) const {
    float value = 0.0f;
    std::memcpy(&value, m_adjHeader.data() + offset, sizeof(value));
    return value;
}

void ORVCommonStereoData::setAdjHeaderFloat(std::size_t offset, float value) {
    std::memcpy(m_adjHeader.data() + offset, &value, sizeof(value));
}

}  // namespace ORV_STEREO
