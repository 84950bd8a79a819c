#pragma once
// The neural trackers' settings from the "tracker" section, device-class
// section over the general one: network file, input and heads, label lists,
// back ends, and the box and heatmap trackers' own values.

#include <string>
#include <vector>

#include "src/OE/Common/IConfig.h"

namespace OE::ObjectTracker2D {

class NeuralBasedTrackerConfig : public IConfig {
public:
    // Always true; wrong JSON types and unknown back-end names throw.
    bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) override;

    bool enabled = true;
    int image_height = 128;
    int image_width = 128;
    std::string model_name;
    std::string modelFile;
    std::vector<float> inference_mean{123.0f, 117.0f, 104.0f};
    float inference_scale = 1.0f;
    CoreMLMode coreml_mode = Disabled;
    int classification_output_count = 16;
    int segmentation_output_width = 64;
    int segmentation_output_height = 64;
    std::string net_input_name = "data";
    std::string classification_head;
    std::string segmentation_head;
    std::string localization_head;
    std::string direction_head;
    std::string landmark_head;
    std::string event_head;
    std::vector<std::string> labels;
    std::vector<std::string> outputNames;
    std::vector<std::string> event_labels;
    std::vector<std::string> landmark_labels{"center"};
    std::vector<std::string> direction_labels{"main"};
    std::vector<ZavaVid::Backend::Type> backend_priority_list;
    float min_landmark_score = 0.2f;
    float ref_height = 80.0f;
    float max_scale_factor = 2.0f;
    int min_joints_est_scale = 2;
    float min_object_scale = 10.0f;
    float max_object_scale = 1000.0f;
    float min_scale_difference = 0.0f;
    float min_center_difference = 0.0f;
    std::vector<std::vector<float>> landmark_connections;
    std::vector<float> scale_factors;
    bool use_center_of_mass = false;
    float max_center_of_mass_std = 0.0f;
    float center_of_mass_power = 1.0f;
};

}  // namespace OE::ObjectTracker2D
