/*
 * Converts RGB(A) textures to luma and chroma planes with shaders, and RGB bytes with a plain
 * loop. The packed path draws both planes into one RGBA target and copies its rows to memory; the
 * texture path draws each plane into a texture of the caller. setTransform and initialize may come
 * in either order, but initialize must precede a draw or read because the sizes start at zero.
 * Both drop the frame buffers and the read-back buffer when their values change, and the next use
 * makes them again.
 */
#include "Src/Image/GPUConverters/RGB2NV21Convertor.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Geometry/Glh.h"
#include "Src/OpenGL/GLProfilingScope.h"
#include "Src/OpenGL/Textures/TextureOrientation.h"
#include "Src/OpenGL/Textures/TexturePool.h"
#include "Src/OpenGL/shadersUtils.h"

namespace BV {

namespace {

const char* formatDefine(RGB2NV21Convertor::Format format) {
    return format == RGB2NV21Convertor::Format::NV21 ? "#define FORMAT_NV21" : "#define FORMAT_NV12";
}

}  // namespace

class RGB2NV21Convertor::_shRGB2NV21Convertor : public Shader {
public:
    _shRGB2NV21Convertor(const char* part, Format format) {
        // The defines go in before createFromFile, so they select the plane and the pair order
        // when the program is built. The uniform and attribute members exist by then, as member
        // initialisers run before the constructor body.
        addString(part);
        addString(formatDefine(format));
        createFromFile("/shaders/common/rgbToNV21.glsl", true);
    }
    ~_shRGB2NV21Convertor() override { unload(); }
    ShaderUniform uniTexture{this, "sampler2D", "uniTexture"};
    ShaderUniform uniXYStep{this, "vec2", "uniXYStep"};
    ShaderUniform uniWidthAlignmentFactor{this, "float", "uniWidthAlignmentFactor"};
    ShaderAttribute atbTexPosition{this, "vec2", "atbTexPosition"};
    ShaderAttribute atbPosition{this, "vec2", "atbPosition"};
};

class RGB2NV21Convertor::_shRGB2NV21ConvertorUncompressed : public Shader {
public:
    _shRGB2NV21ConvertorUncompressed(const char* part, Format format, const char* renderTo) {
        addString(part);
        addString(formatDefine(format));
        if (renderTo)
            addString(renderTo);
        createFromFile("/shaders/converters/rgbToNv21Tex.glsl", true);
    }
    ~_shRGB2NV21ConvertorUncompressed() override { unload(); }
    ShaderUniform uniTexture{this, "sampler2D", "uniTexture"};
    ShaderAttribute atbTexPosition{this, "vec2", "atbTexPosition"};
    ShaderAttribute atbPosition{this, "vec2", "atbPosition"};
};

class RGB2NV21Convertor::_shRGBADownscaler : public Shader {
public:
    _shRGBADownscaler() { createFromFile("/shaders/common/drawTextureRGBA.glsl", true); }
    ~_shRGBADownscaler() override { unload(); }
    ShaderUniform uniTexture{this, "sampler2D", "uniTexture"};
    ShaderAttribute atbTexPosition{this, "vec2", "atbTexPosition"};
    ShaderAttribute atbPosition{this, "vec2", "atbPosition"};
};

struct RGB2NV21Convertor::Programs {
    Programs(Format format, RenderTo renderTo)
        : packedLuma("#define YPART", format),
          packedChroma("#define UVPART", format),
          lumaToTexture("#define YPART", format, nullptr),
          chromaToTexture("#define UVPART", format,
                          renderTo == RenderTo::RA ? "#define RENDER_TO_RA" : "#define RENDER_TO_RG") {}
    _shRGB2NV21Convertor packedLuma;
    _shRGB2NV21Convertor packedChroma;
    _shRGB2NV21ConvertorUncompressed lumaToTexture;
    _shRGB2NV21ConvertorUncompressed chromaToTexture;
    _shRGBADownscaler rgbaCopy;
};

std::shared_ptr<RGB2NV21Convertor::Programs> RGB2NV21Convertor::sharedPrograms(Format format, RenderTo renderTo) {
    // Weak entries: the programs go with the last converter that uses them, on its context,
    // and an entry of a context that is gone never matches a new one at the same address.
    struct Entry {
        std::weak_ptr<BrevantCoreContext> context;
        Format format;
        RenderTo renderTo;
        std::weak_ptr<Programs> programs;
    };
    static std::mutex mutex;
    static std::vector<Entry> entries;
    const std::shared_ptr<BrevantCoreContext>& context = BrevantCoreContext::getSharedContext(true);
    {
        std::lock_guard lock(mutex);
        // Entries own nothing, so dead ones stay in the list until a later lookup clears them
        // here.
        std::erase_if(entries, [](const Entry& entry) { return entry.programs.expired() || entry.context.expired(); });
        // The last converter may let go of its programs on another thread after the clearing
        // above, so lock() can still give null; the search then goes on and new programs are made.
        for (const Entry& entry : entries)
            if (entry.format == format && entry.renderTo == renderTo && entry.context.lock() == context)
                if (auto programs = entry.programs.lock())
                    return programs;
    }
    // A context is current on one thread only: no other thread makes this context's programs meanwhile.
    auto made = std::make_shared<Programs>(format, renderTo);
    std::lock_guard lock(mutex);
    entries.push_back({context, format, renderTo, made});
    return made;
}

RGB2NV21Convertor::RGB2NV21Convertor(Format format, RenderTo renderTo)
    : programs_(sharedPrograms(format, renderTo)),
      packedLuma_(&programs_->packedLuma),
      packedChroma_(&programs_->packedChroma),
      lumaToTexture_(&programs_->lumaToTexture),
      chromaToTexture_(&programs_->chromaToTexture),
      rgbaCopy_(&programs_->rgbaCopy),
      format_(format) {}

RGB2NV21Convertor::~RGB2NV21Convertor() { cleanSizeDependentResources(); }

void RGB2NV21Convertor::setTransform(RectTransform transform) {
    // A plain quarter turn, code 1, is stored as 5: the vertical mirror is toggled on top of it.
    const RectTransform stored(transform.code ^ RectTransform::FLIP_Y);
    if (stored == transform_)
        return;
    transform_ = stored;
    quad_ = ConverterQuad::transformed(stored);
    // This frees the memory behind a pointer that getNV21Data returned earlier.
    cleanSizeDependentResources();
    initSourceSize();
}

void RGB2NV21Convertor::initialize(int width, int height, int channels) {
    if (width == width_ && height == height_ && channels == channels_)
        return;
    width_ = width;
    height_ = height;
    channels_ = channels;
    cleanSizeDependentResources();
    initSourceSize();
}

void RGB2NV21Convertor::initSourceSize() {
    const bool swap = transform_.swapsAxes();
    srcWidth_ = swap ? height_ : width_;
    srcHeight_ = swap ? width_ : height_;
    // Four one-byte samples fit in an RGBA texel, so a row takes width / 4 texels rounded up: 641
    // pixels need 161. With 4 channels a texel holds one whole pixel and the row keeps the full
    // width.
    packedWidth_ = channels_ == 4 ? width_ : (width_ + 3) / 4;
    lumaRows_ = height_;
    // Rounded up so that an odd last row still has chroma: 481 luma rows give 241 chroma rows, 722
    // in all.
    chromaRows_ = (height_ + 1) / 2;
    packedRows_ = lumaRows_ + chromaRows_;
}

void RGB2NV21Convertor::initSizeDependentResources() {
    if (!readBackFrameBuffer_)
        readBackFrameBuffer_ = FrameBuffer::create(packedWidth_, packedRows_, false);
}

void RGB2NV21Convertor::cleanSizeDependentResources() {
    readBackBuffer_.reset();
    if (readBackFrameBuffer_)
        FrameBuffer::remove(readBackFrameBuffer_);
    lumaFrameBuffer_.reset();
    chromaFrameBuffer_.reset();
}

// Finds how far the source coordinates move for one output pixel to the right. Without an axis
// swap, source x runs from corner 0 to corner 3, and the sign of their distance in output x gives
// the direction. After a swap, output x follows source y, which runs from corner 0 to corner 1. A
// quarter turn of a 62 x 30 source puts corner 0 at x = 1 and corner 1 at x = 0, giving (0,
// -1/30).
glm::vec2 RGB2NV21Convertor::packedStep() const {
    const glm::vec2* p = quad_.positions.data();
    if (transform_.swapsAxes())
        return {0.0f, (p[1].x - p[0].x) / static_cast<float>(srcHeight_)};
    return {(p[3].x - p[0].x) / static_cast<float>(srcWidth_), 0.0f};
}

void RGB2NV21Convertor::drawQuad() {
    OpenGL::GLProfilingScope draw("glDrawArrays");
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

namespace {

// Leaves the shader bound for the draw, so the caller unbinds it. The shader classes share these
// member names but no base that declares them.
template <class ShaderType>
void bindQuad(ShaderType& shader, const ConverterQuad& quad, const glm::vec2* textureCoordinates,
              std::uint32_t source) {
    shader.bind();
    shader.setUniform(&shader.uniTexture.textureUnit, shader.uniTexture.location, source);
    shader.setAttribute(shader.atbPosition.location, reinterpret_cast<const glh::vec2*>(quad.positions.data()));
    shader.setAttribute(shader.atbTexPosition.location, reinterpret_cast<const glh::vec2*>(textureCoordinates));
}

}  // namespace

void RGB2NV21Convertor::renderRGBAData(const SharedTexture& source) {
    OpenGL::GLProfilingScope scope("void BV::RGB2NV21Convertor::renderRGBAData(BV::SharedTexture)");
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    bindQuad(*rgbaCopy_, quad_, ConverterQuad::TEXTURE_COORDINATES.data(), source->getId());
    glViewport(0, 0, width_, height_);
    drawQuad();
    rgbaCopy_->unbind();
}

void RGB2NV21Convertor::renderNV21Data(const SharedTexture& source, bool withChroma) {
    OpenGL::GLProfilingScope scope("void BV::RGB2NV21Convertor::renderNV21Data(BV::SharedTexture, bool)");
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    const glm::vec2 step = packedStep();
    // The samples a packed row can hold over those the picture has: 1 for a width divisible by 4,
    // 64 / 62 for 62 pixels, whose last texel is half used.
    const float alignment = 4.0f * static_cast<float>(packedWidth_) / static_cast<float>(width_);
    const auto pass = [&](_shRGB2NV21Convertor& shader, glm::vec2 xyStep, int y, int rows) {
        bindQuad(shader, quad_, ConverterQuad::TEXTURE_COORDINATES.data(), source->getId());
        if (shader.uniXYStep.location != -1)
            glUniform2f(shader.uniXYStep.location, xyStep.x, xyStep.y);
        if (shader.uniWidthAlignmentFactor.location != -1)
            glUniform1f(shader.uniWidthAlignmentFactor.location, alignment);
        glViewport(0, y, packedWidth_, rows);
        drawQuad();
        shader.unbind();
    };
    // Luma fills rows 0 to lumaRows_ - 1 and chroma the rows after them. Chroma steps twice as far
    // because one U, V pair serves two pixels across.
    pass(*packedLuma_, step, 0, lumaRows_);
    if (withChroma)
        pass(*packedChroma_, step * 2.0f, lumaRows_, chromaRows_);
}

FrameBuffer* RGB2NV21Convertor::bindReadBack(SharedTexture& target) {
    // The frame buffer stays bound on return even when no texture could be had and target is null,
    // so the caller has to unbind it on both paths.
    initSizeDependentResources();
    readBackFrameBuffer_->bind(GL_FRAMEBUFFER);
    target = TexturePool::Instance()->createTexture(Size<int>(packedWidth_, packedRows_), TexturePool::Type::ToRead,
                                                    ColorSpace::RGBA, OpenGL::TextureDataType::UnsignedByte);
    if (target)
        readBackFrameBuffer_->attachColorBVTexture(target.get());
    return readBackFrameBuffer_;
}

const std::uint8_t* RGB2NV21Convertor::getNV21Data(SharedTexture source) {
    SharedTexture target;
    FrameBuffer* frameBuffer = bindReadBack(target);
    if (!target) {
        frameBuffer->unbind(GL_FRAMEBUFFER);
        return nullptr;
    }
    renderNV21Data(source, true);
    source.reset();
    const std::size_t stride = 4 * static_cast<std::size_t>(packedWidth_);
    // Allocated once per size and overwritten by later calls. At 62 x 30 it holds 64 bytes by 45
    // rows, 2880 in all.
    if (!readBackBuffer_)
        readBackBuffer_ = std::make_unique<std::vector<std::uint8_t>>(stride * static_cast<std::size_t>(packedRows_));
    target->lock();
    target->readData4(readBackBuffer_->data(), stride, 0, packedRows_);
    target->unlock();
    frameBuffer->unbind(GL_FRAMEBUFFER);
    return readBackBuffer_->data();
}

// Needs initialize with 4 channels: the copy draws width_ texels across, and the target is made
// that wide only then. If no texture could be had, the buffer is left untouched.
void RGB2NV21Convertor::readTextureToRgbaBuffer(SharedTexture source, void* buffer, int bytesPerRow) {
    SharedTexture target;
    FrameBuffer* frameBuffer = bindReadBack(target);
    if (target) {
        renderRGBAData(source);
        source.reset();
        target->lock();
        target->readData4(buffer, static_cast<std::size_t>(bytesPerRow), 0, height_);
        target->unlock();
    }
    frameBuffer->unbind(GL_FRAMEBUFFER);
}

void RGB2NV21Convertor::readTextureToNV21Buffer(SharedTexture source, void* luma, void* chroma, int lumaBytesPerRow,
                                                int chromaBytesPerRow) {
    // Any negative stride, not just -1, selects the packed one, which can exceed the width: 64
    // bytes for 62 pixels. The caller's buffers must be sized for it.
    const int packedStride = 4 * packedWidth_;
    const auto lumaStride = static_cast<std::size_t>(lumaBytesPerRow < 0 ? packedStride : lumaBytesPerRow);
    const auto chromaStride = static_cast<std::size_t>(chromaBytesPerRow < 0 ? packedStride : chromaBytesPerRow);
    SharedTexture target;
    FrameBuffer* frameBuffer = bindReadBack(target);
    if (target) {
        renderNV21Data(source, chroma != nullptr);
        source.reset();
        target->lock();
        target->readData4(luma, lumaStride, 0, lumaRows_);
        if (chroma)
            target->readData4(chroma, chromaStride, lumaRows_, chromaRows_);
        target->unlock();
    }
    frameBuffer->unbind(GL_FRAMEBUFFER);
}

void RGB2NV21Convertor::renderTextureToNV21Textures(std::uint32_t source, std::uint32_t lumaTarget,
                                                    std::uint32_t chromaTarget, const glm::mat3& textureTransform) {
    OpenGL::GLProfilingScope scope(
        "void BV::RGB2NV21Convertor::renderTextureToNV21Textures(GLuint, GLuint, GLuint, const glm::mat3 &)");
    // Blending would mix the samples with what the targets already hold, so it is off for both
    // passes and then put back.
    const bool blending = glIsEnabled(GL_BLEND) == GL_TRUE;
    glDisable(GL_BLEND);
    if (!lumaFrameBuffer_)
        lumaFrameBuffer_ = FrameBuffer::createUniquePtr(width_, lumaRows_, false);
    if (!chromaFrameBuffer_)
        chromaFrameBuffer_ = FrameBuffer::createUniquePtr(width_ / 2, chromaRows_, false);

    std::array<glm::vec2, 4> coordinates;
    for (std::size_t i = 0; i < 4; ++i) {
        const glm::vec3 mapped = textureTransform * glm::vec3(ConverterQuad::TEXTURE_COORDINATES[i], 1.0f);
        coordinates[i] = {mapped.x, mapped.y};
    }
    // Shifts the corners so that the smallest x and y are 0, which cancels any offset in the
    // matrix and leaves its turn, mirror and scale. A matrix mapping x to -x gives 0, 0, -1, -1,
    // and after the shift 1, 1, 0, 0.
    glm::vec2 smallest = coordinates[0];
    for (const glm::vec2& c : coordinates)
        smallest = glm::min(smallest, c);
    for (glm::vec2& c : coordinates)
        c -= smallest;

    const auto pass = [&](FrameBuffer& frameBuffer, std::uint32_t target, _shRGB2NV21ConvertorUncompressed& shader) {
        frameBuffer.bind(GL_FRAMEBUFFER);
        frameBuffer.attachColorTexture(target);
        bindQuad(shader, quad_, coordinates.data(), source);
        drawQuad();
        shader.unbind();
        frameBuffer.unbind(GL_FRAMEBUFFER);
    };
    pass(*lumaFrameBuffer_, lumaTarget, *lumaToTexture_);
    if (chromaTarget != 0)
        pass(*chromaFrameBuffer_, chromaTarget, *chromaToTexture_);
    if (blending)
        glEnable(GL_BLEND);
}

void RGB2NV21Convertor::renderTextureToNV21Textures(std::uint32_t source, std::uint32_t lumaTarget,
                                                    std::uint32_t chromaTarget, const RectTransformArray& transforms) {
    const glm::mat4 m = buildRotatedTextureTransform(transforms, false, true);
    // The 4x4 translation becomes the third column. m[2][2] is 1, since no step scales z or turns
    // about another axis, and serves as the homogeneous 1.
    const glm::mat3 reduced(glm::vec3(m[0][0], m[0][1], m[0][2]), glm::vec3(m[1][0], m[1][1], m[1][2]),
                            glm::vec3(m[3][0], m[3][1], m[2][2]));
    renderTextureToNV21Textures(source, lumaTarget, chromaTarget, reduced);
}

glm::mat4 RGB2NV21Convertor::buildRotatedTextureTransform(const RectTransformArray& transforms,
                                                          bool invertFirstVerticalMirror, bool centre) {
    glm::mat4 m(1.0f);
    // With centre, points are taken from 0..1 to -1..1 first and back last, so turns and mirrors
    // are about (0.5, 0.5) and not the corner. One quarter turn then takes (0, 0) to (1, 0).
    if (centre) {
        m = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 0.0f)) *
            glm::scale(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 1.0f));
    }
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(transforms.count, transforms.values.size()));
    // Each step multiplies on the right, so a point meets values[0] first and the last element
    // last; within one element the turn comes before the mirrors. An empty list gives the
    // identity, with or without centre.
    for (std::size_t n = count; n-- > 0;) {
        const std::uint32_t code = transforms.values[n].code;
        bool mirrorY = (code & RectTransform::FLIP_Y) != 0;
        if (n == count - 1 && invertFirstVerticalMirror)
            mirrorY = !mirrorY;
        if (mirrorY)
            m[1] = -m[1];
        if (code & RectTransform::FLIP_X)
            m[0] = -m[0];
        const std::uint32_t turns = code & RectTransform::QUARTER_TURNS_MASK;
        if (turns != 0)
            m = m * glm::rotate(glm::mat4(1.0f), static_cast<float>(turns) * glm::half_pi<float>(),
                                glm::vec3(0.0f, 0.0f, 1.0f));
    }
    if (centre) {
        m = m * glm::translate(glm::mat4(1.0f), glm::vec3(-1.0f, -1.0f, 0.0f)) *
            glm::scale(glm::mat4(1.0f), glm::vec3(2.0f, 2.0f, 1.0f));
    }
    return m;
}

