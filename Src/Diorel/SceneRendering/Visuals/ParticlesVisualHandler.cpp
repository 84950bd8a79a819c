/*
 * Runs and draws particle emitters through the particle kit. A visual with a live component uses
 * that component's emitter; for one without, updateResources loads, moves and advances an emitter
 * kept in the scene's resource table, working from settings captured earlier. It has to run before
 * customRenderVisuals, which finds these emitters through the same handlerIndex. Rendering lets
 * the kit fill scratch arrays, uploads them to a mesh chosen by vertex format and draws them batch
 * by batch. Fatal kit errors are stored by the callback and thrown after the kit call returns.
 */
#include "Src/Diorel/SceneRendering/Visuals/internal/ParticlesVisualHandler.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/GLMarkerGroupScope.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Rendering/CameraEnums.h"
#include "Src/Diorel/Components/EffectVisuals/ParticlesVisual.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Resources/ParticlesSystem.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Transform.h"
#include "platform/particlekit/MagicParticles.h"

namespace BV::Diorel::Rendering {

namespace {
// Texture slots of the generated particle pass, one per kit stage it samples.
constexpr int TEXTURE_SLOTS = 4;
// The draw asks the kit for one interleaved stream of layout 1 with 16-bit indices.
constexpr int KIT_STREAMS = 0;
constexpr int KIT_LAYOUT = 1;

// The stage must be from 0 to 3, as it indexes the array unchecked; drawBatch tests the range
// before it asks for a name.
const PooledString& slotName(int stage) {
    static const PooledString NAMES[TEXTURE_SLOTS] = {PooledString("texture0"), PooledString("texture1"),
                                                      PooledString("texture2"), PooledString("texture3")};
    return NAMES[stage];
}

// The kit's axis mode hands Z back negated; the draw turns it round again.
const glm::mat4& kitToWorld() {
    static const glm::mat4 MATRIX = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, -1.0f));
    return MATRIX;
}

using PlayState = Components::ParticlesVisual::PlayingState;

// A fatal kit error, kept until the kit call that reported it has returned: an exception
// must not pass through the kit's frames.
thread_local std::string pendingKitError;
// Kept apart from the text because a fatal error may come with an empty message.
thread_local bool kitErrorPending = false;

// A visual's settings, copied from its component when the frame is captured.
struct EntrySrc {
    enum Flag : std::uint8_t { ForceDepthTest = 1, Local = 2 };
    std::uint8_t flags = 0;
    // Stopped is the default, so an entry left unfilled neither loads an emitter nor draws.
    PlayState playState = PlayState::Stopped;
    std::uint8_t colorMask = 0;
    std::shared_ptr<Primitives::ParticlesAsset> particles;
    std::string emitterName;
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};
using TableSrc = std::vector<EntrySrc>;

// The emitters of one scene's visuals by their index within the kind.
struct TableRes {
    // A vertex format: its flags (bit 0 colour) and its number of texture coordinate sets.
    using FormatKey = std::pair<std::int32_t, std::int32_t>;
    // LoadAttempted stops a failed load from being repeated every frame, Owned marks emitters that
    // the table has to destroy, and WasActive holds the previous play state so that a stop is
    // noticed once. An emitter of 0 means none.
    struct Record {
        enum Flag : std::uint8_t { LoadAttempted = 1, Owned = 2, WasActive = 4 };
        std::uint8_t flags = 0;
        int emitter = 0;
        // The meshes the visual is drawn from, one per vertex format, kept from frame to frame.
        std::vector<std::pair<FormatKey, std::shared_ptr<Resources::MeshRenderObjectProvider>>> providers;
    };
    Scene* scene = nullptr;
    std::vector<Record> records;
    // The kit writes each visual's arrays here before they are uploaded.
    std::vector<std::uint8_t> vertexScratch;
    // Both buffers are shared by all visuals of the scene and overwritten for each one, so their
    // content has to be uploaded before the next visual is filled.
    std::vector<std::uint8_t> indexScratch;
};

// Searches the record's few formats in order and adds a mesh provider for a new one. The reference
// points into the vector and can dangle after a later addition, so the caller copies the shared
// pointer.
std::shared_ptr<Resources::MeshRenderObjectProvider>& providerFor(Scene* scene, TableRes::Record& record,
                                                                  const TableRes::FormatKey& key) {
    for (auto& [format, provider] : record.providers)
        if (format == key)
            return provider;
    record.providers.emplace_back(key, Components::ParticlesVisual::createKitMeshProvider(
                                           scene, key.first & MAGIC_VERTEX_FORMAT_COLOR, key.second));
    return record.providers.back().second;
}

