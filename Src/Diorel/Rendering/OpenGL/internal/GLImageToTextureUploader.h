#pragma once
// The OpenGL image uploader: creates the GL texture of a storage-less
// GLTextureDiorel and fills it from a plain image (optionally carrying its
// mip chain) through the texture loader's upload, or level by level from a
// multi-level image. A failed plain upload leaves the texture without storage.

#include "Src/Diorel/Graphics/IImageToTextureUploader.h"

namespace BV::Diorel::Rendering {

class GLImageToTextureUploader final : public IImageToTextureUploader {
public:
    void upload(const std::shared_ptr<Graphics::INativeTexture>& texture, const GPUUploadableImage& image,
                bool mipmapped) const override;
    void upload(const std::shared_ptr<Graphics::INativeTexture>& texture, const GPUUploadableImage& image,
                const MultiplePlanesInfo& planes) const override;
};

}  // namespace BV::Diorel::Rendering
