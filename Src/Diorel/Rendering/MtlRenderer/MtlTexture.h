/*
 * Gives a texture two faces: the engine sees sizes, formats and mip modes through INativeTexture,
 * while the renderer reaches the Metal texture through IMtlTexture. Image uploads only fill a
 * queue inside the texture, and the holder of a blit encoder has to call executeUpload() before
 * drawing with it. The Metal texture can be absent or replaced during the object's life, so the
 * renderer should ask for it anew rather than keep it.
 */
#pragma once
// Metal textures of every engine format, their CPU replaces and queued
// uploads, the image uploader and the growable buffer of vertex and index data.

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Graphics/IImageToTextureUploader.h"
#include "Src/Diorel/Graphics/INativeBuffer.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "platform/metal/MetalTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Mtl {
class Buffer;
class BlitCommandEncoder;
class Device;
class Texture;
}  // namespace Mtl

namespace BV::Diorel::Rendering {

// What the Metal renderer binds: any texture with a Metal side.
class IMtlTexture {
public:
    virtual ~IMtlTexture() = default;
    // Refers to the implementer's own pointer, which in MtlTexture may be null and changes when
    // the texture is made again.
    virtual const std::shared_ptr<Mtl::Texture>& getTexture() = 0;
    virtual unsigned getWidth() const = 0;
    virtual unsigned getHeight() const = 0;
    virtual Mtl::PixelFormat getPixelFormat() const = 0;
    virtual bool isUploadedToGPU() const = 0;
};

// The engine format as a Metal pixel format; "Unsupported pixel format" for the
// ETC formats and unknown values.
Mtl::PixelFormat toMtlPixelFormat(Graphics::INativeTexture::Format format, std::uint32_t samples, std::uint32_t hints);
// Bytes of one texel of `format` as read back into memory: the depth of a
// depth-stencil texture is one float.
std::uint32_t readBackBytesPerPixel(Mtl::PixelFormat format);

// One definition of getWidth() and of getHeight() serves both bases, which declare them alike.
class MtlTexture final : public Graphics::INativeTexture, public IMtlTexture {
public:
    // One pending copy from a buffer into one level and slice. Its share in the buffer keeps the
    // texels alive until the queue is cleared.
    struct UploadJob {
        UploadJob(std::shared_ptr<Mtl::Buffer> buffer, std::uint32_t sourceOffset, const Mtl::Region& region,
                  std::uint32_t level, std::uint32_t slice, std::uint32_t bytesPerRow, std::uint32_t bytesPerImage);
        std::shared_ptr<Mtl::Buffer> buffer;
        Mtl::Region region;
        std::uint32_t level;
        // Byte at which the texels start; above 0 only when several jobs share one buffer.
        std::uint32_t sourceOffset;
        std::uint32_t slice;
        // May exceed the region's own row size when the source rows are longer than the texture's.
        std::uint32_t bytesPerRow;
        // Size of one depth slice for images with consecutive levels; 0 for jobs that copy a
        // single 2D image from a strip.
        std::uint32_t bytesPerImage;
    };

    explicit MtlTexture(const TextureCreationDescriptor& descriptor);
    // The caller owns the returned object and has to delete it or wrap it.
    static MtlTexture* create(const TextureCreationDescriptor& descriptor) { return new MtlTexture(descriptor); }
    ~MtlTexture() override;

    void createInplace(const TextureCreationDescriptor& descriptor);
    const std::shared_ptr<Mtl::Texture>& createMtlTexture(const std::shared_ptr<Mtl::Device>& device,
                                                          Mtl::TextureType type, std::uint32_t width,
                                                          std::uint32_t height, std::uint32_t depth,
                                                          std::uint32_t arrayLength, Mtl::PixelFormat format,
                                                          std::uint32_t levels, std::uint32_t samples,
                                                          std::uint32_t hints, bool privateStorage);

