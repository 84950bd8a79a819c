#include "src/OE/Segmentation/ModelConfig.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "src/OE/Debug/LogDebugProfile.h"

namespace OE::Segmentation {

namespace {

std::optional<nlohmann::json> parse(FileFactory& factory, const std::string& name, bool& created) {
    std::unique_ptr<File> file = factory.CreateFile(name);
    created = file != nullptr;
    if (!file)
        return std::nullopt;
    try {
        return nlohmann::json::parse(file->ReadString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string text(const nlohmann::json& object, const char* key, std::string fallback) {
    if (object.is_object() && object.contains(key) && object[key].is_string())
        return object[key].get<std::string>();
    return fallback;
}

void readLabels(const nlohmann::json& labels, ModelConfig& config) {
    if (!labels.is_object())
        return;
    if (labels.contains("labels") && labels["labels"].is_object()) {
        for (const auto& [label, channel] : labels["labels"].items())
            if (channel.is_number_integer()) {
                config.labelStringToIndex[label] = channel.get<int>();
                config.supportedLabelNames.insert(label);
            }
        if (labels.contains("inverse_labels") && labels["inverse_labels"].is_object())
            for (const auto& [label, base] : labels["inverse_labels"].items())
                if (base.is_string())
                    if (auto found = config.labelStringToIndex.find(base.get<std::string>());
                        found != config.labelStringToIndex.end()) {
                        config.inverseLabels[label] = found->second;
                        config.supportedLabelNames.insert(label);
                    }
        if (labels.contains("combined_labels") && labels["combined_labels"].is_object())
            for (const auto& [label, parts] : labels["combined_labels"].items()) {
                if (!parts.is_array())
                    continue;
                std::vector<int> channels;
                for (const auto& part : parts)
                    if (part.is_string())
                        if (auto found = config.labelStringToIndex.find(part.get<std::string>());
                            found != config.labelStringToIndex.end())
                            channels.push_back(found->second);
                config.combinedLabels[label] = channels;
                config.supportedLabelNames.insert(label);
            }
        return;
    }
    for (const auto& [label, channel] : labels.items()) {
        if (label == "portrait" || label == "body" || label == "head")
            continue;
        config.labelStringToIndex[label] = channel.is_number_integer() ? channel.get<int>() : 0;
        config.supportedLabelNames.insert(label);
    }
    // The derived labels of this form: the complement of the background, and hair with face.
    for (const char* label : {"portrait", "body"}) {
        config.supportedLabelNames.insert(label);
        if (auto found = config.labelStringToIndex.find("background"); found != config.labelStringToIndex.end())
            config.inverseLabels[label] = found->second;
    }
    config.supportedLabelNames.insert("head");
    std::vector<int> head;
    for (const char* part : {"hair", "face"})
        if (auto found = config.labelStringToIndex.find(part); found != config.labelStringToIndex.end())
            head.push_back(found->second);
    config.combinedLabels["head"] = head;
}

}  // namespace

std::shared_ptr<ModelConfig> ModelConfigLoader::Load() {
    bool created = false;
    std::optional<nlohmann::json> configuration = factory_ ? parse(*factory_, name_, created) : std::nullopt;
    if (!configuration) {
        if (created)
            OE_LOG(1, "[VARORA] ModelConfigLoader::Load Failed to load config file %s.", name_.c_str());
        else
            OE_LOG(1, "[VARORA] ModelConfigLoader::Load Failed to create file %s.", name_.c_str());
        return nullptr;
    }
    auto config = std::make_shared<ModelConfig>();
    config->modelName = text(*configuration, "model_name", config->modelName);
    config->modelFile = text(*configuration, "model_file", "");
    config->labelFile = text(*configuration, "label_file", "");
    std::optional<nlohmann::json> labels = parse(*factory_, config->labelFile, created);
    if (!labels) {
        OE_LOG(1, "[VARORA] ModelConfig::Load failed to load label file %s\n", config->labelFile.c_str());
        return nullptr;
    }
    readLabels(*labels, *config);
    config_ = config;
    return config;
}

}  // namespace OE::Segmentation
