#pragma once
// The 3D track logic's own keys, section "track_logic_3d": the reference
// vector's landmarks (device section over general), and from the device
// section only the set-up frames, reference length, right-frame offset line
// and camera model.

#include <optional>
#include <string>

#include "src/OE/Common/IConfig.h"

namespace OE::ObjectTracker2D {

enum class CameraModel : int { OpencvDefault = 0, OpencvFisheye = 1 };

class TrackLogic3dConfig : public IConfig {
public:
    // False (with an error line) for an unknown "camera_model".
    bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) override;

    std::string reference_vector_start_landmark_key;
    std::string reference_vector_end_landmark_key;
    int setup_frames_number = 5;
    std::optional<float> default_reference_vector_length;
    float object_box_area_to_offset_on_right_frame_slope = -0.9852f;
    float object_box_area_to_offset_on_right_frame_intercept = -0.107249446f;
    CameraModel cameraModel = CameraModel::OpencvFisheye;
};

}  // namespace OE::ObjectTracker2D
