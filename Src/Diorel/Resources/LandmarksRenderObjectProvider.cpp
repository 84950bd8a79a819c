/*
 * Turns tracked 2D landmarks into a flat triangle mesh. initMesh() builds one mesh with a fixed
 * layout, and update() then fills it: it loads missing coordinate lists, picks the texture set,
 * normalises the landmarks, checks the triangles, and writes vertices and indices.
 * textureCoordsSource decides which of three lists selectedTexCoords() returns, so loading,
 * updating and saving all depend on it. Settings arrive through the setters, read() or a replay
 * table, where entries and providers are paired by position.
 */
#include "Src/Diorel/Resources/LandmarksRenderObjectProvider.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
constexpr Serialization::Key USE_ORIGINAL_TEXTURE_COORDS("useOriginalTextureCoords");
constexpr Serialization::Key ORIGINAL_FACE_INDEX("originalFaceIndex");
// A file name and its inline list are alternatives, for texture and mask coordinates alike:
// write() stores one of the two, and read() skips the list once the file name key is present.
constexpr Serialization::Key TEX_COORDS_FILE_NAME("texCoordsFileName");
constexpr Serialization::Key TEX_COORDS("texCoords");
constexpr Serialization::Key MASK_COORDS_FILE_NAME("maskCoordsFileName");
constexpr Serialization::Key MASK_COORDS("maskCoords");
constexpr Serialization::Key FACE_INDEX("faceIndex");
constexpr Serialization::Key DRAW_MOUTH("drawMouth");
constexpr Serialization::Key USE_STANDARD_INDICES("useStandardIndices");
constexpr Serialization::Key ACTIVE_TRIANGLE_INDICES("activeTriangleIndices");
}  // namespace Keys

// The 64-bit parameter takes signed and unsigned 32-bit callers unchanged: an unsigned 4294967295
// stays a large number and is refused instead of turning into -1. A value that passes fits the
// 16-bit fields it is then cast to.
void checkFaceIndex(std::int64_t index) {
    if (index < 0 || index > LandmarksMeshConstants::MAX_FACE_INDEX)
        throw Exception("Face index is out of range");
}

// An empty list passes, since 0 % 3 is 0, while 4 indices leave a remainder of 1 and throw. The
// bound is the largest landmark set, because the vertex count of a frame is not known yet;
// update() tests again against the real count.
void checkTriangles(const std::vector<std::uint16_t>& indices) {
    if (indices.size() % 3 != 0)
        throw Exception("Indices count should be at least 3");
    for (std::uint16_t index : indices)
        if (index >= LandmarksMeshConstants::MAX_LANDMARKS)
            throw Exception("Triangle index is past the landmarks");
}

void writeFloats(Serialization::ISerializationContext* context, const Serialization::Key& key,
                 const std::vector<float>& values) {
    context->writeBytes(key, values.data(), static_cast<uint32_t>(values.size() * sizeof(float)));
}

namespace Flags {
// One bit per setting, so they combine in a byte: drawMouth with custom indices gives 1 + 4 = 5.
// Recording and restoring must agree on these bits.
constexpr std::uint8_t DRAW_MOUTH = 1;
constexpr std::uint8_t USE_ORIGINAL_TEXTURE_COORDS = 2;
constexpr std::uint8_t USE_CUSTOM_INDICES = 4;
}  // namespace Flags

// Copies floats to byte position vertex * stride + offset; with a stride of 56 and an offset of
// 12, vertex 2 is written from byte 124. The buffer must already have room for the vertex, so
// update() calls resizeVertices() first.
void writeVertex(Primitives::Mesh& mesh, const Primitives::Attribute* attribute, std::size_t vertex,
                 const float* values, std::size_t count) {
    std::memcpy(mesh.vertices.data() + vertex * mesh.layout.getVertexSize() + attribute->offset, values,
                count * sizeof(float));
}
}  // namespace

