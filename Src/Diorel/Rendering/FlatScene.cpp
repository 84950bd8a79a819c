/*
 * Moves captured frames between owners without giving up their storage, and manages the tables
 * kept per visual type. The table sets walk kVisualHandlers, where a type may lack some functions,
 * so each call is preceded by a check. Source tables are created first, then filled or copied, and
 * finally destroyed explicitly; resource tables are made for a scene and released by clear.
 */
#include "Src/Diorel/Rendering/FlatScene.h"

#include <utility>

#include "Src/Common/NumberText.h"
#include "Src/Diorel/Core/SceneConfig.h"

namespace BV::Diorel::Rendering {

// Bit 0 of the flags is set and the others are kept. The complexity map is held by pointer, so it
// must outlive the use of this mode.
void FlatVisualizationMode::assign(const VisualizationMode& mode, FlatPassId passA, FlatPassId passB,
                                   const std::unordered_map<BV::uid, float>* map) {
    flags |= 1;
    meshMode = mode.meshMode;
    screenMode = mode.screenMode;
    depthOnlyMode = mode.depthOnlyMode;
    shaderComplexity = mode.shaderComplexity;
    materialPassA = passA;
    materialPassB = passB;
    complexityMap = map;
}

FlatSceneSrc& FlatSceneSrc::operator=(FlatSceneSrc&& other) noexcept {
    // Without this check, a self-move would swap each list with itself and then clear it, losing
    // the scene.
    if (this == &other)
        return *this;
    constants = other.constants;
    time = other.time;
    deltaTime = other.deltaTime;
    renderFrame = other.renderFrame;
    warmUp = other.warmUp;
    renderOutputTarget = other.renderOutputTarget;
    previewOutputTarget = other.previewOutputTarget;
    overlayOutputTarget = other.overlayOutputTarget;
    // Swapping keeps both sides' storage alive for reuse by the next frame.
    dirLights.swap(other.dirLights);
    pointLights.swap(other.pointLights);
    ambientLights.swap(other.ambientLights);
    useRenderings.swap(other.useRenderings);
    cameras.swap(other.cameras);
    chainEntities.swap(other.chainEntities);
    renderTargets.swap(other.renderTargets);
    passes.swap(other.passes);
    visuals.swap(other.visuals);
    screenTransforms.swap(other.screenTransforms);
    // The two sides exchange their tables, so neither set is dropped and both can be filled again.
    visualTables.swap(other.visualTables);
    visualizationMode = other.visualizationMode;
    trackingData.faces.swap(other.trackingData.faces);
    debugRender = other.debugRender;
    materialPasses.swap(other.materialPasses);
    // The source is left empty, its capacity kept.
    other.dirLights.clear();
    other.pointLights.clear();
    other.ambientLights.clear();
    other.useRenderings.clear();
    other.cameras.clear();
    other.chainEntities.clear();
    other.renderTargets.clear();
    other.visuals.clear();
    other.screenTransforms.clear();
    other.trackingData.clear();
    other.materialPasses.clear();
    return *this;
}

std::string FlatCameraSrc::toString() const {
    return "Camera '" + (name ? *name : std::string()) +
           "':" + " isEnabledInHierarchy=" + std::to_string(flags & EnabledInHierarchy) +
           " fov=" + NumberText::fixed(config.fov) + " aspect=" + NumberText::fixed(config.aspect) +
           " enableClearColor=" + std::to_string(static_cast<int>(clearColorOption)) +
           " enableClearDepth=" + std::to_string((flags & EnableClearDepth) ? 1 : 0);
}

// Tables that already exist are kept, so repeated calls only fill the gaps.
void FlatVisualTableSrcSet::createTables() {
    for (std::size_t type = 0; type < VISUAL_HANDLER_TYPE_COUNT; ++type)
        if (kVisualHandlers[type].createSrcTable && !tables[type])
            tables[type] = kVisualHandlers[type].createSrcTable();
}

void FlatVisualTableSrcSet::destroyTables() {
    for (std::size_t type = 0; type < VISUAL_HANDLER_TYPE_COUNT; ++type) {
        if (!tables[type])
            continue;
        if (kVisualHandlers[type].destroySrcTable)
            kVisualHandlers[type].destroySrcTable(tables[type]);
        // Cleared so that a second call skips this type and createTables can make it anew.
        tables[type] = nullptr;
    }
}

// The lists are indexed by handler type, as the tables are. The table pointer is passed on
// unchecked, so createTables has to come first.
void FlatVisualTableSrcSet::assign(
    std::span<const std::vector<const Components::Visual*>, VISUAL_HANDLER_TYPE_COUNT> visuals) {
    for (std::size_t type = 0; type < VISUAL_HANDLER_TYPE_COUNT; ++type)
        if (kVisualHandlers[type].createSrcTable && kVisualHandlers[type].assignSrcTable)
            kVisualHandlers[type].assignSrcTable(tables[type], visuals[type].data(), visuals[type].size());
}

// Hands each pair of tables to the type's copy function instead of copying pointers, so both sets
// keep their own tables. Both need createTables beforehand.
void FlatVisualTableSrcSet::copyFrom(const FlatVisualTableSrcSet& other) {
    for (std::size_t type = 0; type < VISUAL_HANDLER_TYPE_COUNT; ++type)
        if (kVisualHandlers[type].createSrcTable && kVisualHandlers[type].copySrcTable)
            kVisualHandlers[type].copySrcTable(tables[type], other.tables[type]);
}

// Old tables are released before new ones are made. If a create function throws, the tables made
// so far stay in the set for the caller to clear.
void FlatVisualTableResSet::assign(Scene* scene) {
    clear();
    for (std::size_t type = 0; type < VISUAL_HANDLER_TYPE_COUNT; ++type)
        if (kVisualHandlers[type].createResTable)
            tables[type] = kVisualHandlers[type].createResTable(scene);
}

void FlatVisualTableResSet::clear() {
    for (std::size_t type = 0; type < VISUAL_HANDLER_TYPE_COUNT; ++type) {
        if (!tables[type])
            continue;
        if (kVisualHandlers[type].destroyResTable)
            kVisualHandlers[type].destroyResTable(tables[type]);
        tables[type] = nullptr;
    }
}

FlatSceneRes::FlatSceneRes(Scene* scene) {
    try {
        visualTables.assign(scene);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the tables
        // already made are released here: if the third one fails, the first two are still
        // destroyed.
        visualTables.clear();
        throw;
    }
}

// Both sets hold their tables as plain pointers and need these explicit calls; the source tables
// go first, then the resource tables.
FlatSceneRes::~FlatSceneRes() {
    src.visualTables.destroyTables();
    visualTables.clear();
}

}  // namespace BV::Diorel::Rendering
