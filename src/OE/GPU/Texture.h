#pragma once
// One OpenGL 2D texture owned by the vision code, with its format chosen
// from a small format and data-type table. The caller keeps an OpenGL
// context current on the calling thread.

#include <cstdint>
#include <memory>

namespace cv {
class Mat;
}

namespace OE::GPU {

class Texture {
public:
    enum Format : int { R = 0, RG = 1, RGBA = 2, Depth = 3 };
    enum DataType : int {
        UnsignedByte = 0,
        Short = 1,
        UnsignedShort = 2,
        Int = 3,
        UnsignedInt = 4,
        HalfFloat = 5,
        Float = 6
    };
    enum FilterType : int { Linear = 0, Nearest = 1 };

    // Null data only allocates. Depth with a data type it does not take is
    // logged ("invalid texture format: 3 <type>") and creates no texture.
    Texture(std::int32_t width, std::int32_t height, Format format, DataType dataType, const void* data,
            FilterType filter);
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    void InitAndBind();
    // Uploads onto the texture bound to the active unit.
    void Upload(const void* data);
    void Bind(int unit);
    void Unbind(int unit = 0);
    void SetMinFilter(FilterType filter);
    void SetMagFilter(FilterType filter);
    void SetMinMagFilter(FilterType filter);

    std::int32_t width;
    std::int32_t height;
    Format format;
    DataType dataType;
    FilterType minFilter;
    FilterType magFilter;
    bool colorRenderable = false;
    std::uint32_t textureId = 0;
    std::int32_t boundUnit = -1;
    std::uint32_t internalFormat = 0;
    std::uint32_t pixelFormat = 0;
    std::uint32_t pixelType = 0;
};

// A texture of the matrix's size and data with nearest filtering. Rows may
// be padded (a sub-matrix): the row step goes to the upload. Throws
// std::runtime_error "Unsupported mat.depth()\n" or "Unsupported
// mat.channels()\n" (depth checked first).
std::unique_ptr<Texture> TextureOpenCV(const cv::Mat& mat);

}  // namespace OE::GPU