LandmarksRenderObjectProvider::LandmarksRenderObjectProvider(Scene* scene) : MeshRenderObjectProvider(scene) {
    initMesh();
}

LandmarksRenderObjectProvider::LandmarksRenderObjectProvider(Scene* scene, const std::string& texCoordsFile)
    : LandmarksRenderObjectProvider(scene) {
    texCoordsFileName = texCoordsFile;
}

void LandmarksRenderObjectProvider::initMesh() {
    using namespace Primitives;
    mesh_ = std::make_shared<Mesh>();
    mesh_->layout.addAttribute(defaultPositionAttribute());
    mesh_->layout.addAttribute(defaultNormalAttribute());
    mesh_->layout.addAttribute(defaultTangentAttribute());
    mesh_->layout.addAttribute(defaultTexture0Attribute());
    mesh_->layout.addAttribute(defaultTexture1Attribute());
    mesh_->layout.calculateVertexSize();
    mesh_->indexType = IndexType::UInt16;
    mesh_->topology = Topology::Triangles;
    // Fixed over the normalised screen: the landmarks are not measured frame by frame.
    mesh_->aabbMin = LandmarksMeshConstants::BOUNDS_MIN;
    mesh_->aabbMax = LandmarksMeshConstants::BOUNDS_MAX;
    setVertexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    setIndexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    // The class's own update(faces, scale) hides the inherited one, so the base version has to be
    // named in full.
    MeshRenderObjectProvider::update(mesh_);
}

void LandmarksRenderObjectProvider::setFaceIndex(std::int32_t index) {
    checkFaceIndex(index);
    faceIndex = static_cast<std::int16_t>(index);
}

void LandmarksRenderObjectProvider::setOriginalFaceIndex(std::int32_t index) {
    checkFaceIndex(index);
    originalFaceIndex = static_cast<std::uint16_t>(index);
}

void LandmarksRenderObjectProvider::setActiveTriangleIndices(std::vector<std::uint16_t> indices) {
    checkTriangles(indices);
    // Tested before the move below, which takes the contents out of the parameter. The check above
    // has already thrown for a bad list, so flag and list change together.
    useCustomIndices = !indices.empty();
    activeTriangleIndices = std::move(indices);
}

const std::vector<float>& LandmarksRenderObjectProvider::selectedTexCoords() const {
    switch (textureCoordsSource) {
        case TextureCoordsSource::Custom: return customTexCoords;
        case TextureCoordsSource::FromLandmarks: return landmarkTexCoords;
        case TextureCoordsSource::Default: break;
    }
    return texCoords;
}

// Flags and source fall back to defaults first; the other settings are collected in locals and
// stored after the last check. A value that is refused midway therefore leaves the earlier lists,
// file names and face indices in place.
void LandmarksRenderObjectProvider::read(Serialization::IDeserializationContext* context) {
    // Coordinate files are named relative to the scene's folder.
    IResourceProvider::read(context);
    useOriginalTextureCoords = false;
    drawMouth = false;
    useCustomIndices = false;
    textureCoordsSource = TextureCoordsSource::Default;

    const bool useOriginal = context->readBool(Keys::USE_ORIGINAL_TEXTURE_COORDS, false);
    const std::uint32_t original =
        context->readUInt32(Keys::ORIGINAL_FACE_INDEX, static_cast<std::uint32_t>(faceIndex));
    checkFaceIndex(original);
    std::string texFile;
    std::vector<float> sceneCoords;
    if (context->hasValue(Keys::TEX_COORDS_FILE_NAME))
        texFile = context->readFilename(Keys::TEX_COORDS_FILE_NAME, std::string());
    else
        context->readTypedVec(Keys::TEX_COORDS, sceneCoords);
    std::string maskFile;
    std::vector<float> mask;
    if (context->hasValue(Keys::MASK_COORDS_FILE_NAME))
        maskFile = context->readFilename(Keys::MASK_COORDS_FILE_NAME, std::string());
    else
        context->readTypedVec(Keys::MASK_COORDS, mask);
    const std::int32_t face = context->readInt32(Keys::FACE_INDEX, 0);
    checkFaceIndex(face);
    const bool mouth = context->readBool(Keys::DRAW_MOUTH, false);
    const bool standard = context->readBool(Keys::USE_STANDARD_INDICES, true);
    std::vector<std::uint16_t> triangles;
    if (!standard) {
        context->readTypedVec(Keys::ACTIVE_TRIANGLE_INDICES, triangles);
        checkTriangles(triangles);
    }

    useOriginalTextureCoords = useOriginal;
    originalFaceIndex = static_cast<std::uint16_t>(original);
    texCoordsFileName = std::move(texFile);
    texCoords = std::move(sceneCoords);
    maskCoordsFileName = std::move(maskFile);
    maskCoords = std::move(mask);
    faceIndex = static_cast<std::int16_t>(face);
    drawMouth = mouth;
    useCustomIndices = !standard;
    if (!standard)
        activeTriangleIndices = std::move(triangles);
}

