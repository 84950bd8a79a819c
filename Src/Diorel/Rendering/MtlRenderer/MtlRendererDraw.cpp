// The Metal renderer's draw path: a unit's visual, a render object with a
// pass, clear-screen visuals and full-screen copies, each reduced to one
// pipeline state, its encoder state, uniforms, textures and draw calls.

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Components/Animation/VertexCache.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/FlatContentWithoutScene.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlContext.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlRenderer.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderStateItem.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlTexture.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Rendering/SkinningBounds.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "platform/metal/MetalCommands.h"
#include "platform/metal/MetalDevice.h"

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <string>

namespace BV::Diorel::Rendering {

namespace {

using Primitives::Topology;

// A blend shape lighter than this does not take part in a draw.
constexpr float MIN_BLEND_SHAPE_WEIGHT = 0.001f;
// The bone count prepareShader receives for a skinned draw; other draws pass 0. It selects the
// shader variant, and renderSkinned throws when the variant has no bone uniforms.
constexpr std::uint32_t SKIN_BONES_PER_GROUP = 12;

// Metal has no triangle fan, so such a mesh has to be converted before it gets here; the exception
// leaves before the draw call is encoded.
Mtl::PrimitiveType primitiveOf(Topology topology) {
    switch (topology) {
        case Topology::Triangles: return Mtl::PrimitiveType::Triangle;
        case Topology::TriangleStrip: return Mtl::PrimitiveType::TriangleStrip;
        case Topology::TriangleFan: throw Exception("TriangleFan is not supported by Metal");
        case Topology::Points: return Mtl::PrimitiveType::Point;
        case Topology::Lines: return Mtl::PrimitiveType::Line;
        case Topology::LineStrip: return Mtl::PrimitiveType::LineStrip;
        default: break;
    }
    throw Exception("Unknown Topology");
}

Mtl::CullMode cullOf(const FlatPass& pass) {
    // The two-sided flag wins over the cull mode, so a two-sided pass never reaches the exceptions
    // below, whatever its cull mode holds.
    if (pass.flags & FlatPass::TwoSided)
        return Mtl::CullMode::None;
    switch (pass.cullMode) {
        case FlatPass::CullFront: return Mtl::CullMode::Front;
        case FlatPass::CullBack: return Mtl::CullMode::Back;
        case FlatPass::CullFrontAndBack: throw Exception("FrontAndBack cull mode is obsolete in Metal");
        default: break;
    }
    throw Exception("unknown cull mode");
}

// The modes are the values FlatPass stores. Throwing for the unsupported ones happens before
// render updates its cached fill mode, so the cache still tells what the encoder has.
Mtl::TriangleFillMode fillOf(std::uint8_t mode) {
    switch (mode) {
        case 0: return Mtl::TriangleFillMode::Fill;
        case 1: return Mtl::TriangleFillMode::Lines;
        case 2: throw Exception("point fill mode is obsolete in Metal");
        default: break;
    }
    throw Exception("unknown fill mode");
}

const std::shared_ptr<Mtl::Buffer>& bufferOf(const std::shared_ptr<INativeBuffer>& buffer) {
    // A static empty pointer lets the function return a reference in both cases, without copying a
    // shared pointer for every draw. Callers test the result for null.
    static const std::shared_ptr<Mtl::Buffer> NONE;
    auto* mtl = dynamic_cast<MtlNativeBuffer*>(buffer.get());
    return mtl ? mtl->getBuffer() : NONE;
}

// Each colour attachment i receives texture i through its transform, tinted.
std::string fullScreenProgram(std::size_t count) {
    // Both stages share one text, split by the VERTEX_SHADER and FRAGMENT_SHADER defines. The
    // corner (-1, -1) gets uv (0, 0) and lands at clip position (-1, 1), which is the upper left
    // of a Metal target.
    std::string text =
        "#version 450\n"
        "#ifdef VERTEX_SHADER\n"
        "layout(location = 0) in vec2 position;\n"
        "layout(location = 0) out vec2 uv;\n"
        // The quad's positions place the target's first row at y = -1, as OpenGL does; Metal
        // puts y = +1 there.
        "void main() { uv = position * 0.5 + 0.5; gl_Position = vec4(position.x, -position.y, 0.5, 1.0); }\n"
        "#endif\n"
        "#ifdef FRAGMENT_SHADER\n"
        "layout(location = 0) in vec2 uv;\n"
        "layout(std140, binding = 0) uniform FullScreen {\n";
    // Each attachment has its own transform, tint and level, numbered from 0. drawFullScreenQuad
    // builds the same names when it writes the values, so a renamed uniform has to change in both
    // places.
    for (std::size_t i = 0; i < count; ++i)
        text += "    mat3 vl_FullScreenTransform" + std::to_string(i) + ";\n    vec4 vl_FullScreenTint" +
                std::to_string(i) + ";\n    float vl_FullScreenLod" + std::to_string(i) + ";\n";
    text += "};\n";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // Textures start at binding 16 and samplers at 32. With at most four attachments they take
        // 16 to 19 and 32 to 35 and cannot collide with each other or with the uniform block at 0.
        text += "layout(binding = " + std::to_string(16 + i) + ") uniform texture2D vl_FullScreenTexture" + n +
                ";\nlayout(binding = " + std::to_string(32 + i) + ") uniform sampler vl_FullScreenTexture" + n +
                "Smplr;\nlayout(location = " + n + ") out vec4 fragColor" + n + ";\n";
    }
    text += "void main() {\n";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // The level is explicit, so the copy reads exactly the requested mipmap level instead of
        // one derived from the size on screen.
        text += "    fragColor" + n + " = textureLod(sampler2D(vl_FullScreenTexture" + n + ", vl_FullScreenTexture" +
                n + "Smplr), (vl_FullScreenTransform" + n + " * vec3(uv, 1.0)).xy, vl_FullScreenLod" + n +
                ") * vl_FullScreenTint" + n + ";\n";
    }
    text += "}\n#endif\n";
    return text;
}

}  // namespace

