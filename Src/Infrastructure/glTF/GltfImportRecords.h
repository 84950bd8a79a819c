#pragma once
// What every glTF import step shares: the settings, the per-import context over the parsed
// document, the tables the steps hand each other, the result, and the constant tables that
// map glTF codes and names to the engine's.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <tiny_gltf.h>

#include "Src/Diorel/Primitives/BlendState/BlendState.h"
#include "Src/Diorel/Primitives/MeshEnums.h"

namespace BV::Diorel {
class Scene;
class SceneObject;
namespace Primitives {
class AnimationLayer;
class Material;
class RenderMesh;
class Texture;
}  // namespace Primitives
}  // namespace BV::Diorel

namespace BV::Infrastructure {

struct ImportResult {
    std::shared_ptr<Diorel::SceneObject> root;
    std::vector<std::tuple<std::string, std::string, std::shared_ptr<Diorel::Primitives::Texture>>> textures;
    std::vector<std::pair<std::string, std::shared_ptr<Diorel::Primitives::Material>>> materials;
    std::vector<std::pair<std::string, std::shared_ptr<Diorel::Primitives::RenderMesh>>> meshes;
    std::vector<std::tuple<std::string, std::string, std::shared_ptr<Diorel::Primitives::AnimationLayer>>>
        animationLayers;
    std::string extras;
};

}  // namespace BV::Infrastructure

namespace BV::Infrastructure::glTF {

// The defaults are what a lens gets: colours, tangents, thinned curves and blend-shape
// animation all on.
struct GltfImportSettings {
    bool importVertexColors = true;
    bool optimizeCurves = true;
    std::optional<double> framerate;
    bool importTangents = true;
    bool importBlendShapeAnimations = true;
};

struct GltfImportContext {
    GltfImportSettings settings;
    Diorel::Scene* scene = nullptr;
    tinygltf::Model model;
    std::vector<std::vector<std::string>> morphTargetNames;
};

namespace DataMaps {
extern const std::unordered_map<int, Diorel::Primitives::Topology>& TOPOLOGY;
extern const std::unordered_map<int, int>& WRAP_MODE;
extern const std::unordered_map<std::string, Diorel::Primitives::BlendMode>& BLEND_MODE;
extern const std::unordered_map<int, std::size_t>& TYPE_COMPONENTS_NUMBER;
extern const std::unordered_map<int, std::size_t>& COMPONENT_TYPE_SIZE;
}  // namespace DataMaps

namespace TinyGltfConstants {
inline constexpr int NO_PROPERTY_IDX = -1;
namespace TypeLength {
inline constexpr std::size_t SCALAR = 1;
inline constexpr std::size_t VEC2 = 2;
inline constexpr std::size_t VEC3 = 3;
inline constexpr std::size_t VEC4 = 4;
}  // namespace TypeLength
}  // namespace TinyGltfConstants

namespace DiorelConstants::Skinning {
inline constexpr std::size_t MAX_JOINT_NUMBER = 4;
}

namespace AttributeSemantic {
struct Pair {
    const char* engine;
    const char* gltf;
};
inline constexpr Pair POSITION{"position", "POSITION"};
inline constexpr Pair NORMAL{"normal", "NORMAL"};
inline constexpr Pair TANGENT{"tangent", "TANGENT"};
inline constexpr Pair VERTEX_COLOR{"color", "COLOR_0"};
inline constexpr Pair TEXCOORDS_PREFIX{"texture", "TEXCOORD_"};
inline constexpr const char* GLTF_JOINT_PREFIX = "JOINTS_";
inline constexpr const char* GLTF_WEIGHT_PREFIX = "WEIGHTS_";
inline constexpr const char* DIOREL_BONEDATA = "boneData";
}  // namespace AttributeSemantic

namespace GltfConstants {
namespace Material::Values {
inline constexpr const char* BASE_COLOR_FACTOR = "baseColorFactor";
inline constexpr const char* BASE_COLOR_TEXTURE = "baseColorTexture";
inline constexpr const char* METALLIC_ROUGHNESS_TEXTURE = "metallicRoughnessTexture";
}  // namespace Material::Values
namespace Material::AdditionalValues {
inline constexpr const char* NORMAL_TEXTURE = "normalTexture";
inline constexpr const char* EMISSIVE_TEXTURE = "emissiveTexture";
inline constexpr const char* EMISSIVE_FACTOR = "emissiveFactor";
inline constexpr const char* ALPHA_MODE = "alphaMode";
inline constexpr const char* ALPHA_CUTOFF = "alphaCutoff";
inline constexpr const char* DOUBLE_SIDED = "doubleSided";
inline constexpr const char* OCCLUSION_TEXTURE = "occlusionTexture";
}  // namespace Material::AdditionalValues
namespace Animation::Path {
inline constexpr const char* TRANSLATION = "translation";
inline constexpr const char* ROTATION = "rotation";
inline constexpr const char* SCALE = "scale";
inline constexpr const char* WEIGHTS = "weights";
}  // namespace Animation::Path
namespace Animation::Interpolation {
inline constexpr const char* LINEAR = "LINEAR";
inline constexpr const char* STEP = "STEP";
inline constexpr const char* CUBIC_SPLINE = "CUBICSPLINE";
}  // namespace Animation::Interpolation
namespace Camera::Type {
inline constexpr const char* PERSPECTIVE = "perspective";
inline constexpr const char* ORTHOGRAPHIC = "orthographic";
}  // namespace Camera::Type
namespace Extensions::Light {
inline constexpr const char* EXT_KEY = "KHR_lights_cmn";
inline constexpr const char* IDX_KEY = "light";
namespace Type {
inline constexpr const char* POINT = "point";
inline constexpr const char* DIRECTIONAL = "directional";
}  // namespace Type
}  // namespace Extensions::Light
}  // namespace GltfConstants

namespace DisplayNames {
inline constexpr const char* MORPH_TARGET = "Morph Target";
}

// The tables one import's steps hand each other (meshes, textures and materials by glTF
// index, animation layers by node index) and the extras document they all write into.
struct ImportedAnimation {
    std::shared_ptr<Diorel::Primitives::AnimationLayer> layer;
    std::string name;
};

}  // namespace BV::Infrastructure::glTF
