#pragma once
// Textures for camera input and for read-back. Without zero-copy pixel
// buffers on this platform both are plain RGBA GL textures.

#include "Src/Image/Formats/ColorSpaceTypes.h"

namespace BV {
class TextureBase;
}

namespace BV::OpenGL {

// New textures owned by the caller.
TextureBase* createPlatformDependentTexture(int width, int height);
TextureBase* createTextureToRead(int width, int height);
// The same in a given colour space (8-bit components).
TextureBase* createPlatformDependentTexture(int width, int height, ColorSpace colorSpace);
TextureBase* createTextureToRead(int width, int height, ColorSpace colorSpace);

}  // namespace BV::OpenGL
