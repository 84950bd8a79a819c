#pragma once
// The mesh of a face inset: one region of a tracked face cut out along an outline of
// Candide vertices (or barycentric points between them), smoothed through the outline's
// convex hull into a ring of points, with a border band from a contracted inner ring to
// an expanded outer ring. Texture coordinates sample the picture about the region; the
// second set carries the band's gradient, 0 inside and 1 on the outer edge.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Resources/MeshRenderObjectProvider.h"

namespace BV {
class Candide;
class Landmarks;
}  // namespace BV

namespace BV::Diorel::Resources {

namespace FaceInsetConstants {
constexpr std::uint8_t FLIP_X = 1;
constexpr std::uint8_t FLIP_Y = 2;
}  // namespace FaceInsetConstants

class FaceInsetRenderObjectProvider : public MeshRenderObjectProvider {
public:
    static constexpr const char* TYPE_NAME = "Provider.FaceInsetRenderObjectProvider";
    // Candide indices as floats, then their weights.
    using BarycentricVertex = std::pair<glm::vec3, glm::vec3>;

    explicit FaceInsetRenderObjectProvider(Scene* scene);
    ~FaceInsetRenderObjectProvider() override;

    std::string getTypeName() const override { return TYPE_NAME; }
    bool isOfType(const std::string& name) const override {
        return name == TYPE_NAME || MeshRenderObjectProvider::isOfType(name);
    }
    // Settings of the "faceinset" section, taken without range checks (the visual checks
    // its setters); an index past the Candide model is refused.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor*) override {}

    // Poses the Candide model on the face and regenerates the mesh; an outline of fewer
    // than three distinct points leaves the last mesh.
    void update(const Landmarks& face);
    // "Candide index is out of bounds" for an index (rounded) outside the model; nothing
    // is stored then.
    void setCandideBarycentricVertices(const std::vector<BarycentricVertex>& vertices);
    const std::vector<BarycentricVertex>& getCandideBarycentricVertices() const { return barycentric_; }
    // "Candide index is out of bounds" for an index outside the model.
    void setIndices(const std::vector<std::uint8_t>& indices);
    const std::vector<std::uint8_t>& getIndices() const { return indices_; }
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
    std::string indicesFileName;

private:
    void checkIndex(float index) const;
    void buildMesh(const std::vector<glm::vec2>& ring, glm::vec2 imageSize);

    std::unique_ptr<Candide> candide_;
    std::vector<std::uint8_t> indices_;
    std::vector<BarycentricVertex> barycentric_;
    std::vector<glm::vec2> outline_;
    std::shared_ptr<Primitives::Mesh> mesh_;
};

}  // namespace BV::Diorel::Resources
