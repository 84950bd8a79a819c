/*
 * Builds a ModelConfig from two JSON files opened through the same factory. Load reads the
 * configuration over the record's defaults, checks the sizes, then opens the label file the
 * configuration names and fills the label tables from one of two layouts. A label comes to stand
 * for one channel, the inverse of one channel or a list of channels, and the accepted names are
 * also gathered in supportedLabelNames. Failures to open or parse and sizes out of bounds end in
 * one log line and a null result.
 */
#include "src/OE/Segmentation/ModelConfig.h"

#include <optional>
#include <stdexcept>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Debug/LogDebugProfile.h"

namespace OE::Segmentation {

namespace {

// Null when the file cannot be created; std::runtime_error when it cannot be
// read or parsed.
std::optional<JsonFileReader> readJson(FileFactory& factory, const std::string& name) {
    std::unique_ptr<File> file = factory.CreateFile(name);
    if (!file)
        return std::nullopt;
    return JsonFileReader(*file);
}

// Keeps the order of the names and drops those without a channel: with hair 1 and face 2, the
// names face, hat, hair give 2, 1. A name that is not a string throws the library's type error.
std::vector<int> channelsOf(const nlohmann::json& names, const std::map<std::string, int>& labels) {
    std::vector<int> channels;
    for (const nlohmann::json& name : names) {
        if (auto found = labels.find(name.get<std::string>()); found != labels.end())
            channels.push_back(found->second);
    }
    return channels;
}

// The plain labels must be read first, because the inverse and combined ones are resolved against
// labelStringToIndex.
void readLabelsForm(const JsonFileReader& labels, ModelConfig& config) {
    for (const auto& [label, channel] : jsonReaderGetStringIntMap(labels, "labels", {})) {
        config.labelStringToIndex[label] = channel;
        config.supportedLabelNames.insert(label);
    }
    if (const nlohmann::json* inverse = Detail::jsonMember(labels, "inverse_labels")) {
        for (const auto& [label, base] : inverse->get<std::map<std::string, std::string>>()) {
            // An inverse label with an unknown base is left out entirely, whereas a combined label
            // below stays supported even if none of its names has a channel.
            if (auto found = config.labelStringToIndex.find(base); found != config.labelStringToIndex.end()) {
                config.inverseLabels[label] = found->second;
                config.supportedLabelNames.insert(label);
            }
        }
    }
    if (const nlohmann::json* combined = Detail::jsonMember(labels, "combined_labels")) {
        for (const auto& [label, names] : combined->get<std::map<std::string, nlohmann::json>>()) {
            // Iterating a JSON scalar yields the scalar itself, so without this check a bare
            // string would pass as a list of one name.
            if (!names.is_array())
                names.get<std::vector<std::string>>();  // the library's "array" type error
            config.combinedLabels[label] = channelsOf(names, config.labelStringToIndex);
            config.supportedLabelNames.insert(label);
        }
    }
}

// The top-level keys are the labels here. A file with background 0, hair 1 and face 2 yields
// portrait and body as inverses of channel 0, and head as channels 1 and 2.
void readFlatForm(const JsonFileReader& labels, ModelConfig& config) {
    // Only an object has members: a file holding an array or a scalar names
    // no labels of its own, so it gets the derived labels alone.
    const std::vector<std::string> names =
        labels.GetJsonReader().is_object() ? listJsonKeys(labels) : std::vector<std::string>();
    for (const std::string& label : names) {
        // These names have fixed definitions below, so a channel given for them in the file is
        // ignored.
        if (label == "portrait" || label == "body" || label == "head")
            continue;
        config.labelStringToIndex[label] = jsonReaderGetInt(labels, label, 0);
        config.supportedLabelNames.insert(label);
    }
    // The derived labels of this form: the complement of the background, and
    // hair with face.
    for (const char* label : {"portrait", "body"}) {
        // The name counts as supported even without a background label; only its inverseLabels
        // entry is then missing.
        config.supportedLabelNames.insert(label);
        if (auto found = config.labelStringToIndex.find("background"); found != config.labelStringToIndex.end())
            config.inverseLabels[label] = found->second;
    }
    std::vector<int> head;
    for (const char* part : {"hair", "face"}) {
        if (auto found = config.labelStringToIndex.find(part); found != config.labelStringToIndex.end())
            head.push_back(found->second);
    }
    config.combinedLabels["head"] = head;
    config.supportedLabelNames.insert("head");
}

// Empty when every size is within its bound, else the first key that is not.
std::string sizeOutOfBounds(const ModelConfig& config) {
    namespace Limits = ModelConfigLimits;
    // -1 marks a candidate the model does not offer and passes; 0, -2 and 2049 are refused, 2048
    // is accepted.
    for (const auto& [key, sizes] : {std::pair{"model_input_size_sync_ios", &config.syncInputSizes},
                                     std::pair{"model_input_size_async_ios", &config.asyncInputSizes}})
        for (const int size : *sizes)
            if (size != -1 && (size <= 0 || size > Limits::MAX_INPUT_SIDE))
                return std::string(key) + " holds " + std::to_string(size) + " (-1 or 1 to " +
                       std::to_string(Limits::MAX_INPUT_SIDE) + ")";
    if (config.inputSizeFactor <= 0 || config.inputSizeFactor > Limits::MAX_INPUT_SIZE_FACTOR)
        return "input_size_factor is " + std::to_string(config.inputSizeFactor) + " (1 to " +
               std::to_string(Limits::MAX_INPUT_SIZE_FACTOR) + ")";
    // A negative crop point is read as it stands: the prediction's sub-image check refuses it.
    for (const int crop : config.cropPoint)
        if (crop > Limits::MAX_CROP)
            return "crop_point holds " + std::to_string(crop) + " (at most " + std::to_string(Limits::MAX_CROP) + ")";
    return {};
}

}  // namespace

std::shared_ptr<ModelConfig> ModelConfigLoader::Load() {
    std::optional<JsonFileReader> reader;
    try {
        // A null factory leaves the reader empty and takes the same exit as a file that could not
        // be created.
        if (factory_)
            reader = readJson(*factory_, name_);
        if (!reader) {
            OE_LOG(1, "[VARORA] ModelConfigLoader::Load Failed to create file %s.", name_.c_str());
            return nullptr;
        }
    } catch (const std::runtime_error&) {
        OE_LOG(1, "[VARORA] ModelConfigLoader::Load Failed to load config file %s.", name_.c_str());
        return nullptr;
    }
    const JsonFileReader& json = *reader;
    // A new record for each call, so one returned by an earlier Load is not overwritten.
    config_ = std::make_shared<ModelConfig>();
    ModelConfig& config = *config_;
    config.syncInputSizes = jsonReaderGetIntVector(json, "model_input_size_sync_ios", config.syncInputSizes);
    config.asyncInputSizes = jsonReaderGetIntVector(json, "model_input_size_async_ios", config.asyncInputSizes);
    jsonReaderReadString(json, "model_name", config.modelName);
    jsonReaderReadString(json, "model_file", config.modelFile);
    jsonReaderReadString(json, "label_file", config.labelFile);
    jsonReaderReadValue(json, "bilinear_upsample", config.bilinearUpsample);
    jsonReaderReadBool(json, "input_size_factor", config.inputSizeFactor);
    jsonReaderReadNumber(json, "image_scale", config.imageScale);
    jsonReaderReadValue(json, "enable_image_scale", config.enableImageScale);
    config.cropPoint = jsonReaderGetIntVector(json, "crop_point", config.cropPoint);
    jsonReaderReadNumberVector(json, "image_mean", config.imageMean);
    jsonReaderReadValue(json, "enable_horizon_alignment_ab_test_ios", config.horizonAlignmentEnabled);
    // The list key wins over the single one, which becomes a list of one entry; with neither, the
    // record's default stays.
    if (Detail::jsonMember(json, "inference_mode_priority_general"))
        config.inferenceModePriority = jsonReaderGetVector(json, "inference_mode_priority_general", {});
    else if (Detail::jsonMember(json, "inference_mode_general"))
        config.inferenceModePriority = {jsonReaderGetString(json, "inference_mode_general", "")};
    config.previousMasksForInference = jsonReaderGetVector(json, "previous_masks_for_inference", {});
    config.waitForModelConversion = jsonReaderGetBool(json, "wait_for_model_conversion", false);
    config.outputNames = jsonReaderGetVector(json, "output_names", {});
    if (const std::string why = sizeOutOfBounds(config); !why.empty()) {
        OE_LOG(1, "[VARORA] ModelConfigLoader::Load %s: %s.", name_.c_str(), why.c_str());
        return nullptr;
    }

    const std::string labelFile = jsonReaderGetString(json, "label_file", "");
    std::optional<JsonFileReader> labels;
    try {
        // factory_ cannot be null here, since without it there would be no reader and Load would
        // have returned.
        labels = readJson(*factory_, labelFile);
    } catch (const std::runtime_error&) {
        labels.reset();
    }
    if (!labels) {
        OE_LOG(1, "[VARORA] ModelConfig::Load failed to load label file %s\n", labelFile.c_str());
        return nullptr;
    }
    if (Detail::jsonMember(json, "model_file_list_ios")) {
        // Tells a list that is present but empty from a missing key.
        config.hasModelFileList = true;
        config.modelFileList = jsonReaderGetVector(json, "model_file_list_ios", {});
    }
    // A "labels" member alone decides the layout, so a flat file cannot use that word as a label
    // name.
    if (Detail::jsonMember(*labels, "labels"))
        readLabelsForm(*labels, config);
    else
        readFlatForm(*labels, config);
    return config_;
}

}  // namespace OE::Segmentation
