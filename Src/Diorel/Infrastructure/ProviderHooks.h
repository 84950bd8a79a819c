#pragma once
// What the scene's systems and script objects need of the concrete providers above them:
// makers of the few they make themselves (file, video, proxy and procedural textures,
// binary files, dynamic meshes), the file behind a file texture, and the updates a dynamic
// mesh and the segmentation textures take. The providers' package installs them from a
// static installer.

#include <cstdint>
#include <memory>

#include "Src/Common/Graphics/INativeTexture.h"

namespace BV::IO {
class FileInfo;
}
namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Primitives {
class Mesh;
}
namespace BV::Diorel::Resources {
class BinFileProvider;
class RenderObjectProvider;
class TextureProvider;
}  // namespace BV::Diorel::Resources

namespace BV::Diorel::Infrastructure {

struct ProviderHooks {
    // An image file's texture, full size.
    std::shared_ptr<Resources::TextureProvider> (*imageFileTexture)(Scene* scene, const IO::FileInfo& file);
    // A video file's texture that loops for as long as it is shown.
    std::shared_ptr<Resources::TextureProvider> (*loopingVideoTexture)(Scene* scene, const IO::FileInfo& file);
    // Lends a texture the host made.
    std::shared_ptr<Resources::TextureProvider> (*proxyTexture)(Scene* scene, std::shared_ptr<TextureBase> texture);
    // A zero-filled texture scripts write into; null for a format it cannot hold.
    std::shared_ptr<Resources::TextureProvider> (*proceduralTexture)(Scene* scene, uint32_t width, uint32_t height,
                                                                     Graphics::INativeTexture::Format format);
    // The file a file texture provider reads; null for every other provider.
    const IO::FileInfo* (*imageFileOf)(const Resources::TextureProvider& provider);
    // Has a file texture provider leave its file in place when it goes: someone else reads it.
    void (*keepImageFile)(Resources::TextureProvider& provider);
    std::shared_ptr<Resources::BinFileProvider> (*binFile)(Scene* scene, const IO::FileInfo& file);
    // A mesh provider over the given mesh whose buffers are rewritten often.
    std::shared_ptr<Resources::RenderObjectProvider> (*dynamicMesh)(Scene* scene,
                                                                    std::shared_ptr<Primitives::Mesh> mesh);
    // Has a dynamic mesh provider refill its buffers from its changed mesh when next drawn.
    void (*refreshDynamicMesh)(Resources::RenderObjectProvider& provider);
    // Brings the scene's segmentation textures to the size of the latest masks.
    void (*updateSegmentationTextures)(Scene& scene);
};

// From the providers' static installer only.
void installProviderHooks(const ProviderHooks& hooks);
// Fails with "Provider hooks are not installed" in a program that links no providers.
const ProviderHooks& providerHooks();

}  // namespace BV::Diorel::Infrastructure
