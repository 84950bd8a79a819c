#pragma once
// The world's reconstructed surroundings as one render object: every frame the world
// tracker's meshes are merged into one vertex and one index buffer, each source mesh a
// sub-mesh with its own transform and box; normals are copied on request and each
// triangle's class goes into the first colour byte of its vertices.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"

namespace BV::Diorel::Resources {

enum class MeshClassificationFormat : int32_t { None = 0, PerVertexFast = 1 };

class WorldRenderObjectProvider : public MeshRenderObjectProvider, public Infrastructure::IUseTracking {
public:
    static constexpr const char* typeNameString = "Provider.WorldRenderObjectProvider";
    static int32_t getVisibility() { return 100; }
    static constexpr uint32_t WORLD_TRACKING_REQUIREMENT = 0x200;

    // 28 bytes: position, normal, colour (the first byte the triangle class).
    struct Vertex {
        glm::vec3 position{0.0f};
        glm::vec3 normal{0.0f};
        uint8_t colour[4] = {};
    };

    WorldRenderObjectProvider(Scene* scene, bool registerAsTrackingUser);
    ~WorldRenderObjectProvider() override;

    bool isOfType(std::string_view name) const override {
        return name == typeNameString || MeshRenderObjectProvider::isOfType(name);
    }
    std::string toString() const override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;

    uint32_t getTrackingRequirement() const override { return WORLD_TRACKING_REQUIREMENT; }
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    MeshClassificationFormat getMeshClassificationFormat() const { return classificationFormat_; }
    void setMeshClassificationFormat(MeshClassificationFormat format) { classificationFormat_ = format; }
    bool getUseNormals() const { return useNormals_; }
    void setUseNormals(bool value) { useNormals_ = value; }
    bool getEnableMeshesTracking() const { return enableMeshesTracking_; }
    void setEnableMeshesTracking(bool value) { enableMeshesTracking_ = value; }
    int32_t getVertsCount() const { return static_cast<int32_t>(vertexCount_); }
    int32_t getFaceCount() const { return static_cast<int32_t>(faceCount_); }

    const std::vector<Vertex>& getWorldVertexData() const { return worldVertexData_; }
    const std::vector<uint32_t>& getWorldIndexData() const { return worldIndexData_; }
    // One record per world mesh of the last merge.
    const std::vector<Primitives::SubMesh>& getSubMeshes() const { return subMeshes_; }

    static void bindScript(Scripting::Binder& binder);

    // The preallocated mesh while the provider is loaded, none otherwise.
    std::shared_ptr<Primitives::Mesh> loadMesh() override;

private:
    std::shared_ptr<Primitives::Mesh> mesh_;
    MeshClassificationFormat classificationFormat_ = MeshClassificationFormat::None;
    bool useNormals_ = false;
    bool enableMeshesTracking_ = true;
    uint64_t vertexCount_ = 0;
    uint64_t faceCount_ = 0;
    std::vector<Vertex> worldVertexData_;
    std::vector<uint32_t> worldIndexData_;
    std::vector<Primitives::SubMesh> subMeshes_;
    std::vector<Rendering::Submesh> drawnSubMeshes_;  // the records as the render object takes them
};

}  // namespace BV::Diorel::Resources