void LandmarksRenderObjectProvider::write(Serialization::ISerializationContext* context) {
    context->writeBool(Keys::USE_ORIGINAL_TEXTURE_COORDS, useOriginalTextureCoords);
    context->writeUInt32(Keys::ORIGINAL_FACE_INDEX, originalFaceIndex);
    // Without a file name the selected set is written, so coordinates that came from a script or
    // from landmarks are stored as plain texCoords, and read() brings them back under the Default
    // source.
    if (!texCoordsFileName.empty())
        context->writeFilename(Keys::TEX_COORDS_FILE_NAME, texCoordsFileName);
    else
        writeFloats(context, Keys::TEX_COORDS, selectedTexCoords());
    if (!maskCoordsFileName.empty())
        context->writeFilename(Keys::MASK_COORDS_FILE_NAME, maskCoordsFileName);
    else
        writeFloats(context, Keys::MASK_COORDS, maskCoords);
    context->writeInt32(Keys::FACE_INDEX, faceIndex);
    context->writeBool(Keys::DRAW_MOUTH, drawMouth);
    context->writeBool(Keys::USE_STANDARD_INDICES, !useCustomIndices);
    if (useCustomIndices)
        context->writeBytes(Keys::ACTIVE_TRIANGLE_INDICES, activeTriangleIndices.data(),
                            static_cast<uint32_t>(activeTriangleIndices.size() * sizeof(std::uint16_t)));
}

// Numbers are separated by white space and reading ends at the first text that is not a number:
// 0.1 0.2 x 0.3 gives two values. The limit is tested before a value is added, so a file of
// exactly 131072 numbers loads without the warning.
std::vector<float> LandmarksRenderObjectProvider::readCoordsFile(const std::string& name) const {
    std::istringstream text(readFile(name, Serialization::FileLocation::LENS_RELATIVE).readAllText());
    std::vector<float> values;
    float value = 0.0f;
    while (text >> value) {
        if (values.size() == LandmarksMeshConstants::MAX_FILE_COORDINATES) {
            BV_LOG_WARNING("[LandmarksRenderObjectProvider] %s holds more than %zu coordinates; the rest is dropped.\n",
                           name.c_str(), LandmarksMeshConstants::MAX_FILE_COORDINATES);
            break;
        }
        values.push_back(value);
    }
    return values;
}

void LandmarksRenderObjectProvider::reloadTextureCoordinatesFromFile() {
    customTexCoords.clear();
    maskCoords.clear();
    // Set before loading so that selectedTexCoords() looks at the list just emptied; under Default
    // a filled texCoords would make loadTextureCoords() skip the texture file.
    textureCoordsSource = TextureCoordsSource::Custom;
    loadTextureCoords();
}

