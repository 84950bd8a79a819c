// The renderer core's primitives on OpenGL: a unit's visual drawn with its
// flat pass, a render object drawn with a pass, and full-screen draws of
// textures into the bound colour attachments.

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Geometry/Frustum.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Components/Animation/VertexCache.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/FlatContentWithoutScene.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Rendering/OpenGL/DiorelGLShader.h"
#include "Src/Diorel/Rendering/OpenGL/GLBuffer.h"
#include "Src/Diorel/Rendering/OpenGL/GLES20ForwardRenderer.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Rendering/SkinningBounds.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/OpenGL/GLShader.h"
#include "Src/OpenGL/GLShaderCache.h"

#include <epoxy/gl.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <chrono>
#include <string>

namespace BV::Diorel::Rendering {

namespace {
// Turns the flat scene tables into OpenGL draws along three paths. A unit's visuals and
// free-standing objects both settle the pass first, then acquire the render object, and end
// without drawing if it or its textures are not loaded; only then is a shader chosen and the draw
// issued. The visual path also hands shadow and deformation data to the draw through members,
// which are emptied again when it leaves. Full-screen draws skip passes and use small generated
// programs, cached by the number of colour outputs.
constexpr std::size_t MAX_FULL_SCREEN_OUTPUTS = 4;

// The uniforms of colour attachment i, pooled once rather than on every draw.
struct FullScreenUniformNames {
    PooledString texture, tint, transform;
};
// Built on the first call and shared from then on. Entry i must spell its names exactly as
// fullScreenProgram does, or the lookups in drawFullScreenQuad find no uniform.
const std::array<FullScreenUniformNames, MAX_FULL_SCREEN_OUTPUTS>& fullScreenUniformNames() {
    static const auto names = [] {
        std::array<FullScreenUniformNames, MAX_FULL_SCREEN_OUTPUTS> result;
        for (std::size_t i = 0; i < result.size(); ++i) {
            const std::string n = std::to_string(i);
            result[i] = {PooledString("vl_FullScreenTexture" + n), PooledString("vl_FullScreenTint" + n),
                         PooledString("vl_FullScreenTransform" + n)};
        }
        return result;
    }();
    return names;
}

// Each colour attachment i receives texture i, sampled through its transform and tinted.
std::string fullScreenProgram(std::size_t count) {
    // Both stages share one text, and the stage macros pick the half that is compiled. The corners
    // run from -1 to 1, so uv runs from 0 to 1: -1 * 0.5 + 0.5 = 0 and 1 * 0.5 + 0.5 = 1.
    std::string text = "#version 120\n#define VL_FULL_SCREEN_OUTPUTS " + std::to_string(count) +
                       "\n"
                       "#ifdef VERTEX_SHADER\n"
                       "attribute vec2 position;\n"
                       "varying vec2 uv;\n"
                       "void main() { uv = position * 0.5 + 0.5; gl_Position = vec4(position, 0.0, 1.0); }\n"
                       "#endif\n"
                       "#ifdef FRAGMENT_SHADER\n"
                       "varying vec2 uv;\n";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text += "uniform sampler2D vl_FullScreenTexture" + n + ";\nuniform vec4 vl_FullScreenTint" + n +
                ";\nuniform mat3 vl_FullScreenTransform" + n + ";\n";
    }
    text += "void main() {\n";
    // The third component of 1 lets the matrix translate uv as well as scale and rotate it. Only
    // xy is used and nothing is divided by z, so a projective matrix would not act as one.
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text += "    gl_FragData[" + n + "] = texture2D(vl_FullScreenTexture" + n + ", (vl_FullScreenTransform" + n +
                " * vec3(uv, 1.0)).xy) * vl_FullScreenTint" + n + ";\n";
    }
    text += "}\n#endif\n";
    return text;
}
// The model matrix that keeps the object's position and scale in view space but turns it
// to face the view: the view times it has no rotation.
glm::mat4 facingTheView(const glm::mat4& model, const glm::mat4& view) {
    // The length of each basis column is the scale along that axis, whatever the rotation.
    const glm::vec3 scale(glm::length(glm::vec3(model[0])), glm::length(glm::vec3(model[1])),
                          glm::length(glm::vec3(model[2])));
    glm::mat4 inView(1.0f);
    inView[0][0] = scale.x;
    inView[1][1] = scale.y;
    inView[2][2] = scale.z;
    // The fourth column of view * model is the object's origin in view space, which keeps it at
    // its place on screen while the axes above stay aligned with the view.
    inView[3] = (view * model)[3];
    // The draw multiplies by the view again, and view * inverse(view) * inView leaves just inView.
    return glm::inverse(view) * inView;
}
}  // namespace