// Red, green, blue and alpha take bits 0 to 3: colour without alpha gives 7, red with alpha gives
// 9.
std::uint8_t maskBits(const glm::bvec4& mask) {
    return static_cast<std::uint8_t>((mask.r ? 1 : 0) | (mask.g ? 2 : 0) | (mask.b ? 4 : 0) | (mask.a ? 8 : 0));
}

// Null covers both a missing table and an index past its end, so callers need a single test.
const EntrySrc* entryOf(const FlatContent& content, const FlatVisualSrc& visual) {
    const auto* table =
        static_cast<const TableSrc*>(content.getSrc().visualTables.get(VisualHandlerType::ParticlesVisual));
    return table && visual.handlerIndex < table->size() ? &(*table)[visual.handlerIndex] : nullptr;
}

TableRes* resourcesOf(const FlatContent& content) {
    FlatSceneRes* resources = content.getResources();
    return resources ? static_cast<TableRes*>(resources->visualTables.get(VisualHandlerType::ParticlesVisual))
                     : nullptr;
}

// Grows the table to reach the index, which can move the records; a pointer obtained earlier must
// not be used after another call.
TableRes::Record* recordOf(TableRes& table, const FlatVisualSrc& visual) {
    if (table.records.size() <= visual.handlerIndex)
        table.records.resize(visual.handlerIndex + std::size_t{1});
    return &table.records[visual.handlerIndex];
}

// Kit stages past the pass's four texture slots have nowhere to go; said once.
void warnSlotOutOfRange(int slot) {
    static bool warned = false;
    // exchange returns the old value, so the first call sees false and logs, and later ones return
    // here.
    if (std::exchange(warned, true))
        return;
    BV_LOG_WARNING("ParticlesVisual: texture stage %d of a particle material is past the %d slots; ignored\n", slot,
                   TEXTURE_SLOTS);
}

// Draws one index range of the arrays already uploaded to object. It sets up the pass from the
// batch's material and textures, narrows the object to the range and renders; without a usable
// pass it still consumes the batch's states.
void drawBatch(ForwardRenderer& renderer, std::uint8_t colorMask, bool forceDepthTest,
               const Infrastructure::ParticlesSystem& system, MAGIC_RENDERING_START& start,
               const MAGIC_RENDER_VERTICES& batch, Resources::MeshRenderObjectProvider& provider, RenderObject& object,
               const glm::mat4& world) {
    // The sign is tested before the cast to size_t, so a batch with material -1 gets null instead
    // of a huge index.
    const auto material = batch.material >= 0 && std::size_t(batch.material) < system.getMaterialCount()
                              ? system.getMaterial(batch.material)
                              : nullptr;
    FlatContent& content = renderer.getFlatContent();
    const FlatPassId passId = material ? content.findOrAddMaterialPasses(*material) : FlatPassId();
    FlatPass* pass = passId.isNone() ? nullptr : &content.getWritablePass(passId);
    if (pass)
        pass->colorMask = colorMask;
    // The states are read to the end even for a batch that is not drawn.
    MAGIC_RENDER_STATE state{};
    while (Magic_GetNextRenderState(&start, &state) == MAGIC_SUCCESS) {
        ParticlesVisualHandler::throwPendingKitError();
        if (!pass || state.state != MAGIC_RENDER_STATE_TEXTURE)
            continue;
        if (state.value < 0 || state.value >= TEXTURE_SLOTS) {
            warnSlotOutOfRange(state.value);
            continue;
        }
        // A texture that cannot be resolved is passed over and the loop goes on, since the
        // remaining states still have to be read.
        if (state.index < 0 || std::size_t(state.index) >= system.getTextureCount())
            continue;
        const auto texture = system.getTexture(state.index);
        if (!texture || !texture->getProvider())
            continue;
        pass->setTexture(slotName(state.value), texture->getProvider().get(),
                         system.getMaterialSlotSampler(batch.material, state.value));
    }
    ParticlesVisualHandler::throwPendingKitError();
    // Comes after the state loop, because the pass knows its textures only then; a batch whose
    // textures are not loaded yet is left out of this frame.
    if (!pass || batch.indexes_count <= 0 || !renderer.areTexturesLoaded(*pass))
        return;
    // The pass lives in the flat content and outlasts this draw, so its flags are saved before
    // depth testing is forced on.
    const std::uint8_t flags = pass->flags;
    if (forceDepthTest)
        pass->flags |= FlatPass::DepthTest;
    // The offset is in bytes while the kit counts indices: a batch starting at index 300 begins at
    // byte 600.
    object.setElementOffset(static_cast<std::uint32_t>(batch.starting_index) * sizeof(std::uint16_t));
    object.setElementCount(static_cast<std::uint32_t>(batch.indexes_count));
    // Puts the flags back when the scope ends, even if render throws. It looks the pass up again
    // by id, so it does not rely on the earlier pointer staying valid during the render.
    struct Restore {
        FlatContent& content;
        FlatPassId id;
        std::uint8_t flags;
        ~Restore() { content.getWritablePass(id).flags = flags; }
    } restore{content, passId, flags};
    renderer.render(&provider, passId, world);
}

