#pragma once
// The vision systems' pixel container: width x height pixels of C scalars of
// T, rows `stride` scalars apart, in a 16-byte aligned buffer the image owns.
// Copies are deep. Instances in use: <unsigned char, 1> grey, <unsigned char,
// 2> interleaved chroma (U then V), <unsigned char, 4> RGBA, <float, 1>
// gradients, <unsigned int, 1> integral images.

#include <cstdint>
#include <string>

namespace OE {

class File;

template <class T, int C>
class Image {
public:
    Image() = default;
    // Uninitialised pixels, stride width * C. Throws std::invalid_argument
    // for negative sizes or a buffer beyond the image limit.
    Image(int width, int height);
    Image(int width, int height, int stride);
    // Decodes an encoded image file (grey and RGBA instances). A missing or
    // undecodable file leaves the image empty after one error line.
    explicit Image(File& file);
    Image(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(const Image& other);
    Image& operator=(Image&& other) noexcept;
    ~Image();

    bool empty() const { return data == nullptr; }
    T* Row(int y) { return data + static_cast<std::ptrdiff_t>(y) * stride; }
    const T* Row(int y) const { return data + static_cast<std::ptrdiff_t>(y) * stride; }

    // Quality in [0, 1]; false when OpenCV cannot encode or write (grey and RGBA).
    bool WriteJPG(const std::string& path, float quality) const;
    bool WritePNG(const std::string& path) const;

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    T* data = nullptr;

private:
    void allocate(int width, int height, int stride);
    void release() noexcept;
};

template <>
Image<unsigned char, 1>::Image(File& file);
template <>
Image<unsigned char, 4>::Image(File& file);
template <>
bool Image<unsigned char, 1>::WriteJPG(const std::string& path, float quality) const;
template <>
bool Image<unsigned char, 4>::WriteJPG(const std::string& path, float quality) const;
template <>
bool Image<unsigned char, 1>::WritePNG(const std::string& path) const;
template <>
bool Image<unsigned char, 4>::WritePNG(const std::string& path) const;

using GreyImage = Image<unsigned char, 1>;
using ChromaImage = Image<unsigned char, 2>;
using RGBAImage = Image<unsigned char, 4>;

extern template class Image<unsigned char, 1>;
extern template class Image<unsigned char, 2>;
extern template class Image<unsigned char, 4>;
extern template class Image<float, 1>;
extern template class Image<unsigned int, 1>;

}  // namespace OE
