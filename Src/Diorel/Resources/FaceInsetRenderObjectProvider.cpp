#include "Src/Diorel/Resources/FaceInsetRenderObjectProvider.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "Src/Common/Exceptions.h"
#include "Src/Common/IO/File.h"
#include "Src/Diorel/Infrastructure/TrackingFrame.h"
#include "Src/Diorel/Resources/internal/IResourceProviderVisitor.h"
#include "Src/Diorel/Serialization/FileLocation.h"
#include "Src/Diorel/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Serialization/ISerializationContext.h"
#include "Src/Diorel/Tweens/SplineTween.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"

namespace BV::Diorel::Resources {

namespace {

namespace Keys {
constexpr Serialization::Key INDICES_FILE_NAME("indicesFileName");
constexpr Serialization::Key BARYCENTRIC("candideBarycentricVertices");
constexpr Serialization::Key BARYCENTRIC_INDICES("indices");
constexpr Serialization::Key BARYCENTRIC_WEIGHTS("weights");
constexpr Serialization::Key INDICES("indices");
constexpr Serialization::Key SCALE_FACTOR("scaleFactor");
constexpr Serialization::Key NUM_SUBDIVIDED("numSubdivided");
constexpr Serialization::Key PIVOT("pivot");
constexpr Serialization::Key CONTRACTION("contraction");
constexpr Serialization::Key EXPANSION("expansion");
constexpr Serialization::Key FLIP_X("flipX");
constexpr Serialization::Key FLIP_Y("flipY");
constexpr Serialization::Key UV_SCALE("uvScale");
constexpr Serialization::Key UV_OFFSET("uvOffset");
}  // namespace Keys

constexpr const char* INDEX_OUT_OF_BOUNDS = "Candide index is out of bounds";
constexpr uint32_t VERTEX_SIZE = 28;

std::size_t roundedIndex(float value) { return static_cast<std::size_t>(std::trunc(static_cast<double>(value) + 0.5)); }

bool barycentricFits(const FaceInsetRenderObjectProvider::BarycentricVertex& v) {
    for (int k = 0; k < 3; ++k) {
        const double rounded = std::trunc(static_cast<double>(v.indices[k]) + 0.5);
        if (!(rounded >= 0.0 && rounded < static_cast<double>(FaceInsetConstants::MODEL_VERTICES)))
            return false;
    }
    return true;
}

void checkIndices(std::span<const uint8_t> indices) {
    for (uint8_t index : indices)
        if (index >= FaceInsetConstants::MODEL_VERTICES)
            throw Exception(INDEX_OUT_OF_BOUNDS);
}

}  // namespace

FaceInsetRenderObjectProvider::FaceInsetRenderObjectProvider(Scene* scene) : MeshRenderObjectProvider(scene) {
    mesh_ = std::make_shared<Primitives::Mesh>();
    mesh_->layout =
        Primitives::VertexLayout{Primitives::defaultPositionAttribute(), Primitives::defaultTexture0Attribute(),
                                 Primitives::defaultTexture1Attribute()};
    mesh_->layout.calculateVertexSize();
    mesh_->indexType = Primitives::IndexType::UInt16;
    mesh_->topology = Primitives::Topology::Triangles;
    mesh_->aabbMin = glm::vec3(-1.0f, -1.0f, 0.0f);
    mesh_->aabbMax = glm::vec3(1.0f, 1.0f, 0.0f);
    setVertexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    setIndexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    MeshRenderObjectProvider::update(mesh_);
}

FaceInsetRenderObjectProvider::~FaceInsetRenderObjectProvider() = default;

void FaceInsetRenderObjectProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

// Made on first use: replay and scene loading need no face-model file.
Candide& FaceInsetRenderObjectProvider::candide() {
    if (!candide_)
        candide_ = std::make_unique<Candide>(true);
    return *candide_;
}

float FaceInsetRenderObjectProvider::insetScale() const {
    const float size = candide_ ? candide_->getSize().x : 0.0f;
    const float screenWidth = candide_ ? static_cast<float>(candide_->getScreenSize().width) : 0.0f;
    return 0.5f / (size / screenWidth) * settings.scaleFactor;
}

void FaceInsetRenderObjectProvider::update(const Infrastructure::ITrackingFrame& frame, std::size_t faceIndex) {
    const Landmarks* face = frame.getFaceLandmarks(faceIndex);
    if (!face)
        return;
    const auto& m = face->candideData.transform;
    UpdateArgs args;
    args.screenWidth = static_cast<uint16_t>(face->size.width);
    args.screenHeight = static_cast<uint16_t>(face->size.height);
    args.faceScale = std::sqrt(m.at(0, 0) * m.at(0, 0) + m.at(0, 1) * m.at(0, 1) + m.at(0, 2) * m.at(0, 2));
    args.roll = std::atan2(m.at(1, 0), m.at(0, 0));
    const std::array<float, 4> q = matrixToQuaternion(face->rigidBodyTransform);
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    args.rotation = length > 0.0f ? glm::quat(q[3] / length, q[0] / length, q[1] / length, q[2] / length)
                                  : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    args.translation = glm::vec3(m.at(0, 3), m.at(1, 3), m.at(2, 3));
    args.shapeUnits = face->candideData.shapeUnits;
    args.actionUnits = face->candideData.actionUnits;
    updateArgs_ = args;
    updateInternal(updateArgs_);
}

void FaceInsetRenderObjectProvider::updateInternal(const UpdateArgs& a) {
    // No image size: nothing to place the inset in; the mesh stays as it was.
    if (a.screenWidth == 0 || a.screenHeight == 0)
        return;
    Candide& model = candide();
    const float x = a.rotation.x, y = a.rotation.y, z = a.rotation.z, w = a.rotation.w;
    const float r[3][3] = {{w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (w * y + x * z)},
                           {2 * (w * z + x * y), w * w - x * x + y * y - z * z, 2 * (y * z - w * x)},
                           {2 * (x * z - w * y), 2 * (w * x + y * z), w * w - x * x - y * y + z * z}};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            model.pose.at(row, col) = a.faceScale * r[row][col];
        model.pose.at(row, 3) = a.translation[row];
    }
    model.setScreenSize(Size<int>(a.screenWidth, a.screenHeight));
    Landmarks::setCandideData(&model, a.roll, a.shapeUnits, a.actionUnits);
    projectedX_.fill(0.0f);
    projectedY_.fill(0.0f);
    model.getFastOrthogonalProjection(projectedX_.data(), projectedY_.data(), 1);
    const glm::vec2 s(2.0f / static_cast<float>(a.screenWidth), 2.0f / static_cast<float>(a.screenHeight));
    aspect_ = static_cast<float>(a.screenWidth) / static_cast<float>(a.screenHeight);

