#include "Src/OpenGL/Textures/PlatformTextures.h"

#include "Src/OpenGL/Textures/TextureOpenGL.h"

namespace BV::OpenGL {

TextureBase* createPlatformDependentTexture(int width, int height) {
    return new TextureOpenGL(width, height, 0, ColorSpace::RGBA, TextureDataType::UnsignedByte);
}

TextureBase* createTextureToRead(int width, int height) {
    return new TextureOpenGL(width, height, 0, ColorSpace::RGBA, TextureDataType::UnsignedByte);
}

}  // namespace BV::OpenGL
