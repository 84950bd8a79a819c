/*
 * Reads the 3D settings from two "track_logic_3d" sections, one at the top level and one nested in
 * the device-class section. Just the two landmark keys are layered; the rest come from the device
 * section. The camera model is handled last and alone decides whether loading succeeds.
 */
#include "src/OE/ObjectTracker2D/TrackLogic/Config/TrackLogic3dConfig.h"

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"
#include "src/OE/ObjectTracker2D/Core/LayeredJson.h"

namespace OE::ObjectTracker2D {

// The reader must not be null.
bool TrackLogic3dConfig::Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) {
    const JsonFileReader general = jsonReaderChild(*reader, "track_logic_3d");
    const JsonFileReader deviceRoot = jsonReaderChild(*reader, GetDeviceClassKey(deviceClass));
    const JsonFileReader device = jsonReaderChild(deviceRoot, "track_logic_3d");
    jsonReaderLayeredString(device, general, "reference_vector_start_landmark_key",
                            reference_vector_start_landmark_key);
    jsonReaderLayeredString(device, general, "reference_vector_end_landmark_key", reference_vector_end_landmark_key);
    jsonReaderReadInt(device, "setup_frames_number", setup_frames_number);
    // The presence check keeps the optional empty when the key is missing, so callers can tell
    // "not configured" from a configured length of 0.
    if (Detail::jsonMember(device, "default_reference_vector_length"))
        default_reference_vector_length = jsonReaderGetFloat(device, "default_reference_vector_length", 0.0f);
    jsonReaderReadNumber(device, "object_box_area_to_offset_on_right_frame_slope",
                         object_box_area_to_offset_on_right_frame_slope);
    jsonReaderReadNumber(device, "object_box_area_to_offset_on_right_frame_intercept",
                         object_box_area_to_offset_on_right_frame_intercept);
    // Without a camera model the load succeeds and cameraModel keeps its value, OpencvFisheye on a
    // fresh configuration.
    const std::string model = jsonReaderGetString(device, "camera_model", "");
    if (model.empty())
        return true;
    if (model == "opencv_default") {
        cameraModel = CameraModel::OpencvDefault;
        return true;
    }
    if (model == "opencv_fisheye") {
        cameraModel = CameraModel::OpencvFisheye;
        return true;
    }
    // By now the other fields have been overwritten, so a false return leaves the new values in
    // place beside the old camera model.
    OT2D_LOG(LogLevel::ERROR, "Unknown camera model in config: %s", model);
    return false;
}

}  // namespace OE::ObjectTracker2D
