#pragma once
// A segmentation model's configuration as far as callers outside the
// segmentation system read it: its name, network and label files, and the
// mask labels it offers (from the label file the configuration names).

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "src/OE/Common/Utility/File.h"

namespace OE::Segmentation {

struct ModelConfig {
    std::string modelName = "segmentation_model";
    std::string modelFile;
    std::string labelFile;
    std::set<std::string> supportedLabelNames;
    std::map<std::string, int> labelStringToIndex;
    std::map<std::string, int> inverseLabels;
    std::map<std::string, std::vector<int>> combinedLabels;
};

class ModelConfigLoader {
public:
    ModelConfigLoader(std::shared_ptr<FileFactory> factory, std::string name)
        : factory_(std::move(factory)), name_(std::move(name)) {}
    // Null, with one error line, when the configuration or its label file
    // cannot be read or parsed.
    std::shared_ptr<ModelConfig> Load();

private:
    std::shared_ptr<FileFactory> factory_;
    std::string name_;
    std::shared_ptr<ModelConfig> config_;
};

}  // namespace OE::Segmentation
