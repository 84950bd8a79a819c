// The pass-state half of the OpenGL renderer: a flat pass becomes uniform
// values, bound textures with their samplers and the render state of a draw.

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Rendering/DepthStencilRenderTargetProvider.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Rendering/OpenGL/DiorelGLShader.h"
#include "Src/Diorel/Rendering/OpenGL/GLES20ForwardRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/OpenGL/GLShader.h"

#include <epoxy/gl.h>

namespace BV::Diorel::Rendering {

namespace {

using Primitives::BlendFactor;
using Primitives::BlendOperation;
using Primitives::DataType;
using Primitives::FilteringMode;
using Primitives::Parameter;
using Primitives::WrapMode;

// The pass's depthFunction is the index into this table, so the order of the entries is fixed: 1
// gives GL_LESS and 3 gives GL_LEQUAL. updateRenderStage masks the index with 7, which keeps it
// inside the eight entries.
constexpr GLenum DEPTH_FUNCTIONS[8] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                       GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};

// Writes one parameter through the uniform's value cache; the uniform checks
// the kind again before anything reaches GL.
void upload(GLShaderUniform& uniform, const Parameter& parameter) {
    // The stored type picks the getter, so the type asked of getValue has to agree with the case
    // label. updateUniforms has already compared this type with the uniform's, and a new DataType
    // needs a case here or its values are dropped silently.
    switch (parameter.getType()) {
        case DataType::Bool: uniform.set(parameter.getValue<bool>()); break;
        case DataType::Int32: uniform.set(parameter.getValue<std::int32_t>()); break;
        case DataType::Float: uniform.set(parameter.getValue<float>()); break;
        case DataType::Vec2f: uniform.set(parameter.getValue<glm::vec2>()); break;
        case DataType::Vec3f: uniform.set(parameter.getValue<glm::vec3>()); break;
        case DataType::Vec4f: uniform.set(parameter.getValue<glm::vec4>()); break;
        case DataType::Matrix3: uniform.set(parameter.getValue<glm::mat3>()); break;
        case DataType::Matrix4: uniform.set(parameter.getValue<glm::mat4>()); break;
        case DataType::Matrix2: uniform.set(parameter.getValue<glm::mat2>()); break;
        default: break;  // textures go through updateTextureUniforms
    }
}

// Zero maps to zero instead of infinity, so a texture size that is not known yet reaches the
// shader as finite numbers. A width of 256 gives 0.00390625.
float reciprocal(float value) { return value == 0.0f ? 0.0f : 1.0f / value; }

// The caller passes mipmapped as false when no usable chain exists, because GL treats a texture
// with a mipmap filter and missing levels as incomplete and does not sample its contents.
// Trilinear therefore drops to GL_LINEAR then. Zero is none of the GL filter values, so it can
// mean "unknown mode, leave the filters alone".
GLint minFilter(FilteringMode mode, bool mipmapped) {
    switch (mode) {
        case FilteringMode::Nearest: return mipmapped ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
        case FilteringMode::Bilinear: return mipmapped ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR;
        case FilteringMode::Trilinear: return mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
        default: return 0;
    }
}

}  // namespace

// The table follows the numeric order of BlendFactor, so an enum change has to be mirrored here:
// index 6 gives GL_SRC_ALPHA and index 14 gives GL_SRC_ALPHA_SATURATE.
std::uint32_t GLES20ForwardRenderer::getOglBlendFactor(BlendFactor factor) {
    static constexpr GLenum TABLE[15] = {GL_ZERO,
                                         GL_ONE,
                                         GL_SRC_COLOR,
                                         GL_ONE_MINUS_SRC_COLOR,
                                         GL_DST_COLOR,
                                         GL_ONE_MINUS_DST_COLOR,
                                         GL_SRC_ALPHA,
                                         GL_ONE_MINUS_SRC_ALPHA,
                                         GL_DST_ALPHA,
                                         GL_ONE_MINUS_DST_ALPHA,
                                         GL_CONSTANT_COLOR,
                                         GL_ONE_MINUS_CONSTANT_COLOR,
                                         GL_CONSTANT_ALPHA,
                                         GL_ONE_MINUS_CONSTANT_ALPHA,
                                         GL_SRC_ALPHA_SATURATE};
    // The unsigned cast turns a negative value into a huge one, so the single upper bound below
    // covers both ends. The table read after it relies on fail not returning.
    const auto index = static_cast<std::uint32_t>(factor);
    if (index >= 15)
        fail("Unknown blend factor");
    return TABLE[index];
}