    std::vector<float> gradients;
    const std::size_t modelVertices = std::min(model.getVerticesCount(), FaceInsetConstants::MODEL_VERTICES);
    std::vector<glm::vec2> positions =
        generateVertexesAndGradients(std::span<const float>(projectedX_.data(), modelVertices),
                                     std::span<const float>(projectedY_.data(), modelVertices), s, gradients);
    const std::vector<glm::vec2> uvs = generateTextureCoords(positions);
    compensateCandideTransform(positions);
    const std::vector<uint16_t> triangles = generateVertexIndices();
    const glm::vec2 offset = computeBounds(positions) * settings.pivot * 0.5f;

    mesh_->vertices.resize(positions.size() * VERTEX_SIZE);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const float values[7] = {
            positions[i].x - offset.x, positions[i].y - offset.y, 0.0f, uvs[i].x, uvs[i].y, gradients[i], 0.5f};
        std::memcpy(mesh_->vertices.data() + i * VERTEX_SIZE, values, sizeof(values));
    }
    mesh_->indices.resize(triangles.size() * sizeof(uint16_t));
    if (!triangles.empty())
        std::memcpy(mesh_->indices.data(), triangles.data(), mesh_->indices.size());
    if (!positions.empty())
        mesh_->updateAABBox();
    MeshRenderObjectProvider::update(mesh_);
}

