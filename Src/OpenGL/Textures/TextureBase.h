#pragma once
// The engine texture passed around as SharedTexture: a GL texture name with
// its size and colour spaces, bound through the state cache of the context
// that was current when it was made; reads its pixels back into CPU memory.
// Its owner may offer consumers leases on it (see ConsumerLeases).

#include "Src/Image/Formats/ColorSpaceTypes.h"
#include "Src/Image/IReadableTexture.h"
#include "Src/OpenGL/Textures/ConsumerLeases.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace BV {

class GLRenderContext;
template <class T>
struct Size;
class ImageObjC;
using Image = ImageObjC;

class TextureBase : public IReadableTexture {
public:
    TextureBase(int width, int height, ColorSpace colorSpace);
    TextureBase(const TextureBase&) = delete;
    TextureBase& operator=(const TextureBase&) = delete;
    ~TextureBase() override = default;

    // What the image layer reads back through.
    int readableWidth() const final { return width; }
    int readableHeight() const final { return height; }
    int readableBytesPerRow() const final { return getBytesPerRow(); }
    void readPixels(void* buffer, std::size_t bytesPerRow) final { readData(buffer, bytesPerRow); }

    virtual unsigned getTextureId() { return textureId; }
    // Reads all rows, packed at getBytesPerRow().
    virtual void readData(void* buffer) { readData(buffer, static_cast<std::size_t>(getBytesPerRow())); }
    // Reads all rows, `bytesPerRow` apart; the texture must be attached to the
    // framebuffer bound for reading, and the buffer must hold height rows.
    virtual void readData(void* buffer, std::size_t bytesPerRow);
    // Readies the texture for a CPU read; the CPU memory it then lies in, or null when
    // it has none (a plain GL texture is read back through GL).
    virtual void* lock() = 0;
    virtual void unlock() = 0;
    virtual void readData4(void* buffer, std::size_t bytesPerRow, int firstRow, int rowCount) = 0;
    virtual bool requiresClientSync() { return false; }
    virtual bool isPixelBufferTexture() = 0;
    virtual int getBytesPerRow() const;
    virtual void loadImage(const Image* image) = 0;
    // Throws NotImplementedException; implementations that can resize override it.
    virtual void resize(const Size<int>& size);
    virtual unsigned getTextureUnit() { return textureUnit; }

    // Non-virtual helpers.
    unsigned getId() { return getTextureId(); }
    void resizeTexture(int newWidth, int newHeight) {
        width = newWidth;
        height = newHeight;
    }
    void setWrapMode(unsigned wrapS, unsigned wrapT);
    void setMinMagFilter(unsigned minFilter, unsigned magFilter);
    void genMipmaps();
    // PNG/JPEG of the texture's pixels at maximum quality.
    void writeToFile(const std::string path);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    ColorSpace getColorSpace() const { return colorSpace; }
    ColorSpace getDataColorSpace() const { return dataColorSpace; }
    std::uint32_t getTarget() const { return target; }
    bool hasMipmaps() const { return mipmaps; }
    void setHasMipmaps(bool value) { mipmaps = value; }
    ConsumerLeases& consumerLeases() { return leases; }
    const ConsumerLeases& consumerLeases() const { return leases; }

protected:
    std::uint32_t textureId = 0;
    std::uint32_t textureUnit = 0;
    std::uint32_t target;
    std::int32_t width;
    std::int32_t height;
    ColorSpace colorSpace;
    ColorSpace dataColorSpace;
    GLRenderContext* renderContext;
    bool mipmaps = false;

private:
    ConsumerLeases leases;
};

using SharedTexture = std::shared_ptr<TextureBase>;

}  // namespace BV
