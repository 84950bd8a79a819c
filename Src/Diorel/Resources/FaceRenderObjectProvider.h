#pragma once
// The mesh of one tracked face, rebuilt every frame in which the face is tracked and the
// provider was drawn: the face model's triangles chosen by part group, with normals,
// tangents and the base face mesh's texture coordinates. The face may also come from a
// picked image (an external face texture). Scripts read the face's expression and
// identity weights through typed arrays that the provider rewrites in place.

#include <array>
#include <map>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"

namespace BV {
class FaceData;
class MeshTopology;
class RawShape3D;
struct BaseFaceMesh;
template <typename T>
struct Point;
namespace Duk {
template <typename T>
struct DukTypedArray;
}
}  // namespace BV

namespace BV::Diorel::Primitives {
class MeshVertexMap;
class RenderMesh;
class Texture;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Resources {

class BinFileProvider;
class FaceLandmarksProvider;

namespace FaceMeshConstants {
constexpr int32_t DEFAULT_FACE_MESH_VERSION = 3;
constexpr int32_t MAX_FACE_INDEX = 127;
constexpr std::size_t GROUP_COUNT = 5;
// The topology's part flags have room for this many parts.
constexpr std::size_t MAX_TOPOLOGY_PARTS = 10;
constexpr int32_t TEXCOORD0_SET = 4;
// A vertex-map corner bound to nothing.
constexpr uint16_t NO_CORNER = 0xFFFF;
constexpr const char* EXTERNAL_BLEND_SHAPE = "ExternalFaceMesh";
}  // namespace FaceMeshConstants

class FaceRenderObjectProvider : public MeshRenderObjectProvider, public Infrastructure::IUseTracking {
public:
    static constexpr const char* typeNameString = "Provider.FaceRenderObjectProvider";
    static int32_t getVisibility() { return 100; }
    using FloatArray = std::shared_ptr<Duk::DukTypedArray<float>>;

    enum class Group : std::size_t { Face = 0, Eye = 1, EyeCorner = 2, Mouth = 3, Skull = 4 };

    // With the flag the provider registers in the scene as a tracking user.
    FaceRenderObjectProvider(Scene* scene, bool registerAsTrackingUser);
    ~FaceRenderObjectProvider() override;

    bool isOfType(std::string_view name) const override {
        return name == typeNameString || MeshRenderObjectProvider::isOfType(name);
    }
    std::string toString() const override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;
    int32_t getReplayResourceKind() const override { return 4; }
    // The scene's tracking system always asks this provider; fills test the frame activity.
    bool wasActiveOnLastFrame() const override { return true; }

    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    void setFaceMeshVersion(int32_t version) { faceMeshVersion_ = version; }
    int32_t getFaceMeshVersion() const { return faceMeshVersion_; }
    // Throws "Face index is out of range" outside 0 to 127.
    void setFaceIndex(int32_t index);
    int32_t getFaceIndex() const { return faceIndex_; }
    void setGroupEnabled(Group group, bool enabled);
    bool isGroupEnabled(Group group) const { return partEnabled_[static_cast<std::size_t>(group)]; }
    bool arePartsDirty() const { return partsDirty_; }
    void setFaceGeometryEnabled(bool enabled) { setGroupEnabled(Group::Face, enabled); }
    void setEyeGeometryEnabled(bool enabled) { setGroupEnabled(Group::Eye, enabled); }
    void setEyeCornerGeometryEnabled(bool enabled) { setGroupEnabled(Group::EyeCorner, enabled); }
    void setMouthGeometryEnabled(bool enabled) { setGroupEnabled(Group::Mouth, enabled); }
    void setSkullGeometryEnabled(bool enabled) { setGroupEnabled(Group::Skull, enabled); }
    bool isFaceGeometryEnabled() const { return isGroupEnabled(Group::Face); }
    bool isEyeGeometryEnabled() const { return isGroupEnabled(Group::Eye); }
    bool isEyeCornerGeometryEnabled() const { return isGroupEnabled(Group::EyeCorner); }
    bool isMouthGeometryEnabled() const { return isGroupEnabled(Group::Mouth); }
    bool isSkullGeometryEnabled() const { return isGroupEnabled(Group::Skull); }

    // Null follows the tracked face again; a texture whose provider is no face source
    // throws "Wrong texture set. External image texture was expected.".
    void setExternalFaceTexture(const std::shared_ptr<Primitives::Texture>& texture);
    const std::shared_ptr<Primitives::Texture>& getExternalFaceTexture() const { return externalFaceTexture_; }

    std::vector<std::string> getExpressionNames() const;
    // 0, with a warning for an unknown name, when there is no base face mesh of our version.
    float getExpressionWeightByName(std::string_view name) const;
    const FloatArray& getExpressionWeights() const { return expressionWeights_; }
    const FloatArray& getFaceFittingWeights() const { return faceFittingWeights_; }

    const std::shared_ptr<Primitives::Mesh>& getMesh() const { return mesh_; }
    const std::vector<int32_t>& getFaceIndices() const { return faceIndices_; }
    float getExternalScale() const { return scale_; }
    void setExternalScale(float scale) { scale_ = scale; }
    int32_t getMapUV() const { return mapUV_; }

