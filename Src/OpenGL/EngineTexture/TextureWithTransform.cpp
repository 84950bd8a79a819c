/*
 * Draws textures through their 3x3 transform to make upright copies, and chooses where new native
 * textures come from: the installed source first, the engine's own textures when it is missing or
 * returns null. Each draw leases a frame buffer, attaches the destination as its colour target,
 * renders the source into it and detaches again. Drawing therefore needs a current GL context on
 * the calling thread.
 */
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/OpenGL/EngineTexture/EngineGLTexture.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/OpenGL/EngineTexture/INativeTextureSource.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/OpenGL/Textures/OpenGLDraw.h"
#include "Src/OpenGL/Textures/TexturePool.h"
#include "Src/OpenGL/GLProfilingScope.h"

#include <utility>
#include <epoxy/gl.h>

#include <cmath>
#include <type_traits>

namespace BV {

namespace {

constexpr const char* NOT_GL = "[TextureWithTransform] Texture isn't GLTexture";

struct PoolDescription {
    ColorSpace colorSpace;
    OpenGL::TextureDataType dataType;
};

// The engine texture that holds a native texture format. Formats a colour draw
// cannot fill (depth-stencil, integer) and the compressed ones get 8-bit RGBA.
PoolDescription poolDescriptionOf(TextureWithTransform::Format format) {
    using F = TextureWithTransform::Format;
    using T = OpenGL::TextureDataType;
    // EngineGLTexture is still given the requested format, so for the default case getFormat can
    // name something other than the RGBA bytes that are stored.
    switch (format) {
        case F::R8: return {ColorSpace::Red, T::UnsignedByte};
        case F::RG8: return {ColorSpace::RY, T::UnsignedByte};
        case F::R32F: return {ColorSpace::Red, T::Float};
        case F::RG32F: return {ColorSpace::RY, T::Float};
        case F::RGBA32F: return {ColorSpace::RGBA, T::Float};
        case F::Luminance8: return {ColorSpace::Grayscale, T::UnsignedByte};
        case F::RGB10A2: return {ColorSpace::RGBA, T::UnsignedInt2_10_10_10Rev};
        default: return {ColorSpace::RGBA, T::UnsignedByte};
    }
}

// The engine's own GL textures and the render back end's both hold a GL texture object.
const Graphics::IGLTexture& glTextureOf(const std::shared_ptr<Graphics::INativeTexture>& texture) {
    // INativeTexture and IGLTexture are unrelated bases, so only a dynamic cast can get from one
    // to the other. A null texture ends in the same exception. The reference is valid only while
    // the shared pointer's object lives.
    const auto* gl = dynamic_cast<const Graphics::IGLTexture*>(texture.get());
    if (!gl)
        throw Exception(NOT_GL);
    return *gl;
}

// A frame buffer of the size, from the engine context's pools when it has
// them (given back when the lease ends), else a new one.
class FrameBufferLease {
public:
    // Idle frame buffers are kept per exact width and height, so a 720x1280 lease never gets a
    // 1280x720 one.
    FrameBufferLease(int width, int height) : key_(width, height), pools_(FboPoolFactory::getInstance()) {
        if (pools_) {
            auto& idle = (*pools_)[key_];
            if (!idle.empty()) {
                frameBuffer_ = idle.back();
                idle.pop_back();
            } else {
                // A frame buffer got here is not owned by the lease; it joins the idle list for
                // its size when the lease ends, and the next lease of that size takes it from
                // there.
                frameBuffer_ = FboTypeFactory::getInstance(width, height);
            }
        } else {
            owned_ = FrameBuffer::createUniquePtr(width, height, false);
            frameBuffer_ = owned_.get();
        }
    }
    ~FrameBufferLease() {
        if (pools_)
            (*pools_)[key_].push_back(frameBuffer_);
    }
    // A copy would put the same frame buffer on the idle list twice, and two later leases could
    // then draw into it at once.
    FrameBufferLease(const FrameBufferLease&) = delete;
    FrameBufferLease& operator=(const FrameBufferLease&) = delete;
    FrameBuffer* operator->() const { return frameBuffer_; }

private:
    std::pair<int, int> key_;
    FboPools* pools_;
    // Set only when there are no pools; the frame buffer is then destroyed with the lease.
    FrameBuffer::UniquePtr owned_;
    FrameBuffer* frameBuffer_ = nullptr;
};

// The target is a GL texture name or an engine texture.
template <class Target, class Draw>
void drawInto(FrameBufferLease& frameBuffer, Target target, Draw&& draw) {
    frameBuffer->bind(GL_FRAMEBUFFER);
    if constexpr (std::is_same_v<Target, TextureBase*>)
        frameBuffer->attachColorBVTexture(target);
    else
        frameBuffer->attachColorTexture(target);
    // The target has to come off even when the draw throws: the frame buffer may go back to the
    // idle list, where its next user would find this texture still attached and the binding
    // unchanged.
    try {
        draw();
    } catch (...) {
        frameBuffer->detachColor(GL_FRAMEBUFFER);
        frameBuffer->unbind(GL_FRAMEBUFFER);
        throw;
    }
    frameBuffer->detachColor(GL_FRAMEBUFFER);
    frameBuffer->unbind(GL_FRAMEBUFFER);
}

// The lease is a local here, so the frame buffer is detached and unbound before it returns to its
// pool.
template <class Target, class Draw>
void drawInto(int width, int height, Target target, Draw&& draw) {
    FrameBufferLease frameBuffer(width, height);
    drawInto(frameBuffer, target, std::forward<Draw>(draw));
}

}  // namespace

TextureWithTransform::TextureWithTransform(unsigned width, unsigned height, Format format) {
    // The assignment inside the condition leaves the member null when the source declines, and the
    // pool path below then fills it.
    if (auto source = Graphics::INativeTextureSource::installed())
        if ((texture = source->pooledTexture(width, height, format)))
            return;
    const PoolDescription description = poolDescriptionOf(format);
    SharedTexture pooled = TexturePool::Instance()->createTexture({static_cast<int>(width), static_cast<int>(height)},
                                                                  TexturePool::Type::Default, description.colorSpace,
                                                                  description.dataType);
    if (!pooled)
        throw Exception("[TextureWithTransform] the texture pool made no texture");
    texture = std::make_shared<Graphics::EngineGLTexture>(std::move(pooled), format);
}

TextureWithTransform::TextureWithTransform(std::shared_ptr<TextureBase> engineTexture) {
    if (!engineTexture)
        throw Exception("[TextureWithTransform] no texture to wrap");
    // Has to be worked out before the fallback moves engineTexture away.
    const Format format = toRenderingFormat(engineTexture->getColorSpace());
    if (auto source = Graphics::INativeTextureSource::installed())
        if ((texture = source->platformTexture(engineTexture, format)))
            return;
    texture = std::make_shared<Graphics::EngineGLTexture>(std::move(engineTexture), format);
}

unsigned TextureWithTransform::getTextureID() const { return glTextureOf(texture).getTextureID(); }

// Not the inverse of poolDescriptionOf: a texture made as RY for RG8 maps to RGBA8 here.
TextureWithTransform::Format TextureWithTransform::toRenderingFormat(ColorSpace colorSpace) {
    switch (colorSpace) {
        case ColorSpace::Red: return Format::R8;
        case ColorSpace::Grayscale: return Format::Luminance8;
        case ColorSpace::RGBAFloat: return Format::RGBA32F;
        case ColorSpace::DepthStencil: return Format::Depth24Stencil8;
        default: return Format::RGBA8;
    }
}

bool TextureWithTransform::isIdentity(const glm::mat3& m) {
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) {
            const float expected = column == row ? 1.0f : 0.0f;
            // Written as a negated <= because a comparison with NaN is false, which makes the
            // negation true and rejects the matrix.
            if (!(std::fabs(m[column][row] - expected) <= 1e-6f))
                return false;
        }
    return true;
}

