/*
 * Turns a depth map into a textured triangle mesh as seen by a camera at the origin looking down
 * -z. A texture is read back from the GPU, cropped and unpacked into floats, then follows the same
 * path as a map passed in directly: check the distances, resize if asked, and build either a
 * regular grid or an adaptive ROAM mesh. Both builders place map value 1 at the near distance and
 * 0 at the far one, and both finish in createMesh, which interleaves the vertex data and picks the
 * index width.
 */
#include "Src/Diorel/Primitives/DepthMeshBuilder.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <glm/geometric.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Common/Depth/DepthPacking.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/ROAM.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/GraphicsTextureOps.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV::Diorel::Primitives {

namespace {
// Highest vertex index each index type can hold, compared with the last index and not with the
// vertex count.
constexpr uint64_t SHORT_INDEX_LAST = 65535;
constexpr uint64_t LONG_INDEX_LAST = 4294967295u;

// Near = far puts every sample at an infinite distance.
void checkDistances(float nearDistance, float farDistance) {
    // Only equality is refused; near may be larger than far.
    if (!(nearDistance != farDistance))
        throw Exception("Near and far distances must differ");
}

// Writes indices into the mesh's byte buffer at the width of Index: six of them take 12 bytes as
// uint16_t, 24 as uint32_t. The cast does not check the range, so createMesh has to choose a type
// that fits the last vertex first.
template <typename Index>
void storeIndices(Mesh& mesh, const std::vector<int32_t>& indices) {
    mesh.indices.resize(indices.size() * sizeof(Index));
    auto* out = mesh.indices.data();
    for (int32_t index : indices) {
        const auto value = static_cast<Index>(index);
        std::memcpy(out, &value, sizeof value);
        out += sizeof value;
    }
}

// Adds the triangle's area-weighted face normal to its corners.
void addTriangle(std::vector<int32_t>& indices, std::vector<glm::vec3>& normals,
                 const std::vector<glm::vec3>& positions, int32_t i0, int32_t i1, int32_t i2) {
    // The corners must already be in positions and normals. Their order sets the side the normal
    // points to, so a swapped pair would work against its neighbours in the sum.
    indices.insert(indices.end(), {i0, i1, i2});
    const glm::vec3 face =
        glm::cross(positions[static_cast<std::size_t>(i1)] - positions[static_cast<std::size_t>(i0)],
                   positions[static_cast<std::size_t>(i2)] - positions[static_cast<std::size_t>(i0)]);
    for (int32_t i : {i0, i1, i2})
        normals[static_cast<std::size_t>(i)] += face;
}
}  // namespace

// Needs a texture that belongs to a scene, because the scene's services supply the graphics object
// that reads it back. Each missing link throws, so a failed read never becomes an empty mesh.
std::shared_ptr<RenderMesh> DepthMeshBuilder::build(const std::shared_ptr<Texture>& texture, float nearDistance,
                                                    float farDistance, glm::vec2 focalLength) const {
    if (!texture)
        throw Exception("DepthMeshBuilder: missing texture");
    Scene* scene = texture->getScene();
    Rendering::IGraphics* graphics = scene ? servicesOf(scene)->getGraphics() : nullptr;
    if (!graphics)
        throw Exception("DepthMeshBuilder: no graphics to read the texture back");
    const auto width = static_cast<int32_t>(texture->getWidth());
    const auto height = static_cast<int32_t>(texture->getHeight());
    std::shared_ptr<ImageObjC> image = graphics->read(texture, false);
    if (!image)
        throw Exception("DepthMeshBuilder: the texture could not be read back");
    return build(depthMapFromImage(*image, width, height), nearDistance, farDistance, focalLength);
}

// The image may be larger than the texture, so only the top-left width by height part is kept: a
// texture 100 wide in an image of 128 columns uses the first 100.
cv::Mat_<float> DepthMeshBuilder::depthMapFromImage(const ImageObjC& image, int32_t width, int32_t height) {
    cv::Mat pixels = OpenCVUtils::OpenCVMatFromImage(&image, false);
    // Tested before the crop, as a cv::Rect reaching outside the matrix is an error in OpenCV.
    if (width < 1 || height < 1 || width > pixels.cols || height > pixels.rows)
        throw Exception("DepthMeshBuilder: the read-back image is smaller than the texture");
    const cv::Mat region = pixels(cv::Rect(0, 0, width, height));
    // As cv::Mat_<Vec4b> assignment: shared, re-viewed with four channels, or converted.
    cv::Mat_<cv::Vec4b> packed = region;
    // Depth is packed across the channels, so the unpacking has to know whether they come in BGRA
    // order.
    return unpackDepthmap(packed, image.colorSpace == ColorSpace::BGRA);
}

