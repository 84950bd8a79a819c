/*
 * Carries an image file to a GL texture in stages: the header gives the size at construction,
 * readData decodes into a held image, and uploadToGPU consumes that image. The steps run in that
 * order, and a second upload needs another readData.
 */
#include "Src/OpenGL/Textures/TextureLoader.h"

#include "Src/Common/Exceptions.h"
#include "Src/Image/ImageLoading.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLTextures.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include <epoxy/gl.h>

namespace BV {

TextureLoader::TextureLoader(const std::string& file, bool, bool, bool) : path(file) {
    const auto header = ImageLoading::readImageHeader(path);
    if (!header)
        throw Exception("TextureLoader: cannot read the image header of " + path);
    width = header->width;
    height = header->height;
    mipLevelCount = header->mipLevelCount;
}

TextureLoader::~TextureLoader() = default;

bool TextureLoader::readData() {
    image = ImageLoading::loadImage(path, flipVertically);
    // Pixels whose size differs from the header's count as a failure, since getWidth and getHeight
    // already report the header's.
    return image && image->data && image->width == width && image->height == height;
}

unsigned TextureLoader::uploadToGPU() {
    if (!image)
        throw Exception("TextureLoader: no decoded pixels for " + path);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    try {
        image->loadToOpenGLTexture(texture, false, false, -1);
        errorCheck(true, [this] { return "TextureLoader upload of " + path; }, __FILE__, __LINE__);
    } catch (...) {
        // The name has no owner yet, so it would leak if it were not deleted here.
        OpenGL::removeTexture2D(texture);
        image.reset();
        throw;
    }
    image.reset();
    return texture;
}

}  // namespace BV
