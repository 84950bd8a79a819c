#pragma once
// glTF animations to animation layers: one layer per animated node and animation, with
// vector and quaternion tracks for translation, scale and rotation and one float track per
// morph target; step samplers become doubled linear keys and cubic splines are sampled at
// the frame rate; key lists are then thinned by the curve optimiser when asked.

#include <map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Src/Infrastructure/glTF/GltfImportRecords.h"

namespace BV::Infrastructure::glTF::AnimationImport {

namespace Limits {
// Keys one channel may produce after sampling: more is a damaged or hostile file.
inline constexpr std::size_t MAX_CHANNEL_KEYS = std::size_t{1} << 20;
inline constexpr double HIGH_FRAMERATE = 35.0;
inline constexpr double DEFAULT_FRAMERATE = 30.0;
}  // namespace Limits

using AnimationsDataMap = std::map<int, std::vector<ImportedAnimation>>;
using SamplerOutputValues = std::vector<std::vector<float>>;

AnimationsDataMap importAnimations(const GltfImportContext& context, nlohmann::json& extras);

// Empty (with a warning) for element types other than SCALAR, VEC3 and VEC4.
SamplerOutputValues getFloatOutputSamplerValues(const tinygltf::Model& model, const tinygltf::Accessor& accessor);

}  // namespace BV::Infrastructure::glTF::AnimationImport
