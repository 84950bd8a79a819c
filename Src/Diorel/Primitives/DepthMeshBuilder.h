#pragma once
// Meshes a depth map seen from a pinhole camera at the origin (looking along -z, y up,
// principal point at the image centre): a grid with one vertex per sample whose triangles
// may be cut at depth jumps, or an adaptive ROAM triangulation. Samples d in 0..1 encode
// distance with 1/distance linear in d (on the grid d = 1 is the near distance).

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <opencv2/core/mat.hpp>

namespace BV {
class ImageObjC;
}
namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Primitives {

class RenderMesh;
class Texture;

class DepthMeshBuilder {
public:
    enum class MeshType : int32_t { Grid = 0, Roam = 1 };

    // The most samples a (downsampled) map may have.
    static constexpr uint64_t MAX_SAMPLES = uint64_t(1) << 24;

    virtual ~DepthMeshBuilder() = default;

    // Reads the texture (a packed depth map) back through its scene's graphics.
    std::shared_ptr<RenderMesh> build(const std::shared_ptr<Texture>& texture, float nearDistance, float farDistance,
                                      glm::vec2 focalLength) const;
    // Focal lengths divided by the image's width and height. Refuses near = far and a
    // downsample factor that is not a positive finite number.
    std::shared_ptr<RenderMesh> build(const cv::Mat_<float>& depth, float nearDistance, float farDistance,
                                      glm::vec2 focalLength) const;
    std::shared_ptr<RenderMesh> buildGrid(const cv::Mat_<float>& depth, float nearDistance, float farDistance,
                                          glm::vec2 focalLength) const;
    std::shared_ptr<RenderMesh> buildRoam(const cv::Mat_<float>& depth, float nearDistance, float farDistance,
                                          glm::vec2 focalLength) const;

    // The top-left width x height of a read-back image as a depth map (BGRA images unpacked
    // with their byte order).
    static cv::Mat_<float> depthMapFromImage(const ImageObjC& image, int32_t width, int32_t height);

    // Normals and texture coordinates are optional (empty); without indices the mesh is
    // unindexed. 16-bit indices up to 65,536 vertices, 32-bit above.
    static std::shared_ptr<RenderMesh> createMesh(const std::vector<glm::vec3>& positions,
                                                  const std::vector<glm::vec3>& normals,
                                                  const std::vector<glm::vec2>& texCoords,
                                                  const std::vector<int32_t>& indices);

    MeshType getMeshType() const { return meshType_; }
    void setMeshType(MeshType type) { meshType_ = type; }
    float getCutThreshold() const { return cutThreshold_; }
    void setCutThreshold(float threshold) { cutThreshold_ = threshold; }
    bool getBilinearInterpolation() const { return bilinearInterpolation_; }
    void setBilinearInterpolation(bool bilinear) { bilinearInterpolation_ = bilinear; }
    float getRoamErrorThreshold() const { return roamErrorThreshold_; }
    void setRoamErrorThreshold(float threshold) { roamErrorThreshold_ = threshold; }
    int32_t getRoamSubdivisionMaxDepth() const { return roamSubdivisionMaxDepth_; }
    void setRoamSubdivisionMaxDepth(int32_t depth) { roamSubdivisionMaxDepth_ = depth; }
    float getDownsampleFactor() const { return downsampleFactor_; }
    void setDownsampleFactor(float factor) { downsampleFactor_ = factor; }
    glm::vec2 getTexCoordScale() const { return texCoordScale_; }
    void setTexCoordScale(glm::vec2 scale) { texCoordScale_ = scale; }

    // The class "DepthMeshBuilder" with its "MeshType" object.
    static void bindScript(Scripting::Binder& binder);

private:
    MeshType meshType_ = MeshType::Grid;
    float cutThreshold_ = 3.4028235e38f;
    bool bilinearInterpolation_ = true;
    float downsampleFactor_ = 1.0f;
    float roamErrorThreshold_ = 0.01f;
    int32_t roamSubdivisionMaxDepth_ = 16;
    glm::vec2 texCoordScale_{1.0f, 1.0f};
};

}  // namespace BV::Diorel::Primitives
