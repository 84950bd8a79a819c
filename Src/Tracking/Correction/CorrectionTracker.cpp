/*
 * Carries tracking results made for the previous frame over to the current one. The device-motion
 * matrices of both frames give the turn between them, which is applied in place to
 * natural-feature, code and face poses. Object depth and centre are instead predicted by filters
 * held per model and object id, fed from the previous frame and read at the time step between the
 * frames. Without motion data on both frames nothing is changed.
 */
#include "Src/Tracking/Correction/CorrectionTracker.h"

#include "Src/BrevantTracking/Math/SimilarityTransform.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/Tracking/Correction/DoubleExponentialFilter.h"
#include "Src/Tracking/TrackingData.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace BV::Tracking {

namespace CorrectionMath {

// Returns current × previous⁻¹: if current is B × previous, the result is B. The inverse is a
// general one from cofactors, so previous must be invertible but need not be exactly orthonormal.
// Elements are read in glm's column order, p[0] to p[2] being the first column.
glm::mat3 frameRotation(const glm::mat3& previous, const glm::mat3& current) {
    const float* p = &previous[0][0];
    const double det =
        p[0] * (p[4] * p[8] - p[5] * p[7]) - p[3] * (p[1] * p[8] - p[2] * p[7]) + p[6] * (p[1] * p[5] - p[2] * p[4]);
    const double inverseDet = 1.0 / det;
    const float cofactors[9] = {
        p[4] * p[8] - p[5] * p[7], p[2] * p[7] - p[1] * p[8], p[1] * p[5] - p[2] * p[4],
        p[5] * p[6] - p[3] * p[8], p[0] * p[8] - p[2] * p[6], p[2] * p[3] - p[0] * p[5],
        p[3] * p[7] - p[4] * p[6], p[1] * p[6] - p[0] * p[7], p[0] * p[4] - p[1] * p[3],
    };
    glm::mat3 inverse;
    float* out = &inverse[0][0];
    for (int i = 0; i < 9; ++i)
        out[i] = static_cast<float>(cofactors[i] * inverseDet);
    return current * inverse;
}

// Expects a unit quaternion, since nothing is normalised: length s would scale the matrix by s². A
// quarter turn about z, with w = z = √½, gives the rows (0, -1, 0), (1, 0, 0), (0, 0, 1).
glm::mat3 rotationOfQuaternion(const glm::quat& q) {
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    // Rows as written; glm stores columns.
    const glm::mat3 rows(w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y),  //
                         2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x),  //
                         2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z);
    return glm::transpose(rows);
}

}  // namespace CorrectionMath

namespace {

// The filter of one object, with the timestamp of the frame whose measurement it last took in, so
// that one frame is not fed twice.
struct FilterEntry {
    DoubleExponentialFilter filter;
    Timestamp measuredAt;
};

using FilterTable = std::unordered_map<std::int32_t, FilterEntry>;

bool sameTime(const Timestamp& a, const Timestamp& b) { return a.seconds == b.seconds && a.valid == b.valid; }

// R × M for a 3×4 row-major pose, its translation turned as well.
void rotatePose(SimilarityTransform3D<float>& pose, const glm::mat3& rotation) {
    SimilarityTransform3D<float> turn;
    for (int r = 0; r < 3; ++r) {
        // glm indexes column first and the pose row first, hence the swapped indices.
        for (int c = 0; c < 3; ++c)
            turn.at(r, c) = rotation[c][r];
        turn.at(r, 3) = 0.0f;
    }
    pose = turn.compose(pose);
}

void rotateShape(RawShape3D& shape, const glm::mat3& rotation) {
    if (!shape.isNone())
        rotatePose(shape.transform3D(), rotation);
}

}  // namespace

// Holds the object filters between frames; the pose corrections in track need no state.
class CorrectionTracker::Impl {
public:
    Impl() { groups.max_load_factor(1.0f); }

    void updateObjectTrackingData(TrackingData* current, const TrackingData* previous);

    // One table per object-tracking model: ids are only unique within a model.
    std::unordered_map<std::string, FilterTable> groups;

private:
    void correctGroup(FilterTable& table, const ObjectTracking::TrackerData::Objects& previousObjects,
                      ObjectTracking::TrackerData::Objects& currentObjects, const Timestamp& previousTime, float dt);
};

void CorrectionTracker::Impl::updateObjectTrackingData(TrackingData* current, const TrackingData* previous) {
    const ObjectTracking::TrackerData* previousData = previous->objectTracker2DData.get();
    ObjectTracking::TrackerData* currentData = current->objectTracker2DData.get();
    // With either side missing the filters lose their continuity, so all are dropped and start
    // afresh.
    if (!previousData || !currentData) {
        groups.clear();
        return;
    }
    // The prediction distance in seconds: frames at 10.00 and 10.05 give 0.05.
    const float dt = static_cast<float>(current->timestamp.seconds - previous->timestamp.seconds);
    std::unordered_set<std::string> flaggedModels;
    for (const auto& [params, previousObjects] : previousData->trackers) {
        if (!params.depthEstimationEnabled)
            continue;
        auto match = currentData->trackers.find(params);
        // A model the current frame no longer tracks has nothing to correct.
        if (match == currentData->trackers.end())
            continue;
        flaggedModels.insert(params.modelKey);
        FilterTable& table = groups[params.modelKey];
        table.max_load_factor(1.0f);
        correctGroup(table, previousObjects, match->second, previous->timestamp, dt);
    }
    // Models not reached in the loop, because depth estimation is off or the current frame lacks
    // them, lose their filters.
    std::erase_if(groups, [&](const auto& group) { return !flaggedModels.contains(group.first); });
}

