/*
 * Makes caller-owned 8-bit GL textures: the variants without a colour space fill in RGBA, and the
 * read-back ones end in the same construction as the others, so all four share a single place that
 * creates the object.
 */
#include "Src/OpenGL/Textures/PlatformTextures.h"

#include "Src/OpenGL/Textures/TextureOpenGL.h"

namespace BV::OpenGL {

TextureBase* createPlatformDependentTexture(int width, int height) {
    return createPlatformDependentTexture(width, height, ColorSpace::RGBA);
}

TextureBase* createTextureToRead(int width, int height) { return createTextureToRead(width, height, ColorSpace::RGBA); }

TextureBase* createPlatformDependentTexture(int width, int height, ColorSpace colorSpace) {
    return new TextureOpenGL(width, height, 0, colorSpace, TextureDataType::UnsignedByte);
}

TextureBase* createTextureToRead(int width, int height, ColorSpace colorSpace) {
    return createPlatformDependentTexture(width, height, colorSpace);
}

}  // namespace BV::OpenGL
