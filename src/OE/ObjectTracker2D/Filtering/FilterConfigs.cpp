#include "src/OE/ObjectTracker2D/Filtering/FilterConfigs.h"

#include <algorithm>

#include "src/OE/Common/Utility/JsonFileReader.h"

namespace OE::ObjectTracker2D {

namespace {

FilteringStage readStage(const JsonFileReader& reader, const char* fallback) {
    return FilteringStageStrings::ConvertStringToEnum(
        jsonReaderGetString(reader, FilteringStageStrings::kFilteringStage, fallback));
}

ComponentTypeStrings::EnumType readComponent(const JsonFileReader& reader) {
    return ComponentTypeStrings::ComponentTypeStringToEnum(
        jsonReaderGetString(reader, ComponentTypeStrings::kType, ComponentTypeStrings::kGlobal));
}

// Names and values of an object's members, in the library's (sorted) order;
// nothing for any other value.
template <class Visit>
void forEachMember(const JsonFileReader& reader, Visit visit) {
    const nlohmann::json& value = reader.GetJsonReader();
    if (!value.is_object())
        return;
    for (const auto& item : value.items())
        visit(item.key(), JsonFileReader(item.value()));
}

}  // namespace

bool AdaptiveMovingAverageFilterConfig::Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass) {
    jsonReaderReadNumber(*reader, "sigma2", sigma2);
    jsonReaderReadNumber(*reader, "min_alpha", min_alpha);
    stage = readStage(*reader, FilteringStageStrings::kBeforePostprocessing);
    component = readComponent(*reader);
    return sigma2 > 0.0f && min_alpha > 0.0f && component != ComponentTypeStrings::Undefined &&
           stage != FilteringStage::Undefined;
}

bool EventHandlerFilterConfig::Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass) {
    stage = readStage(*reader, "");
    events.clear();
    forEachMember(jsonReaderChild(*reader, "events"), [this](const std::string& name, const JsonFileReader& value) {
        Event event;
        event.name = name;
        event.priority = jsonReaderGetInt(value, "priority", 0);
        if (Detail::jsonMember(value, "enable_threshold")) {
            event.enableThreshold = jsonReaderGetFloat(value, "enable_threshold", 0.0f);
            event.disableThreshold = jsonReaderGetFloat(value, "disable_threshold", 0.0f);
            event.enableFrames = jsonReaderGetInt(value, "enable_frames", 0);
            event.disableFrames = jsonReaderGetInt(value, "disable_frames", 0);
        } else {
            event.enableThreshold = event.disableThreshold = jsonReaderGetFloat(value, "threshold", 0.0f);
            event.enableFrames = event.disableFrames = 1;
        }
        events.push_back(std::move(event));
    });
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.priority > b.priority; });
    return !events.empty() && stage != FilteringStage::Undefined;
}

bool HeatmapPredictionRangeFilterConfig::Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass) {
    const float rightBorder = jsonReaderGetFloat(*reader, "right_border", left_border + range);
    jsonReaderReadNumber(*reader, "left_border", left_border);
    range = rightBorder - left_border;
    stage = readStage(*reader, "");
    return range > 0.0f && stage != FilteringStage::Undefined;
}

bool OneEuroFilterConfig::Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass) {
    jsonReaderReadNumber(*reader, "min_cutoff", min_cutoff);
    jsonReaderReadNumber(*reader, "beta", beta);
    jsonReaderReadNumber(*reader, "d_cutoff", d_cutoff);
    jsonReaderReadNumber(*reader, "min_keypoint_score", min_keypoint_score);
    stage = readStage(*reader, FilteringStageStrings::kBeforePostprocessing);
    component = readComponent(*reader);
    return stage != FilteringStage::Undefined && component != ComponentTypeStrings::Undefined &&
           min_keypoint_score >= 0.0f && d_cutoff > 0.0f && beta > 0.0f && min_cutoff > 0.0f;
}

bool PetHeatmapFillerFilterConfig::Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass) {
    jsonReaderReadNumber(*reader, "bbox_multiplier", bbox_multiplier);
    stage = readStage(*reader, "");
    jsonReaderReadStringVector(*reader, "landmark_labels", landmark_labels);
    jsonReaderReadStringVector(*reader, "direction_labels", direction_labels);
    jsonReaderReadValue(*reader, "use_eyes_for_bbox_size", use_eyes_for_bbox_size);
    return bbox_multiplier > 0.0f && stage != FilteringStage::Undefined;
}

bool PetHeatmapLandmarkFreezeFilterConfig::Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass) {
    forEachMember(jsonReaderChild(*reader, "landmark_max_sigma"),
                  [this](const std::string& name, const JsonFileReader& value) {
                      landmark_max_sigma[name] = value.GetJsonReader().get<float>();
                  });
    stage = readStage(*reader, "");
    return stage != FilteringStage::Undefined;
}

bool SkeletonStabilizerFilterConfig::Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass) {
    jsonReaderReadInt(*reader, "window_size", window_size);
    jsonReaderReadInt(*reader, "min_stable_keypoints", min_stable_keypoints);
    jsonReaderReadInt(*reader, "allowed_failed_frames_in_window", allowed_failed_frames_in_window);
    jsonReaderReadNumber(*reader, "size_variance_threshold", size_variance_threshold);
    jsonReaderReadNumber(*reader, "min_landmark_score", min_landmark_score);
    jsonReaderReadNumber(*reader, "limb_upper_to_lower_ratio", limb_upper_to_lower_ratio);
    jsonReaderReadNumber(*reader, "limb_estimation_edge_max_distance", limb_estimation_edge_max_distance);
    bool limbsWellFormed = true;
    forEachMember(jsonReaderChild(*reader, "limb_estimation"),
                  [&](const std::string& name, const JsonFileReader& value) {
                      auto names = value.GetJsonReader().get<std::vector<std::string>>();
                      limbsWellFormed = limbsWellFormed && names.size() == 2;
                      limb_estimation[name] = std::move(names);
                  });
    stage = readStage(*reader, FilteringStageStrings::kBeforePostprocessing);
    component = readComponent(*reader);
    return window_size > 1 && min_stable_keypoints >= 0 && allowed_failed_frames_in_window >= 0 &&
           allowed_failed_frames_in_window <= window_size && size_variance_threshold >= 0.0f &&
           min_landmark_score > 0.0f && limb_upper_to_lower_ratio > 0.0f && limb_estimation_edge_max_distance > 0.0f &&
           limbsWellFormed && stage != FilteringStage::Undefined && component != ComponentTypeStrings::Undefined;
}

}  // namespace OE::ObjectTracker2D
