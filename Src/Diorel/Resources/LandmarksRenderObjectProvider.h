#pragma once
// A flat mesh over one set of 2-D face landmarks: one vertex per landmark in normalised
// screen space, triangulated by the face model's standard triangles (with or without the
// mouth) or by a stored list, textured by stored, custom or landmark-derived coordinates.
// Face-mask and retouch visuals own one each and update it from their frame's landmarks.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Src/Diorel/Resources/MeshRenderObjectProvider.h"

namespace BV::Diorel::Rendering {
struct FlatLandmarks;
}

namespace BV::Diorel::Resources {

enum class TextureCoordsSource : int32_t { Default = 0, Custom = 1, FromLandmarks = 2 };

namespace LandmarksMeshConstants {
// Number files and stored lists beyond this many values are cut.
constexpr std::size_t MAX_COORDINATES = 1u << 20;
}  // namespace LandmarksMeshConstants

class LandmarksRenderObjectProvider : public MeshRenderObjectProvider {
public:
    static constexpr const char* TYPE_NAME = "Provider.LandmarksRenderObjectProvider";

    explicit LandmarksRenderObjectProvider(Scene* scene);
    LandmarksRenderObjectProvider(Scene* scene, const std::string& texCoordsFileName);

    std::string getTypeName() const override { return TYPE_NAME; }
    bool isOfType(const std::string& name) const override {
        return name == TYPE_NAME || MeshRenderObjectProvider::isOfType(name);
    }
    int32_t getReplayResourceKind() const override { return 7; }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor*) override {}

    // Throws "Wrong vertices coordinate array size" when the lists' common length is odd.
    void update(std::span<const Rendering::FlatLandmarks> landmarks, float aspect);
    void loadTextureCoords();
    void applyDefaultTextureCoords() { textureCoordsSource = TextureCoordsSource::Default; }
    void reloadTextureCoordinatesFromFile();

    void setDrawMouth(bool value) { drawMouth_ = value; }
    bool getDrawMouth() const { return drawMouth_; }
    void setUseOriginalTextureCoords(bool value) { useOriginalTextureCoords_ = value; }
    void setFaceIndex(int16_t index) { faceIndex_ = index; }
    void setOriginalFaceIndex(uint16_t index) { originalFaceIndex_ = index; }
    // Stored triangles in place of the standard ones; an empty list keeps the standard ones.
    void setActiveTriangleIndices(std::vector<uint16_t> indices);
    void setTexCoords(std::vector<float> coords) { texCoords_ = std::move(coords); }
    void setMaskCoords(std::vector<float> coords) { maskCoords_ = std::move(coords); }
    const std::vector<float>& getLandmarkTexCoords() const { return landmarkTexCoords_; }
    const std::vector<float>& getMaskCoords() const { return maskCoords_; }
    const std::shared_ptr<Primitives::Mesh>& getServedMesh() const { return mesh_; }

    // Written by the face-mask render handler.
    TextureCoordsSource textureCoordsSource = TextureCoordsSource::Default;
    std::vector<float> customTexCoords;

    struct ReplayEntry {
        uint8_t flags = 0;
        TextureCoordsSource textureCoordsSource = TextureCoordsSource::Default;
        uint16_t originalFaceIndex = 0;
        int16_t faceIndex = 0;
        std::vector<float> texCoords;
        std::vector<float> customTexCoords;
        std::vector<float> maskCoords;
        std::vector<uint16_t> activeTriangleIndices;
        static void registerSchema(ReplayReflect& reflect);
    };
    using ReplayTable = Diorel::ReplayTable<LandmarksRenderObjectProvider, ReplayEntry>;
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                        ReplayResourceRegistry& registry);
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<LandmarksRenderObjectProvider>>& providers,
                                          ReplayResourceLoader& loader);

private:
    void initMesh();
    const std::vector<float>& selectedCoords() const;
    std::vector<float> readNumberFile(const std::string& name) const;
    uint8_t flags() const;
    void setFlags(uint8_t flags);

    bool drawMouth_ = false;
    bool useOriginalTextureCoords_ = false;
    bool useActiveIndices_ = false;
    uint16_t originalFaceIndex_ = 0;
    int16_t faceIndex_ = 0;
    std::vector<float> texCoords_;
    std::vector<float> maskCoords_;
    std::vector<uint16_t> activeTriangleIndices_;
    std::string texCoordsFileName_;
    std::string maskCoordsFileName_;
    std::vector<float> normalizedCoords_;
    std::vector<float> landmarkTexCoords_;
    std::vector<uint16_t> indices_;
    std::shared_ptr<Primitives::Mesh> mesh_;
};

}  // namespace BV::Diorel::Resources