void LandmarksRenderObjectProvider::loadTextureCoords() {
    if (selectedTexCoords().empty() && !texCoordsFileName.empty()) {
        customTexCoords = readCoordsFile(texCoordsFileName);
        textureCoordsSource = TextureCoordsSource::Custom;
    }
    if (maskCoords.empty())
        maskCoords = maskCoordsFileName.empty() ? selectedTexCoords() : readCoordsFile(maskCoordsFileName);
}

void LandmarksRenderObjectProvider::update(const std::vector<Rendering::FlatLandmarks>& faces, float scale) {
    loadTextureCoords();
    if (faceIndex < 0 || static_cast<std::size_t>(faceIndex) >= faces.size())
        return;
    // Both uses below share the normalizedCoords_ buffer, so the texture source face has to be
    // normalised and copied out before the drawn face overwrites it.
    auto normalize = [this](const Rendering::FlatLandmarks& face) {
        normalizedCoords_.clear();
        Landmarks::buildNormalizedCoords(face.points, glm::vec2(face.width, face.height), normalizedCoords_);
    };
    if (useOriginalTextureCoords || selectedTexCoords().empty()) {
        // An original face that is not in this frame is replaced by the drawn one: with 2 faces,
        // originalFaceIndex 5 and faceIndex 1, the coordinates come from faces[1].
        const std::size_t source = originalFaceIndex < faces.size() ? originalFaceIndex : std::size_t(faceIndex);
        normalize(faces[source]);
        landmarkTexCoords.resize(normalizedCoords_.size());
        // Maps the normalised range -1 to 1 onto the texture range 0 to 1: -1 becomes 0, 0 becomes
        // 0.5 and 1 stays 1.
        std::transform(normalizedCoords_.begin(), normalizedCoords_.end(), landmarkTexCoords.begin(),
                       [](float v) { return 0.5f * v + 0.5f; });
        textureCoordsSource = TextureCoordsSource::FromLandmarks;
    }
    normalize(faces[static_cast<std::size_t>(faceIndex)]);
    const std::vector<float>& uv = selectedTexCoords();
    const std::vector<float>& mask = maskCoords.empty() ? uv : maskCoords;
    // The shortest list sets the vertex count, so no list is read past its end: with 186, 132 and
    // 186 numbers the mesh gets 66 vertices.
    const std::size_t shortest = std::min({normalizedCoords_.size(), uv.size(), mask.size()});
    if (shortest % 2 != 0)
        throw Exception("Wrong vertices coordinate array size");
    const std::size_t vertexCount = shortest / 2;

    const std::vector<std::uint16_t>& triangles =
        useCustomIndices
            ? activeTriangleIndices
            : (drawMouth ? Landmarks::getTrianglesWithMouthFromResources() : Landmarks::getTrianglesFromResources());
    for (std::uint16_t index : triangles)
        if (index >= vertexCount)
            throw Exception("Triangle index is past the landmarks");

    using Primitives::PredefinedAttribute;
    Primitives::Mesh& mesh = *mesh_;
    const auto* position = mesh.layout.getAttribute(PredefinedAttribute::Position);
    const auto* normal = mesh.layout.getAttribute(PredefinedAttribute::Normal);
    const auto* tangent = mesh.layout.getAttribute(PredefinedAttribute::Tangent);
    const auto* uv0 = mesh.layout.getAttribute(PredefinedAttribute::Texture0);
    const auto* uv1 = mesh.layout.getAttribute(PredefinedAttribute::Texture1);
    mesh.resizeVertices(vertexCount);
    static constexpr float NORMAL[3] = {0.0f, 0.0f, 1.0f};
    static constexpr float TANGENT[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    for (std::size_t i = 0; i < vertexCount; ++i) {
        // Scale stretches x alone and y changes sign: with scale 0.5, the point (0.4, 0.2) lands
        // at (0.2, -0.2, 0). The v coordinates below are flipped too, 0.25 becoming 0.75.
        const float p[3] = {scale * normalizedCoords_[2 * i], -normalizedCoords_[2 * i + 1], 0.0f};
        const float t0[2] = {uv[2 * i], 1.0f - uv[2 * i + 1]};
        const float t1[2] = {mask[2 * i], 1.0f - mask[2 * i + 1]};
        writeVertex(mesh, position, i, p, 3);
        writeVertex(mesh, normal, i, NORMAL, 3);
        writeVertex(mesh, tangent, i, TANGENT, 4);
        writeVertex(mesh, uv0, i, t0, 2);
        writeVertex(mesh, uv1, i, t1, 2);
    }
    std::vector<std::uint16_t>& indices = indices_;
    indices.assign(triangles.begin(), triangles.end());
    // Negating y mirrors the triangles and reverses their winding; swapping two corners, (0, 1, 2)
    // to (0, 2, 1), reverses it once more. Custom lists keep the order they were given. The swap
    // runs on the indices_ copy, since the source list is used again next frame.
    if (!useCustomIndices)
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
            std::swap(indices[t + 1], indices[t + 2]);
    mesh.indices.resize(indices.size() * sizeof(std::uint16_t));
    std::memcpy(mesh.indices.data(), indices.data(), mesh.indices.size());
    updateCurrentMesh();
}

void LandmarksRenderObjectProvider::ReplayEntry::registerSchema(ReplayReflect& reflect) {
    reflect.registerSchema(std::string(typeNameString) + ".ReplayEntry", false);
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
        entry.flags =
            static_cast<std::uint8_t>((provider->drawMouth ? Flags::DRAW_MOUTH : 0) |
                                      (provider->useOriginalTextureCoords ? Flags::USE_ORIGINAL_TEXTURE_COORDS : 0) |
                                      (provider->useCustomIndices ? Flags::USE_CUSTOM_INDICES : 0));
        entry.textureCoordsSource = provider->textureCoordsSource;
        entry.originalFaceIndex = provider->originalFaceIndex;
        entry.faceIndex = provider->faceIndex;
        entry.texCoords = provider->texCoords;
        entry.customTexCoords = provider->customTexCoords;
        entry.maskCoords = provider->maskCoords;
        entry.activeTriangleIndices = provider->activeTriangleIndices;
    }
}