std::uint32_t GLES20ForwardRenderer::getOglBlendOperation(BlendOperation operation) const {
    const auto& profile = renderContext->getShaderProfile();
    // Min and max count as available unless all three conditions hold: an ES profile, version 2000
    // and no blendMinMax. On such a profile Min and Max both degrade to GL_FUNC_ADD, so the draw
    // still gets a valid equation but blends additively.
    const bool minMax = !(profile.isES && profile.version == 2000 && !profile.blendMinMax);
    switch (operation) {
        case BlendOperation::Add: return GL_FUNC_ADD;
        case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
        case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
        case BlendOperation::Min: return minMax ? GL_MIN : GL_FUNC_ADD;
        case BlendOperation::Max: return minMax ? GL_MAX : GL_FUNC_ADD;
        default: fail("Unknown blend operation");
    }
}

// The first resolve is skipped when the renderer holds its own screen texture, when no color
// target is attached, or when the pass can read the chain's input directly. Otherwise color
// attachment 0 is the one resolved.
void GLES20ForwardRenderer::prepareScreenTexture(const FlatPass& pass, DiorelGLShader& shader) {
    // What the pass samples of the targets being drawn must be up to date before the shader is bound.
    if (shader.screenTexture && !screenTexture && chainState.attachments.colorCount > 0 &&
        !canUseInputAsScreenTexture(pass))
        resolve(chainState.attachments.colors[0].target, false);
    // A texture the shader has no uniform for cannot be read by the draw, so no resolve is spent
    // on it. Slots without a provider have nothing to resolve.
    for (const FlatTexParam& texture : pass.textures)
        if (texture.provider && shader.getTextureUniform(texture.name))
            resolveScreenTexture(texture.provider);
}

// Binds the program first because GL uniform calls act on the program in use, then uploads the
// parameters, the textures and finally the render state. prepareScreenTexture has to run earlier,
// since nothing here resolves a target.
void GLES20ForwardRenderer::useShader(const FlatPass& pass, DiorelGLShader& shader) {
    // The context counts real program switches, so comparing the count before and after tells
    // whether this call caused one. If it reads 41 both times, the program was already in use and
    // neither statistic moves.
    const std::uint32_t binds = renderContext->getStatistics().programBindCount;
    // Through the renderer's own context: GLShader::bind looks the current
    // context up, and that costs a driver call with a system call per draw.
    renderContext->useProgram(shader.getProgram()->getProgram());
    if (renderContext->getStatistics().programBindCount != binds) {
        ++stats.shaderBinds;
        getStatisticsProcessor().incrementShadersBindCount();
    }
    // Just the address is kept, so the shader has to outlive whatever later reads boundShader.
    boundShader = &shader;
    // Texture units are handed out afresh for each draw, starting at 0. This has to precede
    // updateTextureUniforms, which takes its units from this counter through setTextureUniform.
    nextTextureUnit = 0;
    updateUniforms(pass, &shader);
    updateTextureUniforms(pass, shader);
    updateRenderStage(pass);
}

void GLES20ForwardRenderer::updateUniforms(const FlatPass& pass, DiorelGLShader* shader) {
    // The parameter is a pointer, so null is checked before the program is fetched through it. A
    // pass without parameters is legal and returns early, leaving the uniforms as they were.
    if (!shader)
        fail("shader can't be nullptr");
    GLShader& program = *shader->getProgram();
    if (!pass.parameters)
        return;
    for (const auto& [name, parameter] : *pass.parameters) {
        GLShaderUniform* uniform = program.tryGetUniform(name);
        // A pass may carry more parameters than the shader uses. GL reports location -1 for a
        // uniform that is not active, so those are passed over quietly along with unknown names
        // and empty parameters.
        if (!uniform || uniform->location < 0 || !parameter)
            continue;
        // The uniform's type uses the same numbering as DataType, which makes this comparison
        // valid. On a mismatch, for example a Vec3f parameter for a Vec4f uniform, the upload is
        // skipped and the uniform keeps its earlier value.
        if (uniform->type != static_cast<std::uint16_t>(parameter->getType())) {
            BV_LOG_WARNING("[diorel] uniform and parameter type mismatch for uniform: %s\n", name.c_str());
            continue;
        }
        upload(*uniform, *parameter);
    }
}

