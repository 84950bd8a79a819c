#pragma once
// Turns the shapes the compiled pipeline left in the frame's sessions into the
// frame's face tracking data: one landmark set and one face data per accepted
// session, the shared base face mesh and the Candide model posed from the first
// face. 3D results are placed in the camera's frame with the camera pose; 2D
// results are scaled from the upright image back to the texture.

#include "Src/BrevantTracking/Processing/Frame.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/TrackerCamera.h"
#include "Src/Tracking/Parameters/FaceTrackingParameters.h"

namespace BV {
class Shape3D;
}

namespace BV::Tracking::Face {

// The session slots the pipeline description writes and extraction reads.
namespace SessionSlot {
constexpr int LANDMARKS = 0;            // BV::Shape2D, upright-image pixels
constexpr int CANDIDE = 1;              // BV::Shape3D
constexpr int PERSPECTIVE_CANDIDE = 2;  // BV::Shape3D
constexpr int FACE_MESH = 5;            // BV::Shape3D
constexpr int LEFT_EYEBALL = 6;         // BV::RawShape3D
constexpr int RIGHT_EYEBALL = 7;        // BV::RawShape3D
constexpr int SKULL = 8;                // BV::RawShape3D
}  // namespace SessionSlot

namespace ExtractionConstants {
// The camera pose's translation is in the units of the raw meshes; the
// perspective Candide fit's units are this many times larger.
constexpr float PERSPECTIVE_TRANSLATION_DIVISOR = 10.4f;
}  // namespace ExtractionConstants

// The fit's transform, identity weights as shape units and expression weights as
// action units (brought to the current layout).
NonrigidModelData nonrigidModelDataOf(const Shape3D& shape);
// The same into `data`, keeping its lists' storage.
void nonrigidModelDataOf(const Shape3D& shape, NonrigidModelData& data);

// Fills `data` from the sessions of `frame`. `imageSize` is the camera image's
// size (before the input rotation is undone); `scale` the ratio of the upright
// image to the texture (1 without texture). Sessions lacking what the effective
// requirements ask for are skipped. Exceptions of the shape operations leave
// with `faceLandmarks` unchanged.
void extractFaceTrackingData(Frame& frame, Size<int> imageSize, double scale, FaceTrackingData& data,
                             const Parameters& parameters, const TrackerCamera& camera);

}  // namespace BV::Tracking::Face
