/*
 * Bridges objects, whose boxes are fractions of the frame, and a plane tracker that works in
 * pixels. Setup must succeed first: it keeps the config and builds the plane tracker.
 * SetBoundingBox then registers a target under the object's id, both in the plane tracker and in
 * the targets map. Track runs the plane tracker once per frame, asks it for each target's
 * transform and writes the result into the object that was handed in.
 */
#include "src/OE/ObjectTracker2D/Tracker/Sticker3DTracker.h"

#include <cmath>
#include <opencv2/core.hpp>
#include <stdexcept>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/ObjectTracker2D/Core/BoxGeometry.h"
#include "src/OE/plane_tracking/ManyTargetTracker.h"

namespace OE::ObjectTracker2D {

namespace {
constexpr int LEVEL_OFFSET = 2;
constexpr int TARGET_RESOLUTION = 32;
}  // namespace

// Without a "tracker" section the defaults stand and the load still counts as a success.
bool Sticker3DTrackerConfig::Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass) {
    if (!Detail::jsonMember(*reader, "tracker"))
        return true;
    const JsonFileReader section = jsonReaderChild(*reader, "tracker");
    jsonReaderReadNumber(section, "inscreen_margin", inscreen_margin);
    jsonReaderReadNumber(section, "max_rotation_rate", max_rotation_rate);
    jsonReaderReadNumber(section, "max_scaling_rate", max_scaling_rate);
    jsonReaderReadNumber(section, "max_translation_rate", max_translation_rate);
    jsonReaderReadNumber(section, "min_target_size", min_target_size);
    jsonReaderReadInt(section, "min_resolution_level", min_resolution_level);
    jsonReaderReadInt(section, "max_resolution_level", max_resolution_level);
    return true;
}

Quaternion AttitudeFromAngles(float alpha, float beta, float gamma) {
    const float ca = std::cos(alpha), sa = std::sin(alpha);
    const float cb = std::cos(beta), sb = std::sin(beta);
    const float cg = std::cos(gamma), sg = std::sin(gamma);
    const cv::Matx33f rx(1, 0, 0, 0, ca, -sa, 0, sa, ca);
    const cv::Matx33f ry(cb, 0, sb, 0, 1, 0, -sb, 0, cb);
    const cv::Matx33f rz(cg, -sg, 0, sg, cg, 0, 0, 0, 1);
    const cv::Matx33f r = rx * ry * rz;
    // For a unit quaternion these are 4w²-1, 4x²-1, 4y²-1 and 4z²-1. They add up to 0, so the
    // largest is not negative, big is at least about 0.5 and the division by it below is well
    // conditioned.
    const float candidates[] = {r(0, 0) + r(1, 1) + r(2, 2), r(0, 0) - r(1, 1) - r(2, 2), r(1, 1) - r(0, 0) - r(2, 2),
                                r(2, 2) - r(0, 0) - r(1, 1)};
    int largest = 0;
    for (int i = 1; i < 4; ++i)
        if (candidates[i] > candidates[largest])
            largest = i;
    // For beta = pi the matrix is diag(-1, 1, -1) and the candidates are -1, -1, 3, -1, so y is
    // largest: big = 0.5 * sqrt(4) = 1 and the result is (0, 1, 0, 0).
    const float big = 0.5f * std::sqrt(candidates[largest] + 1.0f);
    const float f = 0.25f / big;
    switch (largest) {
        // The off-diagonal differences are 4w times x, y or z, and the sums used below are 4 times
        // a product of two components. Multiplying by f = 1 / (4 * big) leaves the other
        // component.
        case 0: return {(r(2, 1) - r(1, 2)) * f, (r(0, 2) - r(2, 0)) * f, (r(1, 0) - r(0, 1)) * f, big};
        case 1: return {big, (r(0, 1) + r(1, 0)) * f, (r(0, 2) + r(2, 0)) * f, (r(2, 1) - r(1, 2)) * f};
        case 2: return {(r(0, 1) + r(1, 0)) * f, big, (r(1, 2) + r(2, 1)) * f, (r(0, 2) - r(2, 0)) * f};
        default: return {(r(0, 2) + r(2, 0)) * f, (r(1, 2) + r(2, 1)) * f, big, (r(1, 0) - r(0, 1)) * f};
    }
}

