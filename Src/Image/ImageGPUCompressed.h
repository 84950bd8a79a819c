#pragma once
// An image kept in its GPU compressed blocks (ETC), uploaded as it is when the
// context samples the format, or decompressed on the CPU otherwise.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Src/Image/Formats/ImageCompressedFormat.h"

namespace BV {

class ImageGPUCompressed {
public:
    virtual ~ImageGPUCompressed();
    ImageGPUCompressed(const ImageGPUCompressed&) = delete;
    ImageGPUCompressed& operator=(const ImageGPUCompressed&) = delete;

    // A new empty image of the class for the format; null outside 0..6.
    static std::unique_ptr<ImageGPUCompressed> getInstance(ImageCompressedFormat format);
    // Whether the current context takes the format without decompression: the
    // GL layer's answer (Src/Image/Formats/GPUCompressedFormats.h), false in a
    // program without it. The GL layer reads the context's version once per
    // process: call it with a context current.
    static bool supportGPUTextureFormat(ImageCompressedFormat format);

    // Stores the size and format and allocates dataSize bytes (uncleared) for
    // the caller to fill; the old block is released. Throws
    // BV::OutOfMemoryException when the block cannot be allocated.
    void initialize(int width, int height, ImageCompressedFormat format, std::uint64_t dataSize);
    void freeData();

    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    std::uint64_t getDataSize() const { return dataSize_; }
    ImageCompressedFormat getCompressedFormat() const { return compressedFormat_; }
    std::uint8_t* getDataPtr() const { return data_; }

    // Index of the last mip level whose smaller side still holds one block.
    virtual int getMipmapLevels(int width, int height) const = 0;
    // Decodes `source` (size bytes) into tightly packed RGB or RGBA pixels.
    virtual bool decompress(const std::uint8_t* source, std::size_t size, std::uint8_t* destination, int width,
                            int height) const = 0;
    virtual int getBytesPerRow(int width) const = 0;
    virtual std::uint64_t getDataSize(int width, int height) const = 0;
    // Copies the block-aligned rectangle (x, y, width, height) of a
    // sourceWidth x sourceHeight image into a tightly packed destination of
    // getDataSize(width, height) bytes. A rectangle reaching outside the
    // source's blocks copies nothing and returns false; a height below one
    // block copies nothing and returns true.
    virtual bool copySubImageData(std::uint8_t* destination, const std::uint8_t* source, int sourceWidth,
                                  int sourceHeight, int x, int y, int width, int height) const = 0;

protected:
    ImageGPUCompressed() = default;

private:
    int width_ = 0;
    int height_ = 0;
    ImageCompressedFormat compressedFormat_ = ImageCompressedFormat::None;
    std::uint8_t* data_ = nullptr;
    std::uint64_t dataSize_ = 0;
};

class ImageETC : public ImageGPUCompressed {
public:
    using ImageGPUCompressed::getDataSize;
    int getMipmapLevels(int width, int height) const override;
    int getBytesPerRow(int width) const override;
    std::uint64_t getDataSize(int width, int height) const override;
    bool copySubImageData(std::uint8_t* destination, const std::uint8_t* source, int sourceWidth, int sourceHeight,
                          int x, int y, int width, int height) const override;
    virtual int getBlockSize() const = 0;
};

class ImageETC2_RGB : public ImageETC {
public:
    bool decompress(const std::uint8_t* source, std::size_t size, std::uint8_t* destination, int width,
                    int height) const override;
    int getBlockSize() const override { return 8; }
};

class ImageETC2_RGB_A1 : public ImageETC {
public:
    bool decompress(const std::uint8_t* source, std::size_t size, std::uint8_t* destination, int width,
                    int height) const override;
    int getBlockSize() const override { return 8; }
};

class ImageETC2_RGBA : public ImageETC {
public:
    bool decompress(const std::uint8_t* source, std::size_t size, std::uint8_t* destination, int width,
                    int height) const override;
    int getBlockSize() const override { return 16; }
};

}  // namespace BV