// States are created on first use and kept per key. The returned reference stays valid while
// further keys are added, because map nodes do not move.
const std::shared_ptr<Mtl::DepthStencilState>& MtlRenderer::getDepthStencilState(const DepthStencilStateKey& key) {
    auto& state = depthStencilStates[key];
    if (!state) {
        Mtl::DepthStencilDescriptor descriptor;
        descriptor.depthWriteEnabled = key.depthWrite;
        // A disabled test becomes Always while depthWrite stays as the key says, so a pass can
        // write depth without testing it. A function above 7 is outside the enumeration and is
        // treated like a disabled test.
        descriptor.depthCompareFunction = key.depthTest && key.depthFunction <= 7
                                              ? static_cast<Mtl::CompareFunction>(key.depthFunction)
                                              : Mtl::CompareFunction::Always;
        state = device->newDepthStencilState(descriptor);
    }
    return state;
}

// Sets the scene state that the uniform updates of the next draw read. The camera and light
// pointers refer into the frame's tables and are not owned, so every draw entry point calls this
// again before drawing.
void MtlRenderer::bindCameraAndLights(FlatVisualId visual) {
    const FlatSceneTmp& tmp = content.getTmp();
    const FlatSceneSrc& src = content.getSrc();
    const FlatCameraId camera = cameraState.cameraId;
    currentCamera = camera.valid() && camera.index() < tmp.cameras.size() ? &tmp.cameras[camera.index()] : nullptr;
    // The empty set is the default, so lightSet is never null after this call, even for an invalid
    // visual or one without lights.
    lightSet = &FlatLightSet::kEmpty;
    if (visual.valid() && visual.index() < tmp.visuals.size()) {
        const FlatLightSetId set = tmp.visuals[visual.index()].lightSetId;
        if (set.valid() && set.index() < tmp.lightSets.size())
            lightSet = &tmp.lightSets[set.index()];
    }
    sceneTime = src.time;
    frameDelta = src.deltaTime;
}

// A caster only counts while the shadow camera renders, and a receiver only while another camera
// renders and a shadow camera exists. In every other combination the visual is drawn with no
// shadow variant at all.
ShadowMode MtlRenderer::shadowModeOf(const FlatVisualSrc& visual) const {
    const auto mode = static_cast<ShadowMode>(visual.shadowMode);
    const auto& cameras = content.getSrc().cameras;
    const bool inShadowCamera = cameraState.cameraId.valid() && cameraState.cameraId.index() < cameras.size() &&
                                (cameras[cameraState.cameraId.index()].flags & FlatCameraSrc::ShadowCamera);
    if (mode == ShadowMode::Caster)
        return inShadowCamera ? ShadowMode::Caster : ShadowMode::None;
    if (mode == ShadowMode::Receiver)
        return !inShadowCamera && shadowCameraId.valid() ? ShadowMode::Receiver : ShadowMode::None;
    return ShadowMode::None;
}

