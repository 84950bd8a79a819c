#include "Src/Diorel/Resources/FaceInsetRenderObjectProvider.h"

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstring>

#include "Src/Common/Exceptions.h"
#include "Src/Common/IO/File.h"
#include "Src/Diorel/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Serialization/ISerializationContext.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
constexpr Serialization::Key INDICES_FILE("indicesFileName");
constexpr Serialization::Key BARYCENTRIC("barycentric");
constexpr Serialization::Key BARYCENTRIC_INDICES("indices");
constexpr Serialization::Key BARYCENTRIC_WEIGHTS("weights");
constexpr Serialization::Key INDICES("indices");
constexpr Serialization::Key SCALE_FACTOR("scaleFactor");
constexpr Serialization::Key SUBDIVIDED("numSubdivided");
constexpr Serialization::Key PIVOT("pivot");
constexpr Serialization::Key CONTRACTION("contraction");
constexpr Serialization::Key EXPANSION("expansion");
constexpr Serialization::Key FLIP_X("flipX");
constexpr Serialization::Key FLIP_Y("flipY");
constexpr Serialization::Key UV_SCALE("uvScale");
constexpr Serialization::Key UV_OFFSET("uvOffset");
}  // namespace Keys

// Position (3), texture 0 (2), texture 1 (2).
constexpr std::size_t VERTEX_FLOATS = 7;

float cross(glm::vec2 o, glm::vec2 a, glm::vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Counter-clockwise hull (monotone chain) without repeated or collinear points.
std::vector<glm::vec2> convexHull(std::vector<glm::vec2> points) {
    std::sort(points.begin(), points.end(),
              [](glm::vec2 a, glm::vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3)
        return points;
    std::vector<glm::vec2> hull(2 * points.size());
    std::size_t k = 0;
    for (const glm::vec2 p : points) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0.0f)
            --k;
        hull[k++] = p;
    }
    for (std::size_t i = points.size() - 1, lower = k + 1; i > 0; --i) {
        const glm::vec2 p = points[i - 1];
        while (k >= lower && cross(hull[k - 2], hull[k - 1], p) <= 0.0f)
            --k;
        hull[k++] = p;
    }
    hull.resize(k - 1);
    return hull;
}

// `count` points along the closed Catmull-Rom curve through the hull.
std::vector<glm::vec2> smoothRing(const std::vector<glm::vec2>& hull, std::size_t count) {
    std::vector<glm::vec2> ring(count);
    const std::size_t n = hull.size();
    for (std::size_t i = 0; i < count; ++i) {
        const float u = static_cast<float>(i) * static_cast<float>(n) / static_cast<float>(count);
        const auto segment = static_cast<std::size_t>(u);
        const float t = u - static_cast<float>(segment);
        const glm::vec2 p0 = hull[(segment + n - 1) % n], p1 = hull[segment % n], p2 = hull[(segment + 1) % n],
                        p3 = hull[(segment + 2) % n];
        const float t2 = t * t, t3 = t2 * t;
        ring[i] = 0.5f * ((2.0f * p1) + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                          (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3);
    }
    return ring;
}
}  // namespace

FaceInsetRenderObjectProvider::FaceInsetRenderObjectProvider(Scene* scene)
    : MeshRenderObjectProvider(scene), candide_(std::make_unique<Candide>(true)) {}

FaceInsetRenderObjectProvider::~FaceInsetRenderObjectProvider() = default;

void FaceInsetRenderObjectProvider::checkIndex(float index) const {
    const auto rounded = static_cast<long long>(index + 0.5f);
    if (!(index + 0.5f >= 0.0f) || rounded >= static_cast<long long>(candide_->getVerticesCount()))
        fail("Candide index is out of bounds");
}

void FaceInsetRenderObjectProvider::setCandideBarycentricVertices(const std::vector<BarycentricVertex>& vertices) {
    for (const auto& [indices, weights] : vertices)
        for (int c = 0; c < 3; ++c)
            checkIndex(indices[c]);
    barycentric_ = vertices;
}

void FaceInsetRenderObjectProvider::setIndices(const std::vector<std::uint8_t>& indices) {
    for (const std::uint8_t index : indices)
        checkIndex(index);
    indices_ = indices;
}

