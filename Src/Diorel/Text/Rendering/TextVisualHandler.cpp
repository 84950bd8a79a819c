/*
 * Connects text components to the forward renderer through two tables that share the visual's
 * handler index: frame states captured from the components, and runtime states kept in the scene's
 * flat resources. The visibility check reads the captured states to leave out texts with nothing
 * to show. Rendering combines both states with the camera's data, runs the text's own render step
 * and stores the resulting render object in the flat visual. When the component is available, its
 * material state, render mesh and extents target are brought up to date along the way.
 */
#include "Src/Diorel/Text/Rendering/internal/TextVisualHandler.h"

#include <cstdint>
#include <optional>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/quaternion.hpp>

#include <memory>

#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Text/Components/TextFrame.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Text/GlyphLoader/GlyphLoader.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/SceneRendering/MeshVisualHandler.h"
#include "Src/Diorel/Core/SceneObject.h"

namespace BV::Diorel::Rendering {

namespace {

using Components::Text;
using TextVisualHandler::ResTable;

// The frame states captured at flattening, by handler index.
using SrcTable = std::vector<Text::FrameState>;

// Returns null when the content has no text table or the index lies past its end; the visibility
// check then skips the visual.
const Text::FrameState* frameStateOf(const FlatContent& content, const FlatVisualSrc& visual) {
    const auto* states = static_cast<const SrcTable*>(content.getSrc().visualTables.get(VisualHandlerType::Text));
    return states && visual.handlerIndex < states->size() ? &(*states)[visual.handlerIndex] : nullptr;
}

// Marks a flat visual without a screen transform; onRenderVisuals tests for it before indexing the
// flat list.
constexpr std::uint16_t NO_SCREEN_TRANSFORM = 0xFFFF;

// Null if the text, its owner or a transform of the expected type is absent, so callers need only
// one check.
Components::ScreenTransform* screenTransformOf(const Text* text) {
    SceneObject* owner = text ? text->getOwner() : nullptr;
    return owner ? dynamic_cast<Components::ScreenTransform*>(owner->getScreenTransform()) : nullptr;
}

// A none or out-of-range camera id returns the default arguments instead of failing.
Text::CameraArgs cameraArgsOf(ForwardRenderer& renderer, FlatCameraId camera) {
    const FlatContent& content = renderer.getFlatContent();
    Text::CameraArgs args;
    if (camera.isNone() || camera.index() >= content.getSrc().cameras.size())
        return args;
    const FlatCameraSrc& flat = content.getSrc().cameras[camera.index()];
    args.type = static_cast<uint8_t>(flat.config.cameraType);
    args.aspect = flat.config.aspect;
    args.orthographicSize = flat.config.size;
    args.fieldOfView = flat.config.fov;
    // 0 by 0 outside a render target drawn in the camera: such texts are not pixel-exact.
    std::tie(args.width, args.height) = content.getTargetResolution(camera);
    glm::mat3 rotation(flat.worldMatrix);
    // quat_cast needs a pure rotation, so scale is divided out of each axis: a column of length 2
    // becomes length 1. A zero column is left alone to avoid dividing by zero.
    for (int i = 0; i < 3; ++i) {
        const float length = glm::length(rotation[i]);
        if (length > 0.0f)
            rotation[i] /= length;
    }
    args.orientation = glm::quat_cast(rotation);
    args.view = glm::inverse(flat.worldMatrix);
    // The per-frame camera list may be shorter than the source list; the default view-projection
    // then stays in place.
    if (camera.index() < content.getTmp().cameras.size())
        args.viewProjection = content.getTmp().cameras[camera.index()].viewProjection.viewProjectionMatrix;
    return args;
}

}  // namespace

void* TextVisualHandler::createSrcTable() { return new SrcTable(); }
// The cast back to the real type is needed for the vector's destructor to run; deleting a void
// pointer would not do that.
void TextVisualHandler::destroySrcTable(void* table) { delete static_cast<SrcTable*>(table); }

// Entry i belongs to visuals[i]. A visual that is not a text still gets a default state, because
// leaving it out would shift the entries after it.
void TextVisualHandler::assignSrcTable(void* table, const Components::Visual* const* visuals, std::size_t count) {
    auto& states = *static_cast<SrcTable*>(table);
    states.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto* text = dynamic_cast<const Text*>(visuals[i]);
        states[i] = text ? text->prepareFrameState() : Text::FrameState();
    }
}

void TextVisualHandler::copySrcTable(void* destination, const void* source) {
    *static_cast<SrcTable*>(destination) = *static_cast<const SrcTable*>(source);
}

// The table refers to the scene without owning it; rendering uses the pointer to find the glyph
// loader.
void* TextVisualHandler::createResTable(Scene* scene) {
    auto* table = new ResTable();
    table->scene = scene;
    return table;
}
void TextVisualHandler::destroyResTable(void* table) { delete static_cast<ResTable*>(table); }