// The kit's camera from the flat camera: its place and the way back towards it.
MAGIC_CAMERA kitCamera(const FlatContent& content, FlatCameraId id) {
    // The fallback for an absent or out-of-range camera: perspective, at the origin, with the
    // direction along +Z.
    MAGIC_CAMERA camera{MAGIC_CAMERA_PERSPECTIVE, {0, 0, 0}, {0, 0, 1}};
    if (id.isNone() || id.index() >= content.getSrc().cameras.size())
        return camera;
    const FlatCameraSrc& flat = content.getSrc().cameras[id.index()];
    // Every camera type other than Perspective is handed to the kit as orthographic.
    camera.mode =
        flat.config.cameraType != Components::CameraType::Perspective ? MAGIC_CAMERA_ORTHO : MAGIC_CAMERA_PERSPECTIVE;
    const glm::vec3 position(flat.worldMatrix[3]);
    camera.pos = MAGIC_POSITION{position.x, position.y, position.z};
    // The camera looks down its -Z; the kit takes the negated, normalised forward.
    glm::vec3 back(flat.worldMatrix[2]);
    // A zero axis is passed on as it is, since normalising it would divide by zero.
    if (glm::length(back) > 0.0f)
        back = glm::normalize(back);
    camera.dir = MAGIC_POSITION{back.x, back.y, back.z};
    return camera;
}
}  // namespace

int ParticlesVisualHandler::present() { return 0; }

// Called from inside the kit, so it records a fatal error and returns instead of throwing. Only
// the first fatal message is kept until it is thrown; messages of other levels go to the log.
void ParticlesVisualHandler::magicErrorCallback(int level, const char* message) {
    if (level == MAGIC_ERROR_LEVEL_FATAL) {
        if (!kitErrorPending)
            pendingKitError = message ? message : "";
        kitErrorPending = true;
        return;
    }
    BV_LOG_INFO("%s", message ? message : "");
}

// Belongs after kit calls that may report an error; it does nothing when none is pending. The
// error state is per thread, so it must run on the thread that made the call.
void ParticlesVisualHandler::throwPendingKitError() {
    if (!kitErrorPending)
        return;
    // Cleared before the throw, so the same error is not raised again by the next check.
    kitErrorPending = false;
    throw Exception(std::exchange(pendingKitError, std::string()));
}

void* ParticlesVisualHandler::createSrcTable() { return new TableSrc(); }

void ParticlesVisualHandler::assignSrcTable(void* table, const Components::Visual* const* visuals, std::size_t count) {
    auto& entries = *static_cast<TableSrc*>(table);
    // Starts from default entries, so a visual of another kind keeps its position but stays
    // Stopped.
    entries.assign(count, EntrySrc{});
    for (std::size_t i = 0; i < count; ++i) {
        const auto* visual = dynamic_cast<const Components::ParticlesVisual*>(visuals[i]);
        if (!visual)
            continue;
        EntrySrc& entry = entries[i];
        entry.flags = static_cast<std::uint8_t>((visual->getForceDepthTest() ? EntrySrc::ForceDepthTest : 0) |
                                                (visual->getLocal() ? EntrySrc::Local : 0));
        entry.playState = visual->getPlayingState();
        entry.colorMask = maskBits(visual->getColorMask());
        entry.particles = visual->getParticles();
        entry.emitterName = visual->getEmitter();
        // Without a transform the rotation stays the identity set by the entry's default.
        if (const Transform* transform = visual->getTransform())
            entry.rotation = transform->getWorldRotation();
    }
}

