/*
 * Draws particle visuals through the particle kit at the moment the renderer reaches them. For
 * each playing visual, customRenderVisuals selects the kit context, has the kit build the
 * emitter's vertices, uploads them once into the visual's mesh and passes each batch to drawBatch.
 * drawBatch readies the pass of the batch's material, points the shared mesh at the batch's index
 * range and renders. The kit calls depend on this order, since they work on the selected context
 * and on the emitter prepared last.
 */
#include "Src/Diorel/Rendering/Visuals/internal/ParticlesVisualHandler.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cstdint>
#include <string>

#include "Src/Common/Logging.h"
#include "Src/Diorel/Components/ParticlesVisual.h"
#include "Src/Diorel/Infrastructure/ParticlesSystem.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Resources/MeshRenderObjectProvider.h"
#include "Src/Diorel/Scene.h"
#include "platform/particlekit/MagicParticles.h"

namespace BV::Diorel::Rendering {

namespace {
// Texture slots of the generated particle pass, one per kit stage it samples.
constexpr int TEXTURE_SLOTS = 4;

// The names are pooled once, on the first call. stage must lie in 0 to 3, which the loop in
// drawBatch ensures.
const PooledString& slotName(int stage) {
    static const PooledString NAMES[TEXTURE_SLOTS] = {PooledString("texture0"), PooledString("texture1"),
                                                      PooledString("texture2"), PooledString("texture3")};
    return NAMES[stage];
}

// The kit's axis mode hands Z back negated; the draw turns it round again.
const glm::mat4& kitToWorld() {
    // Only z changes sign: (1, 2, 3) becomes (1, 2, -3).
    static const glm::mat4 MATRIX = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, -1.0f));
    return MATRIX;
}

void drawBatch(ForwardRenderer& renderer, const Components::ParticlesVisual& visual,
               const Infrastructure::ParticlesSystem& system, const MAGIC_BATCH& batch,
               Resources::MeshRenderObjectProvider& provider, RenderObject& object) {
    // The sign is tested before the cast, because a negative index would turn into a huge
    // std::size_t.
    if (batch.index_count <= 0 || batch.material < 0 || std::size_t(batch.material) >= system.getMaterialCount())
        return;
    const auto material = system.getMaterial(batch.material);
    if (!material)
        return;
    FlatContent& content = renderer.getFlatContent();
    const FlatPassId passId = content.findOrAddMaterialPasses(*material);
    if (passId.isNone())
        return;
    FlatPass& pass = content.getWritablePass(passId);
    // One bit per channel: red and blue alone give 1 | 4 = 5. The mask is written for every batch,
    // so one left by another visual with the same material does not carry over.
    pass.colorMask = static_cast<std::uint8_t>((visual.colorMask.r ? 1 : 0) | (visual.colorMask.g ? 2 : 0) |
                                               (visual.colorMask.b ? 4 : 0) | (visual.colorMask.a ? 8 : 0));
    // The system keeps one sampler per stage of the kit material.
    API_MAGIC_MATERIAL kit{};
    if (Magic_GetMaterial(batch.material, &kit) != MAGIC_SUCCESS)
        return;
    // Bounded twice: by the slots the pass offers and by the textures the kit material really has.
    for (int stage = 0; stage < TEXTURE_SLOTS && stage < kit.textures; ++stage) {
        const int atlas = batch.atlases[stage];
        // A stage without a usable atlas is passed over and the remaining stages are still set.
        if (atlas < 0 || std::size_t(atlas) >= system.getTextureCount())
            continue;
        const auto texture = system.getTexture(atlas);
        if (!texture || !texture->getProvider())
            continue;
        pass.setTexture(slotName(stage), texture->getProvider().get(),
                        system.getMaterialSlotSampler(batch.material, stage));
    }
    // A batch whose textures are not loaded is left out of this draw; the next call tests it
    // again.
    if (!renderer.areTexturesLoaded(pass))
        return;
    // Saved before the depth test is forced. The returns above come earlier, so none of them
    // leaves the flags changed.
    const std::uint8_t flags = pass.flags;
    if (visual.forceDepthTest)
        pass.flags |= FlatPass::DepthTest;
    // The offset is in bytes and the count in indices: first_index 300 becomes 1200 bytes.
    object.setElementOffset(static_cast<std::uint32_t>(batch.first_index) * sizeof(std::uint32_t));
    object.setElementCount(static_cast<std::uint32_t>(batch.index_count));
    // The pass belongs to the material and not to this visual, so a forced depth test must not
    // outlast the draw. The destructor restores the flags even if render throws, and finds the
    // pass by id again instead of trusting a reference held across render.
    struct Restore {
        FlatContent& content;
        FlatPassId id;
        std::uint8_t flags;
        ~Restore() { content.getWritablePass(id).flags = flags; }
    } restore{content, passId, flags};
    // The renderer gets the provider and not the range, so offset and count must already be set on
    // the object.
    renderer.render(&provider, passId, kitToWorld());
}
}  // namespace