// Only the upper 2x2 part counts; translation does not change the size. For a quarter turn with
// first column (0, 1) and second column (-1, 0), a 1280x720 source gives dx = 720 and dy = -1280,
// so the upright size is 720x1280. The sign only tells direction and is dropped, and rounding
// keeps a result such as 719.9999 from becoming 719.
Size<int> TextureWithTransform::calculateNormalizedTextureSize(const TextureWithTransformPtr& source) {
    const double width = source->texture->getWidth(), height = source->texture->getHeight();
    const glm::mat3& t = source->transform;
    // t0, t1, t2 are the first column.
    const double dx = t[0][0] * width + t[0][1] * height;
    const double dy = t[1][0] * width + t[1][1] * height;
    return {static_cast<int>(std::lround(std::fabs(dx))), static_cast<int>(std::lround(std::fabs(dy)))};
}

TextureWithTransformPtr TextureWithTransform::buildNormalizedTexture(const TextureWithTransformPtr& source) {
    if (!source)
        return nullptr;
    if (isIdentity(source->transform))
        return source;
    // Opened after the early returns, so only calls that really draw are measured.
    OpenGL::GLProfilingScope scope(
        "static BV::TextureWithTransformPtr BV::TextureWithTransform::buildNormalizedTexture(const "
        "BV::TextureWithTransformPtr &)");
    const Size<int> size = calculateNormalizedTextureSize(source);
    FrameBufferLease frameBuffer(size.width, size.height);
    // The result keeps the source's format and the default identity transform, since the draw
    // moves the orientation into the pixels.
    auto result = std::make_shared<TextureWithTransform>(
        static_cast<unsigned>(size.width), static_cast<unsigned>(size.height), source->texture->getFormat());
    // Reading the ids before drawInto binds anything means a texture that is not a GL one throws
    // with the bindings untouched.
    const unsigned sourceId = source->getTextureID();
    drawInto(frameBuffer, result->getTextureID(), [&] { OpenGL::renderTexture(sourceId, source->transform, 1.0f); });
    return result;
}