std::vector<glm::vec2> FaceInsetRenderObjectProvider::generateVertexesAndGradients(std::span<const float> x,
                                                                                   std::span<const float> y,
                                                                                   glm::vec2 s,
                                                                                   std::vector<float>& gradients) {
    // Points past the projected model are dropped: the setters refuse them, but the visual
    // writes the lists directly.
    std::vector<cv::Point> region;
    const std::size_t count = std::min(x.size(), y.size());
    if (!candideBarycentricVertices.empty()) {
        for (const BarycentricVertex& v : candideBarycentricVertices) {
            const std::size_t k0 = roundedIndex(v.indices[0]), k1 = roundedIndex(v.indices[1]),
                              k2 = roundedIndex(v.indices[2]);
            if (!barycentricFits(v) || k0 >= count || k1 >= count || k2 >= count)
                continue;
            region.emplace_back(static_cast<int>(x[k0] * v.weights[0] + x[k1] * v.weights[1] + x[k2] * v.weights[2]),
                                static_cast<int>(y[k0] * v.weights[0] + y[k1] * v.weights[1] + y[k2] * v.weights[2]));
        }
    } else {
        for (uint8_t b : indices)
            if (b < count)
                region.emplace_back(static_cast<int>(x[b]), static_cast<int>(y[b]));
    }

    glm::vec2 sum(0.0f);
    for (const cv::Point& p : region)
        sum += glm::vec2(static_cast<float>(p.x) * s.x - 1.0f, static_cast<float>(p.y) * s.y - 1.0f);
    regionCenter_ = region.empty() ? glm::vec2(0.0f) : sum / static_cast<float>(region.size());

    const std::size_t n = settings.numSubdivided;
    std::vector<glm::vec2> contour;
    if (!region.empty()) {
        std::vector<cv::Point> hull;
        cv::convexHull(region, hull, false, true);
        hull.push_back(hull.front());
        std::vector<Tweens::TimeValue<glm::vec2>> keys;
        for (std::size_t k = 0; k < hull.size(); ++k)
            keys.push_back(
                {static_cast<float>(k) / static_cast<float>(hull.size()),
                 glm::vec2(static_cast<float>(hull[k].x) * s.x - 1.0f, static_cast<float>(hull[k].y) * s.y - 1.0f)});
        const Tweens::SplineTween<glm::vec2> spline(keys);
        for (std::size_t i = 0; i < n; ++i)
            contour.push_back(spline.evaluate(static_cast<float>(i) * (1.0f / static_cast<float>(n))) - regionCenter_);
    } else {
        // No region: every contour sample sits on the centre.
        contour.assign(n, glm::vec2(0.0f));
    }

    const float k = insetScale();
    const glm::vec2 e = 2.5f * settings.expansion * glm::vec2(0.5f / k, 0.5f * aspect_ / k);
    const float inner = 1.0f - settings.contraction;
    std::vector<glm::vec2> out;
    out.reserve(1 + 3 * n);
    gradients.assign(1 + 3 * n, 0.0f);
    out.emplace_back(0.0f);
    for (const glm::vec2& c : contour)
        out.push_back(inner * c);
    for (std::size_t i = 0; i < n; ++i) {
        const glm::vec2 c = contour[i];
        const float length = glm::length(c);
        // A sample on the centre has no direction: its outer point stays on it.
        const glm::vec2 direction = length > 0.0f ? c / length : glm::vec2(0.0f);
        out.push_back(inner * c);
        out.push_back(c + direction * e);
        gradients[n + 2 + 2 * i] = 1.0f;
    }
    return out;
}

std::vector<glm::vec2> FaceInsetRenderObjectProvider::generateTextureCoords(
    std::span<const glm::vec2> positions) const {
    std::vector<glm::vec2> uvs;
    uvs.reserve(positions.size());
    for (const glm::vec2& p : positions)
        uvs.push_back(0.5f * (settings.uvScale * p + regionCenter_ + settings.uvOffset) + glm::vec2(0.5f));
    return uvs;
}

void FaceInsetRenderObjectProvider::compensateCandideTransform(std::vector<glm::vec2>& positions) const {
    const float k = insetScale();
    const double r = candide_ ? static_cast<double>(rotationToEulerAngles(candide_->pose)[2]) : 0.0;
    const double theta = r < std::numbers::pi ? -r : 2.0 * std::numbers::pi - r;
    const float c = static_cast<float>(std::cos(theta)), s = static_cast<float>(std::sin(theta));
    const float fx = getFlipX() ? -1.0f : 1.0f, fy = getFlipY() ? -1.0f : 1.0f;
    for (glm::vec2& p : positions)
        p = glm::vec2(fx * k * (c * p.x - s * p.y / aspect_), fy * k * (s * p.x + c * p.y / aspect_));
}