    // INativeTexture.
    int getResourceType() const override { return 2; }
    int getTextureType() const override;
    unsigned getWidth() const override { return width; }
    unsigned getHeight() const override { return height; }
    unsigned getDepth() const override { return depth; }
    unsigned getMipmapCount() const override { return mipmapCount; }
    // Stays 1 for a cube, whose faces are not counted here.
    unsigned getArraySize() const override { return arraySize; }
    Format getFormat() const override { return format; }
    unsigned getSamples() const override { return samples; }
    MipmapMode getMipmapMode() const override { return mipmapMode; }
    void update(const void* data, unsigned level) override;
    void update(unsigned x, unsigned y, unsigned z, unsigned width, unsigned height, unsigned depth, const void* data,
                unsigned level) override;
    void invalidateMipmaps() override;
    // Sets any mode whatever the present one is, unlike invalidateMipmaps().
    void setMipmapMode(MipmapMode mode) { mipmapMode = mode; }

    // IMtlTexture.
    const std::shared_ptr<Mtl::Texture>& getTexture() override { return mtlTexture; }
    Mtl::PixelFormat getPixelFormat() const override { return mtlPixelFormat; }
    // Tells only that no copy is waiting to be recorded; it is also true for a texture that never
    // had an image or has no Metal side yet.
    bool isUploadedToGPU() const override { return uploadJobs.empty(); }

    void uploadImage(const GPUUploadableImage& image, bool withMipmaps);
    void uploadImage(const GPUUploadableImage& image, const MultiplePlanesInfo& planes);
    void uploadMipmapsDataInternal(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel,
                                   std::uint32_t sourceBytesPerRow, const std::uint8_t* data);
    void executeUpload(Mtl::BlitCommandEncoder& encoder);
    const std::vector<UploadJob>& getUploadJobs() const { return uploadJobs; }
    const TextureCreationDescriptor& getDescriptor() const { return descriptor; }
    std::uint32_t getHints() const { return hints; }

private:
    // Extent of level 0. Depth differs from 1 only for 3D textures and arraySize only for arrays.
    std::uint32_t width = 1, height = 1, depth = 1, arraySize = 1, mipmapCount = 1;
    MipmapMode mipmapMode = MipmapMode::None;
    Format format = Format::RGBA8;
    // Null after creation with DoNotAllocate, until an image upload makes the texture.
    std::shared_ptr<Mtl::Texture> mtlTexture;
    // Kept as the descriptor gives it; the image uploads treat 0 as 1.
    std::uint32_t samples = 0;
    Mtl::TextureType mtlTextureType = Mtl::TextureType::Type2D;
    // Follows from format, samples and hints together, so none of them can change on its own.
    Mtl::PixelFormat mtlPixelFormat = Mtl::PixelFormat::Invalid;
    std::uint32_t hints = 0;
    // The creation request without its data pointer; its textureType decides how update() reads
    // its arguments.
    TextureCreationDescriptor descriptor;
    // Copies that executeUpload() has yet to record, in upload order.
    std::vector<UploadJob> uploadJobs;
};

// Holds no state of its own: both overloads find the MtlTexture behind the interface, queue the
// image there and then adjust its mip mode.
class MtlImageToTextureUploader final : public IImageToTextureUploader {
public:
    void upload(const std::shared_ptr<Graphics::INativeTexture>& texture, const GPUUploadableImage& image,
                bool mipmapped) const override;
    void upload(const std::shared_ptr<Graphics::INativeTexture>& texture, const GPUUploadableImage& image,
                const MultiplePlanesInfo& planes) const override;
};

// One Metal buffer that grows when a write does not fit, keeping what it held.
class MtlNativeBuffer final : public INativeBuffer {
public:
    // May replace the Metal buffer, so fetch it with getBuffer() after the last write.
    void updateData(const void* data, std::size_t offset, std::size_t size, DrawUsage usage) override;
    // Length of the buffer, 0 before the first write; a shorter write does not reduce it.
    std::size_t getSize() const override;
    const std::shared_ptr<Mtl::Buffer>& getBuffer() const { return buffer; }

private:
    std::shared_ptr<Mtl::Buffer> buffer;
};

}  // namespace BV::Diorel::Rendering