void ParticlesVisualHandler::copySrcTable(void* destination, const void* source) {
    *static_cast<TableSrc*>(destination) = *static_cast<const TableSrc*>(source);
}

void ParticlesVisualHandler::destroySrcTable(void* table) { delete static_cast<TableSrc*>(table); }

void* ParticlesVisualHandler::createResTable(Scene* scene) {
    auto* table = new TableRes();
    table->scene = scene;
    return table;
}

// Frees the emitters loaded here, then the table. Emitters borrowed from live components are not
// marked Owned when recorded, so recording one does not make the table its owner.
void ParticlesVisualHandler::destroyResTable(void* table) {
    auto* resources = static_cast<TableRes*>(table);
    Infrastructure::ParticlesSystem* system =
        resources->scene ? servicesOf(resources->scene)->getSystem<Infrastructure::ParticlesSystem>() : nullptr;
    if (system) {
        // The kit works on a selected context, so the system's own has to be current before its
        // emitters are touched.
        Magic_SelectContext(system->getContext());
        for (const TableRes::Record& record : resources->records)
            if ((record.flags & TableRes::Record::Owned) && record.emitter != 0)
                system->destroyEmitter(record.emitter);
    }
    delete resources;
}

// Brings each record up to date for the frame: it borrows the emitter of a live component, or
// drives its own through stop, load, move and advance. Without a resource table, scene or particle
// system it does nothing.
void ParticlesVisualHandler::updateResources(FlatContent& content, std::span<const FlatVisualId> visuals) {
    TableRes* table = resourcesOf(content);
    Infrastructure::ParticlesSystem* system =
        table && table->scene ? servicesOf(table->scene)->getSystem<Infrastructure::ParticlesSystem>() : nullptr;
    if (!system)
        return;
    Magic_SelectContext(system->getContext());
    for (FlatVisualId id : visuals) {
        if (id.isNone() || id.index() >= content.getSrc().visuals.size())
            continue;
        const FlatVisualSrc& visual = content.getSrc().visuals[id.index()];
        TableRes::Record& record = *recordOf(*table, visual);
        if (const auto* live = dynamic_cast<const Components::ParticlesVisual*>(visual.visual)) {
            // Copied on every call, so the record follows a component whose emitter id changes;
            // the component's emitter is neither moved nor advanced here.
            record.emitter = live->getEmitterId();
            continue;
        }
        const EntrySrc* entry = entryOf(content, visual);
        if (!entry)
            continue;
        // Read before the flags are rewritten below, which would otherwise hide the change from
        // active to stopped.
        const bool wasActive = record.flags & TableRes::Record::WasActive;
        const bool active = entry->playState != PlayState::Stopped;
        record.flags = static_cast<std::uint8_t>(active ? record.flags | TableRes::Record::WasActive
                                                        : record.flags & ~TableRes::Record::WasActive);
        if (!active) {
            // Only the first stopped frame after an active one restarts the emitter; further
            // stopped frames leave it alone.
            if (wasActive && record.emitter != 0)
                Magic_Restart(record.emitter);
            continue;
        }
        // One attempt: an emitter that cannot be loaded leaves the visual without particles.
        if (!(record.flags & TableRes::Record::LoadAttempted)) {
            // Set before the load, so a load that throws also counts as the one attempt.
            record.flags |= TableRes::Record::LoadAttempted;
            try {
                // Captured settings without a particle asset yield emitter 0, and the visual is
                // skipped below.
                record.emitter =
                    entry->particles ? system->loadEmitter(entry->particles, entry->emitterName, table->scene) : 0;
            } catch (const std::exception& error) {
                BV_LOG_ERROR("ParticlesVisual: the emitter '%s' could not be loaded: %s\n", entry->emitterName.c_str(),
                             error.what());
                record.emitter = 0;
            }
            // Selected again because loading may have left another context current, and the calls
            // below need this system's.
            Magic_SelectContext(system->getContext());
            if (record.emitter != 0) {
                record.flags |= TableRes::Record::Owned;
                Components::ParticlesVisual::resetEmitterToStart(record.emitter);
            }
        }
        if (record.emitter == 0)
            continue;
        const glm::mat4& world = visual.worldMatrix;
        // Scale is taken as the length of the world X axis, so a uniform scale is assumed: a first
        // column of (0, 2, 0) gives 2 whatever the rotation.
        Components::ParticlesVisual::moveEmitter(record.emitter, entry->flags & EntrySrc::Local, glm::vec3(world[3]),
                                                 entry->rotation, glm::length(glm::vec3(world[0])));
        // An emitter that is neither Started nor Stopped still follows its transform above, but
        // its time stands still.
        if (entry->playState == PlayState::Started) {
            Magic_SetErrorCallback(magicErrorCallback);
            // The captured delta is multiplied by 1000 for the kit, so a step of 0.5 advances the
            // emitter by 500.
            Magic_Update(record.emitter, double(content.getSrc().deltaTime) * 1000.0);
            throwPendingKitError();
        }
    }
}

