#pragma once
// The anchor detector's settings from the "detector" section (or
// "classifier" when there is none), device-class section over the general
// one: input size and crop, network file and heads, anchors, labels and
// suppression.

#include <string>
#include <utility>
#include <vector>

#include "src/OE/Common/IConfig.h"

namespace OE::ObjectTracker2D {

class NeuralBasedDetectorConfig : public IConfig {
public:
    // False when fewer head names than anchor areas are given; a back-end
    // name outside the table and wrong JSON types throw.
    bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) override;

    CropType cropType = Pad;
    bool useNativeAspectRatio = false;
    float threshold = 0.5f;
    int imageHeight = 256;
    int imageWidth = 256;
    std::string modelName = "model.dnn";
    std::string modelFile;
    std::vector<float> inferenceMean{123.0f, 117.0f, 104.0f};
    float inferenceScale = 0.017f;
    std::vector<std::string> labels;
    CoreMLMode coreMLMode = Disabled;
    bool checkFrameSize = true;
    bool isClassifier = false;
    std::string netInputName = "data";
    std::vector<std::string> outputNames;
    // (classification output, localisation output) per head.
    std::vector<std::pair<std::string, std::string>> heads;
    std::vector<float> anchorAreas;
    std::vector<float> anchorRatios;
    std::vector<float> anchorScales;
    std::vector<ZavaVid::Backend::Type> backends;
    float nmsEta = -0.2f;
    float nmsScoreThreshold = 0.5f;
    float nmsThreshold = 0.2f;
    int nmsTopK = 50;
};

}  // namespace OE::ObjectTracker2D