// Collects what setTextureUniform needs for one slot. Without a provider the sampler is the sole
// thing filled in and the other fields keep their defaults, which later leads to a fallback
// texture.
GLES20ForwardRenderer::TextureBinding GLES20ForwardRenderer::bindingOf(const FlatTexParam& slot) {
    TextureBinding binding;
    binding.sampler = slot.sampler;
    binding.provider = slot.provider;
    if (!slot.provider)
        return binding;
    // The provider's terms, transform and rectangle also when its texture is not there yet
    // and a predefined one stands in.
    if (const auto* depth = dynamic_cast<const Resources::DepthStencilRenderTargetProvider*>(slot.provider))
        binding.projectionTerms = depth->getProjectionTerms();
    binding.transform = slot.provider->getTransform();
    binding.uvMinMax = slot.provider->getUvClippingMinMax();
    // Unless the status is Loaded and a resource is present, binding.texture stays empty and
    // setTextureUniform substitutes a predefined texture. The shared_ptr built below shares
    // ownership with an empty one, so destroying it frees nothing, and it must not be kept longer
    // than the provider keeps the texture.
    auto acquired = slot.provider->acquire(Resources::NoArgs(), true);
    if (acquired.status != Resources::LoadStatus::Loaded || !acquired.resource)
        return binding;
    // The provider keeps the texture for the frame; the binding only borrows it.
    binding.texture =
        std::shared_ptr<Graphics::INativeTexture>(std::shared_ptr<Graphics::INativeTexture>(), acquired.resource);
    return binding;
}

// The units follow the order of the work: the pass's textures first, then the screen texture, then
// the shadow map. The provider of a slot is acquired even when the shader lacks the uniform;
// setTextureUniform then returns false and no unit is used up.
void GLES20ForwardRenderer::updateTextureUniforms(const FlatPass& pass, DiorelGLShader& shader) {
    for (const FlatTexParam& texture : pass.textures) {
        TextureBinding binding = bindingOf(texture);
        if (warmingUp && !binding.texture && texture.provider)
            if (Graphics::INativeTexture* standIn = warmUpStandIn(*texture.provider))
                binding.texture =
                    std::shared_ptr<Graphics::INativeTexture>(std::shared_ptr<Graphics::INativeTexture>(), standIn);
        setTextureUniform(shader.getTextureUniform(texture.name), binding);
    }
    if (shader.screenTexture) {
        TextureBinding screen;
        // A screen texture set on the renderer wins over the one chosen for the pass. With neither
        // that nor a color attachment the binding stays empty, and the uniform receives the
        // fallback for its target.
        if (screenTexture) {
            screen = *screenTexture;
        } else if (chainState.attachments.colorCount > 0) {
            // The temporary slot lets the screen provider go through the same path as an ordinary
            // texture. Its default sampler does not matter, because the screen sampler overwrites
            // it below.
            FlatTexParam slot;
            slot.provider = getProviderOfScreenTexture(pass);
            screen = bindingOf(slot);
        }
        screen.sampler = Primitives::Sampler::Screen();
        setTextureUniform(shader.screenTexture, screen);
    }
    if (shadowMap && shader.shadowTexture) {
        // Works on a copy, so forcing the sampler does not alter the binding stored in shadowMap.
        TextureBinding shadow = *shadowMap;
        shadow.sampler = Primitives::Sampler::BilinearClamp();
        setTextureUniform(shader.shadowTexture, shadow);
    }
}