void MtlRenderer::renderVisual(FlatVisualId visualId, FlatPassId passId) {
    const FlatSceneSrc& src = content.getSrc();
    // An id may be empty or lie past the current scene's visuals; both are ignored, since the
    // table is indexed right after.
    if (visualId.isNone() || visualId.index() >= src.visuals.size())
        return;
    const FlatVisualSrc& visual = src.visuals[visualId.index()];
    bindCameraAndLights(visualId);
    if (visual.handlerType == VisualHandlerType::ClearScreen)
        renderClearScreenVisual(visualId);
    else
        renderBaseMeshVisual(visualId, passId);
}

void MtlRenderer::renderBaseMeshVisual(FlatVisualId visualId, FlatPassId passId) {
    const FlatVisualSrc& visual = content.getSrc().visuals[visualId.index()];
    const bool nativeProfiling = ProfilingFilter::NativeCPU->isEnabled();
    // Declared before the scope, so the characters outlive it. The name is put together only when
    // a profiling filter wants it, which spares the string work in ordinary frames.
    std::string marker;
    if (nativeProfiling || ProfilingFilter::DetailedGPU->isEnabled())
        marker = std::string("MtlRenderer::render(BaseMeshVisual) ") +
                 (visual.name ? *visual.name : std::string(kFlatVisualFallbackName));
    ProfilingMarkerScope scope(nativeProfiling, marker.c_str(), marker.size());
    scope.begin();
    bool useErrorShader = false;
    // The pass may be replaced here, and the flag tells whether the error shader stands in. In
    // that case the visual is drawn without shadows further down.
    passId = passToDraw(passId, useErrorShader);
    if (passId.isNone() || !visual.renderObjectProvider)
        return;
    const Components::VertexCache* vertexCache =
        (visual.flags & FlatVisualSrc::VertexCacheActive) ? visual.vertexCache : nullptr;
    // The draw usage is set before the render object is acquired below, because a vertex cache
    // rewrites the vertices while it plays.
    if (vertexCache)
        visual.renderObjectProvider->setVertexBufferDrawUsage(DrawUsage::DynamicDraw);
    DataToRender data;
    data.provider = visual.renderObjectProvider;
    data.visualId = visualId;
    data.passId = passId;
    data.modelMatrix = content.getTmp().visuals[visualId.index()].modelMatrix;
    data.renderingSpace = static_cast<Primitives::RenderingSpace>(visual.renderingSpace);
    data.shadowMode = useErrorShader ? ShadowMode::None : shadowModeOf(visual);
    data.shadowColor = visual.shadowColor;
    data.shadowDensity = visual.shadowDensity;
    if (visual.flags & FlatVisualSrc::BlendShapesEnabled) {
        std::vector<FlatBlendShapeStateEntry> entries;
        // Shapes below the threshold, negative weights included, are dropped before sorting, so
        // they use up none of the six GPU slots: 0.0005 is left out, 0.002 stays.
        for (const auto& [name, state] : visual.blendShapes)
            if (state.weight >= MIN_BLEND_SHAPE_WEIGHT)
                entries.push_back({name, state});
        // The order matters to applyBlendShapes: the first shapes of the list get their own GPU
        // buffers, and the tail is summed on the CPU.
        sortFlatBlendShapeStatesByElapsed(entries);
        for (const auto& entry : entries)
            data.activeBlendShapes.push_back({std::string(entry.name), entry.state.weight, entry.state.elapsed});
        if (!data.activeBlendShapes.empty())
            data.blendShapesMode = (visual.flags & FlatVisualSrc::NormalBlended) ? BlendShapesMode::PositionsAndNormals
                                                                                 : BlendShapesMode::PositionsOnly;
    }
    if (visual.flags & FlatVisualSrc::Skinned) {
        data.skinned = true;
        // Only a view of the visual's matrices; they have to stay in place until the draw below
        // has been encoded.
        data.bones = visual.boneMatrices;
    }
    // The vertices have to be brought to the cache's current time before renderObject draws them.
    // If the object is not loaded yet the update is skipped, and renderObject makes the same check
    // for the draw.
    if (vertexCache) {
        auto acquired = visual.renderObjectProvider->acquire(Resources::NoArgs(), true);
        if (acquired.status == Resources::LoadStatus::Loaded && acquired.resource)
            acquired.resource->updateVertexCache(visual.mesh, vertexCache->getCurrentTime(), vertexCache->getWeight());
    }
    renderObject(data);
}

