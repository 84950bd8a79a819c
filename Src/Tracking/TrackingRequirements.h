#pragma once
// Tracking requirement bits: one bit per kind of tracking result. A
// requirement mask is the OR of such bits; bits nobody knows are ignored.

#include <cstdint>
#include <vector>

namespace BV {

using TrackingRequirements = std::uint32_t;

namespace TrackingRequirement {
constexpr TrackingRequirements FACE = 0x1;
constexpr TrackingRequirements IMAGE = 0x2;
constexpr TrackingRequirements LIGHT = 0x4;
constexpr TrackingRequirements DEPTH = 0x8;
constexpr TrackingRequirements HISTOGRAM = 0x10;
constexpr TrackingRequirements DEVICE_MOTION = 0x20;
constexpr TrackingRequirements NATURAL_FEATURE = 0x40;
constexpr TrackingRequirements AUDIO_ANALYSIS = 0x80;
constexpr TrackingRequirements CAMERA_INFO = 0x100;
constexpr TrackingRequirements SLAM = 0x200;
constexpr TrackingRequirements QUORCODE = 0x400;
constexpr TrackingRequirements LOCATION = 0x800;
constexpr TrackingRequirements COMPASS = 0x1000;
constexpr TrackingRequirements FACE_AUXILIARY = 0x2000;
constexpr TrackingRequirements USER_DATA = 0x4000;
constexpr TrackingRequirements AVATOON_3D = 0x10000;
constexpr TrackingRequirements SEGMENTATION = 0x20000;
constexpr TrackingRequirements SCENE_RECOGNITION = 0x40000;
constexpr TrackingRequirements OBJECT_DETECTOR = 0x80000;
constexpr TrackingRequirements GEO_DATA = 0x100000;
constexpr TrackingRequirements OPTICAL_FLOW = 0x200000;
constexpr TrackingRequirements AUDIO_KEYWORD = 0x400000;
constexpr TrackingRequirements RECONSTRUCTION = 0x1000000;
constexpr TrackingRequirements OBJECT_TRACKING = 0x4000000;
constexpr TrackingRequirements SKELETON = 0x8000000;
constexpr TrackingRequirements MATTING = 0x10000000;
constexpr TrackingRequirements CORRECTION = 0x20000000;
constexpr TrackingRequirements SKELETON_3D = 0x40000000;

// The names lens activators use for the world and scannable-code bits.
constexpr TrackingRequirements WORLD = SLAM;
constexpr TrackingRequirements SCANNABLE_CODE = QUORCODE;
}  // namespace TrackingRequirement

namespace TrackingRequirementsUtils {
// Calls f with each set bit of `mask`, lowest first, each as its own value.
template <class F>
void forEachRequirement(TrackingRequirements mask, F&& f) {
    for (TrackingRequirements rest = mask; rest != 0; rest &= rest - 1)
        f(static_cast<TrackingRequirements>(rest & (~rest + 1)));
}
// The same bits as a list.
std::vector<TrackingRequirements> enumerateRequirements(const TrackingRequirements& mask);
}  // namespace TrackingRequirementsUtils

}  // namespace BV
