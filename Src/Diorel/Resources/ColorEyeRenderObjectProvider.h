#pragma once
// The iris mesh of an eye-colour effect: for one or both eyes of a face, a fan and rim of
// triangles around the iris centre along a contour of two arcs and three landmarks, with
// an opacity weight full on an inner ring, zero on an outer ring and fading as the eye
// closes, and texture coordinates aligned with the image or turned with the face.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"

namespace BV::Diorel::Rendering {
struct FlatLandmarks;
}

namespace BV::Diorel::Resources {

namespace ColorEyeConstants {
constexpr std::size_t IRIS_POINTS = 9;
constexpr std::size_t ARC_POINTS = 9;
}  // namespace ColorEyeConstants

class ColorEyeRenderObjectProvider : public MeshRenderObjectProvider {
public:
    static constexpr const char* typeNameString = "Provider.ColorEyeRenderObjectProvider";

    struct Settings {
        uint8_t flags = 0;  // bit 0 first eye, bit 1 second eye, bit 2 rotation
        int16_t faceIndex = 0;
        float weight = 1.0f;
        float internalContourRatio = 0.75f;
        float externalContourRatio = 0.98f;
    };

    explicit ColorEyeRenderObjectProvider(Scene* scene) : MeshRenderObjectProvider(scene) {}

    bool isOfType(std::string_view name) const override {
        return name == typeNameString || MeshRenderObjectProvider::isOfType(name);
    }
    int32_t getReplayResourceKind() const override { return 3; }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // The visitor has no operation for this kind.
    void visit(IResourceProviderVisitor*) override {}

    // An eye whose iris range holds fewer than nine points is skipped.
    void update(const Rendering::FlatLandmarks& landmarks, float horizontalScale);
    const std::vector<glm::vec2>& generateIrisLandmarks(glm::vec2 centre, glm::vec2 start, glm::vec2 end);
    void generateIrisVertexesAndWeights(std::span<const glm::vec2> contour, float eyeWeight,
                                        std::vector<glm::vec2>& vertices, std::vector<float>& weights) const;
    void buildIrisTexCoords(std::span<const glm::vec2> vertices, float angle, float aspect);
    void buildIrisTexCoordsLegacy(std::span<const glm::vec2> vertices, float aspect);

    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }
    void setFaceIndex(int16_t index) { settings_.faceIndex = index; }
    void setRotationEnabled(bool value);
    const std::vector<float>& getWeights() const { return weights_; }
    const std::vector<glm::vec2>& getTexCoords() const { return texCoords_; }
    const std::shared_ptr<Primitives::Mesh>& getServedMesh() const { return mesh_; }

    struct ReplayEntry {
        Settings settings;
        static void registerSchema(ReplayReflect& reflect);
    };
    using ReplayTable = Diorel::ReplayTable<ColorEyeRenderObjectProvider, ReplayEntry>;
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                        ReplayResourceRegistry& registry);
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<ColorEyeRenderObjectProvider>>& providers,
                                          ReplayResourceLoader& loader);

private:
    Settings settings_;
    std::vector<glm::vec2> vertices_;
    std::vector<glm::vec2> texCoords_;
    std::vector<float> weights_;
    std::vector<glm::vec2> contour_;
    std::vector<glm::vec2> arc_;
    std::vector<glm::vec2> eyeVertices_;
    std::vector<float> eyeWeights_;
    std::vector<glm::vec2> eyeTexCoords_;
    std::vector<glm::vec2> rotated_;
    std::shared_ptr<Primitives::Mesh> mesh_;
};

}  // namespace BV::Diorel::Resources