// Draws a provider's mesh without a visual of its own: shadows, skinning and blend shapes keep
// their defaults in DataToRender. The lights are those of the visual in cameraState.
void MtlRenderer::render(Resources::RenderObjectProvider* provider, FlatPassId passId, const glm::mat4& world) {
    // Open for the whole draw, so that the passes the draw adds to the frame's tables live as
    // long as it and, outside a frame, are dropped again afterwards.
    const FlatContentWithoutScene open(content);
    ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(), "MtlRenderer::render(Provider)");
    scope.begin();
    bool useErrorShader = false;
    passId = passToDraw(passId, useErrorShader);
    if (!provider || passId.isNone())
        return;
    bindCameraAndLights(cameraState.visualId);
    DataToRender data;
    data.provider = provider;
    data.passId = passId;
    data.modelMatrix = world;
    renderObject(data);
}

// Clears in one of two ways. A full colour mask restarts the render target with clear load
// actions; a partial mask needs a rectangle drawn with that mask, since a load action clears all
// channels.
void MtlRenderer::renderClearScreenVisual(FlatVisualId visualId) {
    const FlatVisualSrc& visual = content.getSrc().visuals[visualId.index()];
    if (!renderTargetActive)
        return;
    // The clear colour and depth travel in the shadow fields of a clear-screen visual.
    const glm::vec4 color = visual.shadowColor;
    const bool clearDepth = visual.flags & FlatVisualSrc::DepthMask;
    // A copy, taken before the target is ended, that carries the attachments over to the restarted
    // target with changed load actions.
    RenderTargetDescriptor d = currentRenderTarget;
    if ((visual.colorMask & 0xF) == 0xF) {
        // Restarting the target clears it; the visual's colour comes first, and nothing is
        // written past the descriptor's four clear colours.
        d.clearColors[0] = color;
        d.clearColorCount = std::max(d.clearColorCount, 1u);
        d.colorLoadAction = LoadAction::Clear;
        d.depthLoadAction = clearDepth ? LoadAction::Clear : LoadAction::Load;
        if (clearDepth)
            d.clearDepth = visual.shadowDensity;
        // Contents about to be cleared need not be stored. Depth that is not cleared has to be
        // stored here, or the Load action of the restarted target would find nothing defined.
        endRenderTarget(StoreAction::DontCare, clearDepth ? StoreAction::DontCare : StoreAction::Store);
        beginRenderTarget(d);
        return;
    }
    if (clearDepth) {
        // Only the depth is cleared by restarting. Colour is stored and loaded back, because the
        // rectangle drawn below may leave some of its channels untouched.
        endRenderTarget(StoreAction::Store, StoreAction::DontCare);
        d.colorLoadAction = LoadAction::Load;
        d.depthLoadAction = LoadAction::Clear;
        d.clearDepth = visual.shadowDensity;
        beginRenderTarget(d);
    }
    const FlatPassId clearPass = content.findOrAddMaterialPasses(*clearScreenMaterial);
    FlatPass& pass = content.getWritablePass(clearPass);
    pass.setVec4Parameter(PooledString("color"), color);
    pass.colorMask = visual.colorMask & 0xF;
    // A mask of 0 leaves nothing to draw; the depth, if asked for, has already been cleared above.
    if (pass.colorMask == 0)
        return;
    // Goes back through the ordinary draw path, which binds camera and lights anew and finds the
    // pass by its id, with the colour and mask just written to it.
    render(Infrastructure::SharedResources::current().screenRectangle(), clearPass, glm::mat4(1.0f));
}

