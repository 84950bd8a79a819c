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
// Read from DataMaps::TYPE_COMPONENTS_NUMBER during start-up, so they are only valid once
// static initialisation is over: use them inside functions only.
namespace TypeLength {
extern const std::size_t SCALAR;
extern const std::size_t VEC2;
extern const std::size_t VEC3;
extern const std::size_t VEC4;
}  // namespace TypeLength
}  // namespace TinyGltfConstants

namespace DiorelConstants::Skinning {
inline constexpr std::size_t MAX_JOINT_NUMBER = 4;
}

namespace AttributeSemantic {
struct Pair {
    std::string engine;
    std::string gltf;
};
inline const Pair POSITION{"position", "POSITION"};
inline const Pair NORMAL{"normal", "NORMAL"};
inline const Pair TANGENT{"tangent", "TANGENT"};
inline const Pair VERTEX_COLOR{"color", "COLOR_0"};
inline const Pair TEXCOORDS_PREFIX{"texture", "TEXCOORD_"};
inline const std::string GLTF_JOINT_PREFIX = "JOINTS_";
inline const std::string GLTF_WEIGHT_PREFIX = "WEIGHTS_";
inline const std::string DIOREL_BONEDATA = "boneData";
}  // namespace AttributeSemantic

namespace GltfConstants {
namespace Material::Values {
inline const std::string BASE_COLOR_FACTOR = "baseColorFactor";
inline const std::string BASE_COLOR_TEXTURE = "baseColorTexture";
inline const std::string METALLIC_ROUGHNESS_TEXTURE = "metallicRoughnessTexture";
}  // namespace Material::Values
namespace Material::AdditionalValues {
inline const std::string NORMAL_TEXTURE = "normalTexture";
inline const std::string EMISSIVE_TEXTURE = "emissiveTexture";
inline const std::string EMISSIVE_FACTOR = "emissiveFactor";
inline const std::string ALPHA_MODE = "alphaMode";
inline const std::string ALPHA_CUTOFF = "alphaCutoff";
inline const std::string DOUBLE_SIDED = "doubleSided";
inline const std::string OCCLUSION_TEXTURE = "occlusionTexture";
}  // namespace Material::AdditionalValues
namespace Animation::Path {
inline const std::string TRANSLATION = "translation";
inline const std::string ROTATION = "rotation";
inline const std::string SCALE = "scale";
inline const std::string WEIGHTS = "weights";
}  // namespace Animation::Path
namespace Animation::Interpolation {
inline const std::string LINEAR = "LINEAR";
inline const std::string STEP = "STEP";
inline const std::string CUBIC_SPLINE = "CUBICSPLINE";
}  // namespace Animation::Interpolation
namespace Camera::Type {
inline const std::string PERSPECTIVE = "perspective";
inline const std::string ORTHOGRAPHIC = "orthographic";
}  // namespace Camera::Type
namespace Extensions::Light {
inline const std::string EXT_KEY = "KHR_lights_cmn";
inline const std::string IDX_KEY = "light";
namespace Type {
inline const std::string POINT = "point";
inline const std::string DIRECTIONAL = "directional";
}  // namespace Type
}  // namespace Extensions::Light
}  // namespace GltfConstants

namespace DisplayNames {
inline const std::string MORPH_TARGET = "Morph Target";
}

// The tables one import's steps hand each other (meshes, textures and materials by glTF
// index, animation layers by node index) and the extras document they all write into.
struct ImportedAnimation {
    std::shared_ptr<Diorel::Primitives::AnimationLayer> layer;
    std::string name;
};

}  // namespace BV::Infrastructure::glTF