std::shared_ptr<RenderMesh> DepthMeshBuilder::build(const cv::Mat_<float>& depth, float nearDistance, float farDistance,
                                                    glm::vec2 focalLength) const {
    checkDistances(nearDistance, farDistance);
    // Shares the caller's samples without copying them. Resizing writes to a separate matrix, so
    // the caller's map stays as it was.
    cv::Mat_<float> map = depth;
    // NaN differs from 1 too, so it enters this branch and is refused by the test below.
    if (downsampleFactor_ != 1.0f) {
        if (!std::isfinite(downsampleFactor_) || downsampleFactor_ <= 0.0f)
            throw Exception("Downsample factor must be a positive finite number");
        const double factor = downsampleFactor_;
        // The size is worked out before resizing, so that a bad factor fails with a clear message
        // and before memory is taken. Ten rows at 0.04 round to 0 and throw; factors above 1
        // enlarge the map, which is why the upper limit is tested as well.
        const double rows = std::round(map.rows * factor);
        const double cols = std::round(map.cols * factor);
        if (rows < 1.0 || cols < 1.0)
            throw Exception("Downsampled depth map is empty");
        if (rows * cols > static_cast<double>(MAX_SAMPLES))
            throw Exception("Downsampled depth map is too large");
        cv::Mat_<float> resized;
        // The empty Size makes OpenCV derive the size from the factors. Below one half, area
        // averaging takes in all the source samples: at 0.25 an output sample covers 16 of them,
        // while bilinear would read only 4.
        cv::resize(map, resized, cv::Size(), factor, factor, factor < 0.5 ? cv::INTER_AREA : cv::INTER_LINEAR);
        map = resized;
    }
    return meshType_ == MeshType::Grid ? buildGrid(map, nearDistance, farDistance, focalLength)
                                       : buildRoam(map, nearDistance, farDistance, focalLength);
}