// Points the renderer at the camera and lights for the next draw. The pointers lead straight into
// the content's tables, so they hold only while those entries stay where they are.
void GLES20ForwardRenderer::bindCameraAndLights(FlatVisualId visual) {
    const FlatSceneTmp& tmp = content.getTmp();
    const FlatSceneSrc& src = content.getSrc();
    const FlatCameraId camera = cameraState.cameraId;
    // An invalid or out-of-range camera id gives null, which later steps test for before they use
    // the camera.
    currentCamera = camera.valid() && camera.index() < tmp.cameras.size() ? &tmp.cameras[camera.index()] : nullptr;
    // Set before the lookup, so that a visual without a valid light set gets the empty one instead
    // of the set left by the previous draw.
    lightSet = &FlatLightSet::kEmpty;
    lightScene = &src;
    if (visual.valid() && visual.index() < tmp.visuals.size()) {
        const FlatLightSetId set = tmp.visuals[visual.index()].lightSetId;
        if (set.valid() && set.index() < tmp.lightSets.size())
            lightSet = &tmp.lightSets[set.index()];
    }
    setSceneTime(src.time, src.deltaTime);
}

// Settles the visual's shadow setting against the camera being drawn. A caster counts only in a
// shadow camera, a receiver only outside one and only if a shadow map can be bound; any other
// combination draws with no shadow mode.
GLES20ForwardRenderer::ShadowMode GLES20ForwardRenderer::shadowModeOf(const FlatVisualSrc& visual) {
    const auto mode = static_cast<ShadowMode>(visual.shadowMode);
    const auto& cameras = content.getSrc().cameras;
    const bool inShadowCamera = cameraState.cameraId.valid() && cameraState.cameraId.index() < cameras.size() &&
                                (cameras[cameraState.cameraId.index()].flags & FlatCameraSrc::ShadowCamera);
    if (mode == ShadowMode::Caster)
        return inShadowCamera ? ShadowMode::Caster : ShadowMode::None;
    // The camera test comes first because useFrameShadowMap also sets the shadow map; in a shadow
    // camera's own draws it must not run.
    if (mode == ShadowMode::Receiver)
        return !inShadowCamera && useFrameShadowMap() ? ShadowMode::Receiver : ShadowMode::None;
    return ShadowMode::None;
}

// More than a query: when it returns true, the frame's shadow map and projector have been set for
// the coming draw. On false, setShadowMap has not been called.
bool GLES20ForwardRenderer::useFrameShadowMap() {
    const FlatSceneSrc& src = content.getSrc();
    const FlatSceneTmp& tmp = content.getTmp();
    // The index is checked against both tables, since the texture provider is read from the source
    // cameras and the matrix from the computed ones.
    if (shadowCameraId.isNone() || shadowCameraId.index() >= src.cameras.size() ||
        shadowCameraId.index() >= tmp.cameras.size())
        return false;
    FlatTexParam slot;
    slot.provider = src.cameras[shadowCameraId.index()].shadowTextureProvider;
    // Kept in a member, like the projector, because setShadowMap takes both by address.
    frameShadowMap = bindingOf(slot);
    if (!frameShadowMap.texture)
        return false;
    // The shadow camera's view-projection as its draws had it; a receiver takes its clip
    // coordinates to texture coordinates itself.
    frameShadowProjector = tmp.cameras[shadowCameraId.index()].viewProjection.viewProjectionMatrix;
    setShadowMap(&frameShadowMap, &frameShadowProjector);
    return true;
}

// Settles multisampling on the attachments before the shared unit code draws anything, and reports
// a framebuffer bind only if the switch took place and there is a colour attachment to name.
void GLES20ForwardRenderer::renderUnit(RenderUnit& unit) {
    const std::uint32_t mip = getCurrentRenderTargetMipmapLevel();
    if (chainState.attachments.switchMsaa(this, static_cast<std::int32_t>(mip), unit.usesMSAA, unit.usesDepthBuffer) &&
        chainState.attachments.colorCount > 0)
        reportFramebufferBind(chainState.attachments.colors[0].target, mip);
    // The destructor lowers the flag even if the unit's draws throw, so it cannot leak into the
    // next unit.
    struct ClearSwap {
        ChainState& chain;
        ~ClearSwap() { chain.swappedByResolve = false; }
    } clearSwap{chainState};
    // Also lowered after the switch above, so the unit's draws start with the flag down.
    chainState.swappedByResolve = false;
    ForwardRenderer::renderUnit(unit);
}

