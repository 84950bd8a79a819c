/*
 * Draws frames through a pair of distortion shaders, one before and one after the processing in
 * between. The base class owns the framebuffers and does both draws; the derived classes choose
 * the canvas sizes, the shader sources and their defines. Construction compiles shaders through
 * the current render context, so one must be current at that point. The preprocessing target is
 * reused from frame to frame, while postprocessing takes a texture from the pool on each call.
 */
#include "Src/CoreManager/TextureProcessors/internal/DistortionTextureProcessor.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/NumberText.h"
#include "Src/OpenGL/EngineTexture/EngineGLTexture.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Diorel/Rendering/OpenGL/DistortionShaders.h"
#include "Src/Diorel/Rendering/OpenGL/GLShaderSourceBuilder.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLShaderCache.h"
#include "Src/OpenGL/Textures/TexturePool.h"

#include <epoxy/gl.h>

#include <cmath>
#include <string>

namespace BV {

namespace {

using Diorel::Rendering::DistortionTransformShader;
using Diorel::Rendering::GLShaderSourceBuilder;
using Defines = GLShaderSourceBuilder::DefineSet;

constexpr float PEMBRIN_CANVAS = 1.32f;
constexpr float CORVESSA_CANVAS = 1.178f;
constexpr float CORVESSA_RADIUS_FRACTION = 0.95f;

// Equal sources share one program through the context's program cache.
std::shared_ptr<Diorel::Rendering::GLShader> compile(const std::string& source) {
    return GLRenderContext::getCurrent()->getShaderCache()->getInternal(source);
}

Size<int> scaledUp(const Size<int>& size, float factor) {
    // Rounds up so that the canvas is not smaller than the scaled frame: 640 x 480 times 1.32 is
    // 844.8 x 633.6 and becomes 845 x 634.
    return {static_cast<int>(std::ceil(static_cast<float>(size.width) * factor)),
            static_cast<int>(std::ceil(static_cast<float>(size.height) * factor))};
}

SharedTexture pooledRgba(const Size<int>& size) {
    return TexturePool::Instance()->createTexture(size, TexturePool::Type::Default, ColorSpace::RGBA,
                                                  OpenGL::TextureDataType::UnsignedByte);
}

void bindAndAttach(FrameBuffer::UniquePtr& frameBuffer, const Size<int>& size, unsigned texture) {
    // The framebuffer is created on first use and keeps that size, so a later call with another
    // size would not resize it. It is left bound for the draw, and the caller unbinds it.
    if (!frameBuffer)
        frameBuffer = FrameBuffer::createUniquePtr(size, false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorTexture(texture);
}

// The GL name of a native texture of either GL texture kind, with linear
// filtering set; throws for any other texture.
unsigned linearGLTexture(const std::shared_ptr<Graphics::INativeTexture>& texture) {
    // A null texture fails both casts and ends in the exception as well.
    if (auto* gl = dynamic_cast<Diorel::Rendering::GLTexture*>(texture.get())) {
        gl->texParameteri(GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->texParameteri(GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        return gl->getTextureID();
    }
    if (auto* engine = dynamic_cast<Graphics::EngineGLTexture*>(texture.get())) {
        engine->getTexture()->setMinMagFilter(GL_LINEAR, GL_LINEAR);
        return engine->getTextureID();
    }
    throw Exception("DistortionTextureProcessor::postprocess expects GLTexture");
}

std::string decimal(float value) { return NumberText::fixed(value); }

}  // namespace

DistortionTextureProcessor::DistortionTextureProcessor(Size<int> preSize, Size<int> postSize,
                                                       std::shared_ptr<DistortionTransformShader> preShader,
                                                       std::shared_ptr<DistortionTransformShader> postShader)
    : preprocessShader(std::move(preShader)),
      postprocessShader(std::move(postShader)),
      preprocessSize(preSize),
      postprocessSize(postSize) {}

DistortionTextureProcessor::~DistortionTextureProcessor() = default;

SharedTexture DistortionTextureProcessor::preprocess(SharedTexture input, const ImageProcessingConfig&) {
    // The canvas usually differs in size from the input, so the shader samples between texels and
    // needs linear filtering.
    input->setMinMagFilter(GL_LINEAR, GL_LINEAR);
    // One texture serves all calls, so the returned image is overwritten by the next preprocess().
    if (!undistortedTexture)
        undistortedTexture = pooledRgba(preprocessSize);
    bindAndAttach(preprocessFrameBuffer, preprocessSize, undistortedTexture->getTextureId());
    preprocessShader->convert(input->getTextureId(), glm::mat3(1.0f));
    preprocessFrameBuffer->unbind(GL_FRAMEBUFFER);
    return undistortedTexture;
}

std::shared_ptr<TextureWithTransform> DistortionTextureProcessor::postprocess(
    const std::shared_ptr<TextureWithTransform>& input, const ImageProcessingConfig&) {
    const unsigned source = linearGLTexture(input->texture);
    // Takes a target per call, unlike preprocess(), because the result is handed to the caller and
    // the next frame must not be drawn into it.
    SharedTexture target = pooledRgba(postprocessSize);
    bindAndAttach(postprocessFrameBuffer, postprocessSize, target->getTextureId());
    postprocessShader->convert(source, input->transform);
    postprocessFrameBuffer->unbind(GL_FRAMEBUFFER);
    auto result = std::make_shared<TextureWithTransform>(std::move(target));
    // A shader that applies the transform has already drawn it into the pixels. Otherwise the
    // input's transform is passed on with the result, or the image would lose its orientation.
    if (!postprocessShader->appliesTextureTransform())
        result->transform = input->transform * result->transform;  // not drawn: carried on
    return result;
}

// Both programs come from the same source: the UNDISTORT define selects the preprocessing variant,
// drawn onto the enlarged canvas, and the plain variant draws at the output size.
PembrinTextureProcessor::PembrinTextureProcessor(const Size<int>& inputSize, const Size<int>& outputSize)
    : DistortionTextureProcessor(
          scaledUp(inputSize, PEMBRIN_CANVAS), outputSize,
          std::make_shared<DistortionTransformShader>(
              compile(GLShaderSourceBuilder::createPembrin(Defines{PooledString("UNDISTORT")}))),
          std::make_shared<DistortionTransformShader>(compile(GLShaderSourceBuilder::createPembrin(Defines{})))) {}

namespace {
const PooledString& radiusFraction() {
    // Built on the first call and shared by both Corvessa programs, so that the two directions
    // work with the same fraction.
    static const PooledString define("RADIUS_FRACTION " + decimal(CORVESSA_RADIUS_FRACTION));
    return define;
}
}  // namespace

// The postprocessing program also receives the reciprocal of the fraction, about 1.0526 for 0.95,
// worked out here from the same constant so that the two cannot drift apart.
CorvessaTextureProcessor::CorvessaTextureProcessor(const Size<int>& inputSize, const Size<int>& outputSize)
    : DistortionTextureProcessor(
          scaledUp(inputSize, CORVESSA_CANVAS), outputSize,
          std::make_shared<DistortionTransformShader>(
              compile(GLShaderSourceBuilder::createCorvessa(Defines{PooledString("UNDISTORT"), radiusFraction()}))),
          std::make_shared<DistortionTransformShader>(compile(GLShaderSourceBuilder::createCorvessa(Defines{
              radiusFraction(), PooledString("RADIUS_FRACTION_INV " + decimal(1.0f / CORVESSA_RADIUS_FRACTION))})))) {}

namespace {

Size<int> tarnwickSize(const Size<int>& inputSize, std::int32_t stereoMode) {
    // Mode -1 uses half the input height, so 1280 x 1440 becomes 1280 x 720; an odd height rounds
    // down. The constructor uses this size for both passes.
    return {inputSize.width, stereoMode == -1 ? inputSize.height / 2 : inputSize.height};
}

PooledString renderStereo(std::int32_t stereoMode) {
    return PooledString(std::string("RENDER_STEREO ") + (stereoMode != -1 ? "1" : "0"));
}

PooledString frameIndexDefine(std::uint64_t frameIndex) {
    // The index becomes part of the shader source, so processors created with different indices
    // compile different programs and do not share a cache entry.
    return PooledString("FRAME_INDEX " + std::to_string(frameIndex));
}

std::shared_ptr<Diorel::Rendering::LUTShader> makeLutShader(std::uint64_t frameIndex, std::int32_t stereoMode,
                                                            bool alternate) {
    // The alternate distortion has no lookup pass. The null result is what makes
    // TarnwickTextureProcessor::preprocess() return its input unchanged.
    if (alternate)
        return nullptr;
    return std::make_shared<Diorel::Rendering::LUTShader>(compile(
        GLShaderSourceBuilder::createTarnwick(true, Defines{renderStereo(stereoMode), frameIndexDefine(frameIndex)})));
}

std::shared_ptr<Diorel::Rendering::TarnwickDistortionShader> makeTarnwickDistortion(std::uint64_t frameIndex,
                                                                                    std::int32_t stereoMode,
                                                                                    bool alternate) {
    Defines defines{renderStereo(stereoMode)};
    if (alternate) {
        // With no lookup program in this variant, the distortion program takes the frame index
        // define instead.
        defines.insert(frameIndexDefine(frameIndex));
        for (const char* text : {"Const_X1 0.925081643434", "Const_X2 0.221785824678", "Const_X3 0.0162705600678",
                                 "Const_X4 -0.376422625798", "Const_X5 0.213284597618"})
            defines.insert(PooledString(text));
    } else {
        // The same five names are defined in both branches with different values, so a constant
        // added to one branch has to be added to the other too.
        for (const char* text :
             {"Const_X5 0.069217139989776216", "Const_X4 -0.075581918640614046", "Const_X3 0.083015723874235517",
              "Const_X2 0.11575940247023025", "Const_X1 0.80758965230637214"})
            defines.insert(PooledString(text));
    }
    defines.insert(PooledString(std::string("RENDER_STEREO_MODE ") + (stereoMode == 1   ? "1"
                                                                      : stereoMode == 0 ? "0"
                                                                                        : "-1")));
    return std::make_shared<Diorel::Rendering::TarnwickDistortionShader>(
        compile(GLShaderSourceBuilder::createTarnwick(false, defines)));
}

}  // namespace

// The base class is built before lut_ and distortion_ exist, so it starts with null shaders and
// the body fills them in. The typed members stay for the setters that the base shader type does
// not offer here; each pair points to the same object.
TarnwickTextureProcessor::TarnwickTextureProcessor(const Size<int>& inputSize, std::uint64_t frameIndex,
                                                   std::uint32_t leftLut, std::uint32_t rightLut, std::int32_t stereo,
                                                   bool alternateDistortion)
    : DistortionTextureProcessor(tarnwickSize(inputSize, stereo), tarnwickSize(inputSize, stereo), nullptr, nullptr),
      leftLutTextureId(static_cast<std::int32_t>(leftLut)),
      rightLutTextureId(static_cast<std::int32_t>(rightLut)),
      stereoMode(stereo),
      lut_(makeLutShader(frameIndex, stereo, alternateDistortion)),
      distortion_(makeTarnwickDistortion(frameIndex, stereo, alternateDistortion)) {
    preprocessShader = lut_;
    postprocessShader = distortion_;
}

SharedTexture TarnwickTextureProcessor::preprocess(SharedTexture input, const ImageProcessingConfig& config) {
    // Must come before the base call, which would dereference the null preprocessShader.
    if (!lut_)
        return input;
    // An eye without a table of its own borrows the other one's: with left 0 and right 7, both
    // sides use texture 7.
    lut_->setLeftLutTextureId(static_cast<std::uint32_t>(leftLutTextureId > 0 ? leftLutTextureId : rightLutTextureId));
    lut_->setRightLutTextureId(
        static_cast<std::uint32_t>(rightLutTextureId > 0 ? rightLutTextureId : leftLutTextureId));
    // The values that change per frame are set before the base class draws, since the draw happens
    // inside that call.
    lut_->setFrameIndex(config.frameIndex);
    lut_->setLeftAlignmentComp(config.leftAlignmentComp);
    lut_->setRightAlignmentComp(config.rightAlignmentComp);
    return DistortionTextureProcessor::preprocess(std::move(input), config);
}

std::shared_ptr<TextureWithTransform> TarnwickTextureProcessor::postprocess(
    const std::shared_ptr<TextureWithTransform>& input, const ImageProcessingConfig& config) {
    // Set ahead of the base call for the same reason; the draw there uses the transform of this
    // frame's configuration.
    distortion_->setStabilizationTransform(config.stabilizationTransform);
    return DistortionTextureProcessor::postprocess(input, config);
}

}  // namespace BV