void CorrectionTracker::Impl::correctGroup(FilterTable& table,
                                           const ObjectTracking::TrackerData::Objects& previousObjects,
                                           ObjectTracking::TrackerData::Objects& currentObjects,
                                           const Timestamp& previousTime, float dt) {
    // Objects are matched by index: groups of different sizes are a tracker fault.
    mAssert(previousObjects.size() == currentObjects.size(), "");
    // Keeps both indexings in range whatever mAssert does with a mismatch.
    const std::size_t count = std::min(previousObjects.size(), currentObjects.size());
    std::unordered_set<std::int32_t> seen;
    for (std::size_t i = 0; i < count; ++i) {
        const ObjectTracking::TrackerData::Object* before = previousObjects[i].get();
        ObjectTracking::TrackerData::Object* now = currentObjects[i].get();
        if (!before || !now)
            continue;
        // Marked before the depth is looked at, so an object without a usable depth keeps its
        // existing filter. A pair skipped above is not marked.
        seen.insert(before->id);
        float value = before->depth;
        auto found = table.find(before->id);
        if (found == table.end()) {
            // Written as a negation so that NaN is refused along with zero and negative depths. A
            // filter is not started from such a value; the current object takes the depth
            // unchanged and keeps its own centre.
            if (!(value > 0.0f)) {
                now->depth = value;
                continue;
            }
            found = table.emplace(before->id, FilterEntry{{}, previousTime}).first;
            found->second.filter.update({before->center, value, {}});
        } else if (!sameTime(found->second.measuredAt, previousTime)) {
            // Without a usable depth the filter is fed its own present estimate, so the depth
            // carries on while the centre still takes the new measurement.
            if (!(value > 0.0f))
                value = found->second.filter.predict(0.0f).value;
            BV_LOG_DEBUG("[DEP] Correction put : %lf %lf", previousTime.seconds, static_cast<double>(value));
            found->second.measuredAt = previousTime;
            found->second.filter.update({before->center, value, {}});
        }
        // Reached for new, updated and already fed filters alike. The previous frame's measurement
        // is projected dt ahead and written to the current object at the same index.
        const FilterSample predicted = found->second.filter.predict(dt);
        now->depth = predicted.value;
        now->center = predicted.position;
        BV_LOG_DEBUG("[DEP] Correction get : %lf %lf", static_cast<double>(dt), static_cast<double>(predicted.value));
    }
    // Ids not seen in this pass lose their filters, so an object that returns later starts without
    // old history.
    std::erase_if(table, [&](const auto& entry) { return !seen.contains(entry.first); });
}

CorrectionTracker::CorrectionTracker(const TrackingParameters&) : impl_(std::make_unique<Impl>()) {}

CorrectionTracker::~CorrectionTracker() = default;

TrackingRequirements CorrectionTracker::getOptionalDependencies() const {
    namespace R = TrackingRequirement;
    // track edits these trackers' results in place, so those taking part must have written them
    // first.
    return R::CAMERA_INFO | R::DEVICE_MOTION | R::FACE | R::NATURAL_FEATURE | R::QUORCODE | R::OBJECT_TRACKING;
}

void CorrectionTracker::track(const ImageObjC*, std::shared_ptr<TextureBase>, const TrackingData* previous,
                              TrackingData* current, const TrackingParameters&) {
    // Object filters are skipped here too: they are neither updated nor cleared while motion data
    // is missing.
    if (!previous || !current || !previous->deviceMotionTrackingData.isDataAvailable ||
        !current->deviceMotionTrackingData.isDataAvailable)
        return;

    const glm::mat3 turn = CorrectionMath::frameRotation(previous->deviceMotionTrackingData.rotationMatrix,
                                                         current->deviceMotionTrackingData.rotationMatrix);
    // Face poses use the turn rebuilt from its quaternion; the model-view matrices below use the
    // matrix itself.
    const glm::mat3 rotation = CorrectionMath::rotationOfQuaternion(glm::quat_cast(turn));

    // Widening to 4×4 adds no translation, and multiplying from the left turns both the
    // orientation and the position of an instance.
    const glm::mat4 turn4(turn);
    for (NaturalFeatureTrackingDataInstance& instance : current->naturalFeatureTrackingData.instances)
        instance.modelViewMatrix = turn4 * instance.modelViewMatrix;
    for (NaturalFeatureTrackingDataInstance& instance : current->quorcodeTrackingData.instances)
        instance.modelViewMatrix = turn4 * instance.modelViewMatrix;

    // The pose is changed through the pointer, inside the frame's own landmarks.
    for (Landmarks& landmarks : current->faceTrackingData.faceLandmarks)
        rotatePose(landmarks.getCandideWithPerspectiveParams()->pose, rotation);
    for (FaceData& face : current->faceTrackingData.faces) {
        rotateShape(face.rawMesh, rotation);
        rotateShape(face.leftEye, rotation);
        rotateShape(face.rightEye, rotation);
    }

    // Runs last and touches only object depth and centre, which the rotations above do not change.
    impl_->updateObjectTrackingData(current, previous);
}

}  // namespace BV::Tracking
