#pragma once
// The concrete providers that assets, scene systems and script objects make for themselves
// (textures over a file, a video, a back-end texture or script-written texels, the provider
// a texture copy takes, the marker of a saved frame, a lens sound file, an audio effect
// preset, binary files, a mesh's render object, a pass's shader), and the few things they
// ask of providers, are classes of the packages above them. The providers' package installs
// them here from its initialiser, in the start-up of every program linking it; asking
// for a maker nobody installed throws.

#include <cstdint>
#include <memory>
#include <string>

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"

namespace BV {
class TextureBase;
}

namespace BV::Diorel::Primitives {
class AudioTrack;
class AudioEffect;
class DynamicMesh;
class Mesh;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Serialization {
class ISerializable;
}

namespace BV::Diorel::Resources {
class BinFileProvider;
class ShaderProvider;
class TextureProvider;
class MarkerProvider;
class RenderObjectProvider;
}  // namespace BV::Diorel::Resources

namespace BV::Diorel::Primitives {

struct AssetProviderMakers {
    // A texture over a file; with ownsFile the provider removes the file when it goes.
    std::shared_ptr<Resources::TextureProvider> (*fileTexture)(Scene* scene, const IO::FileInfo& info,
                                                               bool ownsFile) = nullptr;
    // Lends a texture the host or the back end made.
    std::shared_ptr<Resources::TextureProvider> (*engineTextureProxy)(Scene* scene,
                                                                      std::shared_ptr<TextureBase> texture) = nullptr;
    // The same for a texture that changes frame by frame (a picture with its source image):
    // recorded as a sequence.
    std::shared_ptr<Resources::TextureProvider> (*sequencedEngineTextureProxy)(
        Scene* scene, std::shared_ptr<TextureBase> texture) = nullptr;
    std::shared_ptr<Resources::TextureProvider> (*nativeTextureProxy)(
        Scene* scene, std::shared_ptr<Graphics::INativeTexture> texture) = nullptr;
    // What a copy of a texture holds: a clone of a provider that plays per texture (an
    // animation), else the same provider.
    std::shared_ptr<Resources::TextureProvider> (*providerForTextureCopy)(
        const std::shared_ptr<Resources::TextureProvider>& provider) = nullptr;
    // The file a file texture reads; null for every other provider.
    const IO::FileInfo* (*textureFile)(const Resources::TextureProvider& provider) = nullptr;
    // Has a file texture leave its file in place when it goes: someone else reads it.
    void (*keepTextureFile)(Resources::TextureProvider& provider) = nullptr;
    // A video file's texture that loops for as long as it is shown.
    std::shared_ptr<Resources::TextureProvider> (*loopingVideoTexture)(Scene* scene,
                                                                       const IO::FileInfo& file) = nullptr;
    // A zero-filled texture scripts write into; null for a format it cannot hold.
    std::shared_ptr<Resources::TextureProvider> (*proceduralTexture)(Scene* scene, uint32_t width, uint32_t height,
                                                                     Graphics::INativeTexture::Format format) = nullptr;
    // Brings the scene's segmentation textures to the size of the latest masks.
    void (*updateSegmentationTextures)(Scene& scene) = nullptr;
    // A binary file outside the lens's assets (downloads, model files).
    std::shared_ptr<Resources::BinFileProvider> (*binFile)(Scene* scene, const IO::FileInfo& file) = nullptr;
    // An image marker read from a marker folder.
    std::shared_ptr<Resources::MarkerProvider> (*markerFolder)(Scene* scene, const IO::FileInfo& folder) = nullptr;
    // A sound file of the lens by name.
    std::shared_ptr<Resources::ResourceProvider<AudioTrack>> (*lensAudioTrack)(Scene* scene,
                                                                               const std::string& name) = nullptr;
    // An audio effect preset held by the provider itself.
    std::shared_ptr<Resources::ResourceProvider<AudioEffect>> (*audioEffect)(
        Scene* scene, std::shared_ptr<AudioEffect> effect) = nullptr;

    // A script-built mesh's provider over the given mesh, and what its builder does with
    // it (only on a provider dynamicMesh made): the update of a changed mesh (copy: a full
    // refresh at the next load; else the buffers rewritten now) and whether the scene file
    // carries the mesh.
    std::shared_ptr<Resources::RenderObjectProvider> (*dynamicMesh)(Scene* scene,
                                                                    std::shared_ptr<DynamicMesh> mesh) = nullptr;
    void (*updateDynamicMesh)(Resources::RenderObjectProvider& provider, const std::shared_ptr<Mesh>& mesh,
                              bool copy) = nullptr;
    bool (*isDynamicMeshSerializable)(const Resources::RenderObjectProvider& provider) = nullptr;
    void (*setDynamicMeshSerializable)(Resources::RenderObjectProvider& provider, bool serializable) = nullptr;

    // A render mesh's provider over a mesh it is given, or over a mesh file of the lens; one
    // over a given mesh uploads it again at the next load after refreshMeshRenderObject.
    std::shared_ptr<Resources::RenderObjectProvider> (*meshRenderObject)(Scene* scene,
                                                                         std::shared_ptr<Mesh> mesh) = nullptr;
    void (*refreshMeshRenderObject)(Resources::RenderObjectProvider& provider) = nullptr;
    std::shared_ptr<Resources::RenderObjectProvider> (*fileRenderObject)(Scene* scene,
                                                                         const IO::FileInfo& info) = nullptr;

    // A pass's shader: a shader file of the lens, or of the engine's resources when fromCore.
    std::shared_ptr<Resources::ShaderProvider> (*fileShader)(Scene* scene, const std::string& fileName,
                                                             bool fromCore) = nullptr;
    // The shader provider a pass record held; null for anything else.
    std::shared_ptr<Resources::ShaderProvider> (*shaderProviderOf)(
        const std::shared_ptr<Serialization::ISerializable>& object) = nullptr;
    // What a pass does with its shader provider as a provider: its scene, clearing, writing.
    Resources::IResourceProvider& (*shaderAsProvider)(Resources::ShaderProvider& provider) = nullptr;
};

// Static registration only; the makers replace the ones installed before.
void registerAssetProviderMakers(const AssetProviderMakers& makers);
const AssetProviderMakers& assetProviderMakers();

[[noreturn]] void failMissingProviderMaker(const char* what);

// The installed maker; throws "No <what> provider maker installed" when nobody installed it.
template <typename Maker>
Maker requireProviderMaker(Maker maker, const char* what) {
    if (!maker)
        failMissingProviderMaker(what);
    return maker;
}

}  // namespace BV::Diorel::Primitives
