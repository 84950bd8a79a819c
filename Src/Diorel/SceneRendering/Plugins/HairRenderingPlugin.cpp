/*
 * Draws a hair visual from its processed strands, or from its fallback mesh when the strands are
 * not initialized. The strand path walks the visual's consecutive passes and, inside a pass, its
 * strand groups; a pooled texture is filled, uploaded, bound, drawn and unbound before the next
 * group uses the same pass. Both paths change a pass through writablePass, which gives the frame's
 * copy parameters and defines owned by the plug-in, so the writes do not land in the material's
 * own pass.
 */
#include "Src/Diorel/SceneRendering/Plugins/HairRenderingPlugin.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "Src/Common/Log.h"
#include "Src/Common/PooledString.h"
#include "Src/Diorel/Components/FaceVisuals/HairVisual.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Infrastructure/StrandDataMapPool.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Sampler.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Rendering/RenderUnit.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Rendering {

namespace {
namespace Names {
const PooledString STRAND_DATA_MAP("strandDataMapTexture");
const PooledString STRAND_WIDTH("strandWidth");
const PooledString TIP_CLAMP("strandTipClamp");
const PooledString BUNCH_ABERRATION("strandBunchAberration");
const PooledString SINGLE_RADIUS("singleStrandInterpolationRadius");
const PooledString SINGLE_COUNT("singleStrandInterpolationInstanceCount");
const PooledString MULTI_NOISE("multiStrandInterpolationNoise");
const PooledString MULTI_RADIUS("multiStrandInterpolationRadius");
const PooledString MULTI_COUNT("multiStrandInterpolationInstanceCount");
const PooledString DEBUG_MODE("vl_HairDebugMode");
}  // namespace Names

// The static_cast rests on the handler type test before it. A none id, an index past the visuals
// or another handler type gives null, which callers treat as nothing to draw.
const Components::HairVisual* hairOf(const FlatContent& content, FlatVisualId id) {
    const auto& visuals = content.getSrc().visuals;
    if (id.isNone() || id.index() >= visuals.size())
        return nullptr;
    const FlatVisualSrc& visual = visuals[id.index()];
    if (visual.handlerType != VisualHandlerType::HairVisual)
        return nullptr;
    return static_cast<const Components::HairVisual*>(visual.visual);
}

// The id must already have been accepted by hairOf, because the index is not checked here. An
// empty pass list gives a default id, which the callers test with isNone.
FlatPassId firstPassOf(const FlatContent& content, FlatVisualId id) {
    const auto& passes = content.getSrc().visuals[id.index()].passIds;
    return passes.empty() ? FlatPassId{} : passes.front();
}

// Identity stands in for a missing strands object or transform, so the product with the visual's
// world matrix is then the world matrix itself.
glm::mat4 strandsMatrix(const Components::HairVisual& visual) {
    const std::shared_ptr<SceneObject> strands = visual.getStrandsSceneObject();
    return strands && strands->getTransform() ? strands->getTransform()->getMatrix() : glm::mat4(1.0f);
}

// A strand without a neighbour record (-1, -1) is drawn alone.
std::pair<std::int32_t, std::int32_t> neighboursOf(const Components::HairVisual& visual, std::uint32_t points,
                                                   std::uint32_t strand) {
    try {
        return visual.getStrandNeighbors(points, strand);
    } catch (const std::out_of_range&) {
        return {-1, -1};
    }
}

// The larger side a strand data map may have on this back end; 0 when unknown.
std::uint32_t textureLimit() {
    const Infrastructure::SharedResources* resources = Infrastructure::SharedResources::currentOrNull();
    const Resolver* resolver = resources ? resources->getResolver() : nullptr;
    // Without shared resources or a resolver the limit stays 0, which turns off the size check in
    // renderPrimaryPass rather than refusing the maps.
    const std::int32_t limit = resolver ? resolver->getCaps().maxTextureSize : 0;
    return limit > 0 ? static_cast<std::uint32_t>(limit) : 0;
}
}  // namespace

struct HairRenderingPlugin::PassStates {
    struct State {
        Primitives::Pass::ParameterMap parameters;
        Primitives::Pass::DefineSet defines;
    };
    // Keyed by the pass id's value. An unordered_map does not move its elements on a rehash, so a
    // reference to one pass's state survives the insertion of another's.
    std::unordered_map<std::uint16_t, State> byPass;
};

