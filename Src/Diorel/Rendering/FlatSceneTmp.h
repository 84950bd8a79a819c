#pragma once
// The tables derived from the flat scene copy every frame: light sets per layer
// mask, per-visual model matrices and bounds, per-camera view-projections and
// visual lists, and the pass table with the passes added during the frame.

#include "Src/Common/Geometry/Aabb.h"
#include "Src/Common/Geometry/Frustum.h"
#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Diorel/Rendering/CameraConfig.h"
#include "Src/Diorel/Rendering/FlatPass.h"

#include <glm/mat4x4.hpp>

#include <array>
#include <cstdint>
#include <unordered_map>

#include "Src/Diorel/Rendering/FlatKeyMap.h"
#include <vector>

namespace BV::Diorel::Primitives {
class Material;
}
namespace BV::Diorel::Resources {
class RenderObjectProvider;
}

namespace BV::Diorel::Rendering {

struct FlatSceneSrc;
struct FlatVisualSrc;
struct FlatCameraSrc;
class FlatVisualTableSrcSet;

struct FlatLightSet {
    static constexpr std::size_t MAX_AMBIENT_MODES = 8;

    std::vector<std::uint8_t> dirLights;
    std::vector<std::uint8_t> pointLights;
    std::vector<std::uint8_t> ambientLights;
    std::array<std::uint8_t, MAX_AMBIENT_MODES> ambientModes{};
    std::uint64_t ambientModeCount = 0;
    float uniformAmbientWeight = 1.0f;

    static const FlatLightSet kEmpty;
};

struct FlatVisualTmp {
    std::uint16_t reserved = 0xFFFF;
    FlatLightSetId lightSetId;
    glm::mat4 modelMatrix{1.0f};
    Aabb bonePositionBounds;
    Aabb skinnedBounds;
    Resources::RenderObjectProvider* renderObjectProvider = nullptr;

    void assign(const FlatVisualSrc& visual, FlatLightSetId lightSet);
};

struct FlatDirLight;

struct FlatCameraTmp {
    Components::CameraConfig config;
    glm::mat4 worldMatrix{1.0f};
    // Derived from config and worldMatrix: the matrices per eye and the culling frustum.
    Components::ViewProjection viewProjection;
    std::array<glm::vec4, 2> clipPlanes{};
    std::vector<FlatVisualId> visualIds;

    bool stereo() const { return config.isStereo; }
    glm::vec3 position() const { return glm::vec3(worldMatrix[3]); }
    void assign(const FlatSceneSrc& scene, const FlatCameraSrc& camera, std::span<const FlatVisualTmp> visuals);
    void refreshDerived(const FlatCameraSrc& camera);

private:
    // A light's shadow camera: moved back along its axis until the casters' bounding
    // sphere lies just beyond its near plane, its size and far fitted to the sphere.
    void fitShadow(const FlatSceneSrc& scene, const FlatDirLight& light, std::span<const FlatVisualTmp> visuals);
};

class FlatVisualTableTmpSet {
public:
    FlatVisualTableTmpSet() = default;
    FlatVisualTableTmpSet(const FlatVisualTableTmpSet&) = delete;
    FlatVisualTableTmpSet& operator=(const FlatVisualTableTmpSet&) = delete;
    ~FlatVisualTableTmpSet() { clear(); }
    void assign(const FlatVisualTableSrcSet& source);
    void clear();

private:
    std::array<void*, 20> tables{};
};

struct FlatSceneTmp {
    std::vector<FlatCameraTmp> cameras;
    std::vector<FlatVisualTmp> visuals;
    std::vector<FlatLightSet> lightSets;
    std::vector<std::uint16_t> passTable;
    std::vector<FlatPass> tmpPasses;
    FlatKeyMap<const Primitives::Material*, FlatPassId> materialPasses;
    // Light sets by layer mask, refilled every frame.
    FlatKeyMap<std::uint32_t, FlatLightSetId> lightSetsByMask;
    FlatVisualTableTmpSet visualTables;
    // The visual lists of the cameras of earlier frames, kept for the next cameras' use.
    std::vector<std::vector<FlatVisualId>> spareVisualLists;
    // The texture lists of earlier frames' pass copies, kept for the next copies' use.
    std::vector<std::vector<FlatTexParam>> spareTextureLists;

    void assign(const FlatSceneSrc& source);
    void clear();
    // A new pass copy at the end of tmpPasses, its texture list one kept from an earlier
    // frame where there is one: a copy made every frame then costs no allocation.
    FlatPass& addTmpPass();
};

}  // namespace BV::Diorel::Rendering