// The frustum and axis are ignored, so texts are not culled by position here. At most one id is
// written per input, so out needs room for as many ids as visuals holds.
FlatVisualId* TextVisualHandler::checkVisibilities(const FlatContent& content, std::span<const FlatVisualId> visuals,
                                                   const Frustum&, const glm::vec3&, FlatVisualId* out) {
    for (FlatVisualId id : visuals) {
        const FlatVisualSrc& visual = content.getSrc().visuals.at(id.index());
        const Text::FrameState* frame = frameStateOf(content, visual);
        if (!frame)
            continue;
        const auto* text = dynamic_cast<const Text*>(visual.visual);
        // An empty text with an extents target is kept, because that target is updated in
        // onRenderVisuals, which would otherwise not see the text.
        if (!frame->processedText.empty() || (text && text->getExtentsTarget()))
            *out++ = id;
    }
    return out;
}

void TextVisualHandler::addUnits(FlatContent& content, std::span<const FlatVisualId> visuals,
                                 RenderUnitListBuilder& builder) {
    for (FlatVisualId id : visuals)
        addVisualRenderUnits(builder, content, id, RenderUnit::VisualType::Generic);
}

void TextVisualHandler::onRenderVisuals(ForwardRenderer& renderer, FlatCameraId camera,
                                        std::span<const FlatVisualId> visuals, std::span<bool> drawn) {
    FlatContent& content = renderer.getFlatContent();
    FlatSceneRes* resources = content.getResources();
    auto* table = resources ? static_cast<ResTable*>(resources->visualTables.get(VisualHandlerType::Text)) : nullptr;
    auto* states = static_cast<SrcTable*>(content.getSrc().visualTables.get(VisualHandlerType::Text));
    // Without both tables nothing is rendered and the drawn flags keep the caller's values.
    if (!table || !states)
        return;
    const Text::CameraArgs cameraArgs = cameraArgsOf(renderer, camera);
    const SceneConsts& constants = content.getSrc().constants;
    for (std::size_t i = 0; i < visuals.size(); ++i) {
        FlatVisualSrc& visual = content.getSrc().visuals.at(visuals[i].index());
        if (visual.handlerIndex >= states->size())
            continue;
        Text::EnvironmentState environment;
        environment.glyphLoader = table->scene ? Infrastructure::GlyphLoader::of(*table->scene) : nullptr;
        environment.useWorldSpaceRect =
            (constants.coreVersionOverrides & Infrastructure::CoreVersionOverride::WORLD_SPACE_RECT_FOR_TEXT) != 0;
        environment.legacyFontScale = constants.exporterCoreVersion < Components::TextConsts::LEGACY_FONT_SCALE_BELOW;

        // Growing comes before the reference below is taken, since a resize may move the records.
        // Index 4 in an empty table makes five records; the first four keep their default state
        // until their own texts are rendered.
        if (table->runtimes.size() <= visual.handlerIndex)
            table->runtimes.resize(visual.handlerIndex + 1u);
        Text::RuntimeState& runtime = table->runtimes[visual.handlerIndex];
        Text::FrameState& frame = (*states)[visual.handlerIndex];
        // The renderer runs on the engine thread between scene updates: the component may
        // take its render mesh and its screen transform's fitting here.
        auto* text = const_cast<Text*>(dynamic_cast<const Text*>(visual.visual));
        // The choice depends on the camera, so the material state is set again on each call,
        // before the text renders with it.
        const bool sdf = Text::shouldUseSDF(cameraArgs);
        if (text) {
            const auto& materials = text->getMaterials();
            runtime.material = materials.empty() ? Components::kNullMaterialRef : materials.front();
            text->updateMaterialState(runtime, sdf);
        }
        runtime.flatPassIndex = visual.passIds.empty() ? FlatPassId() : visual.passIds.front();
        // The matrix comes from the flat visual, so a visual without its component is placed too.
        frame.modelMatrix = visual.worldMatrix;

        // The rectangle the visual's screen transform had when the scene was flattened: a
        // replayed visual without its component lays out in it too.
        std::optional<Rect> screenRect;
        const auto& flatScreens = content.getSrc().screenTransforms;
        if (visual.screenTransformId != NO_SCREEN_TRANSFORM && visual.screenTransformId < flatScreens.size()) {
            const FlatScreenTransform& flat = flatScreens[visual.screenTransformId];
            screenRect.emplace(flat.left, flat.bottom, flat.right, flat.top);
        }
        const bool draws =
            Text::onRenderText(environment, &renderer, screenRect ? &*screenRect : nullptr, cameraArgs, frame, runtime);
        // The flags may be fewer than the visuals; texts beyond them are still rendered, just not
        // reported.
        if (i < drawn.size())
            drawn[i] = draws;
        // This is a raw pointer; the runtime state holds the object, so the pointer is refreshed
        // after each render step and may be null.
        visual.renderObjectProvider = runtime.renderObject.get();
        // Happens only while the component has no render mesh. The mesh shares ownership of the
        // render object with the runtime state.
        if (text && !text->getRenderMesh() && runtime.renderObject)
            text->setRenderMesh(std::make_shared<Primitives::RenderMesh>(nullptr, runtime.renderObject));
        // The extents target is updated even if nothing was drawn, whereas the screen transform
        // processes the mesh only after a successful draw.
        if (screenRect && text) {
            text->updateExtentsTarget(runtime);
            if (Components::ScreenTransform* screen = draws ? screenTransformOf(text) : nullptr) {
                const Components::ScreenTransformInfo& info = screen->getTransformInfo();
                const glm::vec2 size = screenRect->getSize();
                screen->processMesh(info, *text, glm::vec3(size, 1.0f), 1.0f, false);
            }
        }
    }
}

}  // namespace BV::Diorel::Rendering