void RGB2NV21Convertor::convertRGBDataToNV21Data(int width, int height, const std::uint8_t* source,
                                                 std::uint8_t* destination, int pixelStep, int srcRowBytes,
                                                 int dstRowBytes) {
    if (height <= 0)
        return;
    std::uint8_t* chroma = destination + static_cast<std::ptrdiff_t>(height) * dstRowBytes;
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* row = source + static_cast<std::ptrdiff_t>(r) * srcRowBytes;
        std::uint8_t* luma = destination + static_cast<std::ptrdiff_t>(r) * dstRowBytes;
        std::uint8_t* pairs = chroma + static_cast<std::ptrdiff_t>(r / 2) * dstRowBytes;
        for (int x = 0; x < width; ++x) {
            const int red = row[x * pixelStep], green = row[x * pixelStep + 1], blue = row[x * pixelStep + 2];
            // The weights are scaled by 256, and adding 128 rounds the shift. White gives (220 *
            // 255 + 128) >> 8 = 219, plus 16 is 235; black gives 16.
            luma[x] = static_cast<std::uint8_t>(((66 * red + 129 * green + 25 * blue + 128) >> 8) + 16);
            // The weights of each sum add up to 0, so greys give 128. Results run from 16 to 240
            // and fit a byte.
            const int u = ((-38 * red - 74 * green + 112 * blue + 128) >> 8) + 128;
            const int v = ((112 * red - 94 * green - 18 * blue + 128) >> 8) + 128;
            // Each pixel of a 2 x 2 block writes the same pair, so the last one visited decides
            // and nothing is averaged. Columns 2 and 3 both write bytes 2 and 3. With an odd width
            // the last column still writes two bytes, so a chroma row needs width + 1.
            pairs[x & ~1] = static_cast<std::uint8_t>(u & 0xFF);
            pairs[(x & ~1) + 1] = static_cast<std::uint8_t>(v & 0xFF);
        }
    }
}

}  // namespace BV