// Makes one vertex per sample and up to two triangles per cell of four neighbouring samples. Edges
// whose depth step exceeds the cut threshold are not bridged, which keeps a near object from being
// joined to the background by stretched triangles.
std::shared_ptr<RenderMesh> DepthMeshBuilder::buildGrid(const cv::Mat_<float>& depth, float nearDistance,
                                                        float farDistance, glm::vec2 focalLength) const {
    checkDistances(nearDistance, farDistance);
    const int rows = depth.rows;
    const int cols = depth.cols;
    // Multiplied in 64 bits, since 65536 by 65536 would overflow an int. A map that was not
    // resized meets the limit here for the first time.
    if (uint64_t(rows) * uint64_t(cols) > MAX_SAMPLES)
        throw Exception("Depth map is too large");
    const std::size_t count = std::size_t(rows) * std::size_t(cols);
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> texCoords;
    std::vector<int32_t> indices;
    positions.reserve(count);
    normals.reserve(count);
    texCoords.reserve(count);
    indices.reserve(6 * count);
    // Makes 1 / distance linear in the sample. For near 1 and far 5, s is -0.25 and t is 1.25:
    // sample 1 gives 1.25 / 1.25 = 1, sample 0 gives 1.25 / 0.25 = 5, and 0.5 gives about 1.67.
    const float s = nearDistance / (nearDistance - farDistance);
    const float t = -farDistance * s;
    // A threshold of 1 or more turns cutting off, as samples between 0 and 1 cannot differ by more
    // than that. With cutting on, a NaN sample fails the comparison and its edges count as cut.
    const bool cutting = cutThreshold_ < 1.0f;
    const auto passes = [&](float d0, float d1) { return !cutting || std::fabs(d0 - d1) <= cutThreshold_; };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Samples sit at pixel centres: with four columns u runs 0.125, 0.375, 0.625, 0.875.
            // Subtracting 0.5 puts the optical axis at the image centre, so the focal length is in
            // units of image width and height, not pixels.
            const float u = (static_cast<float>(c) + 0.5f) / static_cast<float>(cols);
            const float v = (static_cast<float>(r) + 0.5f) / static_cast<float>(rows);
            const float distance = t / (depth(r, c) - s);
            positions.emplace_back(distance * (u - 0.5f) / focalLength.x, distance * (0.5f - v) / focalLength.y,
                                   -distance);
            // Rows run downwards while the texture's second coordinate runs upwards, hence 1
            // minus. The scale is applied from the top-left corner.
            texCoords.emplace_back(u * texCoordScale_.x, 1.0f - v * texCoordScale_.y);
            // Starts at zero because addTriangle sums into it, and must be appended before the
            // cell below uses this vertex.
            normals.emplace_back(0.0f);
            if (r == 0 || c == 0)
                continue;
            // The cell ends at the current sample, so its four corners already exist: a top left,
            // b top right, e bottom left, g bottom right. With four columns, r = 1 and c = 1 give
            // 0, 1, 4 and 5.
            const int32_t a = (r - 1) * cols + (c - 1);
            const int32_t b = a + 1;
            const int32_t e = r * cols + (c - 1);
            const int32_t g = e + 1;
            const float da = depth(r - 1, c - 1), db = depth(r - 1, c), de = depth(r, c - 1), dg = depth(r, c);
            const bool top = passes(da, db), left = passes(da, de), bottom = passes(de, dg), right = passes(db, dg);
            // With threshold 0.1 and samples a 0.50, b 0.52, e 0.51, g 0.90, left and top pass but
            // bottom and right fail, so only a, e, b is added. The diagonal is not tested itself;
            // through a, its step is at most twice the threshold.
            if (left && top) {
                addTriangle(indices, normals, positions, a, e, b);
                if (bottom && right)
                    addTriangle(indices, normals, positions, g, b, e);
            } else if (bottom && left) {
                // This triangle is split along the other diagonal, a to g, but keeps the same
                // winding as the rest, facing the camera for positive distances and focal lengths.
                addTriangle(indices, normals, positions, e, g, a);
            } else if (right && top) {
                addTriangle(indices, normals, positions, b, a, g);
            }
        }
    for (glm::vec3& normal : normals) {
        const float length = glm::length(normal);
        // A vertex without triangles keeps a zero normal; dividing by its length would give NaN.
        if (length > 0.0f)
            normal /= length;
    }
    return createMesh(positions, normals, texCoords, indices);
}

// Leaves the choice of triangles to ROAM, driven by the error threshold and maximum depth. Its
// vertices come back as a plain list, so no indices are passed on.
std::shared_ptr<RenderMesh> DepthMeshBuilder::buildRoam(const cv::Mat_<float>& depth, float nearDistance,
                                                        float farDistance, glm::vec2 focalLength) const {
    checkDistances(nearDistance, farDistance);
    // The tessellator puts a sample of 0 at its first depth: a map value of 1 lies
    // at the near distance, as in the grid.
    Components::ROAM::Params params{
        focalLength,  farDistance, nearDistance, roamErrorThreshold_, roamSubdivisionMaxDepth_, bilinearInterpolation_,
        cutThreshold_};
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> texCoords;
    Components::ROAM(depth, params).fillBuffers(positions, normals, texCoords);
    for (glm::vec2& st : texCoords)
        st = glm::vec2(st.x * texCoordScale_.x, 1.0f - (1.0f - st.y) * texCoordScale_.y);
    return createMesh(positions, normals, texCoords, {});
}