void FaceInsetRenderObjectProvider::update(const Landmarks& face) {
    face.setCandideWithParams(candide_.get());
    const std::vector<glm::vec2> projected = candide_->getOrthogonalProjection();
    std::vector<glm::vec2> points;
    if (!barycentric_.empty()) {
        for (const auto& [indices, weights] : barycentric_) {
            glm::vec2 point{0.0f};
            for (int c = 0; c < 3; ++c)
                point += weights[c] * projected[static_cast<std::size_t>(indices[c] + 0.5f)];
            points.push_back(point);
        }
    } else {
        for (const std::uint8_t index : indices_)
            if (index < projected.size())
                points.push_back(projected[index]);
    }
    const std::vector<glm::vec2> hull = convexHull(points);
    if (hull.size() < 3)
        return;
    outline_ = points;
    buildMesh(smoothRing(hull, std::max<std::size_t>(numSubdivided, 3)),
              glm::vec2(std::max(face.size.width, 1), std::max(face.size.height, 1)));
}

void FaceInsetRenderObjectProvider::buildMesh(const std::vector<glm::vec2>& ring, glm::vec2 imageSize) {
    glm::vec2 centre{0.0f};
    for (const glm::vec2 p : ring)
        centre += p;
    centre /= static_cast<float>(ring.size());
    const std::size_t n = ring.size();
    // Centre, inner ring, outer ring.
    std::vector<glm::vec2> points{centre};
    std::vector<float> gradient{0.0f};
    for (const glm::vec2 p : ring) {
        points.push_back(centre + (p - centre) * (1.0f - contraction));
        gradient.push_back(0.0f);
    }
    for (const glm::vec2 p : ring) {
        points.push_back(centre + (p - centre) * (1.0f + expansion));
        gradient.push_back(1.0f);
    }
    glm::vec2 low(FLT_MAX), high(-FLT_MAX);
    for (const glm::vec2 p : points) {
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
    const glm::vec2 half = glm::max((high - low) * 0.5f, glm::vec2(1e-6f));
    const glm::vec2 centreUv(centre.x / imageSize.x, 1.0f - centre.y / imageSize.y);
    if (!mesh_) {
        mesh_ = std::make_shared<Primitives::Mesh>();
        mesh_->layout =
            Primitives::VertexLayout{Primitives::defaultPositionAttribute(), Primitives::defaultTexture0Attribute(),
                                     Primitives::defaultTexture1Attribute()};
        mesh_->layout.calculateVertexSize();
        mesh_->indexType = Primitives::IndexType::UInt16;
        mesh_->topology = Primitives::Topology::Triangles;
        setVertexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
        setIndexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    }
    mesh_->vertices.resize(points.size() * VERTEX_FLOATS * sizeof(float));
    auto* out = reinterpret_cast<float*>(mesh_->vertices.data());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Positions: the region in units of its half extent, y up, about the pivot.
        glm::vec2 position = (points[i] - centre) / half;
        position.y = -position.y;
        if (flags & FaceInsetConstants::FLIP_X)
            position.x = -position.x;
        if (flags & FaceInsetConstants::FLIP_Y)
            position.y = -position.y;
        position -= pivot;
        const glm::vec2 uv(points[i].x / imageSize.x, 1.0f - points[i].y / imageSize.y);
        const glm::vec2 sampled = centreUv + (uv - centreUv) * uvScale + uvOffset;
        const float values[VERTEX_FLOATS] = {position.x, position.y,  0.0f,       sampled.x,
                                             sampled.y,  gradient[i], gradient[i]};
        std::memcpy(out + i * VERTEX_FLOATS, values, sizeof(values));
    }
    std::vector<std::uint16_t> indices;
    for (std::size_t i = 0; i < n; ++i) {
        const auto inner = static_cast<std::uint16_t>(1 + i), innerNext = static_cast<std::uint16_t>(1 + (i + 1) % n);
        const auto outer = static_cast<std::uint16_t>(1 + n + i),
                   outerNext = static_cast<std::uint16_t>(1 + n + (i + 1) % n);
        indices.insert(indices.end(), {0, inner, innerNext, inner, outer, outerNext, inner, outerNext, innerNext});
    }
    mesh_->indices.resize(indices.size() * sizeof(std::uint16_t));
    std::memcpy(mesh_->indices.data(), indices.data(), mesh_->indices.size());
    mesh_->updateAABBox();
    MeshRenderObjectProvider::update(mesh_);
}

