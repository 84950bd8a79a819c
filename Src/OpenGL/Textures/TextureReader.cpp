/*
 * Draws a source texture into a cached texture of the output size and copies the pixels into a CPU
 * image. readTextureToImage drives it: calculateDesiredSize fixes the size, initialize brings the
 * cached objects into line with it, then one draw, or two when blurring, comes before the read.
 * The cache lives on between calls, and initialize must have run before anything dereferences it.
 * From initialize onward a current GL context is needed.
 */
#include "Src/OpenGL/Textures/TextureReader.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/OpenGL/CommonShaders/ShDrawTexture.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/OpenGL/GLTextures.h"
#include "Src/OpenGL/Textures/OpenGLDraw.h"
#include "Src/OpenGL/Textures/PlatformTextures.h"
#include "Src/OpenGL/Textures/TexturePool.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include <epoxy/gl.h>

namespace BV {

struct TextureReader::Caches {
    FrameBuffer::UniquePtr frameBuffer;
    SharedTexture readTexture;
    std::shared_ptr<ImageObjC> image;
    std::unique_ptr<ShDrawBlurredTexture> blurDrawer;
};

// Defined here because destroying the unique_ptr needs the complete Caches type, which the header
// only declares.
TextureReader::TextureReader() = default;
TextureReader::~TextureReader() = default;

// An image already handed out survives through its shared pointer; the next read builds a new set.
void TextureReader::clearCaches() { caches.reset(); }

bool TextureReader::requiresRBChannelSwap() const {
    return caches && caches->readTexture && targetColorSpace != caches->readTexture->getColorSpace();
}

Size<int> TextureReader::calculateDesiredSize(Size<int> sourceSize) const {
    // An explicit size is taken as it is, neither scaled nor turned; one zero side is enough to
    // fall back to the scale.
    if (desiredSize.width != 0 && desiredSize.height != 0)
        return desiredSize;
    // The casts drop fractions: 1280x720 at scale 0.5 is 640x360, and a side of 5 at 0.1 becomes
    // 0, which readTextureToImage rejects.
    Size<int> size{static_cast<int>(static_cast<float>(sourceSize.width) * scale),
                   static_cast<int>(static_cast<float>(sourceSize.height) * scale)};
    // A quarter turn lays the width along the height, so 640x360 becomes 360x640.
    if (textureTransform.swapsAxes())
        std::swap(size.width, size.height);
    return size;
}

void TextureReader::initialize(Size<int> size) {
    if (!caches)
        caches = std::make_unique<Caches>();
    if (readBlurred && !caches->blurDrawer)
        caches->blurDrawer = std::make_unique<ShDrawBlurredTexture>(ShDrawBlurredTexture::AverageTwoPasses, 3, false);
    initializeTextureAndFBO(size);
}

void TextureReader::initializeTextureAndFBO(Size<int> size) {
    const bool fits = caches->frameBuffer && caches->readTexture && caches->frameBuffer->getWidth() == size.width &&
                      caches->frameBuffer->getHeight() == size.height &&
                      caches->readTexture->getWidth() == size.width && caches->readTexture->getHeight() == size.height;
    if (fits)
        return;
    // Both are replaced together. Should the second creation throw, the old texture still fails
    // the check above and the next call tries again.
    caches->frameBuffer = FrameBuffer::createUniquePtr(size.width, size.height, false);
    caches->readTexture = SharedTexture(OpenGL::createTextureToRead(size.width, size.height));
}

std::shared_ptr<ImageObjC> TextureReader::readTextureToImage(const SharedTexture& source,
                                                             std::shared_ptr<ImageObjC> destination) {
    if (!source)
        return destination;
    const Size<int> size = calculateDesiredSize({source->getWidth(), source->getHeight()});
    if (size.width <= 0 || size.height <= 0)
        throw Exception("TextureReader: empty output size");
    initialize(size);
    const Common::Graphics::TextureOrientation orientation(textureTransform);
    if (!destination) {
        // While the size stays, the same image is overwritten, so a caller who keeps an earlier
        // result sees its pixels change.
        if (!caches->image || caches->image->width != size.width || caches->image->height != size.height)
            caches->image = std::make_shared<ImageObjC>(size.width, size.height, ColorSpace::RGBA, true);
        destination = caches->image;
        destination->setColorSpace(targetColorSpace);
    }
    // The read writes size.height rows of 4-byte pixels at the destination's stride.
    if (!destination->data || destination->width != size.width || destination->height != size.height ||
        destination->bytesPerRow < static_cast<std::uint64_t>(size.width) * 4)
        throw Exception("TextureReader: destination image does not fit the read");

    FrameBuffer& frameBuffer = *caches->frameBuffer;
    frameBuffer.bind(GL_FRAMEBUFFER);
    // Attached on each read, since a blurred read leaves the pool's texture attached.
    frameBuffer.attachColorBVTexture(caches->readTexture.get());
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    OpenGL::setTextureParams(source->getId(), false, true);
    SharedTexture toRead = caches->readTexture;
    try {
        if (!readBlurred || !caches->blurDrawer) {
            OpenGL::getShDrawTexture(requiresRBChannelSwap())->renderTexture(source->getId(), orientation, 1.0f);
        } else {
            ShDrawBlurredTexture& blur = *caches->blurDrawer;
            blur.step = {1.0f / static_cast<float>(source->getWidth()), 0.0f};
            blur.renderTexture(source->getId(), orientation, 1.0f);
            // The second pass samples readTexture, and GL leaves drawing into a texture being
            // sampled undefined, so it needs another target.
            toRead = TexturePool::Instance()->createTexture(size, TexturePool::Type::ToRead, ColorSpace::RGBA,
                                                            OpenGL::TextureDataType::UnsignedByte);
            frameBuffer.attachColorBVTexture(toRead.get());
            blur.step = {0.0f, 1.0f / static_cast<float>(source->getHeight())};
            // The first pass already oriented the picture: the second copies it upright.
            blur.renderTexture(caches->readTexture->getId(), Common::Graphics::TextureOrientation(), 1.0f);
        }
        toRead->readData(destination->data, static_cast<std::size_t>(destination->bytesPerRow));
    } catch (...) {
        // A failed draw or read must not leave later drawing aimed at this frame buffer.
        frameBuffer.unbind(GL_FRAMEBUFFER);
        throw;
    }
    frameBuffer.unbind(GL_FRAMEBUFFER);
    return destination;
}

}  // namespace BV
