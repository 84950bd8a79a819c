#pragma once
// What a lens asks of natural-feature (image marker) tracking: the marker
// models by path, as the marker providers describe them.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace BV::Tracking::NFT {

// How a marker keeps being tracked once its image has been found: not at all, by the
// device's motion, or by surface tracking.
enum class ExtendedTrackingMode : int32_t { None = 0, Gyro = 1, SLAM = 2 };

// One marker model.
struct ModelParams {
    std::set<std::string> chunkFiles;  // the files that make up the model
    bool poseFusion = false;
    // The pose filter's measurement and recursive weights.
    std::vector<double> filterWeightsA;
    std::vector<double> filterWeightsB;
    std::string debugConfig;
    float modelHeight = 1.0f;  // the marker's physical height, scales the reported translation
};

struct TrackerParams {
    // Whether the system takes the picture as mirrored; unset: it is mirrored
    // exactly when it comes from the front camera.
    std::optional<bool> cameraFlagOverride;
    // By model path; an entry is made with defaults on first access.
    std::unordered_map<std::string, ModelParams> models;

    TrackerParams() { models.max_load_factor(1.0f); }
};

}  // namespace BV::Tracking::NFT
