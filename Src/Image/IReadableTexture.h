#pragma once
// A GPU texture as the image layer reads it back: its size, the row length it
// writes and its pixels. Engine textures (Src/OpenGL/Textures/TextureBase)
// are ones; the image layer sits below them and knows only this.

#include <cstddef>

struct CVPixelBufferImpl;

namespace BV {

class IReadableTexture {
public:
    virtual ~IReadableTexture() = default;
    virtual int readableWidth() const = 0;
    virtual int readableHeight() const = 0;
    virtual int readableBytesPerRow() const = 0;
    // Writes every row into `buffer`, rows `bytesPerRow` apart.
    virtual void readPixels(void* buffer, std::size_t bytesPerRow) = 0;

    // A texture whose pixels live in a CPU pixel buffer hands the buffer out,
    // so that an image can wrap it without a copy (between the lock and unlock
    // calls, which bring the buffer up to date); null for every other texture.
    virtual CVPixelBufferImpl* sharedPixelBuffer() { return nullptr; }
    virtual int sharedPixelBufferPlane() const { return 0; }
    virtual void lockSharedPixelBuffer() {}
    virtual void unlockSharedPixelBuffer() {}
};

}  // namespace BV