std::shared_ptr<GLTexture> GLES20ForwardRenderer::fallbackTexture(std::uint32_t target) {
    using Predefined = Infrastructure::PredefinedTexture;
    // The choice follows the uniform's target, because a GLSL sampler reads the binding point of
    // its own kind: a cube sampler needs a cube map even when it is just a blank one. A target
    // outside this list fails.
    Predefined index = Predefined::Blank;
    switch (target) {
        case GL_TEXTURE_2D:
        case GL_TEXTURE_RECTANGLE: index = Predefined::Blank; break;
        case GL_TEXTURE_2D_ARRAY: index = Predefined::Blank2DArray; break;
        case GL_TEXTURE_3D: index = Predefined::Blank3D; break;
        case GL_TEXTURE_CUBE_MAP: index = Predefined::BlankCubemap; break;
        default: fail("Invalid uniform texture target");
    }
    return predefinedTexture(index);
}

std::shared_ptr<GLTexture> GLES20ForwardRenderer::predefinedTexture(Infrastructure::PredefinedTexture index) {
    // Without shared resources the result is null and the assert below reports it. bindTexture
    // tests for null again before it uses the texture.
    std::shared_ptr<GLTexture> texture =
        sharedResources ? asGLTexture(sharedResources->getPredefinedNativeTexture(index)) : nullptr;
    if (!texture)
        mAssert(false, "");
    return texture;
}

// Binds one texture to the next free unit and fills the uniforms that go with it. False means
// nothing was bound and the unit is still free; true means the unit has been consumed.
bool GLES20ForwardRenderer::setTextureUniform(TextureUniform* uniform, const TextureBinding& entry) {
    if (!uniform)
        return false;
    if (!uniform->sampler) {
        mAssert(false, "Should have a valid texture ID uniform.");
        return false;
    }
    std::shared_ptr<GLTexture> texture = asGLTexture(entry.texture);
    Primitives::Sampler sampler = entry.sampler;
    // The fallback replaces the sampler as well as the texture, so the slot's wrap modes, filter
    // and border color are not applied to the predefined texture.
    if (!texture) {
        texture = fallbackTexture(uniform->target);
        sampler = Primitives::Sampler::NearestRepeat();
    }
    if (texture && texture->getTextureTarget() != uniform->target) {
        // A texture that keeps a converted copy of itself is sampled through the copy.
        const auto* conversion = dynamic_cast<const GLTextureWithConversion*>(entry.texture.get());
        const GLTexture* copy = conversion ? conversion->getConvertedTexture() : nullptr;
        if (!copy || copy->getTextureTarget() != uniform->target)
            mAssert(false, "Target of texture being bound doesn't match uniform");
    }
    // The sampler uniform stores the unit number, not the texture id, so the bind and the uniform
    // must use the same value. The first texture of a draw gets 0 and the second gets 1.
    const std::uint32_t unit = nextTextureUnit;
    bindTexture(texture, sampler, unit);
    uniform->sampler->set(static_cast<std::int32_t>(unit));
    // The companion uniforms are optional: a shader that does not declare one has a null pointer
    // here and the value is skipped.
    if (uniform->transform)
        uniform->transform->set(entry.transform);
    if (uniform->projectionMatrixTerms)
        uniform->projectionMatrixTerms->set(entry.projectionTerms);
    if (uniform->uvMinMax)
        uniform->uvMinMax->set(entry.uvMinMax);
    if (uniform->borderColor)
        uniform->borderColor->set(sampler.borderColor);
    // The sizes are the provider's, also while a predefined texture stands in for its own.
    Resources::TextureProvider* const provider = entry.provider;
    // Asks the provider first, then the bound texture, and gives 0 if neither exists. It takes two
    // accessors because the names can differ between the two, as with getArrayCount and
    // getArraySize.
    const auto sizeOf = [&](auto ofProvider, auto ofTexture) {
        return static_cast<float>(provider ? ofProvider(*provider) : texture ? ofTexture(*texture) : 0u);
    };
    if (uniform->size) {
        const float width = sizeOf([](auto& p) { return p.getWidth(); }, [](auto& t) { return t.getWidth(); });
        const float height = sizeOf([](auto& p) { return p.getHeight(); }, [](auto& t) { return t.getHeight(); });
        // Size and inverse size travel together, so the shader can convert between texels and
        // normalized coordinates without dividing. A 512 by 256 texture gives (512, 256,
        // 0.001953125, 0.00390625).
        uniform->size->set(glm::vec4(width, height, reciprocal(width), reciprocal(height)));
    }
    if (uniform->depth) {
        const float depth = sizeOf([](auto& p) { return p.getDepth(); }, [](auto& t) { return t.getDepth(); });
        uniform->depth->set(glm::vec2(depth, reciprocal(depth)));
    }
    if (uniform->arrayCount) {
        const float layers =
            sizeOf([](auto& p) { return p.getArrayCount(); }, [](auto& t) { return t.getArraySize(); });
        uniform->arrayCount->set(glm::vec2(layers, reciprocal(layers)));
    }
    ++nextTextureUnit;
    return true;
}

