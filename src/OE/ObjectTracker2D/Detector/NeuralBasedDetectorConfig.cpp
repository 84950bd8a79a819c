/*
 * Fills the anchor detector's settings from layered JSON and refuses those that do not fit
 * together. Load first settles which section to read, then takes the plain fields, where an absent
 * key mostly leaves the member as it was, and pairs head names with anchor areas. The per-head
 * lists are checked after that because they need the number of heads. A false return or a throw
 * leaves the fields read so far changed, so a config that failed to load is only partly filled.
 */
#include "src/OE/ObjectTracker2D/Detector/NeuralBasedDetectorConfig.h"

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"
#include "src/OE/ObjectTracker2D/Core/LayeredJson.h"

namespace OE::ObjectTracker2D {

namespace {
// One positive whole number a head, or none at all.
bool readPerHead(const JsonFileReader& device, const JsonFileReader& general, const char* key, std::size_t heads,
                 std::vector<int>& values) {
    // Read as floats so that a fraction is noticed: 8.5 becomes 8 as an int, differs from 8.5 and
    // is refused, where an int read would cut it silently.
    const std::vector<float> read = jsonReaderLayeredFloatVectorOrDefault(device, general, key, {});
    values.clear();
    // Tested before the head count, since an absent or empty list is valid for any number of
    // heads.
    if (read.empty())
        return true;
    for (const float value : read) {
        // The negated range test also catches NaN. It has to come first, because converting a
        // float outside the range of int is undefined.
        if (!(value >= 1.0f && value <= 4096.0f) || value != static_cast<float>(static_cast<int>(value)))
            break;
        values.push_back(static_cast<int>(value));
    }
    // A bad value ends the loop early and leaves the list short: {8, 0.5, 32} stops with one value
    // against three read. The second comparison catches good values in the wrong number.
    if (values.size() == read.size() && values.size() == heads)
        return true;
    OT2D_LOG(LogLevel::ERROR, "[NeuralBasedDetectorConfig] \"%s\" needs one positive whole number for each of %d heads",
             key, static_cast<int>(heads));
    return false;
}
}  // namespace

bool NeuralBasedDetectorConfig::Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) {
    const JsonFileReader& root = *reader;
    const char* sectionKey = "detector";
    // Looked up at the top level alone, so a document with "detector" just inside a device section
    // is read as a classifier.
    if (!Detail::jsonMember(root, "detector")) {
        sectionKey = "classifier";
        isClassifier = true;
    }
    const JsonFileReader general = jsonReaderChild(root, sectionKey);
    const JsonFileReader device = jsonReaderChild(jsonReaderChild(root, GetDeviceClassKey(deviceClass)), sectionKey);

    jsonReaderLayeredFloat(device, general, "threshold", threshold);
    jsonReaderLayeredInt(device, general, "image_height", imageHeight);
    jsonReaderLayeredInt(device, general, "image_width", imageWidth);
    // An absent key does not keep the member's default here: the empty string is converted and the
    // result stored.
    cropType = ConvertStringToCropType(jsonReaderLayeredStringOrDefault(device, general, "crop_type", ""));
    jsonReaderLayeredBool(device, general, "use_native_aspect_ratio", useNativeAspectRatio);
    jsonReaderLayeredString(device, general, "model_name", modelName);
    jsonReaderLayeredFloatVector(device, general, "inference_mean", inferenceMean);
    jsonReaderLayeredFloat(device, general, "inference_scale", inferenceScale);
    jsonReaderLayeredStringVector(device, general, "labels", labels);
    coreMLMode = ConvertStringToCoreMLMode(jsonReaderLayeredStringOrDefault(device, general, "coreml_mode", ""));

    // Both layers are opened, so suppression keys fall back one by one: a device section with
    // "topk" alone still takes "eta" from the general one.
    const JsonFileReader nmsDevice = jsonReaderChild(device, "nms");
    const JsonFileReader nmsGeneral = jsonReaderChild(general, "nms");
    jsonReaderLayeredFloat(nmsDevice, nmsGeneral, "eta", nmsEta);
    jsonReaderLayeredFloat(nmsDevice, nmsGeneral, "score_threshold", nmsScoreThreshold);
    jsonReaderLayeredFloat(nmsDevice, nmsGeneral, "threshold", nmsThreshold);
    jsonReaderLayeredInt(nmsDevice, nmsGeneral, "topk", nmsTopK);

    jsonReaderLayeredFloatVector(device, general, "anchor_area", anchorAreas);
    jsonReaderLayeredFloatVector(device, general, "anchor_ratio", anchorRatios);
    jsonReaderLayeredFloatVector(device, general, "anchor_scale", anchorScales);
    const JsonFileReader layersDevice = jsonReaderChild(device, "layers");
    const JsonFileReader layersGeneral = jsonReaderChild(general, "layers");
    const std::vector<std::string> classification =
        jsonReaderLayeredStringVectorOrDefault(layersDevice, layersGeneral, "classification_head", {});
    const std::vector<std::string> localization =
        jsonReaderLayeredStringVectorOrDefault(layersDevice, layersGeneral, "localization_head", {});

    // Every head needs both names; reading past the lists would invent outputs.
    if (classification.size() < anchorAreas.size() || localization.size() < anchorAreas.size()) {
        OT2D_LOG(LogLevel::ERROR,
                 "[NeuralBasedDetectorConfig] %d anchor areas need as many classification and localization heads",
                 static_cast<int>(anchorAreas.size()));
        return false;
    }
    // Names beyond the number of areas are ignored: 3 areas with 4 names a list give 3 heads. No
    // areas give no heads.
    heads.resize(anchorAreas.size());
    for (std::size_t i = 0; i < heads.size(); ++i)
        heads[i] = {classification[i], localization[i]};
    // Scores and boxes alternate, head by head, so head i has its scores at 2i and its boxes at 2i
    // + 1. Clearing first keeps a repeated load from adding to the old names.
    outputNames.clear();
    for (const auto& [scores, boxes] : heads) {
        outputNames.push_back(scores);
        outputNames.push_back(boxes);
    }
    if (!readPerHead(device, general, "anchor_stride", heads.size(), anchorStrides) ||
        !readPerHead(device, general, "anchors_per_cell", heads.size(), anchorsPerCell))
        return false;
    const std::string activation = jsonReaderLayeredStringOrDefault(device, general, "score_activation", "softmax");
    const std::string coding = jsonReaderLayeredStringOrDefault(device, general, "box_coding", "anchor_log");
    // Names must match exactly, so "Sigmoid" with a capital is refused.
    if ((activation != "softmax" && activation != "sigmoid") || (coding != "anchor_log" && coding != "input_pixels")) {
        OT2D_LOG(LogLevel::ERROR, "[NeuralBasedDetectorConfig] unknown score activation '%s' or box coding '%s'",
                 activation, coding);
        return false;
    }
    scoreActivation = activation == "sigmoid" ? Sigmoid : Softmax;
    boxCoding = coding == "input_pixels" ? InputPixels : AnchorLog;
    jsonReaderLayeredInt(device, general, "box_values", boxValues);
    if (boxValues < 4) {
        OT2D_LOG(LogLevel::ERROR, "[NeuralBasedDetectorConfig] a box needs at least 4 values, %d given", boxValues);
        return false;
    }
    jsonReaderLayeredString(device, general, "net_input_name", netInputName);
    // Comes after the head outputs, so the classifier's own output is the last name, and an empty
    // one when the key is absent.
    if (isClassifier)
        outputNames.push_back(jsonReaderLayeredStringOrDefault(device, general, "net_output_name", ""));

    // A given list decides alone. Without one, any Core ML mode but Disabled selects that back
    // end, and otherwise the member stays as it was.
    const std::vector<std::string> names =
        jsonReaderLayeredStringVectorOrDefault(device, general, "backend_priority_list", {});
    if (!names.empty())
        backends = MapToBackendTypes(names);
    else if (coreMLMode != Disabled)
        backends = {ZavaVid::Backend::CoreML};
    return true;
}

}  // namespace OE::ObjectTracker2D
