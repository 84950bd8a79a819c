#pragma once
// CPU images uploaded into GL textures, for the file and subimage loaders
// (Src/OpenGL/Textures/GLTextureFiles.h). Every call needs a current OpenGL
// context.

namespace BV {

class ImageBase;

namespace OpenGL {

// Uploads the image's pixels (rows taken as packed) into `texture` (0: a new
// name) on unit 0, with nearest or linear filtering and edge clamping, and
// returns the name; an alpha other than -1 replaces the alpha of RGB and RGBA
// images. The texture is left unbound, also when the upload throws.
unsigned loadImageToOpenGLTexture(const ImageBase& image, unsigned texture, bool update, bool linear, int alpha);
// The same into mip level `level` of an existing texture (0: nothing happens).
void loadImageToOpenGLTextureMipmap(const ImageBase& image, unsigned texture, int level, int alpha);

}  // namespace OpenGL
}  // namespace BV
