/*
 * Steers the effects from a position and runs samples through them. setPosition derives distance,
 * azimuth and elevation and passes them to the effects that are switched on; one switched off
 * keeps its older parameters until a later update. processAudioChunk converts 16-bit samples to
 * float, sends each through processAudio and converts the pair back. The switches are read for
 * every sample, so a change can take effect within a block.
 */
#include "Src/Audio/Spatial/VirtualSoundSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace BV::Audio {

namespace {
constexpr float FROM_16_BIT = 3.05185094e-05f;  // 1/32767

// Saturated: a result beyond the 16-bit range would wrap into a full-scale click.
std::int16_t toSample(float value) {
    const float scaled = std::trunc(value * 32767.0f);
    // Negated so that NaN lands here as well and becomes silence; converting it to an integer
    // would be undefined.
    if (!(scaled >= -32768.0f))
        return std::isnan(scaled) ? 0 : -32768;
    return static_cast<std::int16_t>(std::min(scaled, 32767.0f));
}
}  // namespace

void VirtualSoundSource::setPosition(const glm::vec3& position, float frameSeconds) {
    if (!active_)
        return;
    const float distance = std::sqrt(position.x * position.x + position.y * position.y + position.z * position.z);
    // Zero along +z and growing toward +x: x = 1, z = 1 gives π/4.
    const float azimuth = std::atan2(position.x, position.z);
    if (distanceOn_)
        distance_.setDistance(distance);
    if (panOn_)
        pan_.setAzimuthAngle(azimuth);
    if (dopplerOn_)
        doppler_.setDistance(distance, frameSeconds);
    if (hrtfOn_) {
        // The absolute z gives front and back the same elevation; a negative z would otherwise
        // push it past π/2.
        const float elevation = std::atan2(position.y, std::fabs(position.z));
        if (hrtfMode_ == HRTFMode::Regular) {
            leftHrtf_.setAngles(azimuth, elevation);
            // The right ear is the left one mirrored: a sound at +π/2 reaches this model as −π/2.
            rightHrtf_.setAngles(-azimuth, elevation);
        }
    }
}

void VirtualSoundSource::setRotation(float angle) {
    if (directivityOn_)
        directivity_.setAngle(angle);
}

std::pair<float, float> VirtualSoundSource::processAudio(float x) {
    if (distanceOn_)
        x = distance_.process(x);
    if (directivityOn_)
        x = directivity_.process(x);
    if (dopplerOn_)
        x = doppler_.process(x);
    float left = x;
    float right = x;
    if (decorrelationOn_)
        std::tie(left, right) = decorrelation_.process(x);
    if (panOn_)
        pan_.process(left, right);
    if (hrtfOn_ && hrtfMode_ == HRTFMode::Regular) {
        leftHrtf_.process(left);
        rightHrtf_.process(right);
    }
    return {left, right};
}

void VirtualSoundSource::processAudioChunk(std::int16_t* samples, std::size_t count, std::size_t /*unused*/) {
    if (!samples || count == 0)
        return;
    // The mono input moves to the upper half first: the stereo frames of each
    // slice then never overwrite input that a later slice still has to read.
    std::int16_t* mono = samples;
    if (count > INPUT_COPY) {
        // After e samples the output ends at 2e while unread input starts at count + e, which is
        // never lower. With 5000 samples the first slice writes up to index 8191 and the second
        // reads from 9096.
        mono = samples + count;
        std::memmove(mono, samples, count * sizeof(std::int16_t));
    }
    for (std::size_t start = 0; start < count; start += INPUT_COPY) {
        const std::size_t slice = std::min(INPUT_COPY, count - start);
        std::memcpy(input_, mono + start, slice * sizeof(std::int16_t));
        for (std::size_t i = 0; i < slice; ++i) {
            const auto [left, right] = processAudio(static_cast<float>(input_[i]) * FROM_16_BIT);
            samples[2 * (start + i)] = toSample(left);
            samples[2 * (start + i) + 1] = toSample(right);
        }
    }
}

std::int16_t floatToFractional(float value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int32_t>(value * 32767.0f)));
}

// 16384 × 16384 gives 8192, that is 0.5 × 0.5 = 0.25; −32768 squared wraps to −32768.
std::int16_t fractionalMul(std::int16_t a, std::int16_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((std::int32_t{a} * std::int32_t{b}) >> 15));
}

}  // namespace BV::Audio