// Turns a draw request into a loaded render object and a shader variant. While textures, mesh or
// shader are not available the draw is silently left out; drawing outside a render target,
// however, is an error.
void MtlRenderer::renderObject(const DataToRender& d) {
    if (!renderEncoder || !renderTargetActive)
        throw Exception("Metal renderer: draw outside a render target");
    const FlatPass& pass = content.getPass(d.passId);
    if (!areTexturesLoaded(pass))
        return;
    auto acquired = d.provider->acquire(Resources::NoArgs(), true);
    if (acquired.status != Resources::LoadStatus::Loaded || !acquired.resource)
        return;
    RenderObject& object = *acquired.resource;
    // Only the shapes this render object has take part.
    DataToRender known = d;
    const auto& shapes = object.getBlendShapeBuffers();
    std::erase_if(known.activeBlendShapes, [&](const ActiveBlendShape& s) { return !shapes.contains(s.name); });
    // The mode has to follow the filtered list, because it selects the shader variant: a variant
    // without shape buffers must not reach applyBlendShapes, which throws when it cannot find
    // them.
    if (known.activeBlendShapes.empty())
        known.blendShapesMode = BlendShapesMode::None;
    // A target without colour attachments still asks for a shader with one colour output.
    const std::uint32_t colorCount = std::max(currentRenderTarget.colorAttachmentCount, 1u);
    auto* shader = dynamic_cast<MtlShader*>(prepareShader(known.passId, known.renderingSpace, known.blendShapesMode,
                                                          known.skinned ? SKIN_BONES_PER_GROUP : 0, false,
                                                          known.shadowMode, colorCount));
    if (!shader)
        return;
    render(object, pass, *shader, known);
}