// Filter and wrap settings are stored in the texture object, not in the unit, so they are applied
// on each bind and the texture keeps those of the slot that used it last.
void GLES20ForwardRenderer::bindTexture(const std::shared_ptr<GLTexture>& texture, const Primitives::Sampler& sampler,
                                        std::uint32_t unit) {
    if (!texture) {
        mAssert(false, "");
        return;
    }
    bool mipmapped = false;
    if (sampler.mipmaps) {
        // This has to be settled before the minification filter is chosen. For the first two modes
        // the loader's answer decides, and a false one means plain filtering for this draw; a
        // generated chain counts when it has more than one level.
        switch (texture->getMipmapMode()) {
            case Graphics::INativeTexture::MipmapMode::None:
            case Graphics::INativeTexture::MipmapMode::Mipmapped:
                mipmapped = mipmapLoader->genMipmaps(texture, mipmapRunMode);
                break;
            case Graphics::INativeTexture::MipmapMode::MipmappedGenerated:
                mipmapped = texture->getMipmapCount() > 1;
                break;
            default: break;
        }
    }
    const std::uint32_t binds = renderContext->getStatistics().textureBindCount;
    renderContext->bindTexture(texture->getTextureTarget(), texture->getTextureID(), unit);
    // As with programs, a bind is counted when the context's own counter moved, so a texture
    // already bound to this unit does not inflate the statistics.
    if (renderContext->getStatistics().textureBindCount != binds) {
        ++stats.textureBinds;
        getStatisticsProcessor().incrementTexturesBindCount();
    }
    if (const GLint filter = minFilter(sampler.filteringMode, mipmapped); filter != 0) {
        texture->texParameteri(GL_TEXTURE_MIN_FILTER, filter);
        // GL has no mipmapped magnification filters, so Bilinear and Trilinear both become
        // GL_LINEAR here.
        texture->texParameteri(GL_TEXTURE_MAG_FILTER,
                               sampler.filteringMode == FilteringMode::Nearest ? GL_NEAREST : GL_LINEAR);
    }
    const bool powerOfTwo = texture->isSizePowerOfTwo();
    // A mode the hardware cannot apply to this texture falls back to clamping; repeating a texture
    // whose size is not a power of two is the usual case on OpenGL ES 2.0. An unknown mode that
    // passes the check yields 0, and the callers then leave that axis unchanged.
    const auto wrap = [&](WrapMode mode) -> GLint {
        if (mode == WrapMode::ClampToEdge || !renderContext->isHardwareSupported(mode, powerOfTwo))
            return GL_CLAMP_TO_EDGE;
        switch (mode) {
            case WrapMode::Repeat: return GL_REPEAT;
            case WrapMode::MirroredRepeat: return GL_MIRRORED_REPEAT;
            case WrapMode::ClampToBorderColor: return GL_CLAMP_TO_BORDER;
            default: return 0;
        }
    };
    if (const GLint s = wrap(sampler.wrapModeU))
        texture->texParameteri(GL_TEXTURE_WRAP_S, s);
    if (const GLint t = wrap(sampler.wrapModeV))
        texture->texParameteri(GL_TEXTURE_WRAP_T, t);
    if (texture->getTextureType() == 2)
        if (const GLint r = wrap(sampler.wrapModeW))
            texture->texParameteri(GL_TEXTURE_WRAP_R, r);
    const bool border = sampler.wrapModeU == WrapMode::ClampToBorderColor ||
                        sampler.wrapModeV == WrapMode::ClampToBorderColor ||
                        sampler.wrapModeW == WrapMode::ClampToBorderColor;
    // Without hardware support the wrap lambda has already chosen GL_CLAMP_TO_EDGE for those axes,
    // so there is no border to color and GL_TEXTURE_BORDER_COLOR is not sent.
    if (border && renderContext->isHardwareSupported(WrapMode::ClampToBorderColor, powerOfTwo)) {
        const float color[4] = {sampler.borderColor.r, sampler.borderColor.g, sampler.borderColor.b,
                                sampler.borderColor.a};
        texture->texParameterfv(GL_TEXTURE_BORDER_COLOR, color);
    }
}

