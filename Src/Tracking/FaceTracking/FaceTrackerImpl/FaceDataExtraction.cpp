/*
 * Walks the frame's sessions once and gives each accepted one a landmark set and a FaceData at the
 * same index of their two lists. The landmark sets grow in a separate list that is swapped into
 * the data only after the loop succeeds, while the faces are written to the data directly. Old
 * sets go back to LandmarksRecycler, which also supplies the new ones. One camera pose, computed
 * before the loop, places the 3D shapes of all sessions.
 */
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceDataExtraction.h"

#include "Src/BrevantTracking/Processing/MeshUtils.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/EyeballRegressor.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/Landmarks/LandmarksRecycler.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/BaseMeshAttachment.h"

#include <utility>
#include <vector>

namespace BV::Tracking::Face {

namespace {

using Requirement = Parameters::Requirement;

// Puts the pose matrix into the transform type, so that it can be composed with the shapes' own
// transforms.
SimilarityTransform3D<float> poseOf(const TrackerCamera::Pose& pose) {
    SimilarityTransform3D<float> transform;
    transform.m = pose;
    return transform;
}

// The landmark set of one session (`shape`, its slot 0 landmarks) into `landmarks`, a
// set emptied for reuse.
void landmarksOf(const TrackingSession& session, const Shape2D& shape, Size<int> uprightSize, float scale,
                 const SimilarityTransform3D<float>& cameraPose, Landmarks& landmarks) {
    // Kept between frames: the points of a followed face are read every frame.
    thread_local std::vector<float> points;
    points.clear();
    // Coordinates are stored interleaved: the points (10, 20) and (30, 40) become 10, 20, 30, 40.
    for (int i = 0; i < shape.getLandmarkCount(); ++i) {
        const Point<float> point = shape.getLandmark2D(i);
        points.push_back(point.x);
        points.push_back(point.y);
    }

    // Without this slot candideData is not written, which is why the set has to arrive emptied.
    // With an upright height of 1280, a vertical translation of -500 becomes 780.
    if (session.hasShape(SessionSlot::CANDIDE)) {
        nonrigidModelDataOf(object_cast<Shape3D>(session.getShape(SessionSlot::CANDIDE)), landmarks.candideData);
        // The fit's origin is the bottom of the upright image.
        landmarks.candideData.transform.at(1, 3) += static_cast<float>(uprightSize.height);
    }
    landmarks.setPoints(points, uprightSize);

    if (session.hasShape(SessionSlot::PERSPECTIVE_CANDIDE)) {
        NonrigidModelData& perspective = landmarks.perspectiveCandideData;
        nonrigidModelDataOf(object_cast<Shape3D>(session.getShape(SessionSlot::PERSPECTIVE_CANDIDE)), perspective);
        // Works on a copy, since cameraPose also places the raw meshes and the sessions that
        // follow. Only the translation column is divided (52 becomes 5); the rest of the matrix
        // stays as it is.
        SimilarityTransform3D<float> pose = cameraPose;
        for (int row = 0; row < 3; ++row)
            pose.at(row, 3) /= ExtractionConstants::PERSPECTIVE_TRANSLATION_DIVISOR;
        perspective.transform = pose.compose(perspective.transform);
        landmarks.isPerspectiveCandideSet = true;
    }
    // Comes last, when the points and fits are all filled in. A scale of 0.5 multiplies by 2, so a
    // point at x = 100 moves to 200.
    landmarks.scale(1.0f / scale);
}

// Changes only the shape's transform, not its vertices. It must run once per shape, as a second
// call would apply the pose again.
void moveByPose(RawShape3D& shape, const SimilarityTransform3D<float>& cameraPose) {
    shape.transform3D() = cameraPose.compose(shape.getTransform3D());
}

// The centre is the translation column, so it is in the camera's frame only after moveByPose.
glm::vec3 centreOf(const RawShape3D& eye) {
    const SimilarityTransform3D<float>& t = eye.getTransform3D();
    return {t.at(0, 3), t.at(1, 3), t.at(2, 3)};
}

void fillShapes(const TrackingSession& session, const Parameters& parameters, bool meshRequired,
                const SimilarityTransform3D<float>& cameraPose, FaceData& face) {
    if (meshRequired) {
        // The caller has already skipped sessions without this slot when the mesh is required, so
        // it is read without a check.
        face.mesh = object_cast<Shape3D>(session.getShape(SessionSlot::FACE_MESH));
        // When the skull is required, the raw mesh comes from its slot alone; a session without
        // one does not fall back to the computed mesh.
        if (parameters.needs(Requirement::SKULL)) {
            if (session.hasShape(SessionSlot::SKULL))
                face.rawMesh = object_cast<RawShape3D>(session.getShape(SessionSlot::SKULL));
        } else if (!face.mesh.isNone()) {
            face.rawMesh = ShapeUtils::computeMesh(face.mesh);
        }
        if (!face.rawMesh.isNone())
            moveByPose(face.rawMesh, cameraPose);
    }

    if (!parameters.needs(Requirement::EYEBALLS) || !session.hasShape(SessionSlot::LEFT_EYEBALL) ||
        !session.hasShape(SessionSlot::RIGHT_EYEBALL))
        return;
    face.leftEye = object_cast<RawShape3D>(session.getShape(SessionSlot::LEFT_EYEBALL));
    face.rightEye = object_cast<RawShape3D>(session.getShape(SessionSlot::RIGHT_EYEBALL));
    // Both eyes or neither: if one is None the other is dropped too, so readers do not meet a
    // single eye.
    if (face.leftEye.isNone() || face.rightEye.isNone()) {
        face.leftEye = RawShape3D(None{});
        face.rightEye = RawShape3D(None{});
        return;
    }
    // The eyes are moved before the eyelids are adjusted because the raw mesh is already in the
    // camera's frame, and the centres must match it. The left eye's radius serves for both.
    moveByPose(face.leftEye, cameraPose);
    moveByPose(face.rightEye, cameraPose);
    if (!face.rawMesh.isNone())
        MeshUtils::adjustEyelids(face.rawMesh, centreOf(face.leftEye), centreOf(face.rightEye),
                                 static_cast<float>(EyeballRegressor::getRadius(face.leftEye)));
}

}  // namespace

NonrigidModelData nonrigidModelDataOf(const Shape3D& shape) {
    NonrigidModelData data;
    nonrigidModelDataOf(shape, data);
    return data;
}

void nonrigidModelDataOf(const Shape3D& shape, NonrigidModelData& data) {
    // Reset before the None check, so that reused data does not keep the previous face's values
    // when the shape is None.
    data.transform = {};
    data.shapeUnits.clear();
    data.actionUnits.clear();
    if (shape.isNone())
        return;
    data.transform = shape.getTransform3D();
    const std::span<const float> identity = shape.getIdentityWeights();
    const std::span<const float> expression = shape.getExpressionWeights();
    data.shapeUnits.assign(identity.begin(), identity.end());
    data.actionUnits.assign(expression.begin(), expression.end());
    // Runs after the copy because it works on the action units just stored in the data.
    Landmarks::fixMissingCandideActionUnits(data);
}

void extractFaceTrackingData(Frame& frame, Size<int> imageSize, double scale, FaceTrackingData& data,
                             const Parameters& parameters, const TrackerCamera& camera) {
    const std::vector<TrackingSession>& sessions = TrackingSession::getOrCreateSessions(frame);
    data.faces.clear();
    data.faces.reserve(sessions.size());
    // This frame's sets are built beside the last frame's, which stay in the data until the
    // extraction completes. The list under construction keeps its storage between frames
    // (it trades places with the data's own) and holds no set between calls.
    thread_local std::vector<Landmarks> landmarkList;
    landmarkList.reserve(sessions.size());

    const bool meshRequired = parameters.needs(Requirement::BASE_FACE_MESH_USERS);
    if (meshRequired) {
        // If the frame has no base mesh, this becomes null and every session is skipped below,
        // leaving both lists empty. When the mesh is not required, the earlier pointer stays in
        // place.
        data.baseFaceMesh = BaseMeshAttachment::getBaseMesh(frame);
        if (data.baseFaceMesh)
            data.baseFaceMesh->version = parameters.faceMeshVersion;
    }

    const SimilarityTransform3D<float> cameraPose = poseOf(camera.cameraPose());
    const Size<int> uprightSize = camera.uprightSizeOf(imageSize);
    const float landmarkScale = static_cast<float>(scale);
    try {
        // Skipped sessions leave no gap: if the second of three is skipped, index 1 holds the
        // third, so a list index is not a session index.
        for (const TrackingSession& session : sessions) {
            if (meshRequired && (!data.baseFaceMesh || !session.hasShape(SessionSlot::FACE_MESH)))
                continue;
            const Shape2D shape = object_cast<Shape2D>(session.getShape(SessionSlot::LANDMARKS));
            if (shape.isNone() || shape.getLandmarkCount() == 0)
                continue;
            landmarksOf(session, shape, uprightSize, landmarkScale, cameraPose,
                        landmarkList.emplace_back(LandmarksRecycler::take()));
            FaceData& face = data.faces.emplace_back();
            fillShapes(session, parameters, meshRequired, cameraPose, face);
        }
    } catch (...) {
        // The faces appended so far stay; the landmark list of the last frame is untouched.
        LandmarksRecycler::keep(landmarkList);
        throw;
    }

    // The last frame's sets go back for reuse.
    LandmarksRecycler::keep(data.faceLandmarks);
    // Swapped only after the old sets were given back; otherwise they would still be in the list
    // under construction at the next call.
    data.faceLandmarks.swap(landmarkList);
    data.isCandideFound = !data.faceLandmarks.empty();
    if (!data.faceLandmarks.empty()) {
        // The model is allocated at the first face found and reused afterwards. With no face it
        // keeps its last parameters, and only isCandideFound tells that they are stale.
        if (!data.candide)
            data.candide = Candide::allocSharedCandide(true);
        data.faceLandmarks.front().setCandideWithParams(data.candide.get());
    }
}

}  // namespace BV::Tracking::Face
