/*
 * Draws a scene from its flat copy, camera by camera. renderScene orders the cameras or targets,
 * the two builder methods turn them into chains of cameras that share attachments, and
 * renderChains runs the frame. For each chain the visible units are collected and sorted first,
 * then each camera picks its clears and inputs, draws its units and finishes its targets.
 * chainState lives for a chain, cameraState for a camera, and the target begin and end calls must
 * alternate. Shader variants are chosen from that state, so it has to be set before a unit is
 * drawn.
 */
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/GLMarkerGroupScope.h"
#include "Src/Common/Profiling/GPUMarkerScope.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Core/Component.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/BlendState/BlendState.h"
#include "Src/Diorel/Primitives/DebugRender.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Infrastructure/TexturePool.h"
#include "Src/Diorel/Graphics/INativeShader.h"
#include "Src/Diorel/Rendering/IRenderChainEntity.h"
#include "Src/Diorel/Graphics/IUseRendering.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/DepthStencilRenderTargetProvider.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Rendering/ShaderAcquireArgs.h"
#include "Src/Diorel/Rendering/ShaderProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Primitives/RenderObjectProvider.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <typeinfo>

namespace BV::Diorel::Rendering {

namespace {
using Option = Resources::RenderTargetProvider::ClearColorOption;
using Resources::DepthStencilRenderTargetProvider;
using Resources::RenderTargetProvider;

// The clear options are held as raw bytes here because the flat cameras and the chains store them
// that way and compare against these.
constexpr std::uint8_t NONE_OPTION = static_cast<std::uint8_t>(Option::None);
constexpr std::uint8_t BACKGROUND = static_cast<std::uint8_t>(Option::Background);
constexpr std::uint8_t CUSTOM_COLOR = static_cast<std::uint8_t>(Option::CustomColor);

// The camera's projection can draw: finite, non-empty depth range and size.
bool hasDrawableProjection(const Components::CameraConfig& config) {
    // Every test is a greater-than, so a NaN in any of these fields fails it and the camera is
    // skipped. Size and field of view are both checked, whichever of them the projection uses.
    return config.aspect > 0.001f && config.near > 0.01f && config.far > config.near && config.size > 0.01f &&
           config.fov > 0.0f;
}

// A stable sort without the temporary buffer of std::stable_sort: the lists are a scene's
// cameras and render targets, a handful each, sorted every frame.
template <typename T, typename Less>
void stableInsertionSort(std::vector<T>& items, Less less) {
    for (std::size_t i = 1; i < items.size(); ++i) {
        const T item = items[i];
        std::size_t j = i;
        // Equal items stop the walk, which keeps the sort stable; less must therefore be strict.
        // With orders 2a, 1b, 1c the first step gives 1b, 2a, 1c, then 1c passes 2a and stops
        // behind 1b, giving 1b, 1c, 2a.
        for (; j > 0 && less(item, items[j - 1]); --j)
            items[j] = items[j - 1];
        items[j] = item;
    }
}

DepthStencilRenderTargetProvider* asDepthTarget(Resources::TextureProvider* provider) {
    return dynamic_cast<DepthStencilRenderTargetProvider*>(provider);
}

Resources::TextureProvider* providerOfTexture(const std::shared_ptr<Primitives::Texture>& texture) {
    // A null texture, a texture without a provider and a provider of another type all come out as
    // null.
    return texture ? dynamic_cast<Resources::TextureProvider*>(texture->getProvider().get()) : nullptr;
}

RenderTargetProvider* asRenderTarget(Resources::TextureProvider* provider) {
    return dynamic_cast<RenderTargetProvider*>(provider);
}

// Shifting a 32-bit value by 32 or more is undefined in C++, so such a level counts as size 0. At
// level 3, 1024 becomes 128 and 5 becomes 0; a camera whose target reaches 0 has nothing to draw
// into.
unsigned shifted(unsigned value, unsigned shift) { return shift < 32 ? value >> shift : 0; }

// A range [first, last]; empty when first > last.
struct UnitRange {
    // Both ends are inclusive, and the defaults 1 and 0 make a new range empty. The indices are
    // signed so that range ends can be computed by subtraction.
    std::int64_t first = 1;
    std::int64_t last = 0;
    bool empty() const { return first > last; }
    bool contains(std::int64_t index) const { return index >= first && index <= last; }
};
}  // namespace

// The temporary input entries themselves survive with their count, and only their proxies are
// reset, so later frames reuse the providers and textures.
void ForwardRenderer::ChainState::resetState() {
    swappedByResolve = msaa = fxaa = antialiasingRequested = targetDirty = false;
    inputTextures = {};
    inputTextureCount = 0;
    inputDepthTexture = nullptr;
    units.clear();
    attachments.clear();
    for (std::size_t i = 0; i < tempColorInputCount; ++i)
        tempColorInputs[i].provider->resetProxy();
}

ForwardRenderer::ChainState::TempColorInput& ForwardRenderer::ChainState::getTempColorInputTexture(std::size_t index) {
    if (index >= MAX_COLOR)
        throw Exception("A render chain has at most four colour inputs");
    // Entries are made on first use, along with any below them: asking for index 2 first creates
    // 0, 1 and 2. Later calls return the existing ones.
    for (; tempColorInputCount <= index; ++tempColorInputCount) {
        auto& entry = tempColorInputs[tempColorInputCount];
        entry.provider = std::make_shared<Resources::ProxyTextureProvider>();
        entry.texture = std::make_shared<Primitives::Texture>(nullptr, entry.provider);
    }
    return tempColorInputs[index];
}

// The shared resources are those current at construction and may be null, which is why their uses
// below test for it. Statistics begin with the processor that ignores reports.
ForwardRenderer::ForwardRenderer()
    : sharedResources(Infrastructure::SharedResources::currentOrNull()),
      statisticsProcessor(std::make_unique<NullFrameStatisticsProcessor>(frameStatistics)) {}

ForwardRenderer::~ForwardRenderer() = default;

const PooledString ForwardRenderer::ScreenTextureUniformName("vl_ScreenTexture");
const PooledString ForwardRenderer::ShadowTextureUniformName("vl_ShadowTexture");
const PooledString ForwardRenderer::ShadowColorUniformName("vl_ShadowColor");
const PooledString ForwardRenderer::ShadowDensityUniformName("vl_ShadowDensity");
const PooledString ForwardRenderer::ProjectorMatrixUniformName("vl_ProjectorMatrix");

// --- frame -----------------------------------------------------------------------------------------------------------

void ForwardRenderer::beginRenderWithScene(const SceneRenderArgs& args) {
    cameraTexture = args.cameraTexture;
    backgroundProvider = args.backgroundProvider;
    if (!args.source)
        throw Exception("A scene frame needs its flat copy");
    content.beginWithScene(*args.source, args.resources, args.replay);
}

void ForwardRenderer::endRenderWithScene(const SceneRenderArgs& args) {
    content.endWithScene(args.source, args.replay);
    cameraTexture = nullptr;
    backgroundProvider = nullptr;
}

void ForwardRenderer::renderScene(const SceneRenderArgs& args) {
    beginRenderWithScene(args);
    // The guard is created only after the begin call has succeeded. From then on the scene is
    // ended on every way out, including an exception from a draw.
    struct End {
        ForwardRenderer& renderer;
        const SceneRenderArgs& args;
        ~End() { renderer.endRenderWithScene(args); }
    } end{*this, args};

    const FlatSceneSrc& src = content.getSrc();
    // With targets held by cameras, the chain entities are ordered and each camera brings its
    // attachments. Otherwise the target records are ordered by their entity's render order, and
    // each one gives a chain of its own.
    if (src.constants.renderTargetStrategy == RenderTargetStrategy::RENDER_TARGET_IN_CAMERA) {
        chainEntityIds.clear();
        const auto firstTarget = [&](const FlatChainEntity& entity) -> Resources::TextureProvider* {
            if (entity.cameraId.isNone())
                return nullptr;
            const auto& camera = src.cameras[entity.cameraId.index()];
            return camera.colorTargets.empty() ? nullptr : camera.colorTargets[0].target;
        };
        // Lists the cameras target by target, so that after the stable sort cameras of equal order
        // stay next to the others that draw into the same target. For targets A, B and cameras c0
        // to A, c1 to B, c2 to A, this gives c0, c2, c1 and two chains. The other branch keeps
        // scene order and would give three chains.
        if (src.constants.equalCameraOrderStrategy == 1) {
            for (const FlatRenderTarget& target : src.renderTargets)
                for (std::size_t i = 0; i < src.chainEntities.size(); ++i)
                    if (firstTarget(src.chainEntities[i]) == target.provider)
                        chainEntityIds.emplace_back(i);
            for (std::size_t i = 0; i < src.chainEntities.size(); ++i)
                if (src.chainEntities[i].cameraId.isNone())
                    chainEntityIds.emplace_back(i);
        } else {
            for (std::size_t i = 0; i < src.chainEntities.size(); ++i) {
                const FlatChainEntity& entity = src.chainEntities[i];
                if ((entity.flags & 1) && (entity.cameraId.isNone() || firstTarget(entity)))
                    chainEntityIds.emplace_back(i);
            }
        }
        stableInsertionSort(chainEntityIds, [&](FlatChainEntityId a, FlatChainEntityId b) {
            return src.chainEntities[a.index()].renderOrder < src.chainEntities[b.index()].renderOrder;
        });
        renderEntities(chainEntityIds);
    } else {
        // Targets without a chain entity are left out here, and the comparison below relies on
        // that when it looks up each target's entity.
        renderTargetIds.clear();
        for (std::size_t i = 0; i < src.renderTargets.size(); ++i)
            if (src.renderTargets[i].chainEntityId.valid())
                renderTargetIds.emplace_back(i);
        stableInsertionSort(renderTargetIds, [&](FlatRenderTargetId a, FlatRenderTargetId b) {
            return src.chainEntities[src.renderTargets[a.index()].chainEntityId.index()].renderOrder <
                   src.chainEntities[src.renderTargets[b.index()].chainEntityId.index()].renderOrder;
        });
        renderRenderTargetProviders(renderTargetIds);
    }
}

void ForwardRenderer::warmUpScene(const SceneRenderArgs& args) {
    if (!canWarmUp() || !args.source)
        return;
    // The frame exchanges the targets' surfaces (presented and drawn, spares for held ones):
    // each target the scene draws into gets its own back when the warm-up ends.
    std::vector<std::pair<ForwardRendererRenderTarget*, ForwardRendererRenderTarget::Surfaces>> kept;
    // A target can appear both in the target list and under one or more cameras. It is recorded
    // once, so its surfaces are saved and given back exactly once.
    const auto keep = [&](Resources::TextureProvider* provider) {
        auto* owner = dynamic_cast<BaseRenderTargetProvider*>(provider);
        ForwardRendererRenderTarget* target = owner ? owner->getRenderTarget() : nullptr;
        if (!target)
            return;
        for (const auto& entry : kept)
            if (entry.first == target)
                return;
        kept.emplace_back(target, target->saveSurfaces());
    };
    for (const FlatRenderTarget& target : args.source->renderTargets)
        keep(target.provider);
    for (const FlatCameraSrc& camera : args.source->cameras) {
        for (const auto& color : camera.colorTargets)
            keep(color.target);
        keep(camera.depthStencilTarget.target);
    }
    // The render objects of visuals the lens keeps switched off (made by this frame and its
    // capture) are let go at its end: the lens may never show them, and their first shown
    // frame makes them again. Those a switched-on visual shares stay.
    std::vector<Resources::RenderObjectProvider*> released;
    for (const FlatVisualSrc& visual : args.source->visuals)
        if ((visual.flags & FlatVisualSrc::SwitchedOff) && visual.renderObjectProvider &&
            std::find(released.begin(), released.end(), visual.renderObjectProvider) == released.end())
            released.push_back(visual.renderObjectProvider);
    // This second pass has to follow the complete first one: a switched-on visual may come before
    // or after the switched-off visual it shares a render object with.
    for (const FlatVisualSrc& visual : args.source->visuals)
        if (!(visual.flags & FlatVisualSrc::SwitchedOff))
            std::erase(released, visual.renderObjectProvider);
    // Declared after the lists it refers to, so it is destroyed before them. renderScene has ended
    // the scene by the time this runs, and the surfaces go back before the render objects are
    // released. It is in place before warmingUp is set, so a failing frame cannot leave the
    // renderer in warm-up.
    struct End {
        ForwardRenderer& renderer;
        decltype(kept)& targets;
        const std::vector<Resources::RenderObjectProvider*>& released;
        ~End() {
            renderer.warmingUp = false;
            for (auto& [target, surfaces] : targets)
                target->restoreSurfaces(std::move(surfaces));
            renderer.endWarmUp();
            for (Resources::RenderObjectProvider* provider : released)
                provider->releaseRenderObject();
        }
    } end{*this, kept, released};
    warmingUp = true;
    warmUpSpent = std::chrono::nanoseconds{0};
    renderScene(args);
}

void ForwardRenderer::renderScene(const SceneRenderArgs& args, std::span<IRenderChainEntity* const> entities) {
    beginRenderWithScene(args);
    struct End {
        ForwardRenderer& renderer;
        const SceneRenderArgs& args;
        ~End() { renderer.endRenderWithScene(args); }
    } end{*this, args};
    // Draws the given entities in the order of the list, without the sort and the target grouping
    // of the other overload.
    renderEntities(entities);
}

void ForwardRenderer::renderEntities(std::span<IRenderChainEntity* const> entities) {
    const FlatSceneSrc& src = content.getSrc();
    // Entities are matched to the flat copy by pointer. One that the flat copy does not contain is
    // silently left out, and the order of the others is kept.
    std::vector<FlatChainEntityId> ids;
    ids.reserve(entities.size());
    for (IRenderChainEntity* entity : entities)
        for (std::size_t i = 0; i < src.chainEntities.size(); ++i)
            if (src.chainEntities[i].entity == entity) {
                ids.emplace_back(i);
                break;
            }
    renderEntities(std::span<const FlatChainEntityId>(ids));
}

ForwardRenderer::Chain& ForwardRenderer::newChain() {
    // Chain slots are reused from frame to frame, with chainCount marking how many are in use.
    // Adding a slot can move all the chains, so a returned reference is good only until the next
    // newChain call.
    if (chainCount == chains.size())
        chains.emplace_back();
    Chain& chain = chains[chainCount++];
    // A fresh chain over the storage of the one it replaces.
    std::vector<FlatChainEntityId> entities = std::move(chain.entities);
    // Clearing the list keeps its memory. It is taken out before the chain is reset and handed
    // back after, so a steady scene does not allocate entity lists each frame.
    entities.clear();
    chain = Chain{};
    chain.entities = std::move(entities);
    return chain;
}

// Every begin has its end on the normal path and on the exception path, and the exception is
// passed on unchanged. The end calls have to run in both cases because they reset the state the
// next chain or frame starts from.
void ForwardRenderer::renderChains(std::span<const Chain> frameChains) {
    beginFrame();
    try {
        prerender();
        for (const Chain& chain : frameChains) {
            beginChain(chain);
            try {
                renderChain(chain);
            } catch (...) {
                endChain(chain);
                throw;
            }
            endChain(chain);
        }
        // The scene's debug geometry was drawn by every camera of the frame: cleared once.
        Primitives::DebugRender* debug = content.getSrc().debugRender;
        // A warm-up frame leaves the geometry for the real frame.
        if (debug && !warmingUp && debug->getAutoClear() && !debug->isEmpty())
            debug->clear();
    } catch (...) {
        endFrame();
        throw;
    }
    endFrame();
}

void ForwardRenderer::beginFrame() { statisticsProcessor->beginFrame(); }

void ForwardRenderer::endFrame() {
    // A target still open here means the frame was cut short, for example by an exception inside a
    // camera. Its content is given up, but closing it keeps begin and end balanced for the next
    // frame.
    if (renderTargetActive)
        endRenderTarget(StoreAction::DontCare, StoreAction::DontCare);
    shadowCameraId = {};
    statisticsProcessor->endFrame();
    batcher.endFrame();
    cameraState.renderOrder = 0;
    cameraState.cameraId = {};
    cameraState.visualId = {};
    cameraState.passId = {};
    // These are pointers into the chain state's units, so they are dropped before that list is
    // cleared.
    cameraState.units.clear();
    chainState.resetState();
}

void ForwardRenderer::prerender() {
    statisticsProcessor->beginPrerender();
    // Closes the prerender timing even when an on-demand render throws.
    struct End {
        NullFrameStatisticsProcessor& processor;
        ~End() { processor.endPrerender(); }
    } end{*statisticsProcessor};
    renderUseRenderings();
}

void ForwardRenderer::renderUseRenderings() {
    // What these draw (a mask filtered from the frame's picture, a video's next picture, a
    // network's output) follows their own state, which a second run in one frame would move
    // on or use up: a warm-up frame leaves them to the real frame.
    if (warmingUp)
        return;
    for (const FlatUseRendering& entry : content.getSrc().useRenderings)
        if (entry.useRendering)
            entry.useRendering->render(*this);
}

void ForwardRenderer::beginRenderTarget(const RenderTargetDescriptor& descriptor) {
    // The check comes first, so that a refused begin leaves the nesting balanced.
    if (renderTargetActive)
        throw Exception("begin render target called before end");
    content.beginWithoutScene();
    renderTargetActive = true;
    // The descriptor stays readable while the target is open: drawInputs takes its clear colours
    // from here and prepareShader its sample count.
    currentRenderTarget = descriptor;
}

void ForwardRenderer::endRenderTarget(StoreAction, StoreAction) {
    if (!renderTargetActive)
        throw Exception("end render target called before begin");
    // The store actions have no effect at this level; only the open flag and the flat content are
    // put back.
    renderTargetActive = false;
    content.endWithoutScene();
}

bool ForwardRenderer::shouldRenderCamera(const FlatCameraSrc& camera) const {
    bool enabled = camera.flags & FlatCameraSrc::EnabledInHierarchy;
    // A shadow camera whose directional light has a version below 2 goes by its own enabled flag
    // and disregards its parents. The bounds check lets a light index outside the list fall back
    // to the hierarchy flag.
    if ((camera.flags & FlatCameraSrc::ShadowCamera) && camera.shadowLightId.valid() &&
        camera.shadowLightId.index() < content.getSrc().dirLights.size() &&
        content.getSrc().dirLights[camera.shadowLightId.index()].version < 2)
        enabled = camera.flags & FlatCameraSrc::Enabled;
    return enabled && hasDrawableProjection(camera.config);
}

// --- chains ----------------------------------------------------------------------------------------------------------

ForwardRenderer::ColorInput ForwardRenderer::selectColorInputTextureState(Resources::TextureProvider* input,
                                                                          std::size_t targetCount,
                                                                          const glm::vec4& clearColor,
                                                                          std::uint8_t option,
                                                                          RenderTargetProvider* target) const {
    // The steps override each other in order. The background option swaps in the background
    // provider, the shader complexity view drops the input and clears to transparent black, and a
    // custom colour drops the input again whatever was chosen before. What remains is the input to
    // draw, or null when the clear colour alone should show.
    ColorInput result{input, clearColor, option};
    if (option == BACKGROUND)
        result.input = backgroundProvider;
    if (content.getSrc().visualizationMode.shaderComplexity == 1) {
        result.input = nullptr;
        result.clearColor = glm::vec4(0.0f);
    }
    if (option == CUSTOM_COLOR)
        result.input = nullptr;
    // The simplification is applied only to a camera with a single colour target, and it may
    // replace input, colour and option together.
    if (targetCount == 1) {
        auto optimized =
            ClearColorOptionInputsOptimization::optimizeClearColorOption(result.input, result.option, target);
        if (optimized.changed) {
            result.input = optimized.inputTexture;
            result.clearColor = optimized.clearColor;
            result.option = optimized.option;
        }
    }
    return result;
}

void ForwardRenderer::validateChain(const Chain& chain, const FlatContent& flat) {
    if (chain.entities.empty())
        throw Exception("Chain validation failed: no entities in chain");
    std::size_t cameras = 0;
    for (FlatChainEntityId id : chain.entities)
        if (flat.getSrc().chainEntities.at(id.index()).cameraId.valid())
            ++cameras;
    // Either all entities of a chain have cameras or none has: three entities with two cameras are
    // refused. An entity index outside the flat copy throws as well, through at().
    if (cameras != 0 && cameras != chain.entities.size())
        throw Exception("Chain validation failed: numCameras:" + std::to_string(cameras) +
                        " numEntities:" + std::to_string(chain.entities.size()));
}

void ForwardRenderer::renderEntities(std::span<const FlatChainEntityId> ids) {
    const FlatSceneSrc& src = content.getSrc();
    chainCount = 0;
    // Without shared resources or a resolver one attachment is assumed. A reported count of zero
    // or less becomes 0 here, and the limit below raises it to 1 so that a camera can still use
    // its first target.
    const std::size_t colorAttachmentLimit =
        sharedResources && sharedResources->getResolver()
            ? static_cast<std::size_t>(std::max(sharedResources->getResolver()->getCaps().colorRenderTargetCount, 0))
            : 1;
    const std::size_t limit = std::max<std::size_t>(colorAttachmentLimit, 1);
    for (FlatChainEntityId id : ids) {
        const FlatChainEntity& entity = src.chainEntities.at(id.index());
        // An entity without a camera gets a chain of its own with no attachments. Nothing is drawn
        // for it, but its turn in the order is kept and renderChain still calls it.
        if (entity.cameraId.isNone()) {
            newChain().entities.push_back(id);
            continue;
        }
        const FlatCameraSrc& camera = src.cameras[entity.cameraId.index()];
        if (!shouldRenderCamera(camera))
            continue;
        const unsigned shift = supportsRenderTargetMipmaps() ? camera.mipmapLevel : 0;
        RenderTargetProvider* first = nullptr;
        std::array<const FlatCameraSrc::ColorRenderTarget*, MAX_COLOR> accepted{};
        std::size_t acceptedCount = 0;
        for (std::size_t i = 0; i < camera.colorTargets.size() && i < std::min(limit, MAX_COLOR); ++i) {
            RenderTargetProvider* provider = asRenderTarget(camera.colorTargets[i].target);
            // A first target of the wrong kind is an error in the scene. A later one ends the
            // list, so the targets after it are not used either.
            if (!provider) {
                if (i == 0)
                    throw Exception("First Camera Render Target provider must not be null");
                break;
            }
            // The first accepted target decides for all of them whether they follow the camera's
            // input resolution, so the attachments of one pass agree on that setting.
            const RenderTargetProvider* sizing = first ? first : provider;
            if (sizing->getOutputResolution() == RenderTargetProvider::OutputResolution::Camera)
                provider->setResolution(inputResolution);
            const Size<unsigned> size = provider->getResolution();
            // The check uses the size at the camera's mip level. A target that shrinks to nothing
            // is passed over, and the next one can then take its place as first.
            if (shifted(size.width, shift) == 0 || shifted(size.height, shift) == 0)
                continue;
            if (!first)
                first = provider;
            accepted[acceptedCount++] = &camera.colorTargets[i];
        }
        // The depth target follows the camera with the first colour target, or on its own
        // setting when the camera draws depth only.
        DepthStencilRenderTargetProvider* depth = asDepthTarget(camera.depthStencilTarget.target);
        if (depth) {
            const bool follow =
                first ? first->getOutputResolution() == RenderTargetProvider::OutputResolution::Camera
                      : depth->getOutputResolution() == DepthStencilRenderTargetProvider::OutputResolution::Camera;
            if (follow)
                depth->setResolution(inputResolution);
            const Size<unsigned>& size = depth->getResolution();
            if (shifted(size.width, shift) == 0 || shifted(size.height, shift) == 0)
                depth = nullptr;
        }
        // A camera with neither a usable colour target nor a depth target has nothing to draw into
        // and makes no chain.
        if (acceptedCount == 0 && !depth)
            continue;
        Chain& chain = newChain();
        // Everything below writes through this reference, so no further chain may be made before
        // this one is complete.
        chain.entities.push_back(id);
        // A depth-only chain has no colour provider to take these from: no antialiasing, and
        // its depth cleared as a new target's would be.
        chain.useMsaa = first && first->useMSAA();
        chain.useFxaa = first && first->useFXAA();
        chain.msaaOnlyWhenRequired =
            first && first->getMSAAStrategy() == RenderTargetProvider::MSAAStrategy::OnlyWhenRequired;
        chain.depthBufferForceOff =
            first && first->getDepthBufferUsage() == RenderTargetProvider::DepthBufferUsage::ForceOff;
        chain.clearDepthEnabled = !first || first->getEnableClearDepth();
        for (std::size_t i = 0; i < acceptedCount; ++i) {
            auto* provider = asRenderTarget(accepted[i]->target);
            chain.attachments.addColor(provider->getRenderTarget(), provider);
            auto* input =
                provider->getInputTexture()
                    ? dynamic_cast<Resources::TextureProvider*>(provider->getInputTexture()->getProvider().get())
                    : nullptr;
            // The number of accepted targets is passed, not the number the camera lists, so the
            // single-target simplification also applies when the others were dropped.
            const ColorInput selected =
                selectColorInputTextureState(input, acceptedCount, provider->getClearColor(),
                                             static_cast<std::uint8_t>(provider->getClearColorOption()), provider);
            chain.inputTextures[chain.inputTextureCount++] = selected.input;
            chain.clearColors[chain.clearColorCount++] = selected.clearColor;
            chain.clearOptions[chain.clearOptionCount++] = selected.option;
        }
        chain.clearColorEnabled = acceptedCount > 0 && chain.clearOptions[0] != NONE_OPTION;
        chain.clearDepth = camera.depthStencilTarget.clearDepth;
        chain.clearStencil = camera.depthStencilTarget.clearStencil;
        if (depth) {
            chain.attachments.depthTarget = depth->getRenderTarget();
            chain.attachments.depthProvider = depth;
            if (Resources::TextureProvider* input = providerOfTexture(depth->getInputTexture())) {
                // Depth is loaded by a draw that writes depth only, which needs a second attachment.
                if (colorAttachmentLimit < 2)
                    throw Exception(
                        "Current device doesn't support input depth textures. Lens should has workaround about "
                        "this case by design.");
                chain.inputDepthTexture = input;
            }
        }
    }

    // Neighbours into the same targets share one chain, so the targets stay bound. Merged
    // in place: the chains' storage is kept for the next frame.
    std::size_t kept = 0;
    for (std::size_t next = 0; next < chainCount; ++next) {
        Chain& chain = chains[next];
        if (kept > 0) {
            Chain& current = chains[kept - 1];
            // Two chains without attachments would compare as having the same targets. They are
            // kept apart, which leaves each camera-less entity in a chain of its own.
            const bool bothEmpty = current.attachments.isEmpty() && chain.attachments.isEmpty();
            if (!bothEmpty && current.attachments.sameTargets(chain.attachments)) {
                current.entities.insert(current.entities.end(), chain.entities.begin(), chain.entities.end());
                continue;
            }
        }
        // Swapping instead of copying moves the surviving chain down and keeps the dropped one's
        // storage in the list. Chains into A, A, B, A end as A with two cameras, B, and A again;
        // only direct neighbours merge.
        if (kept != next)
            std::swap(chains[kept], chain);
        ++kept;
    }
    chainCount = kept;
    const std::span<Chain> merged(chains.data(), chainCount);

    // Of the chains into one attachment set, only the first that asks for a clear clears.
    frameAttachments.clear();
    for (const Chain& chain : merged)
        if (std::none_of(frameAttachments.begin(), frameAttachments.end(),
                         [&](const auto& set) { return set.sameTargets(chain.attachments); }))
            frameAttachments.push_back(chain.attachments);
    for (Chain& chain : merged) {
        // A set is removed from the list once a chain has claimed its clear, so later chains into
        // it find nothing and draw on top. With chains A, B, A that all ask, the first A and B
        // clear; the last A loses its colour clear, its depth clear and its colour inputs. A chain
        // that does not ask leaves the set for a later one.
        auto found = std::find_if(frameAttachments.begin(), frameAttachments.end(),
                                  [&](const auto& set) { return set.sameTargets(chain.attachments); });
        const bool asksClear =
            std::any_of(chain.clearOptions.begin(), chain.clearOptions.begin() + chain.clearOptionCount,
                        [](std::uint8_t option) { return option != NONE_OPTION; });
        if (found != frameAttachments.end() && asksClear) {
            chain.clearColorEnabled = true;
            frameAttachments.erase(found);
        } else {
            chain.clearColorEnabled = false;
            chain.clearDepthEnabled = false;
            chain.inputTextures = {};
            chain.inputTextureCount = 0;
        }
    }
    renderChains(merged);
}

// Each target record becomes its own chain with its camera, in the sorted order, and neighbours
// are not merged. Only one colour attachment is set and no depth attachment. Colour and depth
// clears are both on, so each target starts afresh.
void ForwardRenderer::renderRenderTargetProviders(const std::vector<FlatRenderTargetId>& ids) {
    const FlatSceneSrc& src = content.getSrc();
    chainCount = 0;
    for (FlatRenderTargetId id : ids) {
        const FlatRenderTarget& record = src.renderTargets.at(id.index());
        const FlatChainEntity& entity = src.chainEntities.at(record.chainEntityId.index());
        if (entity.cameraId.isNone() || !record.provider)
            continue;
        const FlatCameraSrc& camera = src.cameras[entity.cameraId.index()];
        if (!shouldRenderCamera(camera))
            continue;
        RenderTargetProvider* provider = record.provider;
        if (provider->getOutputResolution() == RenderTargetProvider::OutputResolution::Camera)
            provider->setResolution(inputResolution);
        const unsigned shift = supportsRenderTargetMipmaps() ? camera.mipmapLevel : 0;
        const Size<unsigned> size = provider->getResolution();
        if (shifted(size.width, shift) == 0 || shifted(size.height, shift) == 0)
            continue;
        Chain& chain = newChain();
        chain.entities.push_back(record.chainEntityId);
        chain.msaaOnlyWhenRequired =
            provider->getMSAAStrategy() == RenderTargetProvider::MSAAStrategy::OnlyWhenRequired;
        chain.depthBufferForceOff = provider->getDepthBufferUsage() == RenderTargetProvider::DepthBufferUsage::ForceOff;
        chain.useMsaa = provider->useMSAA();
        chain.useFxaa = provider->useFXAA();
        chain.clearColorEnabled = chain.clearDepthEnabled = true;
        chain.attachments.addColor(provider->getRenderTarget(), provider);
        const FlatCameraSrc::ColorRenderTarget* first = camera.colorTargets.empty() ? nullptr : &camera.colorTargets[0];
        // Input, clear colour and mip level come from the camera, whereas resolution and
        // antialiasing come from the target provider. A camera that lists no colour target clears
        // to transparent black, with no input.
        const ColorInput selected = selectColorInputTextureState(
            first ? first->input : nullptr, camera.colorTargets.size(), first ? first->clearColor : glm::vec4(0.0f),
            camera.clearColorOption, first ? asRenderTarget(first->target) : nullptr);
        chain.inputTextures[chain.inputTextureCount++] = selected.input;
        chain.clearColors[chain.clearColorCount++] = selected.clearColor;
        chain.clearOptions[chain.clearOptionCount++] = selected.option;
    }
    renderChains(std::span<const Chain>(chains.data(), chainCount));
}

// --- chain and camera pass -------------------------------------------------------------------------------------------

void ForwardRenderer::prepareChainState(const Chain& chain) {
    // Needs prepareRenderUnits to have run for this chain, since the antialiasing request and the
    // units come from there. Antialiasing takes the chain's permission, a request by some unit and
    // the target's own setting together.
    const bool antialiasing = getAllowAntialiasing(chain) && chainState.antialiasingRequested;
    chainState.msaa = antialiasing && chain.useMsaa;
    chainState.fxaa = antialiasing && chain.useFxaa && getAllowFXAA();
    if (&chainState.attachments != &chain.attachments)
        chainState.attachments = chain.attachments;
    chainState.targetDirty = false;

    auto& units = chainState.units;
    const auto n = static_cast<std::int64_t>(units.size());
    UnitRange msaa, depth;
    if (chainState.msaa) {
        if (!chain.msaaOnlyWhenRequired) {
            // The last index lies one past the end, which is harmless because only indices below n
            // are tested. In the on-demand case the range runs from the first unit that needs
            // antialiasing to the last, and units between them are included.
            msaa = {0, n};
        } else {
            for (std::int64_t j = 0; j < n; ++j) {
                const RenderUnit& unit = units[j];
                if (unit.visualId.valid() && unit.visualId.index() < content.getSrc().visuals.size() &&
                    (content.getSrc().visuals[unit.visualId.index()].flags & FlatVisualSrc::NeedsAntialiasing)) {
                    if (msaa.empty())
                        msaa = {j, j};
                    msaa.last = j;
                }
            }
        }
    }
    if (!chain.depthBufferForceOff) {
        // Depth matters from the first unit that writes it to the last that tests it. When the
        // last test comes before the first write, such as a write at 5 and a test at 2, the range
        // is empty and no depth buffer is used.
        std::int64_t firstWrite = -1, lastTest = -1;
        for (std::int64_t j = 0; j < n; ++j) {
            if (units[j].usesDepthWrite && firstWrite < 0)
                firstWrite = j;
            if (units[j].usesDepthTest)
                lastTest = j;
        }
        if (firstWrite >= 0 && lastTest >= 0)
            depth = {firstWrite, lastTest};
    }
    // Widens the ranges so that the unit-by-unit state changes as seldom as possible. With n = 10
    // and no multisampling, depth 2 to 5 becomes 0 to 10. With multisampling at 6 to 8, depth 1 to
    // 3 becomes 0 to 5, and depth 9 to 9 becomes 9 to 10. Overlapping ranges are united: depth 4
    // to 7 turns both into 4 to 8.
    if (msaa.empty() && !depth.empty()) {
        depth = {0, n};
    } else if (!msaa.empty() && !depth.empty()) {
        if (depth.last < msaa.first)
            depth = {0, msaa.first - 1};
        else if (depth.first > msaa.last)
            depth = {msaa.last + 1, n};
        else
            msaa = depth = {std::min(msaa.first, depth.first), std::max(msaa.last, depth.last)};
    }
    for (std::int64_t j = 0; j < n; ++j) {
        units[j].usesDepthBuffer = depth.contains(j);
        units[j].usesMSAA = msaa.contains(j);
    }
}

void ForwardRenderer::prepareInputTextures(std::span<Resources::TextureProvider* const> inputs,
                                           Resources::TextureProvider* depth) {
    chainState.inputTextures = {};
    // Inputs past the fourth are ignored. The count includes null entries, which stand for targets
    // without an input.
    chainState.inputTextureCount = std::min(inputs.size(), MAX_COLOR);
    std::copy_n(inputs.begin(), chainState.inputTextureCount, chainState.inputTextures.begin());
    chainState.inputDepthTexture = depth;
}

void ForwardRenderer::prepareCameraState(FlatCameraId id) {
    // The lowest possible order stands until updateVisualRenderState sets the order of the first
    // unit drawn.
    cameraState.renderOrder = INT32_MIN;
    cameraState.cameraId = id;
    cameraState.visualId = {};
    cameraState.passId = {};
    cameraState.units.clear();
    for (std::size_t i = 0; i < chainState.attachments.colorCount; ++i)
        chainState.attachments.colors[i].target->setRenderOrder(INT32_MIN);
    // The camera's list points into the chain's units, so that vector must not grow or be
    // reordered while the camera is drawn. The filter keeps the sorted order, and the batcher then
    // works on these pointers.
    for (RenderUnit& unit : chainState.units)
        if (unit.cameraId == id)
            cameraState.units.push_back(&unit);
    batcher.process(content, cameraState.units);
}

namespace {
Graphics::INativeTexture* loadedTexture(Resources::TextureProvider* provider) {
    if (!provider)
        return nullptr;
    // A provider that is not loaded gives null instead of an exception, so an input or mask that
    // is not ready is treated as absent.
    auto acquired = provider->acquire(Resources::NoArgs(), true);
    return acquired.status == Resources::LoadStatus::Loaded ? acquired.resource : nullptr;
}

// glm indexes by column first, so these are the two entries that turn view depth into clip depth.
// With the OpenGL range of -1 to 1, a perspective with near 1 and far 3 has -2 and -3. Two cameras
// with equal pairs are taken to write comparable depth values.
glm::vec2 depthTermsOf(const glm::mat4& projection) { return {projection[2][2], projection[3][2]}; }
}  // namespace

// Works out how the camera's pass starts without drawing anything; renderChain carries the answer
// out. It reads the chain's inputs and the camera's units, so prepareCameraState and
// prepareInputTextures have to come first.
ForwardRenderer::CameraPassState ForwardRenderer::getCameraPassState(const FlatCameraSrc& camera, bool isFirst,
                                                                     const Chain& chain) {
    CameraPassState state;
    auto& attachments = chainState.attachments;
    const std::size_t n = attachments.colorCount;
    const std::size_t inputs = chainState.inputTextureCount;
    const bool cameraStrategy =
        content.getSrc().constants.renderTargetStrategy == RenderTargetStrategy::RENDER_TARGET_IN_CAMERA;
    state.mipLevelChanged = !isFirst && attachments.mipLevel != static_cast<std::int32_t>(camera.mipmapLevel);
    // A camera clears for its own option, and the first camera of a chain also for the chain's.
    // Later cameras without an option of their own draw over what is there. When targets are not
    // held by cameras, both clears are always wanted.
    bool wantColor = camera.clearColorOption != NONE_OPTION || (isFirst && chain.clearColorEnabled);
    bool wantDepth = (camera.flags & FlatCameraSrc::EnableClearDepth) || (isFirst && chain.clearDepthEnabled);
    if (!cameraStrategy)
        wantColor = wantDepth = true;
    // True when each target is given itself as input, meaning its present content should be kept.
    // The colour clear is then dropped; one foreign or missing input is enough to bring it back.
    // Depth follows the same rule below.
    bool ownInputs = inputs > 0 && inputs == n;
    for (std::size_t i = 0; ownInputs && i < n; ++i)
        ownInputs =
            chainState.inputTextures[i] &&
            chainState.inputTextures[i] == static_cast<Resources::TextureProvider*>(attachments.colors[i].provider);
    Resources::TextureProvider* depthInput = chainState.inputDepthTexture;
    state.clearColor = wantColor && !ownInputs;
    state.clearDepth = wantDepth && !(depthInput && depthInput == attachments.depthProvider);
    const bool hasUnits = !cameraState.units.empty();
    state.beginWithDepth = hasUnits && cameraState.units.front()->usesDepthBuffer;
    // A pass starts multisampled only if it clears or continues open targets. Otherwise it begins
    // single-sampled, and updateVisualRenderState switches when the first unit asks for it.
    state.beginWithMsaa = hasUnits && cameraState.units.front()->usesMSAA && (state.clearColor || renderTargetActive);

    for (std::size_t i = 0; i < inputs; ++i)
        state.copyInputs = state.copyInputs || chainState.inputTextures[i] != nullptr;
    if (state.copyInputs && n > 0) {
        // Inputs of the targets' own size and format could be taken over without a draw.
        bool takeOver = true;
        for (std::size_t i = 0; takeOver && i < n; ++i) {
            Resources::TextureProvider* input = i < inputs ? chainState.inputTextures[i] : nullptr;
            const auto& entry = attachments.colors[i];
            const auto& size = entry.target->getResolution(0);
            takeOver = input && input != static_cast<Resources::TextureProvider*>(entry.provider) &&
                       input->getWidth() == size.width && input->getHeight() == size.height &&
                       input->getColorspace() == entry.provider->getTextureFormat();
        }
        state.inputsNeedDraw = !takeOver;
    }

    if (cameraStrategy && inputs > 0) {
        if (inputs != n) {
            state.swapColor = true;
        } else {
            // A swap is wanted when a loaded input is a texture other than the target's own
            // resolved one. The loop stops at the first such input, and a change of mip level
            // rules the swap out.
            for (std::size_t i = 0; i < inputs && !state.swapColor; ++i) {
                Graphics::INativeTexture* texture = loadedTexture(chainState.inputTextures[i]);
                if (texture && texture != attachments.colors[i].target->getOrCreateResolvedTarget().get())
                    state.swapColor = !state.mipLevelChanged;
            }
        }
    }

    // Depth input: blitted when it was rendered with this camera's depth terms, else drawn
    // with the conversion between the two projections.
    if (depthInput && attachments.depthTarget && attachments.depthProvider) {
        if (Graphics::INativeTexture* texture = loadedTexture(depthInput)) {
            state.swapDepth =
                texture != attachments.depthTarget->getOrCreateResolvedTarget().get() && !state.mipLevelChanged;
            const auto* source = dynamic_cast<const DepthStencilRenderTargetProvider*>(depthInput);
            // The pairs are compared exactly. Mode 1 copies the depth values and so replaces the
            // clear; mode 2 draws them with a conversion and leaves the clear as it was. A
            // multisampled start or a source without known terms leads to mode 2.
            if (!state.beginWithMsaa && source &&
                source->getProjectionTerms() == depthTermsOf(camera.projectionMatrix)) {
                state.depthInputMode = 1;
                state.clearDepth = false;
            } else {
                state.depthInputMode = 2;
            }
        }
    }

    // Masks composite over a copy of what the camera draws onto, unless some input is
    // another texture (then the input itself is what shows through).
    bool hasMask = false;
    for (std::size_t i = 0; i < n && i < camera.colorTargets.size() && !hasMask; ++i)
        hasMask = loadedTexture(camera.colorTargets[i].mask) != nullptr;
    bool foreignInput = false;
    for (std::size_t i = 0; i < inputs && i < n; ++i)
        foreignInput = foreignInput || (chainState.inputTextures[i] &&
                                        chainState.inputTextures[i] !=
                                            static_cast<Resources::TextureProvider*>(attachments.colors[i].provider));
    state.captureForMask = hasMask && !foreignInput;
    // Targets may still be open from the previous camera of the chain, in which case this camera
    // goes on in them.
    state.beginTargets = !renderTargetActive;
    return state;
}

void ForwardRenderer::reportFramebufferBind(const ForwardRendererRenderTarget* target, unsigned mipLevel) {
    // Depth-only chains have no colour target to report. Each report counts one bind and one
    // render to texture.
    if (!target)
        return;
    const auto& size = target->getResolution(mipLevel);
    statisticsProcessor->reportFramebufferBind(target->getID(), size.width, size.height, target->isDepthEnabled(),
                                               static_cast<std::int32_t>(target->getSamples()));
    statisticsProcessor->incrementRenderToTextureCount();
}

// Fills all colour attachments with one full-screen draw and must run inside an open target, whose
// clear colours it reads. A loaded input is drawn with its transform and a white factor.
void ForwardRenderer::drawInputs(const FlatCameraSrc&) {
    std::array<ScreenTextureEffect::ColorDescriptor, MAX_COLOR> descriptors{};
    const auto& attachments = chainState.attachments;
    const auto& current = currentRenderTarget;
    for (std::size_t i = 0; i < attachments.colorCount; ++i) {
        ScreenTextureEffect::ColorDescriptor& d = descriptors[i];
        Resources::TextureProvider* input = i < chainState.inputTextureCount ? chainState.inputTextures[i] : nullptr;
        Graphics::INativeTexture* texture = nullptr;
        if (input) {
            auto acquired = input->acquire(Resources::NoArgs(), true);
            if (acquired.status == Resources::LoadStatus::Loaded)
                texture = acquired.resource;
        }
        if (texture) {
            d.texture = std::shared_ptr<Graphics::INativeTexture>(std::shared_ptr<Graphics::INativeTexture>(), texture);
            d.color = glm::vec4(1.0f);
            d.transform = input->getTransform();
        } else {
            // A target without a loaded input gets a white texture times its clear colour, which
            // amounts to a clear. With an input for the first of two targets only, the second is
            // thereby filled with its own clear colour in the same draw.
            if (sharedResources)
                d.texture = sharedResources->getPredefinedNativeTexture(Infrastructure::PredefinedTexture::SolidWhite);
            d.color = i < current.clearColorCount ? current.clearColors[i] : glm::vec4(0.0f);
            d.transform = glm::mat3(1.0f);
        }
        d.lod = 0;
    }
    drawFullScreenQuad(
        std::span<const ScreenTextureEffect::ColorDescriptor>(descriptors.data(), attachments.colorCount));
}

void ForwardRenderer::captureTargetsForMask(const FlatCameraSrc& camera) {
    auto& attachments = chainState.attachments;
    const std::size_t n = attachments.colorCount;
    if (n == 0 || !sharedResources)
        return;
    // The targets are closed first because the copy below samples them, and a texture cannot be
    // drawn into and sampled in the same pass. They are opened again once the copy is finished.
    attachments.endRenderTarget(*this);
    chainState.inputTextures = {};
    chainState.inputTextureCount = 0;
    const auto& size = attachments.colors[0].target->getResolution(camera.mipmapLevel);
    RenderTargetDescriptor copy;
    copy.colorLoadAction = copy.depthLoadAction = LoadAction::DontCare;
    std::array<ScreenTextureEffect::ColorDescriptor, MAX_COLOR> sources{};
    for (std::size_t i = 0; i < n; ++i) {
        // All copies take the first target's size at the camera's mip level, since they are
        // attachments of one pass.
        Infrastructure::TexturePoolKey key;
        key.width = static_cast<std::int32_t>(size.width);
        key.height = static_cast<std::int32_t>(size.height);
        key.format = Graphics::INativeTexture::Format::RGBA8;
        copy.colorAttachments[copy.colorAttachmentCount++] = {sharedResources->texturePool().get(key), 0};
        sources[i].texture = attachments.colors[i].target->getNonMsaaTarget();
        sources[i].lod = camera.mipmapLevel;
    }
    setViewport({0, 0, size.width, size.height});
    beginRenderTarget(copy);
    reportFramebufferBind(attachments.colors[0].target, camera.mipmapLevel);
    drawFullScreenQuad(std::span<const ScreenTextureEffect::ColorDescriptor>(sources.data(), n));
    endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    attachments.beginRenderTarget(*this, static_cast<std::int32_t>(camera.mipmapLevel));
    for (std::size_t i = 0; i < n; ++i) {
        auto& temp = chainState.getTempColorInputTexture(i);
        // The proxies present the pooled copies as ordinary inputs, so the mask step composites
        // over them like any other input. They stay set until the chain state is reset.
        temp.provider->update(copy.colorAttachments[i].texture);
        chainState.inputTextures[i] = temp.provider.get();
    }
    chainState.inputTextureCount = n;
}

void ForwardRenderer::renderChain(const Chain& chain) {
    // The order matters: the units are collected and sorted first, and prepareChainState then
    // assigns multisampling and depth use by position in that list.
    prepareRenderUnits(chain);
    prepareChainState(chain);
    const FlatSceneSrc& src = content.getSrc();
    auto& attachments = chainState.attachments;
    const std::size_t n = attachments.colorCount;

    for (std::size_t k = 0; k < chain.entities.size(); ++k) {
        const FlatChainEntity& entity = src.chainEntities.at(chain.entities[k].index());
        // Every entity is told of its turn, with or without a camera, before its inputs are chosen
        // and anything of it is drawn.
        if (entity.entity)
            entity.entity->onRenderChain(this);
        if (entity.cameraId.isNone())
            continue;
        const FlatCameraId cameraId = entity.cameraId;
        const FlatCameraSrc& camera = src.cameras[cameraId.index()];
        const bool last = k + 1 == chain.entities.size();
        statisticsProcessor->beginCamera(camera.uid);
        prepareCameraState(cameraId);

        // Clear colours and inputs of the camera.
        std::array<Resources::TextureProvider*, MAX_COLOR> inputs{};
        std::array<glm::vec4, MAX_COLOR> clearColors{};
        // A camera with a clear option of its own uses its own colours and inputs. The others take
        // the chain's colours, and the chain's inputs go to the first camera only; a later one
        // would otherwise paint over the pictures drawn before it.
        if (camera.clearColorOption != NONE_OPTION) {
            for (std::size_t i = 0; i < n && i < camera.colorTargets.size(); ++i) {
                const auto& target = camera.colorTargets[i];
                const ColorInput selected =
                    selectColorInputTextureState(target.input, camera.colorTargets.size(), target.clearColor,
                                                 camera.clearColorOption, asRenderTarget(target.target));
                inputs[i] = selected.input;
                clearColors[i] = selected.clearColor;
            }
        } else {
            std::copy_n(chain.clearColors.begin(), std::min(chain.clearColorCount, n), clearColors.begin());
            if (k == 0 && chain.clearColorEnabled)
                std::copy_n(chain.inputTextures.begin(), std::min(chain.inputTextureCount, n), inputs.begin());
        }
        Resources::TextureProvider* depthInput = nullptr;
        float clearDepth = chain.clearDepth;
        // The same precedence for depth: the camera's own setting first, then the chain's for its
        // first camera, else no depth input.
        if (camera.flags & FlatCameraSrc::EnableClearDepth) {
            depthInput = camera.depthStencilTarget.input;
            clearDepth = camera.depthStencilTarget.clearDepth;
        } else if (k == 0 && chain.clearDepthEnabled) {
            depthInput = chain.inputDepthTexture;
        }
        prepareInputTextures(std::span<Resources::TextureProvider* const>(inputs.data(), n), depthInput);
        // White replaces the clear colour wherever an input supplies the picture, so the colour
        // handed on together with the input does not tint it.
        for (std::size_t i = 0; i < n; ++i)
            if (chainState.inputTextures[i])
                clearColors[i] = glm::vec4(1.0f);

        CameraPassState& pass = cameraState.passState;
        pass = getCameraPassState(camera, k == 0, chain);
        // The swaps follow the decision because it compares the inputs with the targets as they
        // stood before, and they come before the targets are opened.
        if (pass.swapColor)
            attachments.swap(SwapOptions::ColorOnly);
        if (pass.swapDepth)
            attachments.swap(SwapOptions::DepthOnly);
        // Records which projection this depth belongs to. A camera that takes it as input later
        // compares these terms to choose between copying and converting.
        if (attachments.depthProvider)
            attachments.depthProvider->setProjectionTerms(depthTermsOf(camera.projectionMatrix));
        const auto mip = static_cast<std::int32_t>(camera.mipmapLevel);
        // Depth rendered with the same projection is copied as it is, before the pass begins.
        const auto blitDepthInput = [&](bool msaa) {
            if (pass.depthInputMode != 1)
                return;
            Graphics::INativeTexture* input = loadedTexture(chainState.inputDepthTexture);
            ForwardRendererRenderTarget* target = attachments.depthTarget;
            const auto& destination = msaa ? target->getMsaaTarget(0) : target->getNonMsaaTarget();
            if (input && destination)
                blitDepthTexture(
                    std::shared_ptr<Graphics::INativeTexture>(std::shared_ptr<Graphics::INativeTexture>(), input),
                    destination);
        };
        if (pass.beginTargets) {
            blitDepthInput(pass.beginWithMsaa);
            attachments.beginRenderTarget(*this, mip, pass.beginWithMsaa, pass.beginWithDepth, pass.clearColor,
                                          std::span<const glm::vec4>(clearColors.data(), n), pass.clearDepth,
                                          clearDepth);
            if (n > 0)
                reportFramebufferBind(attachments.colors[0].target, camera.mipmapLevel);
        } else if ((pass.clearColor && !pass.copyInputs) || pass.clearDepth || pass.mipLevelChanged) {
            const bool msaa = n > 0 && attachments.colors[0].target->isMsaaEnabled();
            const bool depth = n > 0 && attachments.colors[0].target->isDepthEnabled();
            endRenderTarget(StoreAction::Store, StoreAction::Store);
            blitDepthInput(msaa);
            attachments.beginRenderTarget(*this, mip, msaa, depth, pass.clearColor,
                                          std::span<const glm::vec4>(clearColors.data(), n), pass.clearDepth,
                                          clearDepth);
        }
        // The viewport follows the size at the camera's mip level: level 1 of a 1024 by 512 target
        // gives 512 by 256. A depth-only chain is measured by its depth target.
        if (ForwardRendererRenderTarget* first = n > 0 ? attachments.colors[0].target : attachments.depthTarget) {
            const auto& size = first->getResolution(camera.mipmapLevel);
            setViewport({0, 0, size.width, size.height});
        }
        if (pass.copyInputs)
            drawInputs(camera);
        if (pass.depthInputMode == 2) {
            // Depth of another projection: drawn, each value converted into this camera's range.
            Resources::TextureProvider* input = chainState.inputDepthTexture;
            const auto* source = dynamic_cast<const DepthStencilRenderTargetProvider*>(input);
            ScreenTextureEffect::DepthDescriptor depth;
            depth.texture = std::shared_ptr<Graphics::INativeTexture>(std::shared_ptr<Graphics::INativeTexture>(),
                                                                      loadedTexture(input));
            depth.transform = input->getTransform();
            depth.currentProjectionMatrixTerms = depthTermsOf(camera.projectionMatrix);
            depth.inputProjectionMatrixTerms = source ? source->getProjectionTerms() : glm::vec2(0.0f);
            drawDepthFullScreenQuad(depth);
        }
        // Taken after the inputs and before the camera's own units, so the copy holds exactly what
        // lies beneath the camera's picture.
        if (pass.captureForMask)
            captureTargetsForMask(camera);

        renderCameraState();

        // Masks of the camera's colour targets resolve themselves before they are sampled.
        std::array<Resources::TextureProvider*, MAX_COLOR> masks{};
        bool anyMask = false;
        for (std::size_t i = 0; i < n && i < camera.colorTargets.size(); ++i) {
            Resources::TextureProvider* mask = camera.colorTargets[i].mask;
            // A mask that is not loaded is skipped, and the target is finished as if it had none.
            if (!mask || mask->acquire(Resources::NoArgs(), true).status != Resources::LoadStatus::Loaded)
                continue;
            masks[i] = mask;
            anyMask = true;
            resolveScreenTexture(mask);
        }

        // Finish the camera: end the targets at the end of the chain, for a shadow map,
        // or when the picture is post-processed.
        const bool shadow = camera.flags & FlatCameraSrc::ShadowCamera;
        // Post-processing, the shadow blur and presenting all sample the finished picture, so the
        // targets must be closed first. Without any of these the next camera of the chain goes on
        // in the open targets.
        if (chainState.fxaa || shadow || last || anyMask) {
            const bool msaa = n > 0 && attachments.colors[0].target->isMsaaEnabled();
            const bool depth = n > 0 && attachments.colors[0].target->isDepthEnabled();
            const StoreAction color = msaa ? StoreAction::MultisampleResolve : StoreAction::Store;
            // Read in order: multisampled depth with a target is resolved, plain depth with a
            // target is stored, and depth without a target is discarded after the last camera or
            // when there is none. Otherwise it is stored for the next camera of the chain.
            const StoreAction depthStore = msaa && attachments.depthTarget ? StoreAction::MultisampleResolve
                                           : attachments.depthTarget       ? StoreAction::Store
                                           : last || !depth                ? StoreAction::DontCare
                                                                           : StoreAction::Store;
            if (renderTargetActive)
                endRenderTarget(color, depthStore);
            // A shadow map is blurred from the drawn texture into the resolved one and then skips
            // post-processing and swapping. The camera's timing is ended here because the continue
            // passes over the call at the bottom.
            if (shadow) {
                shadowCameraId = cameraId;
                if (n > 0) {
                    ForwardRendererRenderTarget* target = attachments.colors[0].target;
                    applyGaussianBlur(cameraId, target->getNonMsaaTarget(), target->getResolvedTargetForDrawing());
                }
                statisticsProcessor->endCamera(chainState.fxaa);
                continue;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            ForwardRendererRenderTarget* target = attachments.colors[i].target;
            if (chainState.fxaa || masks[i]) {
                // The processed picture goes to the caller's texture if there is one, else to the
                // target's resolved texture. When more cameras follow, the swap lets them draw on
                // top of the processed picture.
                const auto& output = target->getOutputTarget();
                const auto channel = static_cast<Components::CameraMaskChannel>(
                    i < camera.colorTargets.size() ? camera.colorTargets[i].maskChannel : 0);
                applyPostProcess(chainState.fxaa, target->getNonMsaaTarget(),
                                 output ? output : target->getResolvedTargetForDrawing(), masks[i],
                                 chainState.inputTextures[i], clearColors[i], channel);
                if (!last)
                    attachments.swap(i);
                continue;
            }
            // Open targets with more cameras to come are not finished yet, so nothing is presented
            // for them.
            if (renderTargetActive && !last)
                continue;
            // Puts the picture just drawn on the presenting side. The caller's texture, where one
            // is set and is not already that texture, is filled from there.
            attachments.swap(i);
            const auto& output = target->getOutputTarget();
            if (output && output != target->getNativeTexture()) {
                // The caller's texture takes the finished picture; the target keeps presenting it.
                blit(target->getNativeTexture(), camera.mipmapLevel, output, camera.mipmapLevel);
                statisticsProcessor->incrementRenderToTextureCount();
                attachments.swap(i);
            }
        }
        if (last || !renderTargetActive)
            attachments.swap(SwapOptions::DepthOnly);
        statisticsProcessor->endCamera(chainState.fxaa);
    }
}

void ForwardRenderer::renderCameraState() {
    const FlatSceneSrc& src = content.getSrc();
    // The CPU scope carries the camera's object name; the debug group and the GPU pair the bare name.
    const bool profiled = ProfilingFilter::NativeCPU->isEnabled() || ProfilingFilter::DetailedGPU->isEnabled();
    // The name is built only when a profiler wants it, and the string is declared ahead of the
    // scope that receives a pointer to its characters.
    std::string scopeName;
    if (profiled) {
        const FlatCameraSrc* camera = cameraState.cameraId.valid() && cameraState.cameraId.index() < src.cameras.size()
                                          ? &src.cameras[cameraState.cameraId.index()]
                                          : nullptr;
        const bool named = camera && camera->objectName && !camera->objectName->empty();
        scopeName = std::string(RENDER_CAMERA_MARKER) + " " + (named ? *camera->objectName : std::string("Camera"));
    }
    ProfilingMarkerScope cpu(profiled, scopeName.c_str(), scopeName.size());
    cpu.begin();
    GLMarkerGroupScope group(PascalStringRef(RENDER_CAMERA_MARKER, sizeof(RENDER_CAMERA_MARKER) - 1));
    GPUMarkerScope gpu(ProfilingFilter::DetailedGPU->isEnabled(), RENDER_CAMERA_MARKER);
    for (RenderUnit* unit : cameraState.units) {
        // Such a unit is drawn as part of the batch that took it in; drawing it here would show it
        // twice.
        if (unit->mergedIntoBatch)
            continue;
        if (unit->rendererPlugin) {
            // A group takes its render state from its first member.
            RenderUnit& state = unit->visualId.isNone() && !unit->batched.empty() ? unit->batched.front() : *unit;
            updateVisualRenderState(state);
            unit->rendererPlugin->render(this, cameraState.cameraId, unit);
            chainState.targetDirty = true;
            continue;
        }
        if (unit->visualId.valid() && unit->visualId.index() < src.visuals.size()) {
            const FlatVisualSrc& visual = src.visuals[unit->visualId.index()];
            const VisualHandler& handler = kVisualHandlers[static_cast<std::size_t>(visual.handlerType)];
            const FlatVisualId id = unit->visualId;
            // A handler of this kind does the whole drawing for its visual, so the unit's state
            // update, its counting and its draw are passed over.
            if (handler.customRenderVisuals) {
                handler.customRenderVisuals(*this, cameraState.cameraId, std::span<const FlatVisualId>(&id, 1));
                chainState.targetDirty = true;
                continue;
            }
            if (handler.onRenderVisuals) {
                bool draw = true;
                handler.onRenderVisuals(*this, cameraState.cameraId, std::span<const FlatVisualId>(&id, 1),
                                        std::span<bool>(&draw, 1));
                // The handler may refuse the normal draw. The target is marked as changed
                // regardless, since the handler was given the renderer and may have drawn into it.
                if (!draw) {
                    chainState.targetDirty = true;
                    continue;
                }
            }
            // Reported before the draw, because the processor decides from the visual's type
            // whether the following draws count.
            statisticsProcessor->onNextVisual(visual.handlerType);
        }
        updateVisualRenderState(*unit);
        renderUnit(*unit);
        chainState.targetDirty = true;
        // A visual's debug geometry is in its object's space: the world matrix, without the
        // internal (layout) transform the mesh itself is drawn with.
        if (unit->visualId.valid() && unit->visualId.index() < src.visuals.size()) {
            const FlatVisualSrc& flatVisual = src.visuals[unit->visualId.index()];
            if (Primitives::DebugRender* debug = flatVisual.debugRender)
                drawAndClearDebugRender(*debug, flatVisual.worldMatrix);
        }
    }
    // The scene's and the camera's debug geometry is not the lens's: the frame's counters leave it out.
    statisticsProcessor->setIsPaused(true);
    // Lifts the pause even when a debug draw throws; otherwise later cameras would go uncounted.
    struct Resume {
        NullFrameStatisticsProcessor& processor;
        ~Resume() { processor.setIsPaused(false); }
    } resume{*statisticsProcessor};
    if (src.debugRender && !src.debugRender->isEmpty())
        debugRender(src.debugRender, glm::mat4(1.0f));
    if (cameraState.cameraId.valid() && cameraState.cameraId.index() < src.cameras.size()) {
        Primitives::DebugRender* debug = src.cameras[cameraState.cameraId.index()].debugRender;
        if (debug && !debug->isEmpty()) {
            debugRender(debug, glm::mat4(1.0f));
            // The camera's geometry is drawn by this camera alone and can be cleared at once,
            // unlike the scene's, which the other cameras still need. A warm-up leaves it for the
            // real frame.
            if (debug->getAutoClear() && !warmingUp)
                debug->clear();
        }
    }
}

void ForwardRenderer::drawAndClearDebugRender(Primitives::DebugRender& debug, const glm::mat4& model) {
    debugRender(&debug, model);
    if (debug.getAutoClear())
        debug.clear();
}

// Gives no pass when shared resources or the debug material are absent, and debug drawing is then
// skipped.
FlatPassId ForwardRenderer::debugRenderPassId() {
    if (sharedResources)
        if (const auto& material = sharedResources->debugRenderMaterial())
            return content.findOrAddMaterialPasses(*material);
    return {};
}

void ForwardRenderer::debugRender(Primitives::DebugRender* debug, const glm::mat4& world) {
    if (!debug)
        return;
    // The mesh is brought up to date before the emptiness test, so shapes added since the last
    // draw are counted in.
    debug->updateRenderMesh();
    const FlatPassId passId = debugRenderPassId();
    if (passId.isNone() || debug->isEmpty())
        return;
    // One pass serves all debug geometry. Its depth flags and blend state are therefore written
    // anew before each draw, or the previous debug object's settings would carry over. The pass's
    // other flags are kept.
    FlatPass& pass = content.getWritablePass(passId);
    const auto others = static_cast<std::uint8_t>(pass.flags & ~(FlatPass::DepthTest | FlatPass::DepthWrite));
    pass.flags = static_cast<std::uint8_t>(others | (debug->getDepthTest() ? FlatPass::DepthTest : 0) |
                                           (debug->getDepthWrite() ? FlatPass::DepthWrite : 0));
    pass.blendState = Primitives::BlendState::getPredefinedBlendState(
        debug->getBlendAvailable() ? Primitives::BlendMode::Normal : Primitives::BlendMode::Disabled);
    renderDebugRenderMeshesWithTransfrom(debug, world);
    chainState.targetDirty = true;
}

void ForwardRenderer::renderDebugRenderMeshesWithTransfrom(Primitives::DebugRender* debug, const glm::mat4& world) {
    if (!debug || (debug->isLinesTopologyMeshEmpty() && debug->isTrianglesTopologyMeshEmpty()))
        return;
    const FlatPassId passId = debugRenderPassId();
    if (passId.isNone())
        return;
    // Lines and triangles are separate meshes because a draw has a single topology. Either may be
    // empty and is then skipped.
    if (!debug->isLinesTopologyMeshEmpty())
        render(debug->getRenderMeshLinesTopology()->getProvider().get(), passId, world);
    if (!debug->isTrianglesTopologyMeshEmpty())
        render(debug->getRenderMeshTrianglesTopology()->getProvider().get(), passId, world);
}

// --- units -----------------------------------------------------------------------------------------------------------

void ForwardRenderer::prepareRenderUnits(const Chain& chain) {
    // Collects the units of all the chain's cameras into one list, each camera's units together
    // and in chain order. Visualisation modes use another builder, and handlers then add their
    // visualisation units in place of the normal ones.
    chainState.units.clear();
    cameraUnits.clear();
    chainState.antialiasingRequested = false;
    const FlatSceneSrc& src = content.getSrc();
    const FlatSceneTmp& tmp = content.getTmp();
    const bool visualization = src.visualizationMode.anyVisualization();
    VisualizationRenderUnitListBuilder visualizationBuilder;
    visualizationBuilder.sharedResources = sharedResources;
    RenderUnitListBuilder plainBuilder;
    RenderUnitListBuilder& builder = visualization ? visualizationBuilder : plainBuilder;

    for (FlatChainEntityId entityId : chain.entities) {
        const FlatCameraId cameraId = src.chainEntities.at(entityId.index()).cameraId;
        if (cameraId.isNone() || cameraId.index() >= tmp.cameras.size())
            continue;
        const FlatCameraTmp& camera = tmp.cameras[cameraId.index()];
        // The third column of the world matrix is the camera's z axis in world space. A scaled
        // camera is normalised, and a zero-length axis stays zero, which avoids a division by zero
        // and NaN sort depths.
        const glm::vec3 axis = glm::vec3(camera.worldMatrix[2]);
        const float axisLength = glm::length(axis);
        builder.cameraAxis = axisLength > 0.0f ? axis / axisLength : glm::vec3(0.0f);
        // The camera's own position measured along that axis: with axis 0, 0, 1 and position 1, 2,
        // 5 it is 5. Builders get both values, so depths along the axis can be taken relative to
        // the camera.
        builder.depthOffset = glm::dot(builder.cameraAxis, glm::vec3(camera.worldMatrix[3]));
        cameraUnits.clear();
        builder.units = &cameraUnits;
        builder.cameraId = cameraId;
        builder.requiresAntialiasing = false;

        // All visuals are updated before the first one is tested, so a test can rely on the
        // updated state of any other visual of the camera.
        for (FlatVisualId id : camera.visualIds) {
            const auto& handler = kVisualHandlers[static_cast<std::size_t>(src.visuals[id.index()].handlerType)];
            if (handler.updateVisibilities)
                handler.updateVisibilities(content, std::span<const FlatVisualId>(&id, 1));
        }
        // The list is sized for the case that everything is visible. Handlers write at out and
        // return the new end, so they may write at most one id per visual given. Five visuals of
        // which three pass leave out at 3, and the list is cut to three.
        visibleIds.resize(camera.visualIds.size());
        FlatVisualId* out = visibleIds.data();
        for (FlatVisualId id : camera.visualIds) {
            const auto& handler = kVisualHandlers[static_cast<std::size_t>(src.visuals[id.index()].handlerType)];
            // A warm-up frame draws what lies outside the view too (a face's visuals before
            // the face is found): a frustum of zero planes holds everything.
            if (handler.checkVisibilities)
                out = handler.checkVisibilities(content, std::span<const FlatVisualId>(&id, 1),
                                                warmingUp ? Frustum{} : camera.viewProjection.frustum,
                                                builder.cameraAxis, out);
            else
                *out++ = id;
        }
        visibleIds.resize(static_cast<std::size_t>(out - visibleIds.data()));
        for (FlatVisualId id : visibleIds) {
            const auto& handler = kVisualHandlers[static_cast<std::size_t>(src.visuals[id.index()].handlerType)];
            const std::span<const FlatVisualId> one(&id, 1);
            if (visualization) {
                if (handler.addVisualizationUnits)
                    handler.addVisualizationUnits(content, one, visualizationBuilder);
            } else if (handler.addUnits) {
                handler.addUnits(content, one, plainBuilder);
            }
        }
        // One camera asking for antialiasing is enough for the whole chain, as its cameras share
        // the attachments.
        if (builder.requiresAntialiasing)
            chainState.antialiasingRequested = true;

        // Indices are sorted in place of the units, so that each unit is moved only once, into its
        // final place. Sorting stops at the camera's own units; those of different cameras never
        // mix.
        permutation.resize(cameraUnits.size());
        for (std::size_t i = 0; i < permutation.size(); ++i)
            permutation[i] = i;
        stableSortUnits(cameraUnits, permutation, permutationScratch);
        chainState.units.reserve(chainState.units.size() + cameraUnits.size());
        for (std::uint64_t index : permutation)
            chainState.units.push_back(std::move(cameraUnits[index]));
        // The units have been moved from, so what is left of them is dropped before the next
        // camera fills the list.
        cameraUnits.clear();
        permutation.clear();
    }
}

namespace {
PascalStringRef visualName(const FlatSceneSrc& src, FlatVisualId id) {
    // A missing visual, an index outside the list and a visual without a name all lead to the
    // fallback name.
    const std::string* name = id.valid() && id.index() < src.visuals.size() ? src.visuals[id.index()].name : nullptr;
    return name ? PascalStringRef(*name) : PascalStringRef(kFlatVisualFallbackName);
}

// A unit's work shows in GL debuggers as a group and, with detailed GPU profiling, as a
// timing pair, both named after its visual.
class VisualMarkers {
public:
    // The GPU marker is given the raw characters of the name, so they have to outlive this object.
    // Names from the flat copy and the constant fallback do.
    explicit VisualMarkers(PascalStringRef name)
        : group(name), gpu(ProfilingFilter::DetailedGPU->isEnabled(), name.data) {}

private:
    GLMarkerGroupScope group;
    GPUMarkerScope gpu;
};
}  // namespace

void ForwardRenderer::updateVisualRenderState(RenderUnit& unit) {
    const std::uint32_t mip = getCurrentRenderTargetMipmapLevel();
    // Moves the open targets to the unit's sample count and depth use. A reported switch with a
    // colour target is counted as another framebuffer bind. This has to precede the draw, since
    // prepareShader looks at the sample count of the current target.
    if (chainState.attachments.switchMsaa(this, static_cast<std::int32_t>(mip), unit.usesMSAA, unit.usesDepthBuffer) &&
        chainState.attachments.colorCount > 0)
        reportFramebufferBind(chainState.attachments.colors[0].target, mip);
    const VisualMarkers markers(visualName(content.getSrc(), unit.visualId));
    chainState.swappedByResolve = false;
    // Shader preparation reads these ids for the visual's lights and for the names in its error
    // messages, so they must be set before the unit is drawn.
    cameraState.visualId = unit.visualId;
    cameraState.passId = unit.passId;
    cameraState.renderOrder = unit.renderOrder;
}

void ForwardRenderer::renderUnit(RenderUnit& unit) {
    // Resets the current visual even when the draw throws. Debug geometry drawn next would
    // otherwise be given this visual's lights.
    struct Clear {
        ForwardRenderer& renderer;
        ~Clear() {
            renderer.cameraState.visualId = {};
            renderer.cameraState.passId = {};
            renderer.chainState.swappedByResolve = false;
            // A plug-in draws several units within one batch: a later one of them that
            // samples the screen must see the earlier ones, not the camera's input.
            renderer.chainState.targetDirty = true;
        }
    } clear{*this};
    const VisualMarkers markers(visualName(content.getSrc(), unit.visualId));
    renderVisual(unit.visualId, unit.passId);
}

std::uint32_t ForwardRenderer::getCurrentRenderTargetMipmapLevel() const {
    const auto& cameras = content.getSrc().cameras;
    // Level 0 is assumed outside a camera, for instance while on-demand providers draw before the
    // chains.
    if (cameraState.cameraId.isNone() || cameraState.cameraId.index() >= cameras.size())
        return 0;
    return cameras[cameraState.cameraId.index()].mipmapLevel;
}

// --- shaders ---------------------------------------------------------------------------------------------------------

SamplerDescriptorWrapMode ForwardRenderer::getWrapModeForDefinesGeneration(Primitives::WrapMode mode, bool isPowerOfTwo,
                                                                           bool useUVMinMax) const {
    // The sampler can do the wrapping only if the mode suits the texture's size and no UV
    // rectangle is in use. Hardware wraps at the edge of the whole texture, not at the edge of a
    // rectangle inside it, so that case goes to the shader.
    if (isHardwareSupported(mode, isPowerOfTwo) && !useUVMinMax)
        return SamplerDescriptorWrapMode::Hardware;
    const auto value = static_cast<std::int32_t>(mode);
    // The first four values of both enumerations have to correspond, because the number is carried
    // over unchanged. A mode added to one must be matched in the other.
    if (value >= 0 && value < 4)
        return static_cast<SamplerDescriptorWrapMode>(value);
    throw Exception("Mapping between sampler wrapmodes and texture defines is not full");
}

const std::vector<SamplerDescriptor>& ForwardRenderer::getSamplerDescriptors(const FlatPass& pass) {
    // The list is a member that is reused, so the returned reference holds only until the next
    // call. The shader key in prepareShader points to it.
    samplerDescriptors.clear();
    samplerDescriptors.reserve(pass.textures.size());
    for (const FlatTexParam& slot : pass.textures) {
        if (!slot.provider)
            continue;
        auto acquired = slot.provider->acquire(Resources::NoArgs(), true);
        if ((acquired.status != Resources::LoadStatus::Loaded || !acquired.resource) && warmingUp)
            if (Graphics::INativeTexture* standIn = warmUpStandIn(*slot.provider)) {
                acquired.status = Resources::LoadStatus::Loaded;
                acquired.resource = standIn;
            }
        if (acquired.status != Resources::LoadStatus::Loaded || !acquired.resource)
            throw Exception("nullptr on acquire, provider:" + Utils::demangle(typeid(*slot.provider).name()) +
                            " status:" + std::to_string(static_cast<int>(acquired.status)));
        SamplerDescriptor d;
        d.uniformName = slot.name;
        const glm::mat3& m = slot.provider->getTransform();
        // Any entry further than 0.000001 from the identity turns the transform on. A vertical
        // flip with -1 does so, while rounding noise of 0.0000005 does not and spares the shader
        // the extra work. The break leaves the inner loop and the outer condition ends the search.
        for (int c = 0; c < 3 && !d.useUVTransform; ++c)
            for (int r = 0; r < 3; ++r)
                if (std::fabs(m[c][r] - (c == r ? 1.0f : 0.0f)) > 1e-6f) {
                    d.useUVTransform = true;
                    break;
                }
        d.useUVMinMax = slot.provider->isUvMinMaxEnabled();
        const auto& texture = *acquired.resource;
        // A power of two has a single bit set: 256 & 255 is 0, whereas 300 & 299 is 296. Zero
        // would pass that test and is excluded separately.
        const auto powerOfTwo = [](unsigned v) { return v != 0 && (v & (v - 1)) == 0; };
        const bool pot = powerOfTwo(texture.getWidth()) && powerOfTwo(texture.getHeight());
        d.wrapModeU = getWrapModeForDefinesGeneration(slot.sampler.wrapModeU, pot, d.useUVMinMax);
        d.wrapModeV = getWrapModeForDefinesGeneration(slot.sampler.wrapModeV, pot, d.useUVMinMax);
        d.wrapModeR = getWrapModeForDefinesGeneration(slot.sampler.wrapModeW, pot, d.useUVMinMax);
        d.useClampToBorder = d.wrapModeU == SamplerDescriptorWrapMode::SoftwareClampToBorder ||
                             d.wrapModeV == SamplerDescriptorWrapMode::SoftwareClampToBorder ||
                             d.wrapModeR == SamplerDescriptorWrapMode::SoftwareClampToBorder;
        samplerDescriptors.push_back(d);
    }
    return samplerDescriptors;
}

bool ForwardRenderer::areTexturesLoaded(const FlatPass& pass) const {
    // A warm-up frame draws with stand-ins where the textures are not there yet.
    if (warmingUp)
        return true;
    // Slots without a provider do not count as missing; getSamplerDescriptors skips them too. For
    // a texture that is not loaded, that method would throw.
    for (const FlatTexParam& slot : pass.textures)
        if (slot.provider && slot.provider->acquire(Resources::NoArgs(), true).status != Resources::LoadStatus::Loaded)
            return false;
    return true;
}

// Incomplete primitives are dropped by the integer division: 10 indices make 3 triangles. A strip
// of 5 makes 3 triangles, and a line strip of 4 makes 3 lines.
std::uint32_t ForwardRenderer::calculatePrimitiveCount(Primitives::Topology topology, std::uint32_t n) const {
    switch (topology) {
        case Primitives::Topology::Triangles: return n / 3;
        // Fewer indices than a strip or fan needs draw nothing, not four billion primitives.
        case Primitives::Topology::TriangleStrip:
        case Primitives::Topology::TriangleFan: return n >= 2 ? n - 2 : 0;
        case Primitives::Topology::Points: return n;
        case Primitives::Topology::Lines: return n / 2;
        case Primitives::Topology::LineStrip: return n >= 1 ? n - 1 : 0;
        default: throw Exception("Unknown topology used in ForwardRenderer::calculatePrimitiveCount");
    }
}

// The number of indices the first primitive takes; in strips and fans each later one adds a single
// index. Every topology not listed counts as a triangle kind.
std::uint32_t ForwardRenderer::firstPrimitiveCount(Primitives::Topology topology) {
    switch (topology) {
        case Primitives::Topology::Points: return 1;
        case Primitives::Topology::Lines:
        case Primitives::Topology::LineStrip: return 2;
        default: return 3;
    }
}

// Gathers everything that selects a shader variant into one key, from the pass, the current camera
// and visual, the scene's lights and the open target, and acquires that variant. A broken pass
// gets the error shader and a pass without a provider gives null. A failure marks the pass broken
// and is thrown on to the caller.
INativeShader* ForwardRenderer::prepareShader(FlatPassId passId, Primitives::RenderingSpace renderingSpace,
                                              BlendShapesMode blendShapesMode, std::uint32_t skinBonesCount,
                                              bool enableInstancingFallback, ShadowMode shadowMode,
                                              std::uint32_t colorAttachmentCount) {
    const FlatPass& pass = content.getPass(passId);
    if (pass.isBroken())
        return errorShader(skinBonesCount, renderingSpace);
    if (!pass.shaderProvider)
        return nullptr;
    const FlatSceneSrc& src = content.getSrc();
    const FlatSceneTmp& tmp = content.getTmp();
    Resources::ShaderAcquireArgs key;
    key.exporterVersion = src.constants.exporterCoreVersion;
    key.canUseFramebufferfetch = true;
    key.renderingSpace = renderingSpace;
    key.blendShapesMode = blendShapesMode;
    key.shadowMode = shadowMode;
    key.skinBonesCount = skinBonesCount;
    key.enableInstancingFallback = enableInstancingFallback;
    const bool hasCamera = cameraState.cameraId.valid() && cameraState.cameraId.index() < src.cameras.size();
    key.depthBufferMode =
        hasCamera ? static_cast<Components::DepthBufferMode>(src.cameras[cameraState.cameraId.index()].depthBufferMode)
                  : Components::DepthBufferMode::Regular;
    // Outside a visual, as with debug geometry, the empty light set applies and the variant is
    // built without lights.
    const FlatLightSet* lights = &FlatLightSet::kEmpty;
    if (cameraState.visualId.valid() && cameraState.visualId.index() < tmp.visuals.size()) {
        const FlatLightSetId set = tmp.visuals[cameraState.visualId.index()].lightSetId;
        if (set.valid() && set.index() < tmp.lightSets.size())
            lights = &tmp.lightSets[set.index()];
    }
    key.directionalLightCount = static_cast<std::uint32_t>(lights->dirLights.size());
    key.pointLightCount = static_cast<std::uint32_t>(lights->pointLights.size());
    bool diffuse = false;
    for (std::uint8_t index : lights->ambientLights) {
        const FlatAmbientLight& light = src.ambientLights[index];
        if (light.ambientLightMode == static_cast<std::uint8_t>(Components::AmbientLightMode::EnvironmentMap))
            diffuse = light.diffuseEnvProvider != nullptr;
    }
    key.hasDiffuseEnvmap = diffuse;
    for (std::uint64_t i = 0; i < lights->ambientModeCount; ++i)
        key.addAmbientLightMode(static_cast<Components::AmbientLightMode>(lights->ambientModes[i]));
    key.blendMode = pass.blendState.blendMode;
    // Taken from the first colour attachment, so the target has to be open already. A depth-only
    // target counts as single-sampled here.
    bool multisampled = false;
    if (currentRenderTarget.colorAttachmentCount > 0 && currentRenderTarget.colorAttachments[0].texture)
        multisampled = currentRenderTarget.colorAttachments[0].texture->getSamples() > 1;
    // Alpha to coverage falls back to a stipple pattern where the hardware cannot do it: on a
    // single-sampled target, or on a back end whose profile refuses it. Without a current back
    // end the hardware path is assumed.
    bool hardwareAlphaToCoverage = true;
    if (auto* resources = Infrastructure::SharedResources::currentOrNull())
        if (Resolver* resolver = resources->getResolver())
            hardwareAlphaToCoverage = resolver->getCaps().shaderProfileFlag;
    // With four samples and hardware support the stipple pattern stays off. With one sample, or
    // without support, it is turned on for this blend mode; other blend modes are not affected.
    key.enableStippleTest =
        key.blendMode == Primitives::BlendMode::AlphaToCoverage && (!multisampled || !hardwareAlphaToCoverage);
    key.enableStereo = hasCamera && src.cameras[cameraState.cameraId.index()].config.isStereo;
    key.fragDataCount = colorAttachmentCount;
    if (pass.defines)
        key.defines = pass.defines;
    key.samplerDescriptors = &getSamplerDescriptors(pass);
    // The hash is computed once every field is in place. A field changed after this line would
    // leave the key with a hash that does not match it.
    key.updateHash();

    try {
        auto acquired = pass.shaderProvider->acquire(key, true);
        if (acquired.resource && cameraState.visualId.valid())
            statisticsProcessor->collectShaderSource(content, cameraState.visualId, passId, acquired.resource);
        return acquired.resource;
    } catch (const Exception& error) {
        if (BV_LOG_IS_ON(LogType::ERROR)) {
            BV_LOG_ERROR("Error: %s\n", error.what());
            if (cameraState.visualId.valid() && cameraState.visualId.index() < src.visuals.size()) {
                const std::string* name = src.visuals[cameraState.visualId.index()].name;
                BV_LOG_ERROR("... while rendering scene object with name: %s\n",
                             name ? name->c_str() : kFlatVisualFallbackName);
            }
            BV_LOG_ERROR("... while compiling pass: %s\n", std::string(pass.getLogName()).c_str());
            BV_LOG_ERROR("... with shader acquire args: %s\n", key.toString().c_str());
        }
        // Later draws of this pass see the flag and use the error shader, so a failing compile is
        // not repeated for each draw. The pass object behind the flat one is told as well, if
        // there is one.
        FlatPass& writable = content.getWritablePass(passId);
        writable.flags |= FlatPass::Broken;
        if (writable.pass)
            writable.pass->setShaderFailed(true);
        throw;
    }
}

void ForwardRenderer::disableFailedVisual(FlatVisualId visualId, const Exception& error) {
    const auto& visuals = content.getSrc().visuals;
    // The lookup accepts a missing visual, in which case the error is still logged under the
    // fallback name and nothing is switched off.
    const FlatVisualSrc* visual =
        visualId.valid() && visualId.index() < visuals.size() ? &visuals[visualId.index()] : nullptr;
    BV_LOG_ERROR("Error: %s\n", error.what());
    BV_LOG_ERROR("... while rendering scene object with name: %s\n",
                 visual && visual->name ? visual->name->c_str() : kFlatVisualFallbackName);
    // A warm-up frame changes nothing of the scene: the real frame decides.
    if (visual && visual->component && !warmingUp)
        visual->component->setEnabled(false);
}

// Has three outcomes: a usable pass is returned as it is, a missing pass becomes the blank
// material's, and a broken one becomes the same with useErrorShader set. Without shared resources
// the result is no pass at all, and the caller has to check for that.
FlatPassId ForwardRenderer::passToDraw(FlatPassId passId, bool& useErrorShader) {
    useErrorShader = false;
    const bool none = passId.isNone();
    if (!none && !content.getPass(passId).isBroken())
        return passId;
    if (!sharedResources)
        return FlatPassId();
    // A draw without a pass takes the fallback material as it is; a broken pass shows the error.
    const FlatPassId fallback = content.findOrAddMaterialPasses(*sharedResources->blankMaterial());
    useErrorShader = !none && !fallback.isNone();
    return fallback;
}

// Uses the blank material's shader with one define added. Bone count and rendering space are still
// passed on, so a skinned mesh keeps its pose and place while showing the error. Null is returned
// when shared resources, the material's pass or its shader provider is absent.
INativeShader* ForwardRenderer::errorShader(std::uint32_t skinBonesCount, Primitives::RenderingSpace renderingSpace) {
    if (!sharedResources)
        return nullptr;
    const FlatPassId fallback = content.findOrAddMaterialPasses(*sharedResources->blankMaterial());
    if (fallback.isNone())
        return nullptr;
    const FlatPass& pass = content.getPass(fallback);
    if (!pass.shaderProvider)
        return nullptr;
    static const Resources::ShaderAcquireArgs::DefineSet ERROR_DEFINES{PooledString("EMOCHECKERS")};
    Resources::ShaderAcquireArgs key(ERROR_DEFINES, skinBonesCount);
    key.renderingSpace = renderingSpace;
    return pass.shaderProvider->acquire(key, true).resource;
}

}  // namespace BV::Diorel::Rendering
