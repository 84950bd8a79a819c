#pragma once
// The concrete providers that assets make for themselves (a texture over a file or over a
// back-end texture, the provider a texture copy takes, the marker of a saved frame, a lens
// sound file, an audio effect preset, a mesh's render object, a pass's shader) are classes
// of the packages above the assets. The providers' package installs their makers here from a
// static installer every program linking it keeps (quor_link_hooks); an asset asking for a
// maker nobody installed throws.

#include <cstdint>
#include <memory>
#include <string>

#include "Src/Diorel/Primitives/IResourceProvider.h"

namespace BV {
class TextureBase;
}
namespace BV::Graphics {
class INativeTexture;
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
    std::shared_ptr<Resources::TextureProvider> (*engineTextureProxy)(Scene* scene,
                                                                      std::shared_ptr<TextureBase> texture) = nullptr;
    std::shared_ptr<Resources::TextureProvider> (*nativeTextureProxy)(
        Scene* scene, std::shared_ptr<Graphics::INativeTexture> texture) = nullptr;
    // What a copy of a texture holds: a clone of a provider that plays per texture (an
    // animation), else the same provider.
    std::shared_ptr<Resources::TextureProvider> (*providerForTextureCopy)(
        const std::shared_ptr<Resources::TextureProvider>& provider) = nullptr;
    // The file path behind a file texture; empty for other providers.
    std::string (*textureFilePath)(const Resources::TextureProvider& provider) = nullptr;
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

    // A render mesh's provider over a mesh it is given, or over a mesh file of the lens.
    std::shared_ptr<Resources::RenderObjectProvider> (*meshRenderObject)(Scene* scene,
                                                                         std::shared_ptr<Mesh> mesh) = nullptr;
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

// Static installers only; the makers replace the ones installed before.
void plugAssetProviderMakers(const AssetProviderMakers& makers);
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