// Constructor and destructor are defined here because the header only declares ManyTargetTracker,
// and std::unique_ptr needs the complete type to delete it.
Sticker3DTracker::Sticker3DTracker() = default;

Sticker3DTracker::~Sticker3DTracker() {
    config.reset();
    targets.clear();
    planeTracker.reset();
}

bool Sticker3DTracker::Setup(const std::shared_ptr<FileFactory>&, std::shared_ptr<ITrackerSetupParameters> params) {
    // Missing parameters and a config of another type both end as a null config.
    config = params ? std::dynamic_pointer_cast<Sticker3DTrackerConfig>(params->config) : nullptr;
    if (!config)
        return false;
    planeTracker = std::make_unique<PlaneTracking::ManyTargetTracker>();
    planeTracker->setGlobalTrackingParameters(config->inscreen_margin, 1.0f, 0.2f, 4.0f);
    return true;
}

void Sticker3DTracker::SetBoundingBox(const FrameData& frame, std::shared_ptr<Object> object) {
    if (!planeTracker || !object)
        throw std::logic_error("[Sticker3DTracker/SetBoundingBox] not set up or no object");
    const int cols = frame.image.cols, rows = frame.image.rows;
    cv::Rect_<float> box = object->boundingBox;
    if (IsBoundingBoxNormalized(box))
        box = DenormalizeBoundingBox(box, static_cast<float>(cols), static_cast<float>(rows));
    // The plane tracker takes the centre, not the corner: a box (160, 120, 320, 240) gives (320,
    // 240).
    const auto cx = static_cast<int>(std::nearbyint(((box.x + box.width) + box.x) * 0.5f));
    const auto cy = static_cast<int>(std::nearbyint(((box.y + box.height) + box.y) * 0.5f));
    planeTracker->setTarget(object->id, cols, rows, cx, cy, static_cast<int>(box.width), static_cast<int>(box.height),
                            config->max_rotation_rate, config->max_scaling_rate, config->max_translation_rate,
                            config->min_target_size, config->max_resolution_level, config->min_resolution_level,
                            LEVEL_OFFSET, TARGET_RESOLUTION);
    // emplace does nothing for an id already in the map, so the first box and its size stay too.
    // The box is kept in pixels.
    targets.emplace(object->id, Target{object, box});
}

void Sticker3DTracker::RemoveTargets(const std::vector<int>& ids) {
    for (const int id : ids) {
        if (planeTracker)
            planeTracker->removeTarget(id);
        targets.erase(id);
    }
}

std::vector<std::shared_ptr<Object>> Sticker3DTracker::Track(const FrameData& frame) {
    if (!planeTracker)
        throw std::logic_error("[Sticker3DTracker/Track] not set up");
    planeTracker->track(frame.image);
    const auto cols = static_cast<float>(frame.image.cols), rows = static_cast<float>(frame.image.rows);
    std::vector<std::shared_ptr<Object>> result;
    for (auto it = targets.begin(); it != targets.end();) {
        float gamma = 0, scale = 0, tx = 0, ty = 0, alpha = 0, beta = 0;
        int status = 0;
        // A status below 1 counts as lost, just like a failed call. erase returns the next
        // iterator, so only the kept branch advances it.
        if (!planeTracker->getTransform(it->first, gamma, scale, tx, ty, alpha, beta, &status) || status < 1) {
            it = targets.erase(it);
            continue;
        }
        Target& target = it->second;
        // tx and ty are the target's centre. Only the corner moves; a change of size is reported
        // through scale. With a width of 320, tx = 330 gives x = 170.
        target.box.x = static_cast<float>(tx - 0.5 * target.box.width);
        target.box.y = static_cast<float>(ty - 0.5 * target.box.height);
        Object& object = *target.object;
        // Written as fractions of this frame, even when the box was first given in pixels.
        object.boundingBox = {target.box.x / cols, target.box.y / rows, target.box.width / cols,
                              target.box.height / rows};
        object.attitude = AttitudeFromAngles(alpha, beta, gamma);
        object.scale = scale;
        result.push_back(target.object);
        ++it;
    }
    return result;
}

}  // namespace OE::ObjectTracker2D