void FaceInsetRenderObjectProvider::read(Serialization::IDeserializationContext* context) {
    indicesFileName = context->readString(Keys::INDICES_FILE, "");
    barycentric_.clear();
    if (context->hasValue(Keys::BARYCENTRIC)) {
        std::vector<BarycentricVertex> list;
        context->begin(Keys::BARYCENTRIC);
        const std::int32_t count = context->getCount();
        for (std::int32_t i = 0; i < count; ++i) {
            context->begin(i);
            list.emplace_back(context->readVec3f(Keys::BARYCENTRIC_INDICES),
                              context->readVec3f(Keys::BARYCENTRIC_WEIGHTS));
            context->end();
        }
        context->end();
        setCandideBarycentricVertices(list);
    } else if (const auto bytes = context->readBytes(Keys::INDICES)) {
        setIndices(std::vector<std::uint8_t>(bytes->data, bytes->data + bytes->length));
    }
    scaleFactor = context->readFloat(Keys::SCALE_FACTOR, scaleFactor);
    numSubdivided = static_cast<std::uint8_t>(context->readInt32(Keys::SUBDIVIDED, numSubdivided));
    pivot = context->readVec2f(Keys::PIVOT, pivot);
    contraction = context->readFloat(Keys::CONTRACTION, contraction);
    expansion = context->readFloat(Keys::EXPANSION, expansion);
    flags = 0;
    if (context->readBool(Keys::FLIP_X, false))
        flags |= FaceInsetConstants::FLIP_X;
    if (context->readBool(Keys::FLIP_Y, false))
        flags |= FaceInsetConstants::FLIP_Y;
    uvScale = context->readVec2f(Keys::UV_SCALE, uvScale);
    uvOffset = context->readVec2f(Keys::UV_OFFSET, uvOffset);
    if (!indicesFileName.empty()) {
        // White-space separated vertex indices.
        auto file = IO::File::tryOpenRead(indicesFileName);
        if (!file)
            throw FileNotFoundException("FaceInsetRenderObjectProvider", indicesFileName);
        std::vector<std::uint8_t> indices;
        int value = 0;
        while (std::fscanf(file->getHandle(), "%d", &value) == 1) {
            if (value < 0 || value > 255)
                fail("Candide index is out of bounds");
            indices.push_back(static_cast<std::uint8_t>(value));
        }
        setIndices(indices);
    }
}

void FaceInsetRenderObjectProvider::write(Serialization::ISerializationContext* context) {
    if (!indicesFileName.empty()) {
        context->writeString(Keys::INDICES_FILE, indicesFileName);
    } else if (!barycentric_.empty()) {
        context->begin(Keys::BARYCENTRIC);
        for (const auto& [indices, weights] : barycentric_) {
            context->begin();
            context->writeVec3f(Keys::BARYCENTRIC_INDICES, indices);
            context->writeVec3f(Keys::BARYCENTRIC_WEIGHTS, weights);
            context->end();
        }
        context->end();
    } else {
        context->writeBytes(Keys::INDICES, indices_.data(), static_cast<uint32_t>(indices_.size()));
    }
    context->writeFloat(Keys::SCALE_FACTOR, scaleFactor);
    context->writeInt32(Keys::SUBDIVIDED, numSubdivided);
    context->writeVec2f(Keys::PIVOT, pivot);
    context->writeFloat(Keys::CONTRACTION, contraction);
    context->writeFloat(Keys::EXPANSION, expansion);
    context->writeBool(Keys::FLIP_X, (flags & FaceInsetConstants::FLIP_X) != 0);
    context->writeBool(Keys::FLIP_Y, (flags & FaceInsetConstants::FLIP_Y) != 0);
    context->writeVec2f(Keys::UV_SCALE, uvScale);
    context->writeVec2f(Keys::UV_OFFSET, uvOffset);
}

}  // namespace BV::Diorel::Resources