void LandmarksRenderObjectProvider::updateResourcesFromReplay(
    const ReplayTable* table, std::vector<std::shared_ptr<LandmarksRenderObjectProvider>>& providers,
    ReplayResourceLoader&) {
    // A null table gives no providers, which keeps the loop from reaching table->entries.
    // Providers that already exist are reused and get the new settings.
    providers.resize(table ? table->entries.size() : 0);
    for (std::size_t i = 0; i < providers.size(); ++i) {
        if (!providers[i])
            providers[i] = std::make_shared<LandmarksRenderObjectProvider>(nullptr);
        LandmarksRenderObjectProvider& provider = *providers[i];
        const ReplayEntry& entry = table->entries[i];
        provider.drawMouth = (entry.flags & Flags::DRAW_MOUTH) != 0;
        provider.useOriginalTextureCoords = (entry.flags & Flags::USE_ORIGINAL_TEXTURE_COORDS) != 0;
        provider.useCustomIndices = (entry.flags & Flags::USE_CUSTOM_INDICES) != 0;
        // landmarkTexCoords is not part of an entry. A new provider with the FromLandmarks source
        // therefore starts with an empty selected set, and update() builds it from the faces.
        provider.textureCoordsSource = entry.textureCoordsSource;
        provider.originalFaceIndex = entry.originalFaceIndex;
        provider.faceIndex = entry.faceIndex;
        provider.texCoords = entry.texCoords;
        provider.customTexCoords = entry.customTexCoords;
        provider.maskCoords = entry.maskCoords;
        provider.activeTriangleIndices = entry.activeTriangleIndices;
    }
}

}  // namespace BV::Diorel::Resources
