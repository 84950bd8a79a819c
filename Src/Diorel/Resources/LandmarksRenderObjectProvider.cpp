#include "Src/Diorel/Resources/LandmarksRenderObjectProvider.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "Src/Common/Exceptions.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/Logging.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Serialization/ISerializationContext.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"

namespace BV::Diorel::Resources {

namespace {

namespace Keys {
constexpr Serialization::Key USE_ORIGINAL("useOriginalTextureCoords");
constexpr Serialization::Key ORIGINAL_FACE_INDEX("originalFaceIndex");
constexpr Serialization::Key TEX_COORDS_FILE("texCoordsFileName");
constexpr Serialization::Key TEX_COORDS("texCoords");
constexpr Serialization::Key MASK_COORDS_FILE("maskCoordsFileName");
constexpr Serialization::Key MASK_COORDS("maskCoords");
constexpr Serialization::Key FACE_INDEX("faceIndex");
constexpr Serialization::Key DRAW_MOUTH("drawMouth");
constexpr Serialization::Key USE_STANDARD_INDICES("useStandardIndices");
constexpr Serialization::Key ACTIVE_TRIANGLE_INDICES("activeTriangleIndices");
}  // namespace Keys

namespace Flags {
constexpr uint8_t DRAW_MOUTH = 1;
constexpr uint8_t USE_ORIGINAL = 2;
constexpr uint8_t ACTIVE_INDICES = 4;
}  // namespace Flags

constexpr uint32_t VERTEX_SIZE = 56;

template <typename T>
std::vector<T> readArray(Serialization::IDeserializationContext* context, const Serialization::Key& key) {
    const std::optional<Serialization::ByteView> bytes = context->readBytes(key);
    if (!bytes)
        throw Exception("cannot find header with name " + std::string(key.name()));
    const std::size_t count = std::min<std::size_t>(bytes->length / sizeof(T), LandmarksMeshConstants::MAX_COORDINATES);
    std::vector<T> values(count);
    if (count > 0)
        std::memcpy(values.data(), bytes->data, count * sizeof(T));
    return values;
}

template <typename T>
void writeArray(Serialization::ISerializationContext* context, const Serialization::Key& key,
                const std::vector<T>& values) {
    context->writeBytes(key, values.data(), static_cast<uint32_t>(values.size() * sizeof(T)));
}

}  // namespace

LandmarksRenderObjectProvider::LandmarksRenderObjectProvider(Scene* scene) : MeshRenderObjectProvider(scene) {
    initMesh();
}

LandmarksRenderObjectProvider::LandmarksRenderObjectProvider(Scene* scene, const std::string& texCoordsFileName)
    : LandmarksRenderObjectProvider(scene) {
    texCoordsFileName_ = texCoordsFileName;
}

void LandmarksRenderObjectProvider::initMesh() {
    mesh_ = std::make_shared<Primitives::Mesh>();
    mesh_->layout =
        Primitives::VertexLayout{Primitives::defaultPositionAttribute(), Primitives::defaultNormalAttribute(),
                                 Primitives::defaultTangentAttribute(), Primitives::defaultTexture0Attribute(),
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

uint8_t LandmarksRenderObjectProvider::flags() const {
    return static_cast<uint8_t>((drawMouth_ ? Flags::DRAW_MOUTH : 0) |
                                (useOriginalTextureCoords_ ? Flags::USE_ORIGINAL : 0) |
                                (useActiveIndices_ ? Flags::ACTIVE_INDICES : 0));
}

void LandmarksRenderObjectProvider::setFlags(uint8_t flags) {
    drawMouth_ = (flags & Flags::DRAW_MOUTH) != 0;
    useOriginalTextureCoords_ = (flags & Flags::USE_ORIGINAL) != 0;
    useActiveIndices_ = (flags & Flags::ACTIVE_INDICES) != 0;
}

void LandmarksRenderObjectProvider::setActiveTriangleIndices(std::vector<uint16_t> indices) {
    useActiveIndices_ = !indices.empty();
    activeTriangleIndices_ = std::move(indices);
}

const std::vector<float>& LandmarksRenderObjectProvider::selectedCoords() const {
    switch (textureCoordsSource) {
        case TextureCoordsSource::Custom: return customTexCoords;
        case TextureCoordsSource::FromLandmarks: return landmarkTexCoords_;
        default: return texCoords_;
    }
}

std::vector<float> LandmarksRenderObjectProvider::readNumberFile(const std::string& name) const {
    const IO::File file = readFile(name, 0);
    std::istringstream text(file.readAllText());
    std::vector<float> numbers;
    float value = 0.0f;
    while (numbers.size() < LandmarksMeshConstants::MAX_COORDINATES && text >> value)
        numbers.push_back(value);
    return numbers;
}

void LandmarksRenderObjectProvider::loadTextureCoords() {
    if (selectedCoords().empty() && !texCoordsFileName_.empty()) {
        std::vector<float> numbers = readNumberFile(texCoordsFileName_);
        textureCoordsSource = TextureCoordsSource::Custom;
        customTexCoords = std::move(numbers);
    }
    if (maskCoords_.empty()) {
        if (!maskCoordsFileName_.empty())
            maskCoords_ = readNumberFile(maskCoordsFileName_);
        else
            maskCoords_ = selectedCoords();
    }
}

void LandmarksRenderObjectProvider::reloadTextureCoordinatesFromFile() {
    customTexCoords.clear();
    maskCoords_.clear();
    textureCoordsSource = TextureCoordsSource::Custom;
    loadTextureCoords();
}

void LandmarksRenderObjectProvider::update(std::span<const Rendering::FlatLandmarks> landmarks, float aspect) {
    loadTextureCoords();
    const auto slot = static_cast<std::size_t>(static_cast<uint32_t>(static_cast<int32_t>(faceIndex_)));
    if (slot >= landmarks.size())
        return;
    const Rendering::FlatLandmarks& placing = landmarks[slot];
    const glm::vec2 size(static_cast<float>(placing.width), static_cast<float>(placing.height));
    Landmarks::buildNormalizedCoords(placing.points, size, normalizedCoords_);
    if (useOriginalTextureCoords_ || selectedCoords().empty()) {
        textureCoordsSource = TextureCoordsSource::FromLandmarks;
        if (originalFaceIndex_ < landmarks.size()) {
            const Rendering::FlatLandmarks& original = landmarks[originalFaceIndex_];
            Landmarks::buildNormalizedCoords(
                original.points, glm::vec2(static_cast<float>(original.width), static_cast<float>(original.height)),
                landmarkTexCoords_);
        } else {
            landmarkTexCoords_ = normalizedCoords_;
        }
        for (float& v : landmarkTexCoords_)
            v = v * 0.5f + 0.5f;
    }
    const std::vector<float>& t0 = selectedCoords();
    const std::vector<float>& t1 = maskCoords_.empty() ? t0 : maskCoords_;
    const std::size_t c = std::min({t1.size(), t0.size(), normalizedCoords_.size()});
    if (c % 2 != 0)
        throw Exception("Wrong vertices coordinate array size");
    const std::size_t count = c / 2;

    Primitives::Mesh& mesh = *mesh_;
    mesh.vertices.resize(count * VERTEX_SIZE);
    for (std::size_t i = 0; i < count; ++i) {
        const float values[14] = {normalizedCoords_[2 * i] * aspect,
                                  -normalizedCoords_[2 * i + 1],
                                  0.0f,
                                  0.0f,
                                  0.0f,
                                  1.0f,
                                  1.0f,
                                  0.0f,
                                  0.0f,
                                  1.0f,
                                  t0[2 * i],
                                  1.0f - t0[2 * i + 1],
                                  t1[2 * i],
                                  1.0f - t1[2 * i + 1]};
        std::memcpy(mesh.vertices.data() + i * VERTEX_SIZE, values, sizeof(values));
    }

    // Triangles naming vertices this frame does not have would reach past the vertex
    // buffer on the GPU: they are left out.
    indices_.clear();
    const auto keep = [&](uint16_t a, uint16_t b, uint16_t c2) {
        if (a < count && b < count && c2 < count)
            indices_.insert(indices_.end(), {a, b, c2});
    };
    if (useActiveIndices_) {
        for (std::size_t t = 0; t + 2 < activeTriangleIndices_.size(); t += 3)
            keep(activeTriangleIndices_[t], activeTriangleIndices_[t + 1], activeTriangleIndices_[t + 2]);
    } else {
        const std::vector<uint16_t>& standard =
            drawMouth_ ? Landmarks::getTrianglesWithMouthFromResources() : Landmarks::getTrianglesFromResources();
        for (std::size_t t = 0; t + 2 < standard.size(); t += 3)
            keep(standard[t], standard[t + 2], standard[t + 1]);
    }
    mesh.resizeIndices(indices_.size());
    if (!indices_.empty())
        std::memcpy(mesh.indices.data(), indices_.data(), indices_.size() * sizeof(uint16_t));
    MeshRenderObjectProvider::update(mesh_);
}

void LandmarksRenderObjectProvider::read(Serialization::IDeserializationContext* context) {
    IResourceProvider::read(context);
    setFlags(0);
    useOriginalTextureCoords_ = context->readBool(Keys::USE_ORIGINAL, false);
    originalFaceIndex_ = static_cast<uint16_t>(
        context->readUInt32(Keys::ORIGINAL_FACE_INDEX, static_cast<uint32_t>(static_cast<int32_t>(faceIndex_))));
    textureCoordsSource = TextureCoordsSource::Default;
    if (context->hasValue(Keys::TEX_COORDS_FILE)) {
        texCoordsFileName_ = context->readFilename(Keys::TEX_COORDS_FILE, std::string());
        texCoords_.clear();
    } else {
        texCoordsFileName_.clear();
        texCoords_ = readArray<float>(context, Keys::TEX_COORDS);
    }
    if (context->hasValue(Keys::MASK_COORDS_FILE)) {
        maskCoordsFileName_ = context->readFilename(Keys::MASK_COORDS_FILE, std::string());
        maskCoords_.clear();
    } else {
        maskCoordsFileName_.clear();
        maskCoords_ = readArray<float>(context, Keys::MASK_COORDS);
    }
    faceIndex_ = static_cast<int16_t>(context->readInt32(Keys::FACE_INDEX, 0));
    drawMouth_ = context->readBool(Keys::DRAW_MOUTH, false);
    useActiveIndices_ = !context->readBool(Keys::USE_STANDARD_INDICES, true);
    activeTriangleIndices_.clear();
    if (useActiveIndices_)
        activeTriangleIndices_ = readArray<uint16_t>(context, Keys::ACTIVE_TRIANGLE_INDICES);
}

void LandmarksRenderObjectProvider::write(Serialization::ISerializationContext* context) {
    context->writeBool(Keys::USE_ORIGINAL, useOriginalTextureCoords_);
    context->writeUInt32(Keys::ORIGINAL_FACE_INDEX, originalFaceIndex_);
    if (!texCoordsFileName_.empty())
        context->writeFilename(Keys::TEX_COORDS_FILE, texCoordsFileName_);
    else
        writeArray(context, Keys::TEX_COORDS, selectedCoords());
    if (!maskCoordsFileName_.empty())
        context->writeFilename(Keys::MASK_COORDS_FILE, maskCoordsFileName_);
    else
        writeArray(context, Keys::MASK_COORDS, maskCoords_);
    context->writeInt32(Keys::FACE_INDEX, faceIndex_);
    context->writeBool(Keys::DRAW_MOUTH, drawMouth_);
    context->writeBool(Keys::USE_STANDARD_INDICES, !useActiveIndices_);
    if (useActiveIndices_)
        writeArray(context, Keys::ACTIVE_TRIANGLE_INDICES, activeTriangleIndices_);
}

void LandmarksRenderObjectProvider::ReplayEntry::registerSchema(ReplayReflect& reflect) {
    reflect.registerSchema(std::string(LandmarksRenderObjectProvider::TYPE_NAME) + ".ReplayEntry", false);
}

void LandmarksRenderObjectProvider::recordResourcesToReplay(ReplayTable* table,
                                                            std::span<const IReplayResource* const> resources,
                                                            ReplayResourceRegistry&) {
    if (!table)
        return;
    table->entries.resize(resources.size());
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const auto* provider = dynamic_cast<const LandmarksRenderObjectProvider*>(resources[i]);
        if (!provider)
            continue;
        ReplayEntry& entry = table->entries[i];
        entry.flags = provider->flags();
        entry.textureCoordsSource = provider->textureCoordsSource;
        entry.originalFaceIndex = provider->originalFaceIndex_;
        entry.faceIndex = provider->faceIndex_;
        entry.texCoords = provider->texCoords_;
        entry.customTexCoords = provider->customTexCoords;
        entry.maskCoords = provider->maskCoords_;
        entry.activeTriangleIndices = provider->activeTriangleIndices_;
    }
}

void LandmarksRenderObjectProvider::updateResourcesFromReplay(
    const ReplayTable* table, std::vector<std::shared_ptr<LandmarksRenderObjectProvider>>& providers,
    ReplayResourceLoader&) {
    providers.resize(table ? table->entries.size() : 0);
    for (std::size_t i = 0; i < providers.size(); ++i) {
        if (!providers[i])
            providers[i] = std::make_shared<LandmarksRenderObjectProvider>(nullptr);
        LandmarksRenderObjectProvider& provider = *providers[i];
        const ReplayEntry& entry = table->entries[i];
        provider.setFlags(entry.flags);
        provider.textureCoordsSource = entry.textureCoordsSource;
        provider.originalFaceIndex_ = entry.originalFaceIndex;
        provider.faceIndex_ = entry.faceIndex;
        provider.texCoords_ = entry.texCoords;
        provider.customTexCoords = entry.customTexCoords;
        provider.maskCoords_ = entry.maskCoords;
        provider.activeTriangleIndices_ = entry.activeTriangleIndices;
    }
}

}  // namespace BV::Diorel::Resources
