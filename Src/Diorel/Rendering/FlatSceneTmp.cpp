/*
 * Turns one frame's flat scene copy into the tables used for drawing: light sets shared by layer
 * mask, model matrices and bounds per visual, and a view with its list of visuals per camera.
 * FlatSceneTmp::assign drives it all and must run visuals before cameras, because fitting a shadow
 * camera reads the matrices and bone bounds of the visuals it sees. Each run starts by clearing
 * the last one, which destroys the handler tables but keeps the vectors' storage in spare lists
 * for the next frame.
 */
#include "Src/Diorel/Rendering/FlatSceneTmp.h"

#include "Src/Diorel/Rendering/SkinningBounds.h"

#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Primitives/RenderObjectProvider.h"

#include <glm/gtc/matrix_inverse.hpp>

#include <algorithm>
#include <cfloat>

namespace BV::Diorel::Rendering {

namespace {
// Scenes written before this version let only the first eight lights of each kind take part.
constexpr std::int32_t ALL_LIGHTS_VERSION = 70;
constexpr std::size_t OLD_LIGHT_CAP = 8;
constexpr std::uint8_t UNIFORM_AMBIENT = 4;
constexpr std::int32_t LAST_VERSION_WITH_FIT_ORTHONORMALIZE = 79;

std::size_t lightCap(const FlatSceneSrc& src, std::size_t tableSize) {
    // The cap counts table entries, not matching lights, so a disabled light among the first eight
    // still uses up a place. With 12 lights, version 69 gives 8 and version 70 gives 12. The
    // result never exceeds the table size, which collect relies on for its indexing.
    return src.constants.exporterCoreVersion < ALL_LIGHTS_VERSION ? std::min(OLD_LIGHT_CAP, tableSize) : tableSize;
}

// Light indices are single bytes: lights past 255 of a kind would alias, so they take no part.
constexpr std::size_t MAX_LIGHTS_PER_KIND = 256;

// Appends the indices of lights that are enabled and share at least one layer bit with the mask,
// in table order. Bit 0 of flags has to mean enabled in every light type passed here.
template <typename Light>
void collect(const std::vector<Light>& lights, std::size_t cap, std::uint32_t layers, std::vector<std::uint8_t>& out) {
    const std::size_t count = std::min(cap, MAX_LIGHTS_PER_KIND);
    for (std::size_t i = 0; i < count; ++i)
        if ((lights[i].flags & 1) && (lights[i].renderLayer & layers))
            out.push_back(static_cast<std::uint8_t>(i));
}
}  // namespace

const FlatLightSet FlatLightSet::kEmpty{};

void FlatVisualTmp::assign(const FlatVisualSrc& visual, FlatLightSetId lightSet) {
    reserved = 0xFFFF;
    lightSetId = lightSet;
    renderObjectProvider = visual.renderObjectProvider;
    // The internal transform is applied first, then the world matrix.
    modelMatrix = visual.worldMatrix * visual.internalTransform;
    // Both boxes start inverted, meaning empty, and stay so for a visual that is not skinned or
    // has no mesh.
    bonePositionBounds = Aabb::kMaxInverted;
    skinnedBounds = Aabb::kMaxInverted;
    if ((visual.flags & FlatVisualSrc::Skinned) && visual.mesh)
        getSkinAabb(*visual.mesh, glm::inverse(visual.worldMatrix), visual.boneMatrices, bonePositionBounds,
                    skinnedBounds);
}

void FlatCameraTmp::refreshDerived(const FlatCameraSrc&) { viewProjection.assign(config, worldMatrix); }

void FlatCameraTmp::assign(const FlatSceneSrc& scene, const FlatCameraSrc& camera,
                           std::span<const FlatVisualTmp> visuals) {
    (void)visuals;
    config = camera.config;
    worldMatrix = camera.worldMatrix;
    clipPlanes = camera.stereoClipPlanes;
    // Room for every visual is made up front, so the loop below never reallocates. Swapping in a
    // new vector avoids moving old ids that are dropped anyway.
    if (visualIds.capacity() < scene.visuals.size()) {
        std::vector<FlatVisualId> fresh;
        fresh.reserve(scene.visuals.size());
        visualIds.swap(fresh);
    }
    visualIds.clear();
    const bool shadowCamera = camera.flags & FlatCameraSrc::ShadowCamera;
    for (std::size_t i = 0; i < scene.visuals.size(); ++i) {
        const FlatVisualSrc& visual = scene.visuals[i];
        // One shared layer bit is enough; a visual whose mask is 0 is listed by no camera.
        if (!(visual.renderLayer & camera.renderLayer))
            continue;
        if (shadowCamera && !(visual.flags & FlatVisualSrc::CastsShadows))
            continue;
        visualIds.emplace_back(i);
    }
    if (shadowCamera && camera.shadowLightId.valid() && camera.shadowLightId.index() < scene.dirLights.size()) {
        const FlatDirLight& light = scene.dirLights[camera.shadowLightId.index()];
        // Needs visualIds complete: for a shadow camera it holds just the casters by now, and
        // these are what the fit encloses.
        fitShadow(scene, light, visuals);
        // Older scenes orthonormalize the shadow camera's world only while both fits are on.
        if (scene.constants.exporterCoreVersion <= LAST_VERSION_WITH_FIT_ORTHONORMALIZE)
            config.orthonormalizeTransform = (light.flags & FlatDirLight::AutoLightSourcePosition) &&
                                             (light.flags & FlatDirLight::AutoShadowFrustumSize);
    }
    // Has to come last, since the shadow fit and the version rule may have changed config and
    // worldMatrix after they were copied.
    refreshDerived(camera);
}

void FlatCameraTmp::fitShadow(const FlatSceneSrc& scene, const FlatDirLight& light,
                              std::span<const FlatVisualTmp> visuals) {
    // The size flag has no effect on its own: without the automatic position nothing is fitted.
    if (!(light.flags & FlatDirLight::AutoLightSourcePosition) || visualIds.empty())
        return;
    // Inverted start values let the first real box replace them through min and max.
    glm::vec3 lo(FLT_MAX), hi(-FLT_MAX);
    for (FlatVisualId id : visualIds) {
        const FlatVisualSrc& visual = scene.visuals[id.index()];
        if (visual.handlerType == VisualHandlerType::ClearScreen || !visual.renderObjectProvider ||
            id.index() >= visuals.size())
            continue;
        const auto acquired = visual.renderObjectProvider->acquire(Resources::NoArgs(), true);
        if (acquired.status != Resources::LoadStatus::Loaded)
            continue;
        const FlatVisualTmp& derived = visuals[id.index()];
        // A visual that yields no usable box keeps these inverted values, which leave the running
        // bounds unchanged.
        glm::vec3 boxLo(FLT_MAX), boxHi(-FLT_MAX);
        if (acquired.resource) {
            const Aabb box = acquired.resource->getAabb();
            // A negative half size marks an empty box, which must not be transformed and merged as
            // if it had extent.
            if (box.halfSize.x >= 0.0f && box.halfSize.y >= 0.0f && box.halfSize.z >= 0.0f) {
                const Aabb moved = box.getTransformed(derived.modelMatrix);
                boxLo = moved.center - moved.halfSize;
                boxHi = moved.center + moved.halfSize;
            }
        }
        if (visual.flags & FlatVisualSrc::Skinned) {
            // The bone box is merged without applying modelMatrix, widened on each side by the
            // light's extend value. It replaces the render object's box, unless a vertex cache is
            // active, in which case the two are united.
            const Aabb& bones = derived.bonePositionBounds;
            const glm::vec3 bonesLo = bones.center - bones.halfSize - light.autoShadowFrustumSizeExtend;
            const glm::vec3 bonesHi = bones.center + bones.halfSize + light.autoShadowFrustumSizeExtend;
            if (visual.flags & FlatVisualSrc::VertexCacheActive) {
                boxLo = glm::min(boxLo, bonesLo);
                boxHi = glm::max(boxHi, bonesHi);
            } else {
                boxLo = bonesLo;
                boxHi = bonesHi;
            }
        }
        lo = glm::min(lo, boxLo);
        hi = glm::max(hi, boxHi);
    }
    const glm::vec3 center = (lo + hi) * 0.5f;
    const glm::vec3 half = hi - center;
    // If no visual contributed, lo is FLT_MAX and hi is -FLT_MAX, so half is negative and the
    // camera keeps its own placement.
    if (half.x < 0.0f || half.y < 0.0f || half.z < 0.0f)
        return;
    // Half the box diagonal is the radius of the sphere around it, so the fit holds whatever way
    // the light is turned. With half (3, 4, 0), center at the origin, axis +Z and near 1, the
    // radius is 5, the camera lands at about z = 6, size becomes 10 and far about 11.
    const float radius = glm::length(half);
    const float near = config.near + FLT_EPSILON;
    // Normalized so that scale in the world matrix does not stretch the distance; only the
    // translation is replaced below, the orientation stays.
    const glm::vec3 axis = glm::normalize(glm::vec3(worldMatrix[2]));
    const glm::vec3 position = center + axis * (radius + near);
    worldMatrix[3] = glm::vec4(position, worldMatrix[3].w);
    if (light.flags & FlatDirLight::AutoShadowFrustumSize) {
        config.size = 2.0f * radius;
        config.far = 2.0f * radius + near;
    }
}

void FlatVisualTableTmpSet::assign(const FlatVisualTableSrcSet& source) {
    // Old tables must go through their handlers' destroy functions before the slots are
    // overwritten.
    clear();
    for (std::size_t type = 0; type < tables.size(); ++type) {
        const void* sourceTable = source.get(static_cast<VisualHandlerType>(type));
        if (sourceTable && kVisualHandlers[type].createTmpTable)
            tables[type] = kVisualHandlers[type].createTmpTable(sourceTable);
    }
}

void FlatVisualTableTmpSet::clear() {
    for (std::size_t type = 0; type < tables.size(); ++type) {
        if (!tables[type])
            continue;
        if (kVisualHandlers[type].destroyTmpTable)
            kVisualHandlers[type].destroyTmpTable(tables[type]);
        // Emptying the slot makes a repeated clear, such as the one in the destructor, harmless.
        tables[type] = nullptr;
    }
}

void FlatSceneTmp::assign(const FlatSceneSrc& source) {
    clear();
    const std::size_t dirCap = lightCap(source, source.dirLights.size());
    const std::size_t pointCap = lightCap(source, source.pointLights.size());
    const std::size_t ambientCap = lightCap(source, source.ambientLights.size());

    lightSetsByMask.clear();
    visuals.resize(source.visuals.size());
    for (std::size_t i = 0; i < source.visuals.size(); ++i) {
        const FlatVisualSrc& visual = source.visuals[i];
        // The id offered is the index the next set will get, so map and vector agree only if a set
        // is appended exactly when the mask is new. Masks 1, 3, 1 give the visuals sets 0, 1 and
        // 0.
        auto [entry, added] = lightSetsByMask.emplace(visual.renderLayer, FlatLightSetId(lightSets.size()));
        if (added) {
            FlatLightSet& set = lightSets.emplace_back();
            collect(source.dirLights, dirCap, visual.renderLayer, set.dirLights);
            collect(source.pointLights, pointCap, visual.renderLayer, set.pointLights);
            collect(source.ambientLights, ambientCap, visual.renderLayer, set.ambientLights);
            // The shader key has room for a fixed number of ambient modes: lights past it take no part,
            // so that the lights a shader sees and the modes it was built for always agree.
            if (set.ambientLights.size() > FlatLightSet::MAX_AMBIENT_MODES)
                set.ambientLights.resize(FlatLightSet::MAX_AMBIENT_MODES);
            std::size_t uniform = 0;
            // The list was cut to MAX_AMBIENT_MODES beforehand, which keeps the writes to
            // ambientModes within the array.
            for (std::uint8_t index : set.ambientLights) {
                const FlatAmbientLight& light = source.ambientLights[index];
                set.ambientModes[set.ambientModeCount++] = light.ambientLightMode;
                if (light.lightType == UNIFORM_AMBIENT)
                    ++uniform;
            }
            // Shares the weight equally among the uniform ambient lights kept in the set: four
            // give 0.25 each, and none leaves 1.
            set.uniformAmbientWeight = uniform ? 1.0f / static_cast<float>(uniform) : 1.0f;
        }
        visuals[i].assign(visual, *entry);
    }

    // Starts as the identity, each source pass standing for itself.
    passTable.resize(source.passes.size());
    for (std::size_t i = 0; i < passTable.size(); ++i)
        passTable[i] = static_cast<std::uint16_t>(i);
    // References returned by addTmpPass stay valid until more copies are added than this reserves.
    tmpPasses.reserve(source.passes.size());
    visualTables.assign(source.visualTables);

    cameras.resize(source.cameras.size());
    for (std::size_t i = 0; i < source.cameras.size(); ++i) {
        if (!spareVisualLists.empty()) {
            // Done before the camera's assign, which can then fill the recycled storage instead of
            // allocating.
            cameras[i].visualIds.swap(spareVisualLists.back());
            spareVisualLists.pop_back();
        }
        cameras[i].assign(source, source.cameras[i], visuals);
    }
}

void FlatSceneTmp::clear() {
    // The cameras' visual lists go back to the spares, their storage kept.
    for (auto& camera : cameras) {
        // Emptied before the move so that a spare list never carries old ids; lists without
        // storage are not worth keeping.
        camera.visualIds.clear();
        if (camera.visualIds.capacity() > 0)
            spareVisualLists.push_back(std::move(camera.visualIds));
    }
    cameras.clear();
    visuals.clear();
    lightSets.clear();
    passTable.clear();
    // The texture lists must be rescued before tmpPasses is cleared, which would free them with
    // their passes.
    for (FlatPass& pass : tmpPasses) {
        pass.textures.clear();
        if (pass.textures.capacity() > 0)
            spareTextureLists.push_back(std::move(pass.textures));
    }
    tmpPasses.clear();
    if (!materialPasses.empty())
        materialPasses.clear();
    visualTables.clear();
}

FlatPass& FlatSceneTmp::addTmpPass() {
    FlatPass& pass = tmpPasses.emplace_back();
    if (!spareTextureLists.empty()) {
        // Spare lists were emptied when they were put aside, so the new pass starts with no
        // textures, only with capacity.
        pass.textures.swap(spareTextureLists.back());
        spareTextureLists.pop_back();
    }
    return pass;
}

}  // namespace BV::Diorel::Rendering
