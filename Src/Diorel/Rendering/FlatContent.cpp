/*
 * Holds one frame's scene copy and gives draws their passes by id. An id indexes the frame's pass
 * table, whose 16-bit entries point either into the captured passes or, with the flag bit set,
 * into the frame's temporary ones. Materials met during drawing are appended to both table and
 * temporary list, and a captured pass is copied there before it is written to. The temporary
 * tables live until the scene ends or the outermost scope without a scene closes.
 */
#include "Src/Diorel/Rendering/FlatContent.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"

#include <algorithm>

namespace BV::Diorel::Rendering {

// The order matters: the temporary tables are built from the scene just moved in, and the handlers
// run last because they receive this object with scene, resources and tables all in place. The
// caller's source stays without its lists until endWithScene hands them back.
void FlatContent::beginWithScene(FlatSceneSrc& source, FlatSceneRes* sceneResources, FlatSceneReplay*) {
    inScene = true;
    src = std::move(source);
    resources = sceneResources;
    tmp.assign(src);
    for (std::size_t v = 0; v < src.visuals.size(); ++v) {
        const auto& handler = kVisualHandlers[static_cast<std::size_t>(src.visuals[v].handlerType)];
        if (handler.updateResources) {
            const FlatVisualId id(v);
            handler.updateResources(*this, std::span<const FlatVisualId>(&id, 1));
        }
    }
}

void FlatContent::endWithScene(FlatSceneSrc* destination, FlatSceneReplay*) {
    inScene = false;
    tmp.clear();
    resources = nullptr;
    if (destination)
        *destination = std::move(src);
}

// Scopes nest, and one may open inside a scene. Only the outermost scope outside a scene resets
// the constants, so a running scene keeps its own.
void FlatContent::beginWithoutScene() {
    if (!inScene && withoutSceneDepth == 0) {
        src.constants = SceneConsts{};
        src.constants.exporterCoreVersion = Infrastructure::CoreVersion::ENGINE;
    }
    ++withoutSceneDepth;
}

void FlatContent::endWithoutScene() {
    // An unmatched call is ignored, since the unsigned depth would otherwise wrap around.
    if (withoutSceneDepth == 0)
        return;
    if (--withoutSceneDepth == 0 && !inScene)
        tmp.clear();
}

FlatPassId FlatContent::findOrAddMaterialPasses(Primitives::Material& material) {
    if (const FlatPassId* found = tmp.materialPasses.find(&material))
        return *found;
    if (const FlatPassId* found = src.materialPasses.find(&material))
        return *found;
    const auto& passes = material.getPasses();
    const std::size_t count = passes.size();
    if (count == 0)
        return {};
    // Ids carry 15 bits of frame-pass index.
    if (tmp.passTable.size() + count >= FlatPassId::NONE || tmp.tmpPasses.size() + count > 0x7FFF)
        throw Exception("Too many material passes in one frame");
    // With 10 table entries and 4 temporary passes, a material of 2 passes gets id 10. Entries 10
    // and 11 then refer to temporary passes 4 and 5, and pass 4 holds the count 2.
    const FlatPassId id(tmp.passTable.size());
    const std::size_t first = tmp.tmpPasses.size();
    tmp.materialPasses.emplace(&material, id);
    for (std::size_t i = 0; i < count; ++i)
        tmp.addTmpPass();
    for (std::size_t i = 0; i < count; ++i) {
        tmp.passTable.push_back(static_cast<std::uint16_t>((first + i) | FLAT_TMP_PASS_BIT));
        if (passes[i])
            tmp.tmpPasses[first + i].assign(*passes[i]);
    }
    tmp.tmpPasses[first].passCount = static_cast<std::uint8_t>(count);
    return id;
}

const FlatPass& FlatContent::getPass(FlatPassId id) const {
    if (id.index() >= tmp.passTable.size())
        throw Exception("Flat pass id out of range");
    const std::uint16_t entry = tmp.passTable[id.index()];
    if (entry & FLAT_TMP_PASS_BIT)
        return tmp.tmpPasses.at(entry & 0x7FFF);
    return src.passes.at(entry);
}

FlatPass& FlatContent::getWritablePass(FlatPassId id) {
    if (id.index() >= tmp.passTable.size())
        throw Exception("Flat pass id out of range");
    std::uint16_t& entry = tmp.passTable[id.index()];
    if (!(entry & FLAT_TMP_PASS_BIT)) {
        // The reference points into the scene's list, so growing the temporary list below cannot
        // move it.
        const FlatPass& captured = src.passes.at(entry);
        // Assigned over a kept list's storage, not copied anew.
        tmp.addTmpPass() = captured;
        // Redirecting the entry keeps the id valid: later getPass calls with it return the copy,
        // and a second request finds the flag bit set and copies nothing.
        entry = static_cast<std::uint16_t>((tmp.tmpPasses.size() - 1) | FLAT_TMP_PASS_BIT);
    }
    return tmp.tmpPasses.at(entry & 0x7FFF);
}

std::pair<std::uint32_t, std::uint32_t> FlatContent::getTargetResolution(FlatCameraId camera) const {
    if (src.constants.renderTargetStrategy != RenderTargetStrategy::RENDER_TARGET_IN_CAMERA ||
        camera.index() >= src.cameras.size())
        return {0, 0};
    const FlatCameraSrc& record = src.cameras[camera.index()];
    if (record.colorTargets.empty() || !record.colorTargets[0].target)
        return {0, 0};
    auto* provider = record.colorTargets[0].target;
    const std::uint32_t level = record.mipmapLevel;
    // A width of 1920 at level 2 gives 480. Shifting a 32-bit value by 32 or more is undefined, so
    // such levels count as 0, which the lower bound raises to 1.
    std::uint32_t width = std::max(level < 32 ? provider->getWidth() >> level : 0u, 1u);
    std::uint32_t height = std::max(level < 32 ? provider->getHeight() >> level : 0u, 1u);
    if (camera.index() < tmp.cameras.size() && tmp.cameras[camera.index()].stereo())
        height >>= 1;
    return {width, height};
}

}  // namespace BV::Diorel::Rendering
