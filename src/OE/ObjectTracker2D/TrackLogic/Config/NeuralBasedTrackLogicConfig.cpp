/*
 * Turns a track logic's JSON into typed settings, with the device-class section taking precedence
 * over the top level for nearly all keys. Scalars land in plain fields, while the filters,
 * smoothing, comparer and lifter stay as JSON readers that their own set-ups parse later. The
 * whole reader is kept as well, because HandsTrackLogic loads its detector configuration from it.
 * Load therefore has to run before a logic sets up its detector or filters.
 */
#include "src/OE/ObjectTracker2D/TrackLogic/Config/NeuralBasedTrackLogicConfig.h"

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/LayeredJson.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"

namespace OE::ObjectTracker2D {

namespace {

// The match is exact and case-sensitive: "center" gives Center, "rightBottom" gives RightBottom
// silently, and other text such as "Center" logs an error and still gives RightBottom. A bad pad
// type therefore never fails the load.
PadType parsePadType(const std::string& text) {
    if (text == "center")
        return PadType::Center;
    if (text != "rightBottom")
        OT2D_LOG(LogLevel::ERROR, "Unsupported pad type, defaulting to rightBottom");
    return PadType::RightBottom;
}

// The result is never a null pointer, so the smoothing, comparer and lifter readers can be
// dereferenced after Load.
std::shared_ptr<JsonFileReader> section(const JsonFileReader& device, const JsonFileReader& root,
                                        const std::string& key) {
    return std::make_shared<JsonFileReader>(jsonReaderChildOrDefault(device, key, root));
}

}  // namespace

void InitJsonReadersList(const std::string& key, const JsonFileReader& device, const JsonFileReader& general,
                         std::vector<std::shared_ptr<JsonFileReader>>& out) {
    const nlohmann::json* member = Detail::jsonMember(device, key);
    // The general array is a fallback for a missing key, not something to merge with. A device
    // section with one filter over a general section with three gives one reader.
    if (!member)
        member = Detail::jsonMember(general, key);
    // The elements are copied out before the output is touched, so a type error thrown here leaves
    // the caller's list as it was.
    const std::vector<nlohmann::json> elements =
        member ? member->get<std::vector<nlohmann::json>>() : std::vector<nlohmann::json>();
    // Clearing first keeps a second Load on the same configuration from appending to the earlier
    // readers.
    out.clear();
    out.reserve(elements.size());
    for (const nlohmann::json& element : elements)
        out.push_back(std::make_shared<JsonFileReader>(element));
}

bool NeuralBasedTrackLogicConfig::Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) {
    // The reader must not be null, as it is dereferenced at once. Ownership moves into the member
    // first, and root then refers to the object the member keeps alive.
    jsonReader = std::move(reader);
    const JsonFileReader& root = *jsonReader;
    const JsonFileReader device = jsonReaderChild(root, GetDeviceClassKey(deviceClass));
    jsonReaderLayeredFloat(device, root, "tracker_run_period", tracker_run_period);
    jsonReaderLayeredFloat(device, root, "detector_run_period", detector_run_period);
    jsonReaderLayeredFloat(device, root, "tracker_classification_drop_threshold",
                           tracker_classification_drop_threshold);
    jsonReaderLayeredFloat(device, root, "tracker_classification_activate_threshold",
                           tracker_classification_activate_threshold);
    jsonReaderLayeredFloat(device, root, "detector_confident_threshold", detector_confident_threshold);
    jsonReaderLayeredInt(device, root, "max_ttl", max_ttl);
    jsonReaderLayeredFloat(device, root, "track_update_after_detection_iou_threshold",
                           track_update_after_detection_iou_threshold);
    jsonReaderLayeredFloat(device, root, "track_update_anchor_iou_threshold", track_update_anchor_iou_threshold);
    jsonReaderLayeredFloat(device, root, "track_drop_duplicates_iou_threshold", track_drop_duplicates_iou_threshold);
    jsonReaderLayeredFloat(device, root, "track_box_expansion_ratio", track_box_expansion_ratio);
    jsonReaderLayeredFloat(device, root, "track_object_min_area", track_object_min_area);
    jsonReaderLayeredBool(device, root, "use_object_type_specific_preprocess", use_object_type_specific_preprocess);
    jsonReaderLayeredBool(device, root, "use_rotation_preprocess", use_rotation_preprocess);
    jsonReaderLayeredString(device, root, "rotation_preprocess_label", rotation_preprocess_label);
    InitJsonReadersList("filtering", device, root, filtering);
    InitJsonReadersList("detections_filtering", device, root, detections_filtering);
    jsonReaderLayeredBool(device, root, "use_deprecated_smoothing_fallback", use_deprecated_smoothing_fallback);
    smoothing = section(device, root, "smoothing");
    jsonReaderLayeredString(device, root, "object_comparer_type", object_comparer_type);
    object_comparer_params = section(device, root, "object_comparer_params");
    jsonReaderLayeredString(device, root, "lifter_type", lifter_type);
    lifter = section(device, root, "lifter");
    // Passing "rightBottom" as the default means a configuration without the key gets that padding
    // without the error line.
    padType = parsePadType(jsonReaderLayeredStringOrDefault(device, root, "pad_type", "rightBottom"));
    jsonReaderLayeredString(device, root, "tracker_type", tracker_type);
    jsonReaderLayeredString(device, root, "detector_type", detector_type);
    jsonReaderLayeredInt(device, root, "max_track_object_count", max_track_object_count);
    // Unlike the keys above, this one is read from the device section alone; a value at the top
    // level has no effect.
    jsonReaderReadNumber(device, "intersection_coef_to_change_ttl", intersection_coef_to_change_ttl);
    return true;
}

}  // namespace OE::ObjectTracker2D
