#pragma once
// Reads and decodes one image file for upload: the constructor reads the
// header (size, mip levels), readData decodes, uploadToGPU makes the texture.

#include <memory>
#include <string>

namespace BV {

class ImageObjC;

class TextureLoader {
public:
    // Throws BV::Exception when the header cannot be read.
    TextureLoader(const std::string& path, bool, bool, bool);
    TextureLoader(const TextureLoader&) = delete;
    TextureLoader& operator=(const TextureLoader&) = delete;
    ~TextureLoader();

    bool hasDecoder() const { return true; }
    void setFlipVertically(bool flip) { flipVertically = flip; }
    // False when the pixels cannot be decoded.
    bool readData();
    // A new GL texture holding the pixels; throws (after deleting it) on a GL error.
    unsigned uploadToGPU();

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getMipLevelCount() const { return mipLevelCount; }
    const std::string& getPath() const { return path; }

private:
    std::string path;
    int width = 0;
    int height = 0;
    int mipLevelCount = 0;
    bool flipVertically = false;
    std::shared_ptr<ImageObjC> image;
};

}  // namespace BV
