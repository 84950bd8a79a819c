/*
 * Shows a face inset only while its component reports a tracked face. The answer is copied into
 * the source table when the table is assigned, and the visibility check reads that copy instead of
 * the component. A change in tracking therefore shows only after the next assignment.
 */
#include "Src/Diorel/SceneRendering/Visuals/internal/FaceInsetVisualHandler.h"

#include <cstdint>
#include <vector>

#include "Src/Diorel/Components/FaceVisuals/FaceInsetVisual.h"
#include "Src/Diorel/Rendering/FlatContent.h"

namespace BV::Diorel::Rendering::FaceInsetVisualHandler {

namespace {
// Bit 0: the component found its face at its last update.
using TableSrc = std::vector<std::uint8_t>;
}  // namespace

int present() { return 0; }

void* createSrcTable() { return new TableSrc(); }

void assignSrcTable(void* table, const Components::Visual* const* visuals, std::size_t count) {
    auto& entries = *static_cast<TableSrc*>(table);
    // Starting from 0 hides any visual that isn't a face inset.
    entries.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i)
        if (const auto* inset = dynamic_cast<const Components::FaceInsetVisual*>(visuals[i]))
            entries[i] = inset->isFaceTracked() ? 1 : 0;
}

void copySrcTable(void* destination, const void* source) {
    *static_cast<TableSrc*>(destination) = *static_cast<const TableSrc*>(source);
}

void destroySrcTable(void* table) { delete static_cast<TableSrc*>(table); }

FlatVisualId* checkVisibilities(const FlatContent& content, std::span<const FlatVisualId> visuals, const Frustum&,
                                const glm::vec3&, FlatVisualId* out) {
    const auto* table =
        static_cast<const TableSrc*>(content.getSrc().visualTables.get(VisualHandlerType::FaceInsetVisual));
    for (FlatVisualId id : visuals) {
        const std::uint16_t index = content.getSrc().visuals.at(id.index()).handlerIndex;
        // Without a table or an entry the visual counts as hidden. Only the lowest bit is tested,
        // so other bits could be used without changing the result.
        if (table && index < table->size() && ((*table)[index] & 1))
            *out++ = id;
    }
    // One past the last id written; equal to the `out` passed in when nothing is visible.
    return out;
}

}  // namespace BV::Diorel::Rendering::FaceInsetVisualHandler
