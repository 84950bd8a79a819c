/*
 * Fits face masks to tracked faces. The source table pairs each mask's landmark provider with a
 * flag that asks for texture coordinates taken from the face in the mask's main texture. Each
 * resource update first sets those coordinates where asked, then updates the provider from the
 * tracked faces and makes it the frame's render object. The visibility check applies the same face
 * test as the update, so a mask that was passed over there isn't drawn with old data.
 */
#include <vector>

#include "Src/Common/Log.h"
#include "Src/Diorel/Components/FaceVisuals/FaceMaskVisual.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/SceneRendering/Visuals/internal/FaceMaskVisualHandler.h"
#include "Src/Diorel/Resources/LandmarksRenderObjectProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Resources/FaceLandmarksProvider.h"

namespace BV::Diorel::Rendering::FaceMaskVisualHandler {

namespace {
struct EntrySrc {
    std::uint8_t useTextureFacePosition = 0;
    // Borrowed from the component; the table doesn't keep the provider alive.
    Resources::LandmarksRenderObjectProvider* provider = nullptr;
};
using TableSrc = std::vector<EntrySrc>;

const EntrySrc* entryOf(const FlatContent& content, const FlatVisualSrc& visual) {
    const auto* table =
        static_cast<const TableSrc*>(content.getSrc().visualTables.get(VisualHandlerType::FaceMaskVisual));
    return table && visual.handlerIndex < table->size() ? &(*table)[visual.handlerIndex] : nullptr;
}

// The face index is the provider's own, and the count is that of the current frame: index 1 fails
// with one face and passes with two. The sign test keeps a negative index from being converted to
// a large unsigned one.
bool followsATrackedFace(const EntrySrc* entry, std::size_t faces) {
    return entry && entry->provider && entry->provider->faceIndex >= 0 &&
           static_cast<std::size_t>(entry->provider->faceIndex) < faces;
}

// The mask maps the picture of its main texture onto the face: a texture that shows a face
// of its own lends that face's landmark positions as texture coordinates.
void takeTextureFacePosition(const FlatContent& content, const FlatVisualSrc& visual,
                             Resources::LandmarksRenderObjectProvider& provider) {
    // Pass lists can hold empty ids, and getPass needs a real one, so the first id that isn't none
    // is used.
    const FlatPassId* first = nullptr;
    for (const FlatPassId& id : visual.passIds)
        if (!id.isNone()) {
            first = &id;
            break;
        }
    if (!first)
        return;
    const std::vector<FlatTexParam>& textures = content.getPass(*first).textures;
    if (textures.empty())
        return;
    const std::size_t main = findMainTextureParameter(textures, content.getSrc().constants.exporterCoreVersion > 113);
    // The index equals the size when newer content names no main texture; the mask then keeps the
    // coordinates it has.
    if (main >= textures.size() || !textures[main].provider)
        return;
    // Only a texture provider that also provides face landmarks can lend coordinates; for others
    // an error is logged and the mask's coordinates stay unchanged.
    const auto* face = dynamic_cast<const Resources::FaceLandmarksProvider*>(textures[main].provider);
    if (!face) {
        BV_LOG_ERROR("[FaceMaskVisual] can't update UV from face.");
        return;
    }
    const std::vector<glm::vec2>& coords = face->getFaceLandmarksCoords();
    // The texture can provide landmarks and still have none to give; the default coordinates then
    // replace any custom ones from an earlier frame.
    if (coords.empty()) {
        provider.applyDefaultTextureCoords();
        return;
    }
    provider.customTexCoords.clear();
    // Two floats per landmark, x before y: 3 points become 6 values, with point 1 at positions 2
    // and 3. The order of the points is kept, as nothing else ties a coordinate to its landmark.
    provider.customTexCoords.reserve(coords.size() * 2);
    for (const glm::vec2& point : coords) {
        provider.customTexCoords.push_back(point.x);
        provider.customTexCoords.push_back(point.y);
    }
    // Switched only once the list is complete, so the early returns above never select a custom
    // list that this call didn't fill.
    provider.textureCoordsSource = Resources::TextureCoordsSource::Custom;
}
}  // namespace

int present() { return 0; }

void* createSrcTable() { return new TableSrc(); }

void assignSrcTable(void* table, const Components::Visual* const* visuals, std::size_t count) {
    auto& entries = *static_cast<TableSrc*>(table);
    entries.assign(count, EntrySrc{});
    for (std::size_t i = 0; i < count; ++i)
        if (const auto* mask = dynamic_cast<const Components::FaceMaskVisual*>(visuals[i]))
            entries[i] = EntrySrc{static_cast<std::uint8_t>(mask->isUseTextureFacePosition() ? 1 : 0),
                                  mask->getProvider().get()};
}

void copySrcTable(void* destination, const void* source) {
    *static_cast<TableSrc*>(destination) = *static_cast<const TableSrc*>(source);
}

void destroySrcTable(void* table) { delete static_cast<TableSrc*>(table); }

void updateResources(FlatContent& content, std::span<const FlatVisualId> visuals) {
    const auto& faces = content.getSrc().trackingData.faces;
    if (faces.empty())
        return;
    for (FlatVisualId id : visuals) {
        const FlatVisualSrc& visual = content.getSrc().visuals.at(id.index());
        const EntrySrc* entry = entryOf(content, visual);
        if (!followsATrackedFace(entry, faces.size()))
            continue;
        // This comes before the update, so that the provider already holds this frame's
        // coordinates when it runs.
        if (entry->useTextureFacePosition)
            takeTextureFacePosition(content, visual, *entry->provider);
        // The whole list of faces is passed; the test above has made sure that the provider's
        // index lies within it.
        entry->provider->update(faces, 1.0f);
        setFrameRenderObjectProvider(content, id, entry->provider);
    }
}

FlatVisualId* checkVisibilities(const FlatContent& content, std::span<const FlatVisualId> visuals, const Frustum&,
                                const glm::vec3&, FlatVisualId* out) {
    const std::size_t faces = content.getSrc().trackingData.faces.size();
    if (faces == 0)
        return out;
    // Only the face index is tested here, not whether that face has points. `out` needs room for
    // every id in `visuals`.
    for (FlatVisualId id : visuals)
        if (followsATrackedFace(entryOf(content, content.getSrc().visuals.at(id.index())), faces))
            *out++ = id;
    return out;
}

}  // namespace BV::Diorel::Rendering::FaceMaskVisualHandler
