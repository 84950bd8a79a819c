#pragma once
// A flat inset of one tracked face region (eyes, mouth, the whole face or any set of
// face-model points): the region's outline on the posed face model, smoothed into a closed
// spline contour, turned upright, scaled to the face and ringed by a rim whose second
// texture coordinate runs 0 at the contour to 1 outside it. Texture set 0 samples the
// camera image where each vertex's point lies. The owning visual writes the region and
// the settings into the public members and calls `update` once a frame.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Resources/MeshRenderObjectProvider.h"

namespace BV {
class Candide;
}

namespace BV::Diorel::Infrastructure {
class ITrackingFrame;
}

namespace BV::Diorel::Resources {

namespace FaceInsetConstants {
// Region indices address the projected face-model vertices; past them they are refused.
constexpr std::size_t MODEL_VERTICES = 115;
}  // namespace FaceInsetConstants

class FaceInsetRenderObjectProvider : public MeshRenderObjectProvider {
public:
    static constexpr const char* TYPE_NAME = "Provider.FaceInsetRenderObjectProvider";

    struct BarycentricVertex {
        glm::vec3 indices{0.0f};  // face-model vertex indices, rounded when used
        glm::vec3 weights{0.0f};
        friend bool operator==(const BarycentricVertex&, const BarycentricVertex&) = default;
    };

    struct UpdateArgs {
        uint16_t screenWidth = 0;
        uint16_t screenHeight = 0;
        float faceScale = 1.0f;
        float roll = 0.0f;
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
        glm::vec3 translation{0.0f};
        std::vector<float> shapeUnits;
        std::vector<float> actionUnits;
    };

    // The block replay copies.
    struct Settings {
        uint8_t flags = 0;  // bit 0 flipX, bit 1 flipY
        uint8_t numSubdivided = 64;
        float scaleFactor = 13.0f;
        float contraction = 0.2f;
        float expansion = 0.8f;
        glm::vec2 pivot{0.0f};
        glm::vec2 uvScale{1.0f};
        glm::vec2 uvOffset{0.0f};
    };

    explicit FaceInsetRenderObjectProvider(Scene* scene);
    ~FaceInsetRenderObjectProvider() override;

    bool isOfType(const std::string& name) const override {
        return name == TYPE_NAME || MeshRenderObjectProvider::isOfType(name);
    }
    int32_t getReplayResourceKind() const override { return 5; }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;

    // The caller guarantees `faceIndex` is below the frame's face count.
    void update(const Infrastructure::ITrackingFrame& frame, std::size_t faceIndex);
    void updateInternal(const UpdateArgs& args);

    std::vector<glm::vec2> generateVertexesAndGradients(std::span<const float> x, std::span<const float> y,
                                                        glm::vec2 pixelToDevice, std::vector<float>& gradients);
    std::vector<glm::vec2> generateTextureCoords(std::span<const glm::vec2> positions) const;
    void compensateCandideTransform(std::vector<glm::vec2>& positions) const;
    std::vector<uint16_t> generateVertexIndices() const;
    static glm::vec2 computeBounds(std::span<const glm::vec2> points);
    // Throws "Candide index is out of bounds" for a character past the face model.
    void loadIndices();

    const std::vector<BarycentricVertex>& getCandideBarycentricVertices() const { return candideBarycentricVertices; }
    // Throws "Candide index is out of bounds" and keeps the list when an index is past the model.
    void setCandideBarycentricVertices(const std::vector<BarycentricVertex>& vertices);

    bool getFlipX() const { return (settings.flags & 1) != 0; }
    bool getFlipY() const { return (settings.flags & 2) != 0; }
    void setFlipX(bool value) {
        settings.flags = static_cast<uint8_t>(value ? settings.flags | 1 : settings.flags & ~1);
    }
    void setFlipY(bool value) {
        settings.flags = static_cast<uint8_t>(value ? settings.flags | 2 : settings.flags & ~2);
    }
    const std::shared_ptr<Primitives::Mesh>& getServedMesh() const { return mesh_; }
    const UpdateArgs& getUpdateArgs() const { return updateArgs_; }
    float getAspect() const { return aspect_; }
    glm::vec2 getRegionCenter() const { return regionCenter_; }
    // The posed face model (made at the first update).
    const Candide* getCandide() const { return candide_.get(); }

    struct ReplayEntry {
        Settings settings;
        std::vector<uint8_t> indices;
        std::vector<BarycentricVertex> barycentric;
        UpdateArgs updateArgs;
        static void registerSchema(ReplayReflect& reflect);
    };
    using ReplayTable = Diorel::ReplayTable<FaceInsetRenderObjectProvider, ReplayEntry>;
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                        ReplayResourceRegistry& registry);
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<FaceInsetRenderObjectProvider>>& providers,
                                          ReplayResourceLoader& loader);

    Settings settings;
    std::vector<uint8_t> indices;
    std::vector<BarycentricVertex> candideBarycentricVertices;
    std::string indicesFileName;

private:
    Candide& candide();
    std::vector<uint8_t> readIndicesFile(const std::string& name) const;
    float insetScale() const;

    std::unique_ptr<Candide> candide_;
    std::shared_ptr<Primitives::Mesh> mesh_;
    float aspect_ = 1.0f;
    glm::vec2 regionCenter_{0.0f};
    UpdateArgs updateArgs_;
    std::array<float, FaceInsetConstants::MODEL_VERTICES> projectedX_{};
    std::array<float, FaceInsetConstants::MODEL_VERTICES> projectedY_{};
};

}  // namespace BV::Diorel::Resources
