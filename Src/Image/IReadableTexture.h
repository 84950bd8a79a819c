#pragma once
// A GPU texture as the image layer reads it back: its size, the row length it
// writes and its pixels. Engine textures (Src/OpenGL/Textures/TextureBase)
// are ones; the image layer sits below them and knows only this.

#include <cstddef>

namespace BV {

class IReadableTexture {
public:
    virtual ~IReadableTexture() = default;
    virtual int readableWidth() const = 0;
    virtual int readableHeight() const = 0;
    virtual int readableBytesPerRow() const = 0;
    // Writes every row into `buffer`, rows `bytesPerRow` apart.
    virtual void readPixels(void* buffer, std::size_t bytesPerRow) = 0;
};

}  // namespace BV
