#pragma once
// What a neural track logic is made of and how it behaves: component names,
// run periods (tenths of a second), matching and lifetime thresholds, crop
// settings and the sections of its filters, comparer, smoothing and lifter.
// Device-class section over the top level, key by key.

#include <memory>
#include <string>
#include <vector>

#include "src/OE/Common/IConfig.h"

namespace OE::ObjectTracker2D {

enum class PadType : int { Center = 0, RightBottom = 1 };

// One reader per element of the array `key` (device section over general);
// a present non-array throws the JSON library's type error.
void InitJsonReadersList(const std::string& key, const JsonFileReader& device, const JsonFileReader& general,
                         std::vector<std::shared_ptr<JsonFileReader>>& out);

class NeuralBasedTrackLogicConfig : public IConfig {
public:
    // Never false; wrong JSON types throw.
    bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) override;

    float tracker_run_period = 0.0f;
    float detector_run_period = 0.4f;
    float tracker_classification_drop_threshold = 0.1f;
    float tracker_classification_activate_threshold = 0.8f;
    float detector_confident_threshold = 0.7f;
    float track_update_after_detection_iou_threshold = 0.7f;
    float track_update_anchor_iou_threshold = 0.8f;
    int max_track_object_count = 1;
    int max_ttl = 5;
    float track_drop_duplicates_iou_threshold = 0.7f;
    float track_box_expansion_ratio = 1.4f;
    float track_object_min_area = 0.01f;
    float intersection_coef_to_change_ttl = 2.0f;
    bool use_object_type_specific_preprocess = false;
    bool use_rotation_preprocess = false;
    std::string rotation_preprocess_label = "Main";
    std::string detector_type;
    // No tracker registry entry holds this name: working packages name their tracker.
    std::string tracker_type = "NeuralBasedTracker";
    bool use_deprecated_smoothing_fallback = true;
    std::shared_ptr<JsonFileReader> smoothing;
    std::string object_comparer_type;
    std::shared_ptr<JsonFileReader> object_comparer_params;
    PadType padType = PadType::RightBottom;
    std::string lifter_type;
    std::shared_ptr<JsonFileReader> lifter;
    std::shared_ptr<JsonFileReader> jsonReader;
    // Filled by the components' set-ups.
    std::shared_ptr<IConfig> trackerConfig;
    std::shared_ptr<IConfig> detectorConfig;
    std::vector<std::shared_ptr<JsonFileReader>> filtering;
    std::vector<std::shared_ptr<JsonFileReader>> detections_filtering;
};

}  // namespace OE::ObjectTracker2D
