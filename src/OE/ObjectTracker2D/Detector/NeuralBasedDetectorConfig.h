#pragma once
// The anchor detector's settings from the "detector" section (or
// "classifier" when there is none), device-class section over the general
// one: input size and crop, network file and heads, anchors, labels,
// score and box decoding, and suppression.

#include <string>
#include <utility>
#include <vector>

#include "src/OE/Common/IConfig.h"

namespace OE::ObjectTracker2D {

class NeuralBasedDetectorConfig : public IConfig {
public:
    // Softmax: a background logit and one per label; Sigmoid: one logit per label.
    enum ScoreActivation : int { Softmax = 0, Sigmoid = 1 };
    // AnchorLog: centre offsets in anchor sizes and log sizes; InputPixels:
    // centre offsets and sizes in input pixels, whatever the anchor's size.
    enum BoxCoding : int { AnchorLog = 0, InputPixels = 1 };

    // False when fewer head names than anchor areas are given, for an unknown
    // score activation or box coding, fewer than 4 box values, or anchor
    // strides or counts per cell that are not one positive whole number a
    // head; a back-end name outside the table and wrong JSON types throw.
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
    // Input pixels between cells, a head; empty: 8, 16, 32, ...
    std::vector<int> anchorStrides;
    // Anchors a cell, a head; empty: every ratio with every scale.
    std::vector<int> anchorsPerCell;
    ScoreActivation scoreActivation = Softmax;
    BoxCoding boxCoding = AnchorLog;
    // Values an anchor in the localisation output; the box is the first four
    // (centre x, centre y, width, height), key points may follow.
    int boxValues = 4;
    std::vector<ZavaVid::Backend::Type> backends;
    float nmsEta = -0.2f;
    float nmsScoreThreshold = 0.5f;
    float nmsThreshold = 0.2f;
    int nmsTopK = 50;
};

}  // namespace OE::ObjectTracker2D