// Prefers the live component's id over the recorded one and returns 0 when there is no emitter.
// Unlike recordOf it does not grow the table, so it works on const content.
int ParticlesVisualHandler::emitterOf(const FlatContent& content, FlatVisualId id) {
    if (id.isNone() || id.index() >= content.getSrc().visuals.size())
        return 0;
    const FlatVisualSrc& visual = content.getSrc().visuals[id.index()];
    if (const auto* live = dynamic_cast<const Components::ParticlesVisual*>(visual.visual))
        return live->getEmitterId();
    const TableRes* table = resourcesOf(content);
    return table && visual.handlerIndex < table->records.size() ? table->records[visual.handlerIndex].emitter : 0;
}

// Reports how many vertex formats a visual has been given meshes for; an index without a record
// gives 0.
std::size_t ParticlesVisualHandler::formatMeshCount(const FlatSceneRes& resources, std::size_t kindIndex) {
    const auto* table = static_cast<const TableRes*>(resources.visualTables.get(VisualHandlerType::ParticlesVisual));
    return table && kindIndex < table->records.size() ? table->records[kindIndex].providers.size() : 0;
}

// For each playing visual it prepares the kit's arrays, has them filled in scratch memory, uploads
// them and draws the batches. A visual that fails a step is skipped, but a fatal kit error is
// thrown and ends the whole call.
void ParticlesVisualHandler::customRenderVisuals(ForwardRenderer& renderer, FlatCameraId camera,
                                                 std::span<const FlatVisualId> visuals) {
    // The GL debug group and the CPU scope close together when the call ends, thrown or not.
    GLMarkerGroupScope group(PascalStringRef("PartVisRender", 13));
    ProfilingMarkerScope marker(ProfilingFilter::NativeCPU->isEnabled(), "PartVisRender");
    marker.begin();
    FlatContent& content = renderer.getFlatContent();
    TableRes* table = resourcesOf(content);
    if (!table)
        return;
    Magic_SetErrorCallback(magicErrorCallback);
    // Converted once, as the camera is the same for every visual in the call.
    const MAGIC_CAMERA kitView = kitCamera(content, camera);
    for (FlatVisualId id : visuals) {
        if (id.isNone() || id.index() >= content.getSrc().visuals.size())
            continue;
        const FlatVisualSrc& src = content.getSrc().visuals[id.index()];
        const auto* visual = dynamic_cast<const Components::ParticlesVisual*>(src.visual);
        const EntrySrc* entry = entryOf(content, src);
        // Live components bring their own scene and settings; the table's scene and the captured
        // entry serve visuals without one.
        Scene* scene = visual ? visual->getScene() : table->scene;
        Infrastructure::ParticlesSystem* system =
            scene ? servicesOf(scene)->getSystem<Infrastructure::ParticlesSystem>() : nullptr;
        // With neither a component nor an entry the state counts as Stopped, so the visual is
        // skipped.
        const PlayState state = visual ? visual->getPlayingState() : (entry ? entry->playState : PlayState::Stopped);
        if (!system || state == PlayState::Stopped)
            continue;
        Magic_SelectContext(system->getContext());
        const int emitter = emitterOf(content, id);
        if (emitter == 0 || !Magic_InInterval(emitter))
            continue;
        // Set before the arrays are prepared, so the kit has this view when it generates the
        // particle geometry.
        Magic_SetCamera(&kitView);
        MAGIC_RENDERING_START start{};
        const int prepared = Magic_PrepareRenderArrays(emitter, &start, KIT_STREAMS, KIT_LAYOUT, false);
        throwPendingKitError();
        if (prepared != MAGIC_SUCCESS || start.vertices <= 0)
            continue;
        MAGIC_ARRAY_INFO vertexArray{}, indexArray{};
        if (Magic_GetRenderArrayData(&start, MAGIC_VERTEX_ARRAY, &vertexArray) != MAGIC_SUCCESS ||
            Magic_GetRenderArrayData(&start, MAGIC_INDEX_ARRAY, &indexArray) != MAGIC_SUCCESS) {
            throwPendingKitError();
            continue;
        }
        // Sized for the whole array, not just the locked part: 1000 vertices of 24 bytes need
        // 24000 bytes. The resize comes before the pointers are handed to the kit because it may
        // move the storage.
        table->vertexScratch.resize(std::size_t(vertexArray.length) * std::size_t(vertexArray.bytes_per_one));
        table->indexScratch.resize(std::size_t(indexArray.length) * std::size_t(indexArray.bytes_per_one));
        Magic_SetRenderArrayData(&start, MAGIC_VERTEX_ARRAY, table->vertexScratch.data(), 0, vertexArray.bytes_per_one);
        Magic_SetRenderArrayData(&start, MAGIC_INDEX_ARRAY, table->indexScratch.data(), 0, indexArray.bytes_per_one);
        // Needs both destinations set above, since this is the call that writes the vertices and
        // indices.
        const int filled = Magic_FillRenderArrays(&start);
        throwPendingKitError();
        if (filled != MAGIC_SUCCESS)
            continue;

        TableRes::Record& record = *recordOf(*table, src);
        // Held by value, so the provider stays alive through the upload and the draws even if the
        // record's list changes.
        const std::shared_ptr<Resources::MeshRenderObjectProvider> provider =
            providerFor(scene, record, {start.format, start.textures});
        auto acquired = provider->acquire(Resources::NoArgs(), true);
        if (!acquired.resource)
            continue;
        RenderObject& object = *acquired.resource;
        // Uploads only the locked range, at the same byte offset in source and destination: a
        // start of 10 with 24-byte vertices begins at byte 240.
        object.updateVertices(table->vertexScratch.data() +
                                  std::size_t(vertexArray.locked_start) * std::size_t(vertexArray.bytes_per_one),
                              std::size_t(vertexArray.locked_start) * std::size_t(vertexArray.bytes_per_one),
                              std::size_t(vertexArray.locked_length) * std::size_t(vertexArray.bytes_per_one));
        object.updateIndices(
            table->indexScratch.data() + std::size_t(indexArray.locked_start) * std::size_t(indexArray.bytes_per_one),
            std::size_t(indexArray.locked_start) * std::size_t(indexArray.bytes_per_one),
            std::size_t(indexArray.locked_length) * std::size_t(indexArray.bytes_per_one));
        if (visual) {
            // Points the component's render mesh at the provider used for this draw, which can
            // differ between frames when the vertex format changes.
            if (const auto& mesh = visual->getRenderMesh())
                mesh->setRefProvider(provider);
            else
                BV_LOG_ERROR("ParticlesVisual missing RenderMesh.\n");
        }
        const std::uint8_t colorMask = visual ? maskBits(visual->getColorMask()) : entry ? entry->colorMask : 0x7;
        const bool forceDepthTest =
            visual ? visual->getForceDepthTest() : entry && (entry->flags & EntrySrc::ForceDepthTest);
        MAGIC_RENDER_VERTICES batch{};
        // Each batch is a range of the same uploaded arrays. drawBatch reads the batch's render
        // states from the same start, so they are used up before the next batch is requested.
        while (Magic_GetVertices(&start, &batch) == MAGIC_SUCCESS) {
            throwPendingKitError();
            drawBatch(renderer, colorMask, forceDepthTest, *system, start, batch, *provider, object, kitToWorld());
        }
        // The loop also ends when the kit reports a failure, so a fatal error from that last call
        // is raised here.
        throwPendingKitError();
    }
}

}  // namespace BV::Diorel::Rendering
