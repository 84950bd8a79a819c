/*
 * Fills the settings shared by the neural trackers from two JSON layers, the "tracker" section
 * under the device-class key and the general "tracker" section. After the plain values it derives
 * two lists: the output names, from the heads that are named, and the back-end order, from an
 * explicit list or else from the Core ML mode. Both depend on values read earlier in Load, so the
 * reading order matters. SetupNetwork takes the network file from modelFile, which Load does not
 * touch.
 */
#include "src/OE/ObjectTracker2D/Tracker/NeuralBasedTrackerConfig.h"

#include "src/OE/ObjectTracker2D/Core/LayeredJson.h"

namespace OE::ObjectTracker2D {

bool NeuralBasedTrackerConfig::Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) {
    const JsonFileReader& root = *reader;
    const JsonFileReader general = jsonReaderChild(root, "tracker");
    const JsonFileReader device = jsonReaderChild(jsonReaderChild(root, GetDeviceClassKey(deviceClass)), "tracker");
    // Binds both layers once, so that a key needs to be written only once per setting.
    const auto read = [&](const char* key, auto& out) { jsonReaderRead(device, key, general, out); };

    read("enabled", enabled);
    read("image_height", image_height);
    read("image_width", image_width);
    read("model_name", model_name);
    labels = jsonReaderLayeredStringVectorOrDefault(device, general, "labels", {});
    read("inference_mean", inference_mean);
    read("inference_scale", inference_scale);
    coreml_mode = ConvertStringToCoreMLMode(jsonReaderLayeredStringOrDefault(device, general, "coreml_mode", ""));
    read("classification_output_count", classification_output_count);
    read("segmentation_output_width", segmentation_output_width);
    read("segmentation_output_height", segmentation_output_height);
    // A head missing from both layers ends up empty, and parsers that treat a head as optional
    // take an empty name as switched off.
    classification_head = jsonReaderLayeredStringOrDefault(device, general, "classification_head", "");
    segmentation_head = jsonReaderLayeredStringOrDefault(device, general, "segmentation_head", "");
    localization_head = jsonReaderLayeredStringOrDefault(device, general, "localization_head", "");
    landmark_head = jsonReaderLayeredStringOrDefault(device, general, "landmark_head", "");
    direction_head = jsonReaderLayeredStringOrDefault(device, general, "direction_head", "");
    event_head = jsonReaderLayeredStringOrDefault(device, general, "event_head", "");
    // Rebuilt from scratch so that a repeated Load does not add names twice. Track converts just
    // the outputs listed here to the layout the parsers index, so a new head that is parsed must
    // also join this list.
    outputNames.clear();
    for (const std::string* head :
         {&classification_head, &localization_head, &direction_head, &landmark_head, &event_head, &segmentation_head})
        if (!head->empty())
            outputNames.push_back(*head);
    read("net_input_name", net_input_name);
    read("event_labels", event_labels);
    read("landmark_labels", landmark_labels);
    read("direction_labels", direction_labels);
    read("min_landmark_score", min_landmark_score);
    read("landmark_connections", landmark_connections);
    read("ref_height", ref_height);
    read("max_scale_factor", max_scale_factor);
    read("scale_factors", scale_factors);
    read("min_scale_difference", min_scale_difference);
    read("min_center_difference", min_center_difference);
    read("min_joints_est_scale", min_joints_est_scale);
    read("min_object_scale", min_object_scale);
    read("max_object_scale", max_object_scale);
    read("use_center_of_mass", use_center_of_mass);
    read("max_center_of_mass_std", max_center_of_mass_std);
    read("center_of_mass_power", center_of_mass_power);
    // An explicit list wins over the Core ML mode. Without a list, an enabled mode selects Core ML
    // alone, and a disabled one leaves the list empty.
    backend_priority_list.clear();
    const std::vector<std::string> names =
        jsonReaderLayeredStringVectorOrDefault(device, general, "backend_priority_list", {});
    if (!names.empty())
        backend_priority_list = MapToBackendTypes(names);
    else if (coreml_mode != Disabled)
        backend_priority_list = {ZavaVid::Backend::CoreML};
    return true;
}

}  // namespace OE::ObjectTracker2D
