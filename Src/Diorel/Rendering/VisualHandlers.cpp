// The visual handlers' entry points: how each kind of visual becomes render
// units. Mesh-drawing visuals add one unit per material pass; a clear screen
// adds one unit without a pass, which the back end draws as a clear.

#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Rendering/RenderUnit.h"

namespace BV::Diorel::Rendering {

namespace {

RenderUnit::VisualType unitTypeOf(VisualHandlerType type) {
    switch (type) {
        case VisualHandlerType::FaceStretchVisual: return RenderUnit::VisualType::FaceStretch;
        case VisualHandlerType::LiquifyVisual: return RenderUnit::VisualType::Liquify;
        case VisualHandlerType::HairVisual: return RenderUnit::VisualType::Hair;
        case VisualHandlerType::Image: return RenderUnit::VisualType::Image;
        case VisualHandlerType::SpriteVisual:
        case VisualHandlerType::Label: return RenderUnit::VisualType::Sprite;
        default: return RenderUnit::VisualType::Generic;
    }
}

void addMaterialUnits(const FlatContent& content, std::span<const FlatVisualId> visuals,
                      RenderUnitListBuilder& builder) {
    for (FlatVisualId id : visuals) {
        const FlatVisualSrc& visual = content.getSrc().visuals.at(id.index());
        builder.addRenderUnitsForMaterials(content, id, unitTypeOf(visual.handlerType), true, visual.passIds);
        if (visual.flags & FlatVisualSrc::NeedsAntialiasing)
            builder.requiresAntialiasing = true;
    }
}

// One unit without a pass, depth test and write off.
void addPasslessUnits(const FlatContent& content, std::span<const FlatVisualId> visuals,
                      RenderUnitListBuilder& builder) {
    for (FlatVisualId id : visuals)
        builder.addRenderUnitsForMaterials(content, id, RenderUnit::VisualType::Generic, false, {});
}

constexpr VisualHandler meshHandler() {
    VisualHandler handler;
    handler.addUnits = addMaterialUnits;
    return handler;
}

constexpr VisualHandler passlessHandler() {
    VisualHandler handler;
    handler.addUnits = addPasslessUnits;
    return handler;
}

constexpr std::array<VisualHandler, VISUAL_HANDLER_TYPE_COUNT> makeHandlers() {
    std::array<VisualHandler, VISUAL_HANDLER_TYPE_COUNT> handlers{};
    for (auto& handler : handlers)
        handler = meshHandler();
    handlers[static_cast<std::size_t>(VisualHandlerType::ClearScreen)] = passlessHandler();
    handlers[static_cast<std::size_t>(VisualHandlerType::ParticlesVisual)] = passlessHandler();
    return handlers;
}

}  // namespace

const std::array<VisualHandler, VISUAL_HANDLER_TYPE_COUNT> kVisualHandlers = makeHandlers();

}  // namespace BV::Diorel::Rendering
