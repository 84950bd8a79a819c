#pragma once
// The seven filter configurations. Each reads its keys straight from the
// section it is given (no device-class sections); Load says whether the
// values are usable, and a wrong JSON type throws out of it.

#include <string>
#include <unordered_map>
#include <vector>

#include "src/OE/Common/IConfig.h"
#include "src/OE/ObjectTracker2D/Filtering/IFilter.h"

namespace OE::ObjectTracker2D {

class AdaptiveMovingAverageFilterConfig : public IConfig {
public:
    bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) override;

    float sigma2 = 0.05f;
    float min_alpha = 0.1f;
    ComponentTypeStrings::EnumType component = ComponentTypeStrings::Global;
    FilteringStage stage = FilteringStage::BeforePostprocessing;
};

class EventHandlerFilterConfig : public IConfig {
public:
    struct Event {
        int priority = 0;
        int enableFrames = 0;
        int disableFrames = 0;
        float enableThreshold = 0.0f;
        float disableThreshold = 0.0f;
        std::string name;
    };

    // Events sorted by priority, highest first.
    bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) override;

    FilteringStage stage = FilteringStage::BeforePostprocessing;
    std::vector<Event> events;
};

class HeatmapPredictionRangeFilterConfig : public IConfig {
public:
    bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) override;

    FilteringStage stage = FilteringStage::BeforePostprocessing;
    float left_border = 0.0f;
    // Right border minus left border.
    float range = 1.0f;
};

class OneEuroFilterConfig : public IConfig {
public:
    bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) override;

    float min_cutoff = 1.0f;
    float d_cutoff = 1.0f;
    float beta = 0.007f;
    float min_keypoint_score = 0.0f;
    FilteringStage stage = FilteringStage::BeforePostprocessing;
    ComponentTypeStrings::EnumType component = ComponentTypeStrings::Global;
};

class PetHeatmapFillerFilterConfig : public IConfig {
public:
    bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) override;

    float bbox_multiplier = 3.0f;
    bool use_eyes_for_bbox_size = false;
    FilteringStage stage = FilteringStage::BeforePostprocessing;
    std::vector<std::string> direction_labels{"main"};
    std::vector<std::string> landmark_labels{"center", "lefteye", "righteye", "nose"};
};

class PetHeatmapLandmarkFreezeFilterConfig : public IConfig {
public:
    bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) override;

    FilteringStage stage = FilteringStage::BeforePostprocessing;
    std::unordered_map<std::string, float> landmark_max_sigma;
};

class SkeletonStabilizerFilterConfig : public IConfig {
public:
    bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) override;

    int window_size = 1;
    int min_stable_keypoints = 1;
    int allowed_failed_frames_in_window = 1;
    float min_landmark_score = 0.2f;
    float size_variance_threshold = 0.01f;
    float limb_upper_to_lower_ratio = 1.1f;
    float limb_estimation_edge_max_distance = 0.1f;
    // Target landmark to [upper joint, middle joint].
    std::unordered_map<std::string, std::vector<std::string>> limb_estimation;
    FilteringStage stage = FilteringStage::BeforePostprocessing;
    ComponentTypeStrings::EnumType component = ComponentTypeStrings::Global;
};

}  // namespace OE::ObjectTracker2D
