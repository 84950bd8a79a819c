#pragma once
// Textures for camera input and for read-back. Without zero-copy pixel
// buffers on this platform both are plain RGBA GL textures.

namespace BV {
class TextureBase;
}

namespace BV::OpenGL {

// New textures owned by the caller.
TextureBase* createPlatformDependentTexture(int width, int height);
TextureBase* createTextureToRead(int width, int height);

}  // namespace BV::OpenGL