// Encodes one draw in three stages: settle the pipeline key and skip draws that would write
// nothing, set encoder state and uniforms, then bind textures and deformations and issue the draw
// calls. Uniforms can be written up to the draw calls, as renderVAO binds them just before each
// one.
void MtlRenderer::render(RenderObject& object, const FlatPass& pass, MtlShader& shaderRef, const DataToRender& d) {
    if (!renderEncoder || !renderTargetActive)
        throw Exception("Metal renderer: draw outside a render target");
    MtlShader* shader = &shaderRef;
    // pipelineKey is a member and survives from draw to draw, so everything a pass decides is
    // assigned again. Without the reset of customBlendMode, a shadow caster's blending would carry
    // over to the next mesh.
    pipelineKey.blendState = pass.blendState;
    pipelineKey.colorWriteMask = pass.colorMask;
    pipelineKey.customBlendMode = PipelineStateKey::CustomBlendMode::None;
    // In this chain state the pass's own mask and blending are overruled: all four channels are
    // written and nothing is blended.
    if (chainState.swappedByResolve) {
        pipelineKey.colorWriteMask = 15;
        pipelineKey.blendState = Primitives::BlendState::getPredefinedBlendState(Primitives::BlendMode::Disabled);
    }
    bool depthTest = pass.flags & FlatPass::DepthTest;
    bool depthWrite = pass.flags & FlatPass::DepthWrite;
    const FlatSceneSrc& src = content.getSrc();
    const bool shadowCamera = cameraState.cameraId.valid() && cameraState.cameraId.index() < src.cameras.size() &&
                              (src.cameras[cameraState.cameraId.index()].flags & FlatCameraSrc::ShadowCamera);
    // Shadow casters blend in a way that depends on the exporter version: 67 keeps the pass's own
    // state, 68 to 76 add, and 77 onwards multiply. Depth is switched off so that a near caster
    // does not keep a farther one from contributing.
    if (src.constants.exporterCoreVersion >= 68 && currentCamera && d.shadowMode == ShadowMode::Caster &&
        shadowCamera) {
        pipelineKey.colorWriteMask = 15;
        pipelineKey.customBlendMode = src.constants.exporterCoreVersion < 77
                                          ? PipelineStateKey::CustomBlendMode::Additive
                                          : PipelineStateKey::CustomBlendMode::Multiplicative;
        depthTest = depthWrite = false;
    }
    const auto& attachments = chainState.attachments;
    // A single colour target that has depth disabled is enough to switch depth off for the draw;
    // slots without a target are not counted.
    const bool chainWithoutDepth = std::any_of(
        attachments.colors.begin(), attachments.colors.begin() + static_cast<std::ptrdiff_t>(attachments.colorCount),
        [](const auto& color) { return color.target && !color.target->isDepthEnabled(); });
    if (!currentRenderTarget.depthStencilAttachment.texture || chainWithoutDepth)
        depthTest = depthWrite = false;
    // Tested after all the overrides above. A pass with colour mask 0 that only writes depth is
    // still drawn when the target has a depth texture, but skipped when it has none, since it
    // would change nothing.
    if (pipelineKey.colorWriteMask == 0 && !depthWrite)
        return;
    pipelineKey.vertexLayoutId = object.getVertexLayoutID();
    // Metal requires the pipeline's sample count to equal that of the attachments. It is read from
    // the first colour attachment, never falls below 1, and is 1 for a target without colour.
    pipelineKey.sampleCount =
        currentRenderTarget.colorAttachmentCount > 0 && currentRenderTarget.colorAttachments[0].texture
            ? std::max(currentRenderTarget.colorAttachments[0].texture->getSamples(), 1u)
            : 1u;
    // The reference is kept, not a copy, because boundStateItem stores its address for renderVAO.
    const std::shared_ptr<MtlShaderStateItem>& item = shader->getPipelineState(&object, pipelineKey);
    prepareScreenTexture(pass, *item);

    renderEncoder->setCullMode(cullOf(pass));
    // Fill mode, depth state and depth bias are sent only when they differ from the cached values.
    // The caches describe the current encoder: a new encoder starts from Metal's defaults, so the
    // caches have to start from the same values.
    if (pass.fillMode != cachedFillMode) {
        renderEncoder->setTriangleFillMode(fillOf(pass.fillMode));
        cachedFillMode = pass.fillMode;
    }
    const DepthStencilStateKey depthKey{depthTest, depthWrite, pass.depthFunction};
    if (!(depthKey == cachedDepthStencilKey)) {
        cachedDepthStencilKey = depthKey;
        renderEncoder->setDepthStencilState(getDepthStencilState(depthKey));
    }
    if (pass.polygonOffset != cachedDepthBias) {
        cachedDepthBias = pass.polygonOffset;
        // Metal takes the constant bias first and the slope scale second, the reverse of the order
        // in polygonOffset: (1, 2) means slope 1 and constant 2. The last argument, 0, sets no
        // clamp.
        renderEncoder->setDepthBias(pass.polygonOffset.y, pass.polygonOffset.x, 0.0f);
    }
    // The constant colour only matters to hardware blending, so other modes leave the encoder's
    // value alone.
    if (pipelineKey.blendState.blendMode == Primitives::BlendMode::Hardware) {
        const glm::vec4& c = pipelineKey.blendState.constantColor;
        renderEncoder->setBlendColor(c.r, c.g, c.b, c.a);
    }
    updateUniforms(pass, *item);
    // Without a camera there are no view and projection matrices to write, so this step is left
    // out.
    if (currentCamera)
        updateGlobalUniforms(*item, d.modelMatrix);
    updateShadowsUniforms(*item, d.shadowMode, d.shadowColor, d.shadowDensity);
    // A guard, because the texture and deformation steps below can throw. Both members have to be
    // cleared on every way out: boundStateItem points at a reference that is only meant for this
    // draw.
    struct Unbind {
        MtlRenderer& renderer;
        ~Unbind() {
            renderer.boundShader = nullptr;
            renderer.boundStateItem = nullptr;
        }
    } unbind{*this};
    boundShader = shader;
    boundStateItem = &item;
    renderEncoder->setRenderPipelineState(item->pipelineState);
    // An index of -1 means the pipeline has no constant attribute; otherwise the shared white
    // buffer fills that slot.
    if (item->constantAttributeBufferIndex != -1)
        renderEncoder->setVertexBuffer(whiteColorBuffer, 0,
                                       static_cast<std::uint32_t>(item->constantAttributeBufferIndex));
    updateTextures(pass, *item);
    for (const auto& texture : item->textures) {
        if (texture.fragmentIndex == -1 || item->isFragmentTextureBinded(texture.fragmentIndex))
            continue;
        BV_LOG_ERROR("Texture is not binded - transparent used instead - should never happened\n");
        if (auto* block = item->tryGetTextureBlock(texture.name)) {
            // The shared resources may be absent, in which case a null provider is handed on.
            const auto transparent =
                sharedResources
                    ? sharedResources->getPredefinedTexture(Infrastructure::PredefinedTexture::TransparentWhite)
                    : nullptr;
            setTextureUniform(*item, *block, transparent ? transparent->getProvider().get() : nullptr,
                              Primitives::Sampler::NearestRepeat());
        }
    }
    // Shape buffers and weights have to be set before either branch below, because both issue draw
    // calls; a mesh can be blended and skinned at once.
    if (d.blendShapesMode != BlendShapesMode::None)
        applyBlendShapes(*item, object, d);
    if (d.skinned)
        renderSkinned(*item, object, d, pass.instanceCount);
    else
        renderRenderObject(*item, object, pass.instanceCount);
}