HairRenderingPlugin::HairRenderingPlugin()
    : pool(Infrastructure::StrandDataMapPool::create()), passStates(std::make_unique<PassStates>()) {}

HairRenderingPlugin::~HairRenderingPlugin() = default;

std::uint32_t HairRenderingPlugin::instanceCount(std::uint32_t single, std::uint32_t multi, std::uint32_t strands) {
    // Widening `single` first makes the whole expression 64 bits wide. With single 2, multi 3 and
    // 100 strands the result is 600; with 65535, 0 and 65536 strands a 32-bit product would wrap
    // to 0, while here it reaches the cap.
    const std::uint64_t count = (std::uint64_t{single} + multi + 1) * strands;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, MAX_INSTANCES));
}

// Initialized strands win over the fallback. A visual with neither is left out of the statistics
// as well as the picture.
void HairRenderingPlugin::render(ForwardRenderer* renderer, FlatCameraId, RenderUnit* unit) {
    if (!renderer || !unit)
        return;
    const Components::HairVisual* visual = hairOf(renderer->getFlatContent(), unit->visualId);
    if (!visual)
        return;
    if (visual->isInitialized())
        renderPrimaryPass(renderer, unit->visualId);
    else if (visual->isFallbackInitialized())
        renderFallbackPass(renderer, unit->visualId);
    else
        return;
    renderer->getStatisticsProcessor().onNextVisual(VisualHandlerType::HairVisual);
}

FlatPass& HairRenderingPlugin::writablePass(FlatContent& content, FlatPassId id) {
    FlatPass& pass = content.getWritablePass(id);
    // The entry is created on the first use of a pass id and reused afterwards.
    PassStates::State& state = passStates->byPass[id.value];
    detachPassState(pass, state.parameters, state.defines);
    return pass;
}

void HairRenderingPlugin::setCommonParameters(FlatPass& pass, const Components::HairVisual& visual) const {
    pass.setParameter(Names::STRAND_WIDTH, visual.getStrandWidth());
    pass.setParameter(Names::TIP_CLAMP, visual.getStrandTipClamp());
    // The set edited here must be the detached one, so callers pass in the result of writablePass.
    // The erase matters as much as the insert: the set may already hold the define, and the debug
    // variant would otherwise outlast the switch.
    if (!pass.defines)
        return;
    if (visual.getDebugMode())
        pass.defines->insert(Names::DEBUG_MODE);
    else
        pass.defines->erase(Names::DEBUG_MODE);
}

