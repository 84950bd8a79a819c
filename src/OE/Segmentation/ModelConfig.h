#pragma once
// A segmentation model's configuration and label file read into one record:
// the network file(s), input sizes, mean and scale, back-end preferences and
// the mask labels with their output channels.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "src/OE/Common/Utility/File.h"

namespace OE::Segmentation {

namespace ModelConfigLimits {
// The network's short side: far above the 256 of the selfie network, far below
// a size whose input tensor alone would stall every frame.
constexpr int MAX_INPUT_SIDE = 2048;
constexpr int MAX_INPUT_SIZE_FACTOR = 256;
constexpr int MAX_CROP = MAX_INPUT_SIDE;
}  // namespace ModelConfigLimits

struct ModelConfig {
    std::string modelName = "segmentation_model";
    std::string modelFile;
    std::string labelFile;
    bool bilinearUpsample = false;
    std::vector<int> cropPoint{4, 4};
    int inputSizeFactor = 8;
    bool enableImageScale = false;
    float imageScale = 1.0f;
    std::vector<float> imageMean{127.0f, 127.0f, 127.0f};
    std::vector<std::string> inferenceModePriority{"darido"};
    // Short-side candidates, -1 where the model offers none; indexed from the
    // end of syncInputSizes.
    std::vector<int> syncInputSizes{64, 48, -1, -1};
    std::vector<int> asyncInputSizes{96, 64, 48, -1};
    bool horizonAlignmentEnabled = false;
    std::vector<std::string> previousMasksForInference;
    bool waitForModelConversion = false;
    std::vector<std::string> outputNames;
    bool hasModelFileList = false;
    std::vector<std::string> modelFileList;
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
    // cannot be created, read or parsed, or a size is out of its bounds
    // (ModelConfigLimits; the line names the key and the file). A present key of the wrong JSON kind
    // throws the JSON library's type error.
    std::shared_ptr<ModelConfig> Load();

private:
    std::shared_ptr<FileFactory> factory_;
    std::string name_;
    std::shared_ptr<ModelConfig> config_;
};

}  // namespace OE::Segmentation