    // The external face mesh: a lens mesh bound to the face's triangles by a vertex map,
    // served deformed by the face instead of the model's own triangles. A render mesh
    // served by this provider throws LensSideException and changes nothing.
    void setExternalMesh(const std::shared_ptr<Primitives::RenderMesh>& mesh);
    const std::shared_ptr<Primitives::RenderMesh>& getExternalMesh() const { return externalMesh_; }
    bool checkForCycleRef(const std::shared_ptr<Primitives::RenderMesh>& mesh) const;
    void setVertexMap(std::unique_ptr<Primitives::MeshVertexMap> map);
    const Primitives::MeshVertexMap* getVertexMap() const { return vertexMap_.get(); }
    // "ExternalFaceMesh" at 1, then the external mesh's own shapes; empty without one.
    std::map<std::string, float> getDefaultBlendShapeWeights() override;
    static std::unique_ptr<Primitives::MeshVertexMap> createExternalMeshVertexMap(const Primitives::Mesh*,
                                                                                  const std::string&,
                                                                                  const std::string&);

    void fillMeshFromTrackingData(const Infrastructure::ITrackingFrame* frame, Primitives::Mesh& mesh);
    void fillMeshFromImagePickerTexture(Primitives::Mesh& mesh);
    void fillMeshFromFaceData(const FaceData& face, const BaseFaceMesh* base, Primitives::Mesh& mesh);
    void fillInternalMeshFromTrackingData(const FaceData& face, const BaseFaceMesh& base, Primitives::Mesh& mesh);
    void updateInternalIndexBuffer(const RawShape3D& shape, Primitives::Mesh& mesh);
    void updateInternalVertexBuffer(std::span<const glm::vec3> positions, std::span<const glm::vec2> texture0,
                                    std::span<const glm::vec2> texture1, std::span<const Point<float>> topologyUvs,
                                    Primitives::Mesh& mesh);
    void fillExternalMeshFromTrackingData(const FaceData& face, const BaseFaceMesh& base, Primitives::Mesh& mesh);
    void computeBaseNormals(const MeshTopology& topology, const BaseFaceMesh& base);
    void updateExternalIndexBuffer(Primitives::Mesh& mesh);
    void updateExternalVertexBuffer(const BaseFaceMesh& base, const RawShape3D& shape, Primitives::Mesh& mesh);
    void fillExternalVertexBuffer(std::span<const glm::vec3> base, std::span<const glm::vec3> tracked,
                                  std::span<glm::vec3> rest, std::span<glm::vec2> uvs, Primitives::Mesh& mesh);

    // The replay record keeps nothing: replay makes empty providers filled by the frames.
    struct ReplayEntry {
        static void registerSchema(ReplayReflect& reflect);
    };
    using ReplayTable = Diorel::ReplayTable<FaceRenderObjectProvider, ReplayEntry>;
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                        ReplayResourceRegistry& registry);
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<FaceRenderObjectProvider>>& providers,
                                          ReplayResourceLoader& loader);

    static void bindScript(Scripting::Binder& binder);

    // The mesh of the last fill while the provider is loaded; none before the first fill.
    std::shared_ptr<Primitives::Mesh> loadMesh() override;
    // One triangle in the face mesh's layout, before the first tracked face.
    RenderObjectProvider* warmUpStandIn() override;

private:
    bool wasDrawnLastFrame() const;
    // The triangles of the topology's parts whose group is on; none (logged) for a topology
    // of more parts than the flags hold.
    std::vector<int> enabledFaces(const MeshTopology& topology) const;
    // The external mesh's current mesh, when the map has one entry per vertex and its
    // triangles stay inside the map; logs and gives null otherwise.
    const Primitives::Mesh* usableExternalMesh();
    // The external mesh is there but its map does not fit it.
    bool externalMapRefused();
    void loadVertexMap();
    // Makes the weight arrays in the scene's script engine (empty handles without one).
    FloatArray makeFloatArray(std::size_t count) const;
    void updateWeights(const FaceData& face);

    int32_t faceMeshVersion_ = FaceMeshConstants::DEFAULT_FACE_MESH_VERSION;
    int32_t faceIndex_ = 0;
    std::array<bool, FaceMeshConstants::GROUP_COUNT> partEnabled_{true, false, true, false, false};
    bool partsDirty_ = true;
    bool externalIndicesDirty_ = true;
    std::vector<std::pair<int, int>> duplicatePairs_;
    std::vector<glm::vec3> normals_;
    std::vector<glm::vec4> tangents_;
    // Kept between fills: the triangles inside the positions and the topology's coordinates.
    std::vector<int> insideFaces_;
    std::vector<Point<float>> fillUvs_;
    std::vector<int32_t> faceIndices_;
    std::vector<std::string> expressionNames_;
    FloatArray expressionWeights_;
    FloatArray faceFittingWeights_;
    std::shared_ptr<Primitives::RenderMesh> externalMesh_;
    float scale_ = 1.0f;
    int32_t mapUV_ = FaceMeshConstants::TEXCOORD0_SET;
    std::shared_ptr<BinFileProvider> mapProvider_;
    std::unique_ptr<Primitives::MeshVertexMap> vertexMap_;
    std::vector<glm::vec3> baseNormals_;
    std::vector<glm::vec4> boneData_;
    const Primitives::Mesh* refusedMesh_ = nullptr;
    std::shared_ptr<Primitives::Mesh> mesh_;
    std::shared_ptr<Primitives::Mesh> loadedMesh_;
    std::shared_ptr<MeshRenderObjectProvider> warmUpStandIn_;
    std::shared_ptr<FaceLandmarksProvider> landmarksProvider_;
    std::shared_ptr<Primitives::Texture> externalFaceTexture_;
};

}  // namespace BV::Diorel::Resources