// Makes up to one draw per pass and strand group: 2 passes and 3 groups give 6 draws, and the
// strand map is filled again for each.
void HairRenderingPlugin::renderPrimaryPass(IRenderer* renderer, FlatVisualId id) {
    FlatContent& content = renderer->getFlatContent();
    const Components::HairVisual* visual = hairOf(content, id);
    const FlatPassId first = visual ? firstPassOf(content, id) : FlatPassId{};
    if (first.isNone())
        return;
    // The first pass carries the count for the run of passes, whose ids are consecutive: a first
    // index of 5 and a count of 3 give passes 5, 6 and 7.
    const std::uint32_t passes = writablePass(content, first).passCount;
    const float single = static_cast<float>(visual->getSingleStrandInterpolationInstanceCount());
    const float multi = static_cast<float>(visual->getMultiStrandInterpolationInstanceCount());
    const std::uint32_t limit = textureLimit();
    // With column vectors the right-hand matrix applies first: points go through the strands
    // object's transform, then through the visual's world matrix.
    const glm::mat4 model = content.getSrc().visuals[id.index()].worldMatrix * strandsMatrix(*visual);
    for (std::uint32_t k = 0; k < passes; ++k) {
        const FlatPassId passId(first.index() + k);
        {
            FlatPass& pass = writablePass(content, passId);
            setCommonParameters(pass, *visual);
            pass.setParameter(Names::BUNCH_ABERRATION, visual->getStrandBunchAberration());
            pass.setParameter(Names::SINGLE_RADIUS, visual->getSingleStrandInterpolationRadius());
            pass.setParameter(Names::SINGLE_COUNT, single);
            pass.setParameter(Names::MULTI_NOISE, visual->getMultiStrandInterpolationNoise());
            pass.setParameter(Names::MULTI_RADIUS, visual->getMultiStrandInterpolationRadius());
            pass.setParameter(Names::MULTI_COUNT, multi);
        }
        Resources::RenderObjectProvider* provider = content.getTmp().visuals.at(id.index()).renderObjectProvider;
        RenderObject* object = provider ? provider->acquire(Resources::NoArgs(), true).resource : nullptr;
        if (!object)
            continue;
        const std::uint32_t groups = visual->getProcessedStrandGroupCount();
        for (std::uint32_t g = 0; g < groups; ++g) {
            // From here on the point count, not `g`, identifies the group: strand count,
            // neighbours and points are all looked up by it.
            const std::uint32_t points = visual->getProcessedStrandPointCount(g);
            const std::uint32_t strands = visual->getProcessedStrandCount(points);
            if (points == 0 || strands == 0)
                continue;
            // The sizes come from the lens's strands: a map the back end cannot hold is refused.
            if (limit != 0 && (points > limit || strands > limit)) {
                // The flag belongs to the plug-in, so the first oversized group is logged and
                // later ones are skipped silently.
                if (!warnedTextureLimit)
                    BV_LOG_WARNING("Hair strand group of %u points and %u strands exceeds the texture limit %u\n",
                                   points, strands, limit);
                warnedTextureLimit = true;
                continue;
            }
            // The key is width by height, points across and strands down, and the texel index
            // below depends on that order.
            std::shared_ptr<Infrastructure::StrandDataMapValue> map = pool->take({points, strands});
            for (std::uint32_t i = 0; i < strands; ++i) {
                const std::pair<std::int32_t, std::int32_t> neighbours = neighboursOf(*visual, points, i);
                for (std::uint32_t j = 0; j < points; ++j) {
                    const glm::vec3 point = visual->getProcessedStrandPoint(points, i, j);
                    // The first point of a strand carries the first neighbour and the later points
                    // the second. Neighbours (7, 9) on a strand of 4 points give 7, 9, 9, 9 in the
                    // fourth component.
                    const float neighbour = static_cast<float>(j == 0 ? neighbours.first : neighbours.second);
                    // Row-major index: strand 2, point 1 of a 4-point group goes to texel 9. The
                    // size_t factor keeps the product from wrapping at 32 bits.
                    map->texels[std::size_t{i} * points + j] = glm::vec4(point, neighbour);
                }
            }
            const std::shared_ptr<Resources::TextureProvider>& texture = map->texture->getProvider();
            auto native = texture->acquire(Resources::NoArgs(), true);
            if (!native.resource)
                continue;
            native.resource->update(map->texels.data(), 0);
            object->setElementOffset(0);
            // Two elements per strand point, so 8 points draw 16. Groups differ in length and
            // share one render object, hence the count is set anew before each draw.
            object->setElementCount(2 * points);
            {
                FlatPass& pass = writablePass(content, passId);
                pass.setTexture(Names::STRAND_DATA_MAP, texture.get(), Primitives::Sampler::NearestClamp());
                // Uses the integer counts rather than the float copies sent to the shader, so that
                // the multiplication and the cap stay exact.
                pass.instanceCount = instanceCount(visual->getSingleStrandInterpolationInstanceCount(),
                                                   visual->getMultiStrandInterpolationInstanceCount(), strands);
            }
            renderer->render(provider, passId, model);
            // The map goes back to the pool and may be destroyed there: the pass forgets it.
            map.reset();
            writablePass(content, passId)
                .setTexture(Names::STRAND_DATA_MAP, nullptr, Primitives::Sampler::NearestClamp());
        }
    }
}

// Needs no strand map: one draw per pass, with strand width, tip clamp and the debug define as its
// only settings. A visual without a strands object draws nothing here.
void HairRenderingPlugin::renderFallbackPass(IRenderer* renderer, FlatVisualId id) {
    FlatContent& content = renderer->getFlatContent();
    const Components::HairVisual* visual = hairOf(content, id);
    const FlatPassId first = visual ? firstPassOf(content, id) : FlatPassId{};
    if (first.isNone())
        return;
    const std::uint32_t passes = writablePass(content, first).passCount;
    if (passes == 0 || !visual->getStrandsSceneObject())
        return;
    const glm::mat4 model = content.getSrc().visuals[id.index()].worldMatrix * strandsMatrix(*visual);
    Resources::RenderObjectProvider* provider = content.getTmp().visuals.at(id.index()).renderObjectProvider;
    for (std::uint32_t k = 0; k < passes; ++k) {
        const FlatPassId passId(first.index() + k);
        setCommonParameters(writablePass(content, passId), *visual);
        renderer->render(provider, passId, model);
    }
}

}  // namespace BV::Diorel::Rendering
