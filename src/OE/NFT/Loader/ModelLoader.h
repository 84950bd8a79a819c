#pragma once
// Natural-feature model folders: "info.json" names the kind ("planar",
// "cylindrical", "3d_map", "3d_map_ORBSharp", "3d_map_BRISK",
// "3D_intensity_model") and its files. OE::NFT::LoadModel (Trackers.h) reads
// a folder; every failure is an exception with a fixed text.

#include <memory>
#include <random>

#include "src/OE/NFT/Models.h"

namespace OE {
class Map;
}

namespace OE::NFT {

namespace ModelFiles {
constexpr const char* INFO = "info.json";
constexpr const char* DEFAULT_IMAGE = "image.png";
constexpr const char* DEFAULT_KEYFRAME_FORMAT = "jpg";
constexpr unsigned SHUFFLE_SEED = 1234;
}  // namespace ModelFiles

// The image model of a planar or cylindrical parametric model; throws
// std::invalid_argument("Unsupported model type") for any other.
std::shared_ptr<ImageModel> LoadModel(const std::shared_ptr<ParametricModel>& parametricModel);

// Fisher-Yates over the observations of each landmark in turn, one
// generator for all; draws by masked rejection.
void ShuffleObservations(Map& map, std::mt19937& generator);

}  // namespace OE::NFT
