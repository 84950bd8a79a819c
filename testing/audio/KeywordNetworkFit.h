#pragma once
// Fits the small keyword network of the fixtures by seeded gradient descent:
// feature normalisation ("<bias>", "<window>"), frames spliced at -10..10 step 5
// ("<expand>", 65 values), 16 sigmoid units, a softmax over the classes
// (0: no keyword, 1..: the keywords).

#include <memory>
#include <string>
#include <vector>

#include "Src/Audio/KeywordDetector/Network.h"

namespace KeywordTraining {

// One clip's feature frames (13 values each, frame-major) and each frame's class.
struct LabelledClip {
    std::vector<std::vector<float>> frames;
    std::vector<int> labels;
};

struct FitSettings {
    int classes = 3;
    int hidden = 16;
    int epochs = 30;
    int batch = 128;
    float learningRate = 0.01f;
    unsigned seed = 7;
};

// The fitted network; prints each epoch's loss and frame accuracy to stdout.
std::unique_ptr<TNet::Network> fitKeywordNetwork(const std::vector<LabelledClip>& clips, const FitSettings& settings);

// The text model form the network reader reads.
std::string networkText(const TNet::Network& network);

}  // namespace KeywordTraining