void GLES20ForwardRenderer::updateRenderStage(const FlatPass& pass) {
    // The cached flag is handed over with the capability so that setCapability can work against
    // the recorded state. Code that changes such a state directly must keep the record in step, as
    // applyBlending does for indexed blending.
    setCapability(GL_CULL_FACE, renderContext->cullFaceEnabled, !(pass.flags & FlatPass::TwoSided));
    setDepthMask(pass.flags & FlatPass::DepthWrite);
    if (pass.flags & FlatPass::DepthTest) {
        setCapability(GL_DEPTH_TEST, renderContext->depthTestEnabled, true);
        setDepthFunc(DEPTH_FUNCTIONS[pass.depthFunction & 7]);
    } else {
        // GL also stops depth writes while the depth test is off, so DepthWrite takes effect only
        // together with DepthTest. The depth function is left as it was, since nothing reads it
        // now.
        setCapability(GL_DEPTH_TEST, renderContext->depthTestEnabled, false);
    }
    setLineWidth(pass.lineWidth);
    // The core's resolve has swapped the chain's surfaces: the draw copies the screen
    // texture into the new one unblended, every channel included.
    if (chainState.swappedByResolve) {
        setColorMask(true, true, true, true);
        setCapability(GL_SAMPLE_ALPHA_TO_COVERAGE, renderContext->sampleAlphaToCoverageEnabled, false);
        setCapability(GL_BLEND, renderContext->blendEnabled, false);
    } else {
        // The mask holds one bit per channel, red in bit 0 up to alpha in bit 3. A value of 7
        // writes red, green and blue and leaves the target's alpha untouched.
        setColorMask(pass.colorMask & 1, pass.colorMask & 2, pass.colorMask & 4, pass.colorMask & 8);
        // Alpha to coverage turns alpha into a sample mask, which needs more than one sample per
        // pixel. The sample count is read from color attachment 0 of the active render target;
        // without such a texture the draw counts as single sampled.
        bool multisampled = false;
        if (renderTargetActive && currentRenderTarget.colorAttachmentCount > 0 &&
            currentRenderTarget.colorAttachments[0].texture)
            multisampled = currentRenderTarget.colorAttachments[0].texture->getSamples() > 1;
        const bool coverage = pass.blendState.alphaToCoverageEnabled &&
                              renderContext->getShaderProfile().alphaToCoverageAllowed && multisampled;
        setCapability(GL_SAMPLE_ALPHA_TO_COVERAGE, renderContext->sampleAlphaToCoverageEnabled, coverage);
        // A coverage value of 1 without inversion keeps all samples, so this setting does not
        // reduce the mask that alpha produces.
        if (coverage)
            glSampleCoverage(1.0f, GL_FALSE);
        applyBlending(pass.blendState);
    }
    switch (pass.fillMode) {
        case 0: glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); break;
        case 1: glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); break;
        case 2: glPolygonMode(GL_FRONT_AND_BACK, GL_POINT); break;
        default: break;
    }
    setPolygonOffset(pass.polygonOffset.x, pass.polygonOffset.y);
    // The face is set for two-sided passes too, where culling is disabled and it has no effect. An
    // unknown mode still throws for them, and by then the state above has already been changed.
    switch (pass.cullMode) {
        case FlatPass::CullFront: setCullFace(GL_FRONT); break;
        case FlatPass::CullBack: setCullFace(GL_BACK); break;
        case FlatPass::CullFrontAndBack: setCullFace(GL_FRONT_AND_BACK); break;
        default: throw Exception("unknown cull mode");
    }
}

