#pragma once
// The flat mesh of one tracked face: one vertex per 2D landmark, in normalised screen
// coordinates, with two sets of texture coordinates (the picture to map onto the face and a
// second set for the material's own use). The coordinates come from the scene, a script, a
// coordinate file or the landmarks of a face (another one or the drawn one); the triangles
// from the face model's standard landmark triangulation or a custom list. The owner hands it
// each frame's faces; the mesh is rewritten in place.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"

namespace BV::Diorel::Rendering {
struct FlatLandmarks;
}

namespace BV::Diorel::Resources {

enum class TextureCoordsSource : std::int32_t { Default = 0, Custom = 1, FromLandmarks = 2 };

namespace LandmarksMeshConstants {
constexpr std::int32_t MAX_FACE_INDEX = 127;
// The largest landmark set the tracker gives: face, forehead and both iris sets.
constexpr std::uint32_t MAX_LANDMARKS = 93;
// Coordinate files are read up to this many numbers (a u, v pair for every vertex 16-bit
// indices can name); the rest is dropped with a warning.
constexpr std::size_t MAX_FILE_COORDINATES = 2 * 65536;
// The served mesh's bounds, set once: the normalised screen in the plane z = 0.
constexpr glm::vec3 BOUNDS_MIN{-1.0f, -1.0f, 0.0f};
constexpr glm::vec3 BOUNDS_MAX{1.0f, 1.0f, 0.0f};
}  // namespace LandmarksMeshConstants

class LandmarksRenderObjectProvider : public MeshRenderObjectProvider {
public:
    static constexpr const char* LANDMARKS_TYPE_NAME = "Provider.LandmarksRenderObjectProvider";
    static constexpr const char* typeNameString = LANDMARKS_TYPE_NAME;

    explicit LandmarksRenderObjectProvider(Scene* scene);
    // Custom texture coordinates from a lens file, read at the first update.
    LandmarksRenderObjectProvider(Scene* scene, const std::string& texCoordsFile);

    std::string_view getTypeName() const override { return LANDMARKS_TYPE_NAME; }
    bool isOfType(std::string_view name) const override {
        return name == LANDMARKS_TYPE_NAME || MeshRenderObjectProvider::isOfType(name);
    }
    int32_t getReplayResourceKind() const override { return 7; }
    // The mesh is built here, not loaded: nothing to visit.
    void visit(IResourceProviderVisitor*) override {}
    // Inside the block the caller opened. Face indices outside 0 to 127 and triangle
    // indices past the largest landmark set are refused.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

    // Rebuilds the mesh from the face at faceIndex; nothing while that face is absent.
    // "Wrong vertices coordinate array size" for coordinate lists of odd length; triangles
    // (custom or standard) naming a vertex the shortest list lacks are refused ("Triangle
    // index is past the landmarks") and the mesh stays.
    void update(const std::vector<Rendering::FlatLandmarks>& faces, float scale);
    // A new served mesh: position, normal, tangent and two texture sets, 16-bit triangles,
    // the fixed bounds, both buffers dynamic, handed to the mesh provider.
    void initMesh();
    void applyDefaultTextureCoords() { textureCoordsSource = TextureCoordsSource::Default; }
    // Fills the custom set and the mask set from their files where those sets are empty.
    void loadTextureCoords();
    // Empties the custom and mask sets and reads both files again, the custom set becoming
    // the texture set; a file that cannot be opened throws with the sets emptied.
    void reloadTextureCoordinatesFromFile();
    // The set textureCoordsSource selects.
    const std::vector<float>& selectedTexCoords() const;

    // "Face index is out of range" outside 0 to 127.
    void setFaceIndex(std::int32_t index);
    void setOriginalFaceIndex(std::int32_t index);
    // "Indices count should be at least 3" for a length that is not a multiple of 3, and
    // "Triangle index is past the landmarks" for an index no landmark set reaches; nothing
    // changes then. An empty list switches back to the standard triangles.
    void setActiveTriangleIndices(std::vector<std::uint16_t> indices);

    std::int16_t faceIndex = 0;
    std::uint16_t originalFaceIndex = 0;
    TextureCoordsSource textureCoordsSource = TextureCoordsSource::Default;
    std::vector<float> texCoords;
    std::vector<float> customTexCoords;
    std::vector<float> landmarkTexCoords;
    std::vector<float> maskCoords;
    std::vector<std::uint16_t> activeTriangleIndices;
    std::string texCoordsFileName;
    std::string maskCoordsFileName;
    bool drawMouth = false;
    bool useOriginalTextureCoords = false;
    bool useCustomIndices = false;

    // The settings and the four stored lists; file names and computed sets are not kept.
    struct ReplayEntry {
        std::uint8_t flags = 0;  // drawMouth, useOriginalTextureCoords, useCustomIndices
        TextureCoordsSource textureCoordsSource = TextureCoordsSource::Default;
        std::uint16_t originalFaceIndex = 0;
        std::int16_t faceIndex = 0;
        std::vector<float> texCoords;
        std::vector<float> customTexCoords;
        std::vector<float> maskCoords;
        std::vector<std::uint16_t> activeTriangleIndices;
        static void registerSchema(ReplayReflect& reflect);
    };
    using ReplayTable = Diorel::ReplayTable<LandmarksRenderObjectProvider, ReplayEntry>;
    // Entries of null resources keep what they held.
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                        ReplayResourceRegistry& registry);
    // Missing providers are made without a scene.
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<LandmarksRenderObjectProvider>>& providers,
                                          ReplayResourceLoader& loader);

private:
    std::vector<float> readCoordsFile(const std::string& name) const;

    std::shared_ptr<Primitives::Mesh> mesh_;
    std::vector<float> normalizedCoords_;
    std::vector<std::uint16_t> indices_;  // kept between frames
};

}  // namespace BV::Diorel::Resources
