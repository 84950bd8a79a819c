/*
 * Outside stereo mode 1 postprocess returns its input and draws nothing. In mode 1 it resolves the
 * input's transform into a plain texture, draws that into a pooled target as two rectangles and
 * wraps the target as the result. The output size is fixed at construction, so one frame buffer,
 * made at the first such frame, serves the later ones.
 */
#include "Src/CoreManager/TextureProcessors/internal/SolvaneTextureProcessor.h"

#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Base/Span.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/OpenGL/GLTextures.h"
#include "Src/OpenGL/Textures/OpenGLDraw.h"
#include "Src/OpenGL/Textures/TexturePool.h"

#include <epoxy/gl.h>

namespace BV {

namespace {

// Left half of the target: the lower half of the source; right half: the upper.
constexpr float POSITIONS[24] = {-1, 1, -1, -1, 0, -1, -1, 1, 0, -1, 0, 1, 0, 1, 0, -1, 1, -1, 0, 1, 1, -1, 1, 1};
// Paired by index with POSITIONS, two floats per vertex. The seam corner (0, -1) takes (1, 0) in
// the left rectangle and (0, 0.5) in the right one, so the two cannot share vertices.
constexpr float TEXTURE_COORDINATES[24] = {0, 0.5f, 0, 0,    1, 0,    0, 0.5f, 1, 0,    1, 0.5f,
                                           0, 1,    0, 0.5f, 1, 0.5f, 0, 1,    1, 0.5f, 1, 1};

}  // namespace

SolvaneTextureProcessor::SolvaneTextureProcessor(const Size<int>& size, std::int32_t stereoMode)
    : sideBySide(stereoMode == 1), outputSize(size) {}

std::shared_ptr<TextureWithTransform> SolvaneTextureProcessor::postprocess(
    const std::shared_ptr<TextureWithTransform>& input, const ImageProcessingConfig&) {
    if (!sideBySide)
        return input;
    SharedTexture target = TexturePool::Instance()->createTexture(
        outputSize, TexturePool::Type::Default, ColorSpace::RGBA, OpenGL::TextureDataType::UnsignedByte);
    // The coordinates cut at v = 0.5 of the stored image, so a transform still pending in input
    // has to be drawn out first.
    std::shared_ptr<TextureBase> upright = TextureWithTransform::buildNormalizedSharedTexture(input);
    OpenGL::setTextureParams(upright->getTextureId(), false, true);
    OpenGL::setTextureParams(target->getTextureId(), false, true);
    if (!frameBuffer)
        frameBuffer = FrameBuffer::createUniquePtr(outputSize, false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorTexture(target->getTextureId());
    OpenGL::renderTexture(upright->getTextureId(), Span<const float>(POSITIONS, 24),
                          Span<const float>(TEXTURE_COORDINATES, 24), GL_TRIANGLES, false);
    frameBuffer->unbind(GL_FRAMEBUFFER);
    return std::make_shared<TextureWithTransform>(std::move(target));
}

}  // namespace BV
