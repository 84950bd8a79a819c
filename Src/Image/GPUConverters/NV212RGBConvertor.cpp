/*
 * Draws a luma and a chroma texture through one shader into an RGBA texture taken from the pool,
 * turned and mirrored by the stored transform. The destination size must be set before the first
 * draw, since it starts at 0 x 0 and sizes both the frame buffer and the texture. The frame buffer
 * is kept between draws and made again after a size change, while each draw asks the pool for its
 * own target.
 */
#include "Src/Image/GPUConverters/NV212RGBConvertor.h"

#include <epoxy/gl.h>

#include "Src/Common/Geometry/Glh.h"
#include "Src/Image/GPUConverters/ConverterQuad.h"
#include "Src/OpenGL/GLProfilingScope.h"
#include "Src/OpenGL/Textures/TexturePool.h"
#include "Src/OpenGL/shadersUtils.h"

namespace BV {

class NV212RGBConvertor::_shNV212RGBConvertor : public BV::Shader {
public:
    explicit _shNV212RGBConvertor(Format format) {
        addString(format == Format::NV21 ? "#define FORMAT_NV21" : "#define FORMAT_NV12");
        createFromFile("/shaders/common/nv21ToRGB.glsl", true);
    }
    // unload() runs while the uniform and attribute members still exist; they are gone once the
    // base destructor starts.
    ~_shNV212RGBConvertor() override { unload(); }

    ShaderUniform uniYTexture{this, "sampler2D", "uniYTexture"};
    ShaderUniform uniUVTexture{this, "sampler2D", "uniUVTexture"};
    ShaderAttribute atbTexPosition{this, "vec2", "atbTexPosition"};
    ShaderAttribute atbPosition{this, "vec2", "atbPosition"};
};

NV212RGBConvertor::NV212RGBConvertor(Format format)
    : format_(format), shader_(std::make_unique<_shNV212RGBConvertor>(format)) {}

NV212RGBConvertor::~NV212RGBConvertor() = default;

void NV212RGBConvertor::setTransform(RectTransform transform) {
    // The vertical mirror is toggled, not set: code 0 is stored as FLIP_Y, which is also the
    // member's initial value, and FLIP_Y is stored as 0.
    transform_ = RectTransform(transform.code ^ RectTransform::FLIP_Y);
}

void NV212RGBConvertor::setDestSize(const Size<int>& size) {
    if (size == destSize_)
        return;
    frameBuffer_.reset();
    destSize_ = size;
}

void NV212RGBConvertor::initFramebuffer() {
    if (!frameBuffer_)
        frameBuffer_ = FrameBuffer::createUniquePtr(destSize_, false);
}

SharedTexture NV212RGBConvertor::renderNV21DataToRGBTexture(std::uint32_t lumaTexture, std::uint32_t chromaTexture) {
    OpenGL::GLProfilingScope scope(
        "BV::SharedTexture BV::NV212RGBConvertor::renderNV21DataToRGBTexture(GLuint, GLuint)");
    initFramebuffer();
    SharedTexture target = TexturePool::Instance()->createTexture(
        destSize_, TexturePool::Type::PlatformDependent, ColorSpace::RGBA, OpenGL::TextureDataType::UnsignedByte);
    // This returns before the frame buffer and the shader are bound, so there is nothing to
    // unbind.
    if (!target)
        return nullptr;
    const ConverterQuad quad = ConverterQuad::transformed(transform_);
    frameBuffer_->bind(GL_FRAMEBUFFER);
    frameBuffer_->attachColorBVTexture(target.get());
    shader_->bind();
    shader_->setUniform(&shader_->uniYTexture.textureUnit, shader_->uniYTexture.location, lumaTexture);
    shader_->setUniform(&shader_->uniUVTexture.textureUnit, shader_->uniUVTexture.location, chromaTexture);
    shader_->setAttribute(shader_->atbPosition.location, reinterpret_cast<const glh::vec2*>(quad.positions.data()));
    shader_->setAttribute(shader_->atbTexPosition.location,
                          reinterpret_cast<const glh::vec2*>(ConverterQuad::TEXTURE_COORDINATES.data()));
    {
        OpenGL::GLProfilingScope draw("glDrawArrays");
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }
    shader_->unbind();
    frameBuffer_->unbind(GL_FRAMEBUFFER);
    return target;
}

}  // namespace BV