// The draw fills this texture at its own size, so a source of another size is stretched, and this
// texture's format stays as it was.
void TextureWithTransform::copyFrom(const TextureWithTransformPtr& source, bool keepAlpha) {
    if (!source)
        return;
    const unsigned sourceId = source->getTextureID();
    drawInto(static_cast<int>(texture->getWidth()), static_cast<int>(texture->getHeight()), getTextureID(),
             [&] { OpenGL::renderTexture(sourceId, glm::mat3(1.0f), keepAlpha ? 0.0f : 1.0f); });
    // The orientation is carried over, not applied, because the pixels were copied as they lie. It
    // is set after the draw, so a draw that throws leaves the old transform.
    transform = source->transform;
}

// Unlike buildNormalizedTexture, this gives a new texture even for an identity transform, with the
// source's size and raw pixel layout.
TextureWithTransformPtr TextureWithTransform::copy(const TextureWithTransformPtr& source) {
    if (!source)
        return nullptr;
    auto result = std::make_shared<TextureWithTransform>(source->texture->getWidth(), source->texture->getHeight(),
                                                         source->texture->getFormat());
    const unsigned sourceId = source->getTextureID();
    drawInto(static_cast<int>(source->texture->getWidth()), static_cast<int>(source->texture->getHeight()),
             result->getTextureID(),
             [&] { OpenGL::renderTexture(sourceId, Common::Graphics::TextureOrientation(), 1.0f); });
    // The new texture starts with the identity, so the product is the source's transform.
    result->transform = result->transform * source->transform;
    return result;
}

std::shared_ptr<TextureBase> TextureWithTransform::buildNormalizedSharedTexture(const TextureWithTransformPtr& source) {
    if (!source)
        return nullptr;
    // An upright texture over an engine texture is handed out as it is.
    if (isIdentity(source->transform))
        if (std::shared_ptr<TextureBase> engine = source->texture->getEngineTexture())
            return engine;
    // Reached for turned sources and also for upright ones that have no engine texture behind
    // them; the latter are drawn once at their own size.
    const unsigned sourceId = source->getTextureID();
    const Size<int> size = calculateNormalizedTextureSize(source);
    // The storage is 8-bit whatever the source holds, so float content is clamped to 0..1 and
    // loses precision.
    SharedTexture upright = TexturePool::Instance()->createTexture(size, TexturePool::Type::Default, ColorSpace::RGBA,
                                                                   OpenGL::TextureDataType::UnsignedByte);
    if (!upright)
        throw Exception("[TextureWithTransform] the texture pool made no texture");
    drawInto(size.width, size.height, upright.get(), [&] { OpenGL::renderTexture(sourceId, source->transform, 1.0f); });
    return upright;
}

}  // namespace BV
