#pragma once
// Textures made from image files and from rectangles of CPU images. Every call
// needs a current OpenGL context.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace glh {
struct vec2;
}

namespace BV {

template <class T>
struct Size;
template <class T>
struct Rect;
class ImageObjC;
class TextureOpenGL;

namespace OpenGL {

// File textures: 0 when the file cannot be loaded (size left untouched).
std::uint32_t loadTextureAndGetUintSize(const std::string& path, std::pair<unsigned, unsigned>& size, bool useMipmaps,
                                        bool linear);
std::uint32_t loadTexture(const std::string& path, bool useMipmaps, bool linear);
std::uint32_t loadTextureAndGetSize(const std::string& path, Size<int>& size, bool useMipmaps, bool linear);
std::uint32_t loadTextureAndGetSize(const std::string& path, Size<float>& size, bool useMipmaps, bool linear);
std::uint32_t loadTextureAndGetFloatSize(const std::string& path, glh::vec2& size, bool useMipmaps, bool linear);
// A texture of the rectangle of an 8-bit image; throws BV::Exception when the
// rectangle does not lie inside the image.
std::shared_ptr<TextureOpenGL> loadTextureFromSubimage(const ImageObjC* image, Rect<int> rect, bool useMipmaps,
                                                       bool linear);

}  // namespace OpenGL
}  // namespace BV