std::shared_ptr<RenderMesh> DepthMeshBuilder::createMesh(const std::vector<glm::vec3>& positions,
                                                         const std::vector<glm::vec3>& normals,
                                                         const std::vector<glm::vec2>& texCoords,
                                                         const std::vector<int32_t>& indices) {
    const bool withNormals = !normals.empty();
    const bool withTexCoords = !texCoords.empty();
    mAssert(!positions.empty(), "Positions should not be empty");
    mAssert(!withNormals || normals.size() == positions.size(), "Normals must be empty or the same size as positions");
    mAssert(!withTexCoords || texCoords.size() == positions.size(),
            "Texcoords must be empty or the same size as positions");

    auto mesh = std::make_shared<Mesh>();
    // Attributes are added in the order the loop below writes them: position, normal, texture
    // coordinate. Changing one order without the other would mix up the data.
    mesh->layout.addAttribute(defaultPositionAttribute());
    if (withNormals)
        mesh->layout.addAttribute(defaultNormalAttribute());
    if (withTexCoords)
        mesh->layout.addAttribute(defaultTexture0Attribute());
    mesh->indexType = IndexType::None;
    mesh->topology = Topology::Triangles;
    mesh->resizeVertices(positions.size());
    const std::size_t stride = mesh->layout.getVertexSize();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        uint8_t* out = mesh->vertices.data() + i * stride;
        std::memcpy(out, &positions[i], sizeof(glm::vec3));
        out += sizeof(glm::vec3);
        // A list of the wrong length (asserted above) leaves its attribute zero past its end.
        if (withNormals) {
            if (i < normals.size())
                std::memcpy(out, &normals[i], sizeof(glm::vec3));
            out += sizeof(glm::vec3);
        }
        if (withTexCoords && i < texCoords.size())
            std::memcpy(out, &texCoords[i], sizeof(glm::vec2));
    }
    // Without indices the type stays None and each three vertices in a row form a triangle.
    if (!indices.empty() && !positions.empty()) {
        const uint64_t last = positions.size() - 1;
        if (last > LONG_INDEX_LAST)
            throw Exception("Vertex count exceeds UInt32 range");
        // A grid of 256 by 256 ends at vertex 65535 and still fits UInt16; 257 by 256 ends at
        // 65791 and takes UInt32.
        if (last > SHORT_INDEX_LAST) {
            mesh->indexType = IndexType::UInt32;
            storeIndices<uint32_t>(*mesh, indices);
        } else {
            mesh->indexType = IndexType::UInt16;
            storeIndices<uint16_t>(*mesh, indices);
        }
    }
    // Has to follow the vertex copy, since the box is worked out from the mesh's data.
    mesh->updateAABBox();
    return std::make_shared<RenderMesh>(nullptr, std::shared_ptr<Mesh>(std::move(mesh)));
}

void DepthMeshBuilder::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using B = DepthMeshBuilder;
    binder.beginClass<B>("DepthMeshBuilder", INTERNAL);
    binder.addConstructor<B>(INTERNAL);
    // build is overloaded, so a lambda names the texture version; scripts cannot pass a matrix.
    binder.addExternalMethod(
        "build",
        [](B& b, std::shared_ptr<Texture> texture, float nearDistance, float farDistance, glm::vec2 focalLength) {
            return b.build(texture, nearDistance, farDistance, focalLength);
        },
        INTERNAL);
    binder.addProperty("meshType", &B::getMeshType, &B::setMeshType, INTERNAL);
    binder.addProperty("cutThreshold", &B::getCutThreshold, &B::setCutThreshold, INTERNAL);
    binder.addProperty("bilinearInterpolation", &B::getBilinearInterpolation, &B::setBilinearInterpolation, INTERNAL);
    binder.addProperty("roamErrorThreshold", &B::getRoamErrorThreshold, &B::setRoamErrorThreshold, INTERNAL);
    binder.addProperty("roamSubdivisionMaxDepth", &B::getRoamSubdivisionMaxDepth, &B::setRoamSubdivisionMaxDepth,
                       INTERNAL);
    binder.addProperty("downsampleFactor", &B::getDownsampleFactor, &B::setDownsampleFactor, INTERNAL);
    binder.endClass();
    // Opens a scope with the class's own name, so that scripts reach the values as
    // DepthMeshBuilder.MeshType. The numbers are written out by hand and must stay in step with
    // the C++ enum; each of the two scopes needs its own endScope.
    binder.beginScope("DepthMeshBuilder", INTERNAL);
    binder.beginScope("MeshType", INTERNAL);
    binder.addEnumValue("Grid", 0, INTERNAL);
    binder.addEnumValue("Roam", 1, INTERNAL);
    binder.endScope();
    binder.endScope();
}

}  // namespace BV::Diorel::Primitives
