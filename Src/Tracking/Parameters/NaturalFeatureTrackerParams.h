#pragma once
// What a lens asks of the natural-feature tracker: its marker models by model path, as
// the marker providers describe them, and whether the picture is taken as mirrored.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace BV::Tracking::NFT {

// One marker model.
struct ModelParams {
    std::set<std::string> chunkFiles;  // the files that make up the model
    bool poseFusion = false;
    std::vector<double> filterWeightsA;  // the pose filter's measurement weights
    std::vector<double> filterWeightsB;  // its recursive weights
    std::string debugConfig;
    float modelHeight = 1.0f;  // the marker's physical height: scales the pose's translation
};

struct TrackerParams {
    // Whether the system takes the picture as mirrored; unset: exactly when it comes
    // from the front camera.
    std::optional<bool> cameraFlagOverride;
    std::map<std::string, ModelParams> models;  // by model path
};

}  // namespace BV::Tracking::NFT
