#pragma once
// The plain GL engine texture: creates (or adopts) a 2D texture of a size,
// colour space and data type, fills it from memory or a CPU image, reads it
// back with glReadPixels, reallocates on resize and deletes what it owns.

#include "Src/OpenGL/GLTextures.h"
#include "Src/OpenGL/Textures/TextureBase.h"

namespace BV {

class TextureOpenGL : public TextureBase {
public:
    // A non-zero `texture` is adopted (no GL call, never deleted); 0 creates one.
    TextureOpenGL(int width, int height, unsigned texture, ColorSpace colorSpace, OpenGL::TextureDataType dataType);
    explicit TextureOpenGL(const Image* image);
    ~TextureOpenGL() override;

    void* lock() override;
    void unlock() override {}
    void readData4(void* buffer, std::size_t bytesPerRow, int firstRow, int rowCount) override;
    bool isPixelBufferTexture() override { return false; }
    void loadImage(const Image* image) override;
    void resize(const Size<int>& size) override;

    void loadData(const void* data);
    void loadData(const void* data, OpenGL::TextureDataType type);
    void loadData(const void* data, int width, int height, ColorSpace colorSpace, OpenGL::TextureDataType type);

    OpenGL::TextureDataType getDataType() const { return dataType; }
    bool ownsGLTexture() const { return ownsTexture; }

protected:
    // An empty texture (no GL name) for subclasses that get their name later.
    struct Empty {};
    explicit TextureOpenGL(Empty);
    void adoptTexture(unsigned texture, bool withMipmaps) {
        textureId = texture;
        mipmaps = withMipmaps;
    }
    void setSize(int w, int h, ColorSpace cs) {
        width = w;
        height = h;
        colorSpace = cs;
        dataColorSpace = cs;
    }

private:
    void create();

    OpenGL::TextureDataType dataType;
    bool ownsTexture;
};

}  // namespace BV