void MtlRenderer::renderRenderObject(MtlShaderStateItem& item, const RenderObject& object, std::uint32_t instances) {
    const auto& vertices = bufferOf(object.vertexBuffer);
    if (!vertices)
        return;
    const std::uint32_t vertexSize = object.getVertexLayout().getVertexSize();
    for (const Submesh& submesh : object.submeshes) {
        // The base vertex is applied through the buffer offset, so a submesh's indices count from
        // its own first vertex: base vertex 100 with 32-byte vertices gives offset 3200. The cast
        // makes the product a size_t, which keeps large meshes from wrapping at 32 bits.
        renderEncoder->setVertexBuffer(vertices, std::size_t(submesh.baseVertex) * vertexSize,
                                       static_cast<std::uint32_t>(item.vertexBufferIndex));
        renderVAO(item, object, submesh.start, submesh.count, instances);
    }
}

// Issues one draw call, for a submesh or a skin group. The caller has already bound the vertex
// buffer and the pipeline state.
void MtlRenderer::renderVAO(MtlShaderStateItem& item, const RenderObject& object, std::uint32_t start,
                            std::uint32_t count, std::uint32_t instances) {
    const std::uint32_t primitives = calculatePrimitiveCount(object.topology, count);
    item.setGeometryInfo(primitives, instances);
    const Mtl::PrimitiveType type = primitiveOf(object.topology);
    auto& states = *commandBufferStates;
    // Uniform values of this draw, bound after the last write.
    item.bindUniformBuffers(*renderEncoder, *uniformRing, static_cast<std::uint32_t>(states.mainId));
    if (object.indexBuffer) {
        Mtl::IndexType indexType;
        if (object.indexElementSize == 2)
            indexType = Mtl::IndexType::UInt16;
        else if (object.indexElementSize == 4)
            indexType = Mtl::IndexType::UInt32;
        else
            throw Exception("Unknown index type");
        // For an indexed mesh start is the offset into the index buffer, which renderSkinned gives
        // in bytes. In the other branch it is the number of the first vertex.
        renderEncoder->drawIndexedPrimitives(type, count, indexType, bufferOf(object.indexBuffer), start, instances);
    } else {
        renderEncoder->drawPrimitives(type, start, count, instances);
    }
    // The entry is set only inside render. drawFullScreenQuad leaves it null and lists its
    // pipeline state itself.
    if (boundStateItem)
        states.listen(*boundStateItem);
    NullFrameStatisticsProcessor& processor = getStatisticsProcessor();
    processor.incrementDrawCalls(item.blendState.blendMode != Primitives::BlendMode::Disabled);
    if (object.vertexBuffer)
        processor.incrementRenderedVertexCount(object.vertexBuffer->getSize(), start,
                                               object.getVertexLayout().getVertexSize());
    processor.incrementRenderedPrimitiveCount(primitives);
}

