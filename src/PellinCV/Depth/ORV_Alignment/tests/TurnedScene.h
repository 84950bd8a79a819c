#pragma once
// Matches of a synthetic scene seen by the left camera turned by `angles` and
// the right one by their negatives: near points at depths 2..20, far ones
// (flagged) at 1000, all inside the view.

#include <opencv2/core.hpp>

#include <random>

#include "src/PellinCV/Depth/ORVCameraModel.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentMatchStore.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentSearch.h"

namespace ORV_STEREO {

inline void appendTurnedScene(ORVAlignmentMatchStore& store, const ORVAlignmentSearchInputs& inputs,
                              const cv::Vec3f& angles, int nearCount, int farCount, unsigned seed = 5) {
    ORVTransformedCameraModel left, right;
    ORVAlignmentSearch::InitializeCameras(inputs, left, right);
    left.SetRotationMatrixEuler(angles[0], angles[1], angles[2]);
    right.SetRotationMatrixEuler(-angles[0], -angles[1], -angles[2]);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> across(-0.45f, 0.45f), depth(2.0f, 20.0f);
    for (int i = 0; i < nearCount + farCount; ++i) {
        const bool far = i >= nearCount;
        const float z = far ? 1000.0f : depth(random);
        const cv::Vec3f p(across(random) * z, across(random) * z * 0.75f, z);
        auto pixel = [&](const ORVTransformedCameraModel& c) {
            const cv::Vec3f v = c.worldToCameraRotation * (p - c.translation);
            return cv::Point2f(c.cx + c.focalLength * v[0] / v[2], c.cy + c.focalLength * v[1] / v[2]);
        };
        store.append(pixel(left), pixel(right), far ? 255 : 0);
    }
}

}  // namespace ORV_STEREO