std::vector<uint16_t> FaceInsetRenderObjectProvider::generateVertexIndices() const {
    const uint32_t n = settings.numSubdivided;
    const bool swap = getFlipX() != getFlipY();
    std::vector<uint16_t> out;
    out.reserve(9 * n);
    const auto triangle = [&](uint32_t a, uint32_t b, uint32_t c) {
        if (swap)
            std::swap(a, b);
        out.insert(out.end(), {static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c)});
    };
    for (uint32_t i = 1; i <= n; ++i)
        triangle(0, i, i == n ? 1 : i + 1);
    const uint32_t base = n + 1;
    for (uint32_t j = 0; j < 2 * n; j += 2) {
        const uint32_t a = base + j;
        const uint32_t b = base + (j + 2) % (2 * n);
        triangle(a, a + 1, b);
        triangle(b, a + 1, base + (j + 3) % (2 * n));
    }
    return out;
}

glm::vec2 FaceInsetRenderObjectProvider::computeBounds(std::span<const glm::vec2> points) {
    glm::vec2 high(-FLT_MAX), low(FLT_MAX);
    for (const glm::vec2& p : points) {
        high = glm::max(high, p);
        low = glm::min(low, p);
    }
    return high - low;
}

void FaceInsetRenderObjectProvider::loadIndices() {
    if (!indicesFileName.empty())
        indices = readIndicesFile(indicesFileName);
}

std::vector<uint8_t> FaceInsetRenderObjectProvider::readIndicesFile(const std::string& name) const {
    const std::string text = readFile(name, Serialization::FileLocation::LENS_RELATIVE).readAllText();
    std::vector<uint8_t> characters;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            characters.push_back(static_cast<uint8_t>(c));
    // The characters are the indices (a lens format rule): ones past the model are refused.
    checkIndices(characters);
    return characters;
}

void FaceInsetRenderObjectProvider::setCandideBarycentricVertices(const std::vector<BarycentricVertex>& vertices) {
    if (!std::all_of(vertices.begin(), vertices.end(), barycentricFits))
        throw Exception(INDEX_OUT_OF_BOUNDS);
    candideBarycentricVertices = vertices;
}

void FaceInsetRenderObjectProvider::read(Serialization::IDeserializationContext* context) {
    IResourceProvider::read(context);
    std::string fileName;
    std::vector<BarycentricVertex> barycentric;
    std::vector<uint8_t> regionIndices;
    const bool hasFile = context->hasValue(Keys::INDICES_FILE_NAME);
    const bool hasBarycentric = !hasFile && context->hasValue(Keys::BARYCENTRIC);
    if (hasFile) {
        fileName = context->readFilename(Keys::INDICES_FILE_NAME, std::string());
        regionIndices = readIndicesFile(fileName);
    } else if (hasBarycentric) {
        context->begin(Keys::BARYCENTRIC);
        const int32_t count = context->getCount();
        for (int32_t i = 0; i < count; ++i) {
            context->begin(i);
            BarycentricVertex v;
            v.indices = context->readVec3f(Keys::BARYCENTRIC_INDICES);
            v.weights = context->readVec3f(Keys::BARYCENTRIC_WEIGHTS);
            context->end();
            barycentric.push_back(v);
        }
        context->end();
        if (!std::all_of(barycentric.begin(), barycentric.end(), barycentricFits))
            throw Exception(INDEX_OUT_OF_BOUNDS);
    } else {
        context->readTypedVec(Keys::INDICES, regionIndices);
        checkIndices(regionIndices);
    }
    Settings next = settings;
    next.scaleFactor = context->readFloat(Keys::SCALE_FACTOR, next.scaleFactor);
    next.numSubdivided = static_cast<uint8_t>(context->readUInt32(Keys::NUM_SUBDIVIDED, next.numSubdivided) & 0xFF);
    next.pivot = context->readVec2f(Keys::PIVOT, glm::vec2(0.0f));
    next.contraction = context->readFloat(Keys::CONTRACTION, next.contraction);
    next.expansion = context->readFloat(Keys::EXPANSION, next.expansion);
    const bool flipX = context->readBool(Keys::FLIP_X, getFlipX());
    const bool flipY = context->readBool(Keys::FLIP_Y, getFlipY());
    next.uvScale = context->readVec2f(Keys::UV_SCALE, next.uvScale);
    next.uvOffset = context->readVec2f(Keys::UV_OFFSET, next.uvOffset);

    settings = next;
    setFlipX(flipX);
    setFlipY(flipY);
    indicesFileName = std::move(fileName);
    if (hasBarycentric) {
        candideBarycentricVertices = std::move(barycentric);
    } else {
        candideBarycentricVertices.clear();
        indices = std::move(regionIndices);
    }
}