// Draws one quad that writes all the described attachments at once, descriptor i supplying colour
// attachment i. It bypasses passes and materials, but shares the encoder and its state caches with
// render.
void MtlRenderer::drawFullScreenQuad(std::span<const ScreenTextureEffect::ColorDescriptor> descriptors) {
    if (descriptors.empty())
        return;
    // The program's outputs and the shader array are both sized for four, so a larger request is
    // refused before the array is indexed.
    if (descriptors.size() > fullScreenShaders.size())
        throw Exception("A full-screen draw has at most four colour attachments");
    if (!renderEncoder || !renderTargetActive)
        throw Exception("Metal renderer: draw outside a render target");
    // The quad is built once and kept: six corners of two triangles, two floats each and no index
    // buffer, so renderVAO takes its non-indexed branch.
    if (!fullScreenQuad) {
        static constexpr float CORNERS[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
        fullScreenQuad = std::make_shared<RenderObject>();
        auto buffer = std::make_shared<MtlNativeBuffer>();
        buffer->updateData(CORNERS, 0, sizeof CORNERS, DrawUsage::StaticDraw);
        fullScreenQuad->vertexBuffer = buffer;
        fullScreenQuad->layout = Primitives::VertexLayout{Primitives::defaultPosition2DAttribute()};
        fullScreenQuad->submeshes.assign(1, {0, 6, 0, glm::mat4(1.0f)});
    }
    // One shader per number of attachments, compiled on first use: a single descriptor uses entry
    // 0, four use entry 3.
    auto& shader = fullScreenShaders.at(descriptors.size() - 1);
    if (!shader)
        shader = std::make_shared<MtlShaderLibrary>(
                     std::make_shared<const std::string>(fullScreenProgram(descriptors.size())))
                     ->createShader(MtlShaderLibrary::DefineSet{});
    // Works on a copy so that the member keeps its values. Fields not assigned here, whatever the
    // target has put there, are taken over, while blending, mask and layout are fixed for a plain
    // overwrite.
    PipelineStateKey key = pipelineKey;
    key.vertexLayoutId = 0;
    key.blendState = Primitives::BlendState::getPredefinedBlendState(Primitives::BlendMode::Disabled);
    key.customBlendMode = PipelineStateKey::CustomBlendMode::None;
    key.colorWriteMask = 15;
    key.sampleCount = currentRenderTarget.colorAttachments[0].texture
                          ? std::max(currentRenderTarget.colorAttachments[0].texture->getSamples(), 1u)
                          : 1u;
    auto item = shader->getPipelineState(fullScreenQuad.get(), key);
    renderEncoder->setCullMode(Mtl::CullMode::None);
    // The caches are updated along with the encoder, so the next mesh draw knows that it has to
    // set its own fill mode and depth state again. The cull mode has no cache, as render sets it
    // each time.
    if (cachedFillMode != 0) {
        renderEncoder->setTriangleFillMode(Mtl::TriangleFillMode::Fill);
        cachedFillMode = 0;
    }
    // Neither tests nor writes depth, so the quad covers the whole target and leaves the depth
    // buffer as it was.
    const DepthStencilStateKey off{false, false, 7};
    if (!(off == cachedDepthStencilKey)) {
        cachedDepthStencilKey = off;
        renderEncoder->setDepthStencilState(getDepthStencilState(off));
    }
    renderEncoder->setRenderPipelineState(item->pipelineState);
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        const auto& d = descriptors[i];
        const std::string n = std::to_string(i);
        // A descriptor may hold a texture that only OpenGL sees, or none at all. The first is
        // sampled through its Metal copy, and without a Metal side transparent black is used.
        std::shared_ptr<Graphics::INativeTexture> texture = metalSideOf(d.texture);
        if (!texture)
            texture = predefinedTexture(Infrastructure::PredefinedTexture::TransparentBlack);
        if (auto* mtl = dynamic_cast<IMtlTexture*>(texture.get())) {
            // Queuing the upload in the middle of the draw is early enough: the scope's upload
            // buffer runs before the buffer that holds this draw.
            if (!mtl->isUploadedToGPU())
                addUploadJob(texture);
            item->setTexture(*renderEncoder, item->tryGetTexture(PooledString("vl_FullScreenTexture" + n)), *mtl);
        }
        // A level above 0 takes the trilinear sampler, which filters with mipmaps; level 0 needs
        // only the bilinear one. Both clamp, so the edges do not pick up colour from the opposite
        // side.
        item->setSampler(*renderEncoder, item->tryGetSampler(PooledString("vl_FullScreenTexture" + n + "Smplr")),
                         d.lod > 0 ? Primitives::Sampler::TrilinearClamp() : Primitives::Sampler::BilinearClamp());
        item->write(item->tryGetUniform(PooledString("vl_FullScreenTransform" + n)), d.transform);
        item->write(item->tryGetUniform(PooledString("vl_FullScreenTint" + n)), d.color);
        item->write(item->tryGetUniform(PooledString("vl_FullScreenLod" + n)), static_cast<float>(d.lod));
    }
    // Set just around the draw, so that isShaderBound answers true while the quad is encoded. All
    // uniforms are written by now, as the call below binds them.
    boundShader = shader.get();
    renderRenderObject(*item, *fullScreenQuad, 1);
    boundShader = nullptr;
    // Listed here by hand, because boundStateItem is null during this draw and renderVAO therefore
    // skips it.
    commandBufferStates->listen(item);
}

}  // namespace BV::Diorel::Rendering
