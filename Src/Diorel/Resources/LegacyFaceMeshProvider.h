#pragma once
// The older provider of the tracked face's mesh: one vertex per face landmark, rewritten
// every frame. With an external mesh modelled around the base face, that mesh's blend
// shapes and skinning are carried over onto the face: every base-face vertex gathers the
// external vertices within `vertexMatchingRadius` of it, by position or by texture
// coordinates, and averages their blend-shape deltas and keeps their four heaviest bones.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"

namespace BV {
class RawShape3D;
struct BaseFaceMesh;
}  // namespace BV

namespace BV::Diorel::Primitives {
class RenderMesh;
}

namespace BV::Diorel::Resources {

enum class VertexMatchingMode : int32_t { Position = 0, UV0 = 1, UV1 = 2 };

namespace LegacyFaceMeshConstants {
constexpr float MIN_MATCHING_RADIUS = 0.005f;
constexpr int32_t FACE_MESH_VERSION = 2;
constexpr std::size_t BONES_PER_GROUP = 12;
constexpr float MAX_FIRST_WEIGHT = 0.99f;
}  // namespace LegacyFaceMeshConstants

class LegacyFaceMeshProvider : public MeshRenderObjectProvider, public Infrastructure::IUseTracking {
public:
    static constexpr const char* typeNameString = "Provider.LegacyFaceMeshProvider";
    static int32_t getVisibility() { return 25; }
    // For every base-face vertex, the external vertices matched to it.
    using Matches = std::vector<std::vector<uint32_t>>;

    explicit LegacyFaceMeshProvider(Scene* scene);
    ~LegacyFaceMeshProvider() override;

    bool isOfType(std::string_view name) const override {
        return name == typeNameString || MeshRenderObjectProvider::isOfType(name);
    }
    std::string toString() const override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;
    // Idle before the first tracking data, then Loading until the whole mesh is handed over.
    LoadStatus getLoadStatus() const override;

    uint32_t getTrackingRequirement() const override { return 1; }
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    void setFaceIndex(int32_t index) { faceIndex_ = index; }
    int32_t getFaceIndex() const { return faceIndex_; }
    // A mesh served by this provider throws LensSideException and changes nothing.
    void setExternalMesh(const std::shared_ptr<Primitives::RenderMesh>& mesh);
    const std::shared_ptr<Primitives::RenderMesh>& getExternalMesh() const { return externalMesh_; }
    bool checkForCycleRef(const std::shared_ptr<Primitives::RenderMesh>& mesh) const;
    void setVertexMatchingMode(VertexMatchingMode mode);
    VertexMatchingMode getVertexMatchingMode() const { return vertexMatchingMode_; }
    // Never below 0.005.
    void setVertexMatchingRadius(float radius);
    float getVertexMatchingRadius() const { return vertexMatchingRadius_; }
    // For every served vertex, the face vertex driving it; empty in the face layout.
    const std::vector<uint32_t>& getFaceVertexMap() const { return faceVertexMap_; }

    std::shared_ptr<Primitives::Mesh> buildMesh();
    // Throws "Packed attributes are not yet supported by FaceMeshProvider." for a layout whose
    // position, normal or first texture coordinates are not plain floats.
    void updateMeshVertices(const RawShape3D& shape, const std::shared_ptr<Primitives::Mesh>& mesh);
    // Start of the base face's points of type T: positions for glm::vec3, the first texture
    // coordinates for glm::vec2.
    template <typename T>
    static typename std::vector<T>::const_iterator createFaceMeshIterator(const BaseFaceMesh& base);
    // T is glm::vec3 for Position matching, glm::vec2 for the texture modes. False (logged) when
    // the external mesh has no float attribute of T's width for the mode; throws
    // "Invalid matching mode." for a mode outside the three.
    template <typename T>
    bool doVertexMatching(const BaseFaceMesh& base, const std::shared_ptr<Primitives::Mesh>& mesh, Matches& matches);
    void buildBlendShapes(const Matches& matches, const BaseFaceMesh& base,
                          const std::shared_ptr<Primitives::Mesh>& mesh);
    void buildVertexSkinning(const Matches& matches, const BaseFaceMesh& base,
                             const std::shared_ptr<Primitives::Mesh>& mesh);

    static void bindScript(Scripting::Binder& binder);

private:
    const Primitives::Mesh* externalCurrentMesh() const;
    void rematch(const BaseFaceMesh& base, const std::shared_ptr<Primitives::Mesh>& mesh);

    int32_t faceIndex_ = 0;
    std::shared_ptr<Primitives::RenderMesh> externalMesh_;
    VertexMatchingMode vertexMatchingMode_ = VertexMatchingMode::Position;
    float vertexMatchingRadius_ = LegacyFaceMeshConstants::MIN_MATCHING_RADIUS;
    bool rematchPending_ = false;
    bool meshRebuildPending_ = true;
    bool trackingDataReceived_ = false;
    std::vector<uint32_t> faceVertexMap_;
    std::vector<glm::vec3> normals_;
};

template <>
std::vector<glm::vec3>::const_iterator LegacyFaceMeshProvider::createFaceMeshIterator<glm::vec3>(
    const BaseFaceMesh& base);
template <>
std::vector<glm::vec2>::const_iterator LegacyFaceMeshProvider::createFaceMeshIterator<glm::vec2>(
    const BaseFaceMesh& base);

}  // namespace BV::Diorel::Resources
