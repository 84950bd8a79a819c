/*
 * Lets eye colour visuals follow a tracked face. The source table keeps each component's render
 * object provider, and the provider's settings name the face by index. updateVisibilities feeds
 * the face's landmarks to the provider and makes it the frame's render object; checkVisibilities
 * then keeps the visuals whose face has points. Both read the same tracking data, so they agree on
 * which face a visual follows.
 */
#include "Src/Diorel/SceneRendering/Visuals/internal/EyeColorVisualHandler.h"

#include <vector>

#include "Src/Diorel/Components/FaceVisuals/EyeColorVisual.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Resources/ColorEyeRenderObjectProvider.h"

namespace BV::Diorel::Rendering::EyeColorVisualHandler {

namespace {
struct EntrySrc {
    Resources::ColorEyeRenderObjectProvider* provider = nullptr;
};
using TableSrc = std::vector<EntrySrc>;

// Gives null when there is no table, when the index lies past its end, or when the component was
// of another type; faceOf accepts that null.
Resources::ColorEyeRenderObjectProvider* providerOf(const FlatContent& content, FlatVisualId id) {
    const FlatVisualSrc& visual = content.getSrc().visuals.at(id.index());
    const auto* table =
        static_cast<const TableSrc*>(content.getSrc().visualTables.get(VisualHandlerType::EyeColorVisual));
    return table && visual.handlerIndex < table->size() ? (*table)[visual.handlerIndex].provider : nullptr;
}

// The tracked face the provider follows, when it has landmarks.
const FlatLandmarks* faceOf(const FlatContent& content, const Resources::ColorEyeRenderObjectProvider* provider) {
    const auto& faces = content.getSrc().trackingData.faces;
    // The sign is tested before the conversion to an unsigned index. With two faces tracked,
    // indices 0 and 1 find a face, while -1 and 2 give null.
    if (!provider || provider->settings().faceIndex < 0)
        return nullptr;
    const auto index = static_cast<std::size_t>(provider->settings().faceIndex);
    // A face with an empty point list is still returned, so callers test the points themselves.
    return index < faces.size() ? &faces[index] : nullptr;
}
}  // namespace

int present() { return 0; }

void* createSrcTable() { return new TableSrc(); }

void assignSrcTable(void* table, const Components::Visual* const* visuals, std::size_t count) {
    auto& entries = *static_cast<TableSrc*>(table);
    // Every entry is reset first, so no provider from an earlier list remains for a visual that
    // fails the cast.
    entries.assign(count, EntrySrc{});
    for (std::size_t i = 0; i < count; ++i)
        if (const auto* eye = dynamic_cast<const Components::EyeColorVisual*>(visuals[i]))
            entries[i].provider = eye->getProvider();
}

void copySrcTable(void* destination, const void* source) {
    *static_cast<TableSrc*>(destination) = *static_cast<const TableSrc*>(source);
}

void destroySrcTable(void* table) { delete static_cast<TableSrc*>(table); }

void updateVisibilities(FlatContent& content, std::span<const FlatVisualId> visuals) {
    if (content.getSrc().trackingData.faces.empty())
        return;
    for (FlatVisualId id : visuals) {
        Resources::ColorEyeRenderObjectProvider* provider = providerOf(content, id);
        const FlatLandmarks* face = faceOf(content, provider);
        if (!face)
            continue;
        // Without points the provider keeps its last state; the visual is then left out by
        // checkVisibilities.
        if (!face->points.empty())
            provider->update(*face, 1.0f);
        setFrameRenderObjectProvider(content, id, provider);
    }
}

FlatVisualId* checkVisibilities(const FlatContent& content, std::span<const FlatVisualId> visuals, const Frustum&,
                                const glm::vec3&, FlatVisualId* out) {
    if (content.getSrc().trackingData.faces.empty())
        return out;
    for (FlatVisualId id : visuals) {
        const FlatLandmarks* face = faceOf(content, providerOf(content, id));
        // Visible ids are packed in their original order and the end is returned, so `out` needs
        // room for as many ids as `visuals` holds.
        if (face && !face->points.empty())
            *out++ = id;
    }
    return out;
}

}  // namespace BV::Diorel::Rendering::EyeColorVisualHandler