// Draws one visual, or clears the screen if it is of that kind. Ids that are none or out of range
// are ignored.
void GLES20ForwardRenderer::renderVisual(FlatVisualId visualId, FlatPassId passId) {
    const FlatSceneSrc& src = content.getSrc();
    if (visualId.isNone() || visualId.index() >= src.visuals.size())
        return;
    const FlatVisualSrc& visual = src.visuals[visualId.index()];
    // A warm-up spends a bounded time on what the lens keeps switched off.
    const bool switchedOff = warmingUp && (visual.flags & FlatVisualSrc::SwitchedOff);
    // The budget is checked only before the draw, so one that has begun runs to its end and may
    // overshoot; its full time is still charged.
    if (switchedOff && !warmUpBudgetLeft())
        return;
    // Charges the elapsed time on every way out, the early return and exceptions included. Visuals
    // that are not switched off cost the budget nothing.
    struct Spend {
        GLES20ForwardRenderer& renderer;
        bool counted;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        ~Spend() {
            if (counted)
                renderer.spendWarmUp(std::chrono::steady_clock::now() - start);
        }
    } spend{*this, switchedOff};
    bindCameraAndLights(visualId);
    // A clear has no mesh or pass to draw. Its shadow colour and density fields serve as arguments
    // of the clear here, not as a shadow.
    if (visual.handlerType == VisualHandlerType::ClearScreen) {
        renderClearScreenVisual(visual.colorMask, visual.shadowColor, visual.flags & FlatVisualSrc::DepthMask,
                                visual.shadowDensity);
        return;
    }
    const auto failed = [&] { return passId.valid() && content.getPass(passId).isBroken(); };
    // Taken before the draw to tell a new failure from an old one. If the pass goes from intact to
    // broken during the draw, the visual stays on; if it was broken already, or the error left it
    // intact, the visual is disabled. The exception travels on either way.
    const bool failedBefore = failed();
    try {
        renderBaseMeshVisual(visualId, passId);
    } catch (const Exception& error) {
        // A pass whose program fails to build is marked failed and drawn with the fallback
        // material from the next frame on: its visual stays on to show it.
        if (failedBefore || !failed())
            disableFailedVisual(visualId, error);
        throw;
    }
}

