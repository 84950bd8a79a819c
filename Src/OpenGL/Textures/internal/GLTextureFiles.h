#pragma once
// Textures made from image files and from rectangles of CPU images, and CPU
// images uploaded into GL textures. Every call needs a current OpenGL context.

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
class ImageBase;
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

// Uploads the image's pixels (rows taken as packed) into `texture` (0: a new
// name) on unit 0, with nearest or linear filtering and edge clamping, and
// returns the name; an alpha other than -1 replaces the alpha of RGB and RGBA
// images. The texture is left unbound, also when the upload throws.
unsigned loadImageToOpenGLTexture(const ImageBase& image, unsigned texture, bool update, bool linear, int alpha);
// The same into mip level `level` of an existing texture (0: nothing happens).
void loadImageToOpenGLTextureMipmap(const ImageBase& image, unsigned texture, int level, int alpha);

}  // namespace OpenGL
}  // namespace BV
