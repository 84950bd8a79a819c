#pragma once
// Puts a decoded image (plain or GPU block-compressed) into a GL texture, with
// an optional chain of mipmap levels carried in the same picture: a W x H
// texture comes as a W x (H + H/2) picture whose first H/2 rows hold levels 1,
// 2, ... side by side, each bottom-aligned in that band; level 0 follows.

#include <cstdint>
#include <memory>

#include "Src/Image/GPUUploadableImage.h"

namespace BV {

class GPUTextureUploader {
public:
    virtual ~GPUTextureUploader();
    // A plain uploader for plain images, a compressed one otherwise.
    static std::unique_ptr<GPUTextureUploader> createInstance(const GPUUploadableImage& image);

    // Binds the texture on unit 0 with linear filtering and edge clamping and
    // uploads; throws BV::OutOfOpenGlMemoryException or BV::DiorelOpenGLException
    // on GL errors and BV::Exception when the picture does not hold the levels.
    void uploadToGPU(std::uint32_t texture, int width, int height, int mipmapLevels,
                     const GPUUploadableImage& image) const;

protected:
    virtual void uploadDataInternal(std::uint32_t texture, int width, int height, int mipmapLevels,
                                    const GPUUploadableImage& image) const = 0;
};

class GPUBaseTextureUploader : public GPUTextureUploader {
protected:
    void uploadDataInternal(std::uint32_t texture, int width, int height, int mipmapLevels,
                            const GPUUploadableImage& image) const override;
};

class GPUCompressedTextureUploader : public GPUTextureUploader {
protected:
    void uploadDataInternal(std::uint32_t texture, int width, int height, int mipmapLevels,
                            const GPUUploadableImage& image) const override;
};

}  // namespace BV
