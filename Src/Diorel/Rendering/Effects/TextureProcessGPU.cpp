/*
 * Draws a quad with one flat pass into a native texture and converts between texture formats and
 * colour spaces. The static base functions open the target, draw and close it; the screen-texture
 * processor prepares a pass and the quad's corners and then hands over to them. Its single mesh
 * and its materials are reused between draws, so each draw rewrites the blend state, textures,
 * transforms and corners before rendering. After a successful processNoEndRenderTarget the target
 * is still open and the caller must end it.
 */
#include "Src/Diorel/Rendering/Effects/TextureProcessGPU.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/PooledString.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Rendering/Effects/FullScreenPass.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

#include <glm/mat4x4.hpp>

#include <cstring>

namespace BV::Diorel::Rendering {

namespace {
using Primitives::Sampler;

struct Names {
    PooledString inputTexture{"inputTexture"};
    PooledString inputDenorm{"inputDenorm"};
    PooledString meshTransform{"meshTransform"};
    PooledString meshTransformR{"meshTransformR"};
    PooledString inputTextureWarp{"inputTextureWarp"};
    PooledString screenTexture{"screenTexture"};
    PooledString onlyVertexAttribute{"ONLY_VERTEX_ATTRIBUTE"};
    PooledString useMeshTransform{"USE_MESH_TRANSFORM"};
    PooledString enableWarp{"ENABLE_WARP"};
    PooledString useFloatWarp{"USE_FLOAT_WARP"};
};
const Names& names() {
    static const Names instance;
    return instance;
}

// Gives null for a null texture and also for a provider of another type. The pointer is not
// owning, so the texture must keep its provider alive while the result is in use.
Resources::TextureProvider* providerOf(const std::shared_ptr<Primitives::Texture>& texture) {
    return texture ? dynamic_cast<Resources::TextureProvider*>(texture->getProvider().get()) : nullptr;
}

// The order suits a triangle strip: top left, bottom left, top right, bottom right in clip
// coordinates. Corners 0, 1, 2 form one triangle and 1, 2, 3 the other.
constexpr QuadCorners FULL_QUAD = {glm::vec2(-1, 1), glm::vec2(-1, -1), glm::vec2(1, 1), glm::vec2(1, -1)};

// The float flag counts only when there is a warp: (false, true) gives slot 0, (true, false) slot
// 1 and (true, true) slot 2.
std::size_t warpSlot(bool enableWarp, bool floatWarp) { return enableWarp ? (floatWarp ? 2 : 1) : 0; }
}  // namespace

// --- InputTextureProcessGPU
// --------------------------------------------------------------------------------------------

void InputTextureProcessGPU::renderNoEndRenderTarget(IRenderer* renderer, FlatPassId pass,
                                                     const std::shared_ptr<Graphics::INativeTexture>& target,
                                                     Resources::RenderObjectProvider* quad, bool discard,
                                                     const std::optional<glm::vec4>& clearColor) {
    // Checked before the target is begun, so this failure leaves nothing to end.
    if (!target)
        throw std::bad_weak_ptr();
    RenderTargetDescriptor d;
    d.colorAttachments[0] = {target, 0};
    d.colorAttachmentCount = 1;
    // A clear colour takes precedence over discard. With DontCare the old pixels become undefined,
    // so a quad that covers only part of the target leaves the rest undefined.
    if (clearColor) {
        d.colorLoadAction = LoadAction::Clear;
        d.clearColors[0] = *clearColor;
        d.clearColorCount = 1;
    } else {
        d.colorLoadAction = discard ? LoadAction::DontCare : LoadAction::Load;
    }
    // Depth starts at the far value on every draw and is dropped at the end, so nothing in it
    // carries over from one draw to the next.
    d.depthLoadAction = LoadAction::Clear;
    d.clearDepth = 1.0f;
    d.clearStencil = 0;
    // The viewport spans the whole target, so clip coordinates -1 to 1 reach from edge to edge: on
    // a 640 by 480 target the corner (0, 0) lands at (320, 240).
    renderer->setViewport({0, 0, target->getWidth(), target->getHeight()});
    renderer->beginRenderTarget(d);
    try {
        renderer->render(quad, pass, glm::mat4(1.0f));
    } catch (...) {
        // A failed draw leaves no target open behind it.
        endRenderTarget(renderer);
        throw;
    }
}

void InputTextureProcessGPU::render(IRenderer* renderer, FlatPassId pass,
                                    const std::shared_ptr<Graphics::INativeTexture>& target,
                                    Resources::RenderObjectProvider* quad, bool discard) {
    // If the draw throws, the target has already been ended inside this call and the exception
    // skips the line below, so it is not ended twice.
    renderNoEndRenderTarget(renderer, pass, target, quad, discard);
    endRenderTarget(renderer);
}

void InputTextureProcessGPU::endRenderTarget(IRenderer* renderer) {
    renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
}

// --- ScreenTextureProcessGPU
// -------------------------------------------------------------------------------------------

ScreenTextureProcessGPU::ScreenTextureProcessGPU() : mesh(std::make_shared<Primitives::Mesh>()) {
    // Layout and vertex count must be set before updateMesh, which takes its stride from the
    // layout and writes straight into the vertex storage.
    mesh->layout = Primitives::VertexLayout{Primitives::defaultPosition2DAttribute()};
    mesh->indexType = Primitives::IndexType::None;
    mesh->topology = Primitives::Topology::TriangleStrip;
    mesh->resizeVertices(4);
    // The render object is still null at this point, so only the mesh is filled; the provider
    // created next receives it with valid corners.
    updateMesh(FULL_QUAD);
    renderObject = std::make_shared<Resources::MeshRenderObjectProvider>(nullptr, mesh);
    // The corners are rewritten for each draw, hence the dynamic usage hint.
    renderObject->setVertexBufferDrawUsage(DrawUsage::DynamicDraw);
    renderObject->setIndexBufferDrawUsage(DrawUsage::DynamicDraw);
    material = screenTextureUpdateMaterial();
}

ScreenTextureProcessGPU::~ScreenTextureProcessGPU() = default;

// Copies each corner over the position of its vertex and leaves other vertex data alone. With
// offset 0 and a stride of 8 bytes, corner 3 goes to byte 24. The mesh must already hold four
// vertices, as nothing is resized here.
void ScreenTextureProcessGPU::updateMesh(const QuadCorners& corners) {
    const Primitives::Attribute* position = mesh->layout.getAttribute(Primitives::PredefinedAttribute::Position);
    const std::uint32_t stride = mesh->layout.getVertexSize();
    const std::uint32_t offset = position ? position->offset : 0;
    for (std::size_t i = 0; i < corners.size(); ++i)
        std::memcpy(mesh->vertices.data() + offset + i * stride, &corners[i], sizeof(glm::vec2));
    // The bounds must follow the corners, and the render object has to be told of the change or it
    // would not learn of the new positions from this method.
    mesh->updateAABBox();
    if (renderObject)
        renderObject->update(mesh);
}

std::shared_ptr<Primitives::Material> ScreenTextureProcessGPU::screenTextureUpdateMaterial() {
    auto made = Primitives::Material::makeSinglePass(nullptr, "GeneratedScreenTextureUpdateMaterial",
                                                     "GeneratedScreenTextureUpdatePass", "screentexture.glsl", true);
    Primitives::Pass& pass = *made->getPasses().at(0);
    pass.setDefines({names().onlyVertexAttribute, names().useMeshTransform});
    setPassDefaults(&pass);
    return made;
}

// The defines follow the same three cases as warpSlot, and the two must stay in step: a float warp
// without a warp adds no define, just as it shares slot 0.
std::shared_ptr<Primitives::Material> ScreenTextureProcessGPU::screenTextureWarpUpdateMaterial(bool enableWarp,
                                                                                               bool floatWarp) {
    auto made =
        Primitives::Material::makeSinglePass(nullptr, "GeneratedScreenTextureWarpMaterial",
                                             "GeneratedScreenTextureWarpPass", "screen_texture_warp.glsl", true);
    Primitives::Pass& pass = *made->getPasses().at(0);
    Primitives::Pass::DefineSet defines;
    if (enableWarp) {
        defines.insert(names().enableWarp);
        if (floatWarp)
            defines.insert(names().useFloatWarp);
    }
    pass.setDefines(defines);
    setPassDefaults(&pass);
    return made;
}

// The product applies from right to left: texture to clip coordinates, the mesh transform, back to
// texture coordinates, then the screen transform. With an identity screen transform and a mesh
// transform that halves x and y, (1, 1) becomes clip (1, 1), then (0.5, 0.5), then (0.75, 0.75),
// while the centre (0.5, 0.5) stays put. An identity mesh transform leaves just the screen
// transform.
glm::mat3 ScreenTextureProcessGPU::warpScreenTransform(const glm::mat3& screenTransform,
                                                       const glm::mat3& meshTransform) {
    // Clip coordinates to texture coordinates and back; glm matrices are column-major.
    const glm::mat3 toTexture(0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.5f, 1.0f);
    const glm::mat3 toClip(2.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, -1.0f, -1.0f, 1.0f);
    return screenTransform * toTexture * meshTransform * toClip;
}

const std::shared_ptr<Primitives::Material>& ScreenTextureProcessGPU::getWarpMaterial(bool enableWarp,
                                                                                      bool floatWarp) const {
    return warpMaterials[warpSlot(enableWarp, floatWarp)];
}

void ScreenTextureProcessGPU::process(IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& source,
                                      const std::shared_ptr<Graphics::INativeTexture>& target,
                                      const QuadCorners& corners, const glm::mat3& meshTransform,
                                      Primitives::BlendMode blendMode, bool discard) {
    // No clear colour is passed, so discard alone decides whether the old content is loaded.
    processNoEndRenderTarget(renderer, source, target, corners, meshTransform, blendMode, std::nullopt, discard);
    endRenderTarget(renderer);
}

void ScreenTextureProcessGPU::processNoEndRenderTarget(IRenderer* renderer,
                                                       const std::shared_ptr<Primitives::Texture>& source,
                                                       const std::shared_ptr<Graphics::INativeTexture>& target,
                                                       const QuadCorners& corners, const glm::mat3& meshTransform,
                                                       Primitives::BlendMode blendMode,
                                                       const std::optional<glm::vec4>& clearColor, bool discard) {
    const FlatPassId id = renderer->getFlatContent().findOrAddMaterialPasses(*material);
    FlatPass& pass = renderer->getFlatContent().getWritablePass(id);
    // The same pass serves every draw of this material, so everything that varies is set again; a
    // value left out would keep its setting from the previous draw.
    pass.blendState = Primitives::BlendState::getPredefinedBlendState(blendMode);
    pass.setTexture(names().screenTexture, providerOf(source), Sampler::BilinearClamp());
    pass.setMat3Parameter(names().meshTransform, meshTransform);
    // The corners must be in place before the draw below reads the quad.
    updateMesh(corners);
    renderNoEndRenderTarget(renderer, id, target, renderObject.get(), discard, clearColor);
}

void ScreenTextureProcessGPU::processWarp(IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& input,
                                          const glm::vec2& inputDenorm,
                                          const std::shared_ptr<Primitives::Texture>& warp, bool floatWarp,
                                          const std::shared_ptr<Primitives::Texture>& screen,
                                          const std::shared_ptr<Graphics::INativeTexture>& target,
                                          const QuadCorners& corners, const glm::mat3& meshTransform,
                                          Primitives::BlendMode blendMode, bool discard) {
    // Each combination of warp presence and kind keeps its own defines: a draw
    // without a warp never samples an unbound warp texture.
    const bool enableWarp = warp != nullptr;
    // The slot is taken by reference, so the material made on first use is stored for later draws
    // with the same settings.
    auto& warpMaterial = warpMaterials[warpSlot(enableWarp, floatWarp)];
    if (!warpMaterial)
        warpMaterial = screenTextureWarpUpdateMaterial(enableWarp, floatWarp);
    Resources::TextureProvider* screenProvider = providerOf(screen);
    // A screen texture without a provider counts as untransformed.
    const glm::mat3 screenTransform = screenProvider ? screenProvider->getTransform() : glm::mat3(1.0f);
    const FlatPassId id = renderer->getFlatContent().findOrAddMaterialPasses(*warpMaterial);
    FlatPass& pass = renderer->getFlatContent().getWritablePass(id);
    pass.blendState = Primitives::BlendState::getPredefinedBlendState(blendMode);
    pass.setTexture(names().inputTexture, providerOf(input), Sampler::BilinearClamp());
    if (enableWarp)
        pass.setTexture(names().inputTextureWarp, providerOf(warp), Sampler::BilinearClamp());
    pass.setTexture(names().screenTexture, screenProvider, Sampler::BilinearClamp());
    pass.setMat3Parameter(names().meshTransform, meshTransform);
    // The screen texture's own transform enters only this second matrix; meshTransform is sent as
    // the caller gave it.
    pass.setMat3Parameter(names().meshTransformR, warpScreenTransform(screenTransform, meshTransform));
    pass.setVec2Parameter(names().inputDenorm, inputDenorm);
    updateMesh(corners);
    render(renderer, id, target, renderObject.get(), discard);
}

// --- format conversions
// ------------------------------------------------------------------------------------------------

ColorSpace toBVColorspace(Graphics::INativeTexture::Format format) {
    // Works on the numeric values of the format, so the cases depend on the enum's numbering.
    // Several formats share one colour space, for example 1 and 4 both give Red; values without a
    // case, such as 0 or 9 to 15, throw.
    switch (static_cast<std::uint32_t>(format)) {
        case 1:
        case 4: return ColorSpace::Red;
        case 2:
        case 5: return ColorSpace::RY;
        case 3:
        case 6:
        case 21: return ColorSpace::RGBA;
        case 7: return ColorSpace::DepthStencil;
        case 8: return ColorSpace::Grayscale;
        case 16:
        case 17:
        case 18:
        case 19:
        case 20: return ColorSpace::RGBAInteger;
        default: throw Exception("unknown format");
    }
}

Graphics::INativeTexture::Format toRenderingFormat(ColorSpace colorSpace) {
    // Not a full inverse of toBVColorspace: formats 1 and 4 both become Red, and Red can convert
    // back to only one format.
    return TextureWithTransform::toRenderingFormat(colorSpace);
}

}  // namespace BV::Diorel::Rendering