// Indexes the visual without a check, so the caller must have validated the id as renderVisual
// does. Early returns skip the draw without an error.
void GLES20ForwardRenderer::renderBaseMeshVisual(FlatVisualId visualId, FlatPassId passId) {
    const FlatSceneSrc& src = content.getSrc();
    const FlatVisualSrc& visual = src.visuals[visualId.index()];
    const bool nativeProfiling = ProfilingFilter::NativeCPU->isEnabled();
    // Stays empty unless a profiling filter is on, which spares each draw the string building.
    std::string marker;
    if (nativeProfiling || ProfilingFilter::DetailedGPU->isEnabled())
        marker = std::string(visual.name ? *visual.name : kFlatVisualFallbackName) +
                 " GLES20ForwardRenderer::render(BaseMeshVisual)";
    ProfilingMarkerScope scope(nativeProfiling, marker.c_str(), marker.size());
    scope.begin();
    bool useErrorShader = false;
    // May replace the pass or ask for the error shader, so everything below must use the returned
    // id and not the one passed in.
    passId = passToDraw(passId, useErrorShader);
    if (passId.isNone() || !visual.renderObjectProvider)
        return;
    const Components::VertexCache* vertexCache =
        (visual.flags & FlatVisualSrc::VertexCacheActive) ? visual.vertexCache : nullptr;
    // The cache rewrites vertices before each draw, so the provider is told to expect changing
    // data before it is asked for the object.
    if (vertexCache)
        visual.renderObjectProvider->setVertexBufferDrawUsage(DrawUsage::DynamicDraw);
    auto acquired = visual.renderObjectProvider->acquire(Resources::NoArgs(), true);
    if ((acquired.status != Resources::LoadStatus::Loaded || !acquired.resource) && warmingUp)
        if (Resources::RenderObjectProvider* standIn = visual.renderObjectProvider->warmUpStandIn())
            acquired = standIn->acquire(Resources::NoArgs(), true);
    if (acquired.status != Resources::LoadStatus::Loaded || !acquired.resource)
        return;
    RenderObject& object = *acquired.resource;
    const FlatPass& pass = content.getPass(passId);
    if (!areTexturesLoaded(pass))
        return;
    // Needed before the shader is prepared, because the mode is one of the inputs that select the
    // program.
    const ShadowMode shadowMode = shadowModeOf(visual);

    // The shadow and deformation data live in members that the draw reads. Clearing them on every
    // exit, exceptions included, keeps them from reaching a later draw that sets none, such as one
    // through the provider overload.
    struct ClearDraw {
        GLES20ForwardRenderer& renderer;
        ~ClearDraw() {
            renderer.drawShadow = {};
            renderer.drawDeform = {};
        }
    } clearDraw{*this};
    DrawDeform& deform = drawDeform;
    if (visual.flags & FlatVisualSrc::BlendShapesEnabled) {
        const auto& table = object.getBlendShapeBuffers();
        // Keeps only shapes that weigh enough and exist in this object's table; a state for a
        // shape the mesh lacks is dropped.
        std::vector<FlatBlendShapeStateEntry> entries;
        for (const auto& [name, state] : visual.blendShapes)
            if (state.weight >= MIN_BLEND_SHAPE_WEIGHT && table.contains(name))
                entries.push_back({name, state});
        // The sort fixes the order in which the shapes enter the draw, instead of leaving it to
        // the container's iteration.
        sortFlatBlendShapeStatesByElapsed(entries);
        for (const auto& entry : entries)
            deform.blendShapes.push_back({std::string(entry.name), entry.state.weight, entry.state.elapsed});
        for (std::size_t i = 0; i < deform.blendShapes.size(); ++i)
            getStatisticsProcessor().incrementRenderedBlendshapesCount();
        // With no shape left the mode stays unset, so the shader is prepared as for a visual
        // without blend shapes.
        if (!deform.blendShapes.empty())
            deform.blendShapesMode = (visual.flags & FlatVisualSrc::NormalBlended)
                                         ? BlendShapesMode::PositionsAndNormals
                                         : BlendShapesMode::PositionsOnly;
    }
    if (vertexCache)
        object.updateVertexCache(visual.mesh, vertexCache->getCurrentTime(), vertexCache->getWeight());
    const GLShaderProfile& profile = renderContext->getShaderProfile();
    const std::uint32_t instances = profile.instancedDrawingSupported ? pass.instanceCount : 1;
    const std::uint32_t boneLimit = getMaxSupportedBonesPerSkinGroup(profile.maxVertexUniformVectors);
    const bool skinned = visual.flags & FlatVisualSrc::Skinned;
    // With a limit of 50, four instances and three groups, 80 bones turn the fallback on, while 40
    // leave it off and let the groups be merged below. With one instance or one group neither
    // happens.
    deform.instancingFallback =
        object.getBoneInfos().size() > boneLimit && instances > 1 && object.getRenderingGroups().size() > 1;
    // At least one output is assumed: an active target with no colour attachments gives 1, one
    // with three gives 3, and no active target gives 1.
    const std::uint32_t colorCount = renderTargetActive ? std::max(currentRenderTarget.colorAttachmentCount, 1u) : 1u;
    const auto space = static_cast<Primitives::RenderingSpace>(visual.renderingSpace);
    auto* shader = dynamic_cast<DiorelGLShader*>(
        useErrorShader ? errorShader(0, space)
                       : prepareShader(passId, space, deform.blendShapesMode, skinned ? boneLimit : 0,
                                       deform.instancingFallback, shadowMode, colorCount));
    if (!shader)
        return;
    // The error shader was requested without deformation arguments, so the draw data is set back
    // to match it. This has to precede the buffer lookup below, which then has nothing to gather.
    if (useErrorShader) {
        deform.blendShapesMode = BlendShapesMode::None;
        deform.instancingFallback = false;
    }
    if (deform.blendShapesMode != BlendShapesMode::None)
        blendShapeBuffers(object, deform.blendShapes, deform.blendShapesMode == BlendShapesMode::PositionsAndNormals,
                          deform.shapeBuffers, deform.shapeWeights);
    // Instanced skinned draws take every bone in one palette when they fit.
    if (skinned && !deform.instancingFallback && visual.mesh && object.getBoneInfos().size() <= boneLimit &&
        instances > 1 && object.getRenderingGroups().size() > 1)
        object.mergeSkinRenderingGroups(*visual.mesh);
    // Must be filled in before accumulateShadow is worked out, which reads the mode from it.
    drawShadow = {useErrorShader ? ShadowMode::None : shadowMode, visual.shadowColor, visual.shadowDensity};
    const FlatCameraSrc* camera = cameraState.cameraId.valid() && cameraState.cameraId.index() < src.cameras.size()
                                      ? &src.cameras[cameraState.cameraId.index()]
                                      : nullptr;
    deform.exporterVersion = src.constants.exporterCoreVersion;
    // Holds only for a caster drawn in a shadow camera, with content of exporter version 68 or
    // later; 67 leaves it off.
    deform.accumulateShadow = currentCamera && camera && (camera->flags & FlatCameraSrc::ShadowCamera) &&
                              drawShadow.mode == ShadowMode::Caster && deform.exporterVersion >= 68;
    const glm::mat4& model = content.getTmp().visuals[visualId.index()].modelMatrix;
    // Such a visual is turned to the view and gets no bone matrices. In stereo the first eye's
    // view serves for the turning, so both eyes share one model matrix. Without a camera it is
    // drawn like any other space.
    if (space == Primitives::RenderingSpace::ScreenSpaceMV && currentCamera)
        render(object, pass, *shader,
               facingTheView(model, currentCamera->stereo() ? currentCamera->viewProjection.eyeViewMatrices[0]
                                                            : currentCamera->viewProjection.viewMatrix),
               nullptr, marker);
    else
        render(object, pass, *shader, model, skinned && !useErrorShader ? &visual.boneMatrices : nullptr, marker);
}