// Has two paths: indexed blending sets up each color buffer separately and bypasses the state
// cache, while the ordinary path applies equation 0 to all buffers through the cached setters.
void GLES20ForwardRenderer::applyBlending(const Primitives::BlendState& blend) {
    const glm::vec4& constant = blend.constantColor;
    if (blend.indexedBlendingEnabled) {
        if (renderContext->getShaderProfile().isES)
            throw Exception("Indexed blending isn't supported by OpenGL ES");
        glBlendColor(constant.r, constant.g, constant.b, constant.a);
        const std::size_t count = chainState.attachments.colorCount;
        // Stops at the smaller of the attachment count and the number of equations. With two
        // attachments and a longer list, the equations from index 2 on are ignored.
        for (std::uint32_t i = 0; i < count && i < blend.blendEquations.size(); ++i) {
            const auto& equation = blend.blendEquations[i];
            // Switches blending off for this buffer alone. Its factors and operations are not
            // sent, because they have no effect while it is disabled.
            if (!equation.enabled) {
                renderContext->disablei(GL_BLEND, i);
                continue;
            }
            renderContext->enablei(GL_BLEND, i);
            renderContext->blendFuncSeparatei(
                i, getOglBlendFactor(equation.sourceRgbFactor), getOglBlendFactor(equation.destinationRgbFactor),
                getOglBlendFactor(equation.sourceAlphaFactor), getOglBlendFactor(equation.destinationAlphaFactor));
            renderContext->blendEquationSeparatei(i, getOglBlendOperation(equation.rgbOperation),
                                                  getOglBlendOperation(equation.alphaOperation));
        }
        // The per-buffer calls bypass the cache: what it records is no longer known.
        renderContext->blendEnabled = GLState::UNKNOWN_FLAG;
        renderContext->blendSrcRGB = renderContext->blendDstRGB = GLState::UNKNOWN;
        renderContext->blendSrcAlpha = renderContext->blendDstAlpha = GLState::UNKNOWN;
        renderContext->blendEquationRGB = renderContext->blendEquationAlpha = GLState::UNKNOWN;
        return;
    }
    const auto& equation = blend.blendEquations[0];
    // Turning the capability off is enough. The cached factors and equations stay valid for the
    // next pass that blends.
    if (!equation.enabled) {
        setCapability(GL_BLEND, renderContext->blendEnabled, false);
        return;
    }
    // All factors and operations are translated before any blend state changes, so an unknown enum
    // value is reported before blending is switched on.
    const std::uint32_t srcRGB = getOglBlendFactor(equation.sourceRgbFactor);
    const std::uint32_t dstRGB = getOglBlendFactor(equation.destinationRgbFactor);
    const std::uint32_t srcAlpha = getOglBlendFactor(equation.sourceAlphaFactor);
    const std::uint32_t dstAlpha = getOglBlendFactor(equation.destinationAlphaFactor);
    const std::uint32_t rgb = getOglBlendOperation(equation.rgbOperation);
    const std::uint32_t alpha = getOglBlendOperation(equation.alphaOperation);
    setCapability(GL_BLEND, renderContext->blendEnabled, true);
    setBlendFunc(srcRGB, dstRGB, srcAlpha, dstAlpha);
    setBlendEquation(rgb, alpha);
    // The constant color is sent directly, without a comparison against earlier state. It matters
    // to the GL_CONSTANT_COLOR and GL_CONSTANT_ALPHA factors and their one-minus forms.
    glBlendColor(constant.r, constant.g, constant.b, constant.a);
}

}  // namespace BV::Diorel::Rendering