void ParticlesVisualHandler::customRenderVisuals(ForwardRenderer& renderer, FlatCameraId,
                                                 std::span<const FlatVisualId> visuals) {
    FlatContent& content = renderer.getFlatContent();
    for (FlatVisualId id : visuals) {
        // Ids that are none or past the table are skipped, so the index below is always in range.
        if (id.isNone() || id.index() >= content.getSrc().visuals.size())
            continue;
        // Replayed content has no component: its particles are not drawn.
        const auto* visual =
            dynamic_cast<const Components::ParticlesVisual*>(content.getSrc().visuals[id.index()].visual);
        // Every state except Stopped is drawn.
        if (!visual || visual->playingState == Components::ParticlesVisual::PlayingState::Stopped)
            continue;
        Scene* scene = visual->getScene();
        Infrastructure::ParticlesSystem* system = scene ? scene->getParticlesSystem() : nullptr;
        const int emitter = visual->getEmitterId();
        const auto& provider = visual->getMeshProvider();
        // Emitter id 0 counts as no emitter. This is a quiet skip, while a missing mesh further
        // down is logged.
        if (!system || emitter == 0)
            continue;
        if (!provider) {
            BV_LOG_ERROR("ParticlesVisual missing RenderMesh.\n");
            continue;
        }
        // Selected anew for each visual, since visuals may belong to scenes with different
        // particle systems. The material lookup in drawBatch relies on it too.
        Magic_SelectContext(system->getContext());
        MAGIC_RENDERING_INFO info{};
        // Must come before the vertex, index and batch calls, which hand out what it built. An
        // emitter with nothing to show ends here, before the mesh is touched.
        if (Magic_PrepareVertices(emitter, &info) != MAGIC_SUCCESS || info.vertex_count <= 0 || info.index_count <= 0)
            continue;
        auto acquired = provider->acquire(Resources::NoArgs(), true);
        if (!acquired.resource)
            continue;
        RenderObject& object = *acquired.resource;
        // The whole emitter is uploaded once from offset 0; its batches then differ only in their
        // index range.
        object.updateVertices(Magic_GetVertices(emitter), 0, std::size_t(info.vertex_count) * sizeof(MAGIC_VERTEX));
        object.updateIndices(Magic_GetIndices(emitter), 0, std::size_t(info.index_count) * sizeof(std::uint32_t));
        for (int i = 0; i < info.batch_count; ++i) {
            MAGIC_BATCH batch{};
            // A batch the kit cannot deliver ends the visual, whereas one that drawBatch rejects
            // only skips itself.
            if (Magic_GetBatch(emitter, i, &batch) != MAGIC_SUCCESS)
                break;
            drawBatch(renderer, *visual, *system, batch, *provider, object);
        }
    }
}

}  // namespace BV::Diorel::Rendering
