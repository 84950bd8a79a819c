#pragma once
// The mesh of a face inset: one region of a tracked face cut out along an outline of
// Candide vertices (or barycentric points between them), smoothed through the outline's
// convex hull into a closed spline contour, turned upright (the face's roll removed),
// scaled to the face's size, with a border band from a contracted inner ring to an
// expanded outer ring. Texture coordinates sample the picture about the region; the second
// set carries the band's gradient, 0 inside and 1 on the outer edge.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"

namespace BV {
class Candide;
class Landmarks;
}  // namespace BV

namespace BV::Diorel::Infrastructure {
class ITrackingFrame;
}

namespace BV::Diorel::Resources {

namespace FaceInsetConstants {
constexpr std::uint8_t FLIP_X = 1;
constexpr std::uint8_t FLIP_Y = 2;
// Vertices of the face model the region is taken from.
constexpr std::size_t MODEL_VERTICES = 116;
}  // namespace FaceInsetConstants

class FaceInsetRenderObjectProvider : public MeshRenderObjectProvider {
public:
    static constexpr const char* typeNameString = "Provider.FaceInsetRenderObjectProvider";
    // Candide indices as floats, then their weights.
    using BarycentricVertex = std::pair<glm::vec3, glm::vec3>;

    // What an update takes of the face; replay stores it.
    struct UpdateArgs {
        std::uint16_t screenWidth = 0;
        std::uint16_t screenHeight = 0;
        float faceScale = 1.0f;
        float roll = 0.0f;
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
        glm::vec3 translation{0.0f};
        std::vector<float> shapeUnits;
        std::vector<float> actionUnits;
    };

    explicit FaceInsetRenderObjectProvider(Scene* scene);
    ~FaceInsetRenderObjectProvider() override;

    bool isOfType(std::string_view name) const override {
        return name == typeNameString || MeshRenderObjectProvider::isOfType(name);
    }
    int32_t getReplayResourceKind() const override { return 5; }
    // Settings of the "faceinset" section, taken without range checks (the visual checks
    // its setters); an index past the Candide model is refused. An indices file (relative
    // to the scene's folder) holds one character per index, its code being the index.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;

    // Face `faceIndex` of the frame's landmark sets drives the inset; a face the frame does
    // not hold changes nothing.
    void update(const Infrastructure::ITrackingFrame& frame, std::size_t faceIndex);
    // Poses the Candide model on the face and regenerates the mesh.
    void update(const Landmarks& face);
    // An image without size, or an outline of fewer than three distinct points, leaves the
    // last mesh.
    void updateInternal(const UpdateArgs& args);
    const UpdateArgs& getUpdateArgs() const { return updateArgs_; }
    float getAspect() const { return aspect_; }
    // The region's mean point of the last update, in normalised device units (y down).
    glm::vec2 getRegionCenter() const { return regionCenter_; }
    // Component-wise maximum minus minimum; no points give -FLT_MAX - FLT_MAX.
    static glm::vec2 computeBounds(std::span<const glm::vec2> points);
    // The centre, the inner ring of numSubdivided points, then per contour point the inner
    // point again and its outer point, in normalised device units about the region centre,
    // from the projected model vertices in pixels; gradients 0 inside, 1 on the outer ring.
    // Empty when the region's hull has fewer than three points.
    std::vector<glm::vec2> generateVertexesAndGradients(std::span<const float> xs, std::span<const float> ys,
                                                        glm::vec2 pixelToDevice, std::vector<float>& gradients);
    // Texture set 0: where each point lies in the camera image.
    std::vector<glm::vec2> generateTextureCoords(std::span<const glm::vec2> positions) const;
    // Roll removed, scaled and flipped.
    void compensateCandideTransform(std::vector<glm::vec2>& positions) const;
    // The centre's fan over the inner ring, then two triangles per rim step.
    std::vector<std::uint16_t> generateVertexIndices() const;
    // Reads indicesFileName into the region indices (nothing without a name).
    void loadIndices();
    // "Candide index is out of bounds" for an index (rounded) outside the model; nothing
    // is stored then.
    void setCandideBarycentricVertices(const std::vector<BarycentricVertex>& vertices);
    const std::vector<BarycentricVertex>& getCandideBarycentricVertices() const { return barycentric_; }
    // "Candide index is out of bounds" for an index outside the model.
    void setIndices(const std::vector<std::uint8_t>& indices);
    const std::vector<std::uint8_t>& getIndices() const { return indices; }
    const Candide& getCandide() const { return *candide_; }
    // The outline of the last update, in image pixels.
    const std::vector<glm::vec2>& getOutline() const { return outline_; }

    std::uint8_t flags = 0;
    std::uint8_t numSubdivided = 64;
    float scaleFactor = 13.0f;
    float contraction = 0.2f;
    float expansion = 0.8f;
    glm::vec2 pivot{0.0f};
    glm::vec2 uvScale{1.0f};
    glm::vec2 uvOffset{0.0f};
    // The region as Candide vertex indices; an index past the model is skipped when the
    // outline is taken (setIndices refuses it at once).
    std::vector<std::uint8_t> indices;
    std::string indicesFileName;

    // The settings, the region lists and the last update's arguments.
    struct ReplayEntry {
        std::uint8_t flags = 0;
        std::uint8_t numSubdivided = 64;
        float scaleFactor = 13.0f;
        float contraction = 0.2f;
        float expansion = 0.8f;
        glm::vec2 pivot{0.0f};
        glm::vec2 uvScale{1.0f};
        glm::vec2 uvOffset{0.0f};
        std::vector<std::uint8_t> indices;
        std::vector<BarycentricVertex> barycentric;
        UpdateArgs updateArgs;
        static void registerSchema(ReplayReflect& reflect);
    };
    using ReplayTable = Diorel::ReplayTable<FaceInsetRenderObjectProvider, ReplayEntry>;
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                        ReplayResourceRegistry& registry);
    // Missing providers are made without a scene; an entry with an image size rebuilds its
    // provider's mesh from the recorded arguments.
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<FaceInsetRenderObjectProvider>>& providers,
                                          ReplayResourceLoader& loader);

private:
    void checkIndex(float index) const;
    std::vector<std::uint8_t> readIndicesFile(const std::string& name) const;
    float insetScale() const;

    std::unique_ptr<Candide> candide_;
    std::vector<BarycentricVertex> barycentric_;
    std::vector<glm::vec2> outline_;
    std::shared_ptr<Primitives::Mesh> mesh_;
    float aspect_ = 1.0f;
    glm::vec2 regionCenter_{0.0f};
    UpdateArgs updateArgs_;
    // The posed model's vertices in image pixels, x and y apart.
    std::array<float, FaceInsetConstants::MODEL_VERTICES> projectedX_{};
    std::array<float, FaceInsetConstants::MODEL_VERTICES> projectedY_{};
};

}  // namespace BV::Diorel::Resources
