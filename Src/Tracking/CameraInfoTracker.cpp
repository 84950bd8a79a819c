/*
 * Copies the stored camera information into the frame, so setCameraInfo must run before track.
 */
#include "Src/Tracking/CameraInfoTracker.h"

#include "Src/Tracking/TrackingData.h"

namespace BV::Tracking::CameraInfo {

void Tracker::track(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData* data, const TrackingParameters&) {
    data->cameraInfo = cameraInfo_;
}

}  // namespace BV::Tracking::CameraInfo