// The counterpart for an object without a visual of its own: no blend shapes, bones or shadow
// modes, and always object space. A null provider or an object not yet loaded draws nothing.
void GLES20ForwardRenderer::render(Resources::RenderObjectProvider* provider, FlatPassId passId,
                                   const glm::mat4& world) {
    // Open for the whole draw, so that the passes the draw adds to the frame's tables live as
    // long as it and, outside a frame, are dropped again afterwards.
    const FlatContentWithoutScene open(content);
    // Static strings let the marker be chosen by reference, without building text on each draw.
    static const std::string MARKER = "GLES20ForwardRenderer::render(Provider)", UNNAMED;
    const bool nativeProfiling = ProfilingFilter::NativeCPU->isEnabled();
    const std::string& marker = nativeProfiling || ProfilingFilter::DetailedGPU->isEnabled() ? MARKER : UNNAMED;
    ProfilingMarkerScope scope(nativeProfiling, MARKER.c_str(), MARKER.size());
    scope.begin();
    bool useErrorShader = false;
    passId = passToDraw(passId, useErrorShader);
    if (!provider || passId.isNone())
        return;
    auto acquired = provider->acquire(Resources::NoArgs(), true);
    if (acquired.status != Resources::LoadStatus::Loaded || !acquired.resource)
        return;
    const FlatPass& pass = content.getPass(passId);
    if (!areTexturesLoaded(pass))
        return;
    // Lights come from the visual named in the camera state; if there is none, the empty set
    // applies.
    bindCameraAndLights(cameraState.visualId);
    const std::uint32_t colorCount = renderTargetActive ? std::max(currentRenderTarget.colorAttachmentCount, 1u) : 1u;
    auto* shader = dynamic_cast<DiorelGLShader*>(
        useErrorShader ? errorShader(0)
                       : prepareShader(passId, Primitives::RenderingSpace::ObjectSpace, BlendShapesMode::None, 0, false,
                                       ShadowMode::None, colorCount));
    // Without a camera the draw is culled by a frustum whose six planes are all (0, 0, 1, 0):
    // what lies wholly behind z = 0 is left out.
    static const Frustum WITHOUT_CAMERA = [] {
        Frustum frustum;
        frustum.planes.fill(glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
        return frustum;
    }();
    if (shader)
        renderObject(*acquired.resource, pass, *shader, world, nullptr, marker, &WITHOUT_CAMERA,
                     StereoClip::BeforeShader);
}

DiorelGLShader* GLES20ForwardRenderer::fullScreenShader(std::size_t colorCount) {
    // Slot 0 holds the program for one output, slot 3 the one for four. The reference lets the
    // assignment below fill the cache, and at() throws for a count of 0 or one past the end.
    auto& shader = fullScreenShaders.at(colorCount - 1);
    if (!shader)
        shader = std::make_shared<DiorelGLShader>(
            renderContext->getShaderCache()->getInternal(fullScreenProgram(colorCount)));
    return shader.get();
}

// Descriptor i supplies the texture, tint and transform for colour attachment i. An empty list
// draws nothing, and too many throw before any GL state is touched.
void GLES20ForwardRenderer::drawFullScreenQuad(std::span<const ScreenTextureEffect::ColorDescriptor> descriptors) {
    if (descriptors.empty())
        return;
    // Ties the program cache to the uniform name table, so the size check below guards both.
    static_assert(std::tuple_size_v<decltype(fullScreenShaders)> == MAX_FULL_SCREEN_OUTPUTS);
    if (descriptors.size() > fullScreenShaders.size())
        throw Exception("A full-screen draw has at most four colour attachments");
    if (!fullScreenQuad) {
        // Two triangles covering clip space.
        static constexpr float CORNERS[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
        fullScreenQuad = std::make_shared<RenderObject>();
        fullScreenQuad->vertexBuffer = std::make_shared<GLVertexBuffer>();
        // Twelve floats make six vertices of two components, the count that the submesh and the
        // draw call use.
        fullScreenQuad->vertexBuffer->updateData(CORNERS, 0, sizeof CORNERS, DrawUsage::StaticDraw);
        fullScreenQuad->layout = Primitives::VertexLayout{Primitives::defaultPosition2DAttribute()};
        fullScreenQuad->submeshes.assign(1, {0, 6, 0, glm::mat4(1.0f)});
    }
    DiorelGLShader& shader = *fullScreenShader(descriptors.size());
    GLShader& program = *shader.getProgram();
    // Compared after useProgram, so the statistics grow only when the program was really switched,
    // not when it was already current.
    const std::uint32_t binds = renderContext->getStatistics().programBindCount;
    renderContext->useProgram(program.getProgram());
    if (renderContext->getStatistics().programBindCount != binds) {
        ++stats.shaderBinds;
        getStatisticsProcessor().incrementShadersBindCount();
    }
    // State left by earlier draws could cull, reject, blend or mask the quad, so each setting is
    // forced here. None is put back afterwards.
    setCapability(GL_CULL_FACE, renderContext->cullFaceEnabled, false);
    setCapability(GL_DEPTH_TEST, renderContext->depthTestEnabled, false);
    setCapability(GL_BLEND, renderContext->blendEnabled, false);
    setCapability(GL_SAMPLE_ALPHA_TO_COVERAGE, renderContext->sampleAlphaToCoverageEnabled, false);
    setDepthMask(false);
    setColorMask(true, true, true, true);
    // A line mode left active would draw just the outlines of the two triangles.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    const auto& names = fullScreenUniformNames();
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        const auto& d = descriptors[i];
        // A descriptor without a usable GL texture samples the predefined one, so that unit i does
        // not keep whatever an earlier draw bound there.
        std::shared_ptr<GLTexture> texture = asGLTexture(d.texture);
        if (!texture)
            texture = predefinedTexture(Infrastructure::PredefinedTexture::TransparentBlack);
        bindTexture(texture, Primitives::Sampler::BilinearClamp(), static_cast<std::uint32_t>(i));
        // Lookups may come back empty, since GL drops uniforms a program does not use; those are
        // skipped.
        if (auto* uniform = program.tryGetUniform(names[i].texture))
            uniform->set(static_cast<std::int32_t>(i));
        if (auto* uniform = program.tryGetUniform(names[i].tint))
            uniform->set(d.color);
        if (auto* uniform = program.tryGetUniform(names[i].transform))
            uniform->set(d.transform);
    }
    // Set only while the attributes are bound and checked and the quad is drawn, then reset so
    // that no later draw takes this shader for its own.
    boundShader = &shader;
    // Attribute pointers refer to the buffer bound when they are set.
    if (auto* vertices = dynamic_cast<GLBuffer*>(fullScreenQuad->vertexBuffer.get()))
        vertices->bind();
    bindAttributes(shader, *fullScreenQuad, 0);
    checkAllAttributesAreSet(shader);
    renderVAO(*fullScreenQuad, 0, 6, 1);
    boundShader = nullptr;
}

}  // namespace BV::Diorel::Rendering