void FaceInsetRenderObjectProvider::write(Serialization::ISerializationContext* context) {
    if (!indicesFileName.empty()) {
        context->writeFilename(Keys::INDICES_FILE_NAME, indicesFileName);
    } else if (candideBarycentricVertices.empty()) {
        context->writeBytes(Keys::INDICES, indices.data(), static_cast<uint32_t>(indices.size()));
    } else {
        context->begin(Keys::BARYCENTRIC);
        for (const BarycentricVertex& v : candideBarycentricVertices) {
            context->begin();
            context->writeVec3f(Keys::BARYCENTRIC_INDICES, v.indices);
            context->writeVec3f(Keys::BARYCENTRIC_WEIGHTS, v.weights);
            context->end();
        }
        context->end();
    }
    context->writeFloat(Keys::SCALE_FACTOR, settings.scaleFactor);
    context->writeUInt32(Keys::NUM_SUBDIVIDED, settings.numSubdivided);
    context->writeVec2f(Keys::PIVOT, settings.pivot);
    context->writeFloat(Keys::CONTRACTION, settings.contraction);
    context->writeFloat(Keys::EXPANSION, settings.expansion);
    context->writeBool(Keys::FLIP_X, getFlipX());
    context->writeBool(Keys::FLIP_Y, getFlipY());
    context->writeVec2f(Keys::UV_SCALE, settings.uvScale);
    context->writeVec2f(Keys::UV_OFFSET, settings.uvOffset);
}

void FaceInsetRenderObjectProvider::ReplayEntry::registerSchema(ReplayReflect& reflect) {
    reflect.registerSchema(std::string(FaceInsetRenderObjectProvider::TYPE_NAME) + ".ReplayEntry", false);
}

void FaceInsetRenderObjectProvider::recordResourcesToReplay(ReplayTable* table,
                                                            std::span<const IReplayResource* const> resources,
                                                            ReplayResourceRegistry&) {
    if (!table)
        return;
    table->entries.resize(resources.size());
    for (std::size_t i = 0; i < resources.size(); ++i)
        if (const auto* provider = dynamic_cast<const FaceInsetRenderObjectProvider*>(resources[i])) {
            ReplayEntry& entry = table->entries[i];
            entry.settings = provider->settings;
            entry.indices = provider->indices;
            entry.barycentric = provider->candideBarycentricVertices;
            entry.updateArgs = provider->updateArgs_;
        }
}

void FaceInsetRenderObjectProvider::updateResourcesFromReplay(
    const ReplayTable* table, std::vector<std::shared_ptr<FaceInsetRenderObjectProvider>>& providers,
    ReplayResourceLoader&) {
    providers.resize(table ? table->entries.size() : 0);
    for (std::size_t i = 0; i < providers.size(); ++i) {
        if (!providers[i])
            providers[i] = std::make_shared<FaceInsetRenderObjectProvider>(nullptr);
        const ReplayEntry& entry = table->entries[i];
        providers[i]->settings = entry.settings;
        providers[i]->indices = entry.indices;
        providers[i]->candideBarycentricVertices = entry.barycentric;
        if (entry.updateArgs.screenWidth != 0)
            providers[i]->updateInternal(entry.updateArgs);
    }
}

}  // namespace BV::Diorel::Resources
