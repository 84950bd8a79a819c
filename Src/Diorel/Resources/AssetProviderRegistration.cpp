// Installs the providers that assets, scene systems and script objects make for themselves,
// and what they ask of providers (Primitives/AssetProviderMakers.h), in every program that
// links the providers, before any scene is made.

#include "Src/Common/LibraryStartUp.h"
#include "Src/Diorel/Primitives/AssetProviderMakers.h"
#include "Src/Diorel/Primitives/DynamicMesh.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/DynamicMeshRenderObjectProvider.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Resources/MarkerProvider.h"
#include "Src/Diorel/Resources/ProceduralTextureProvider.h"
#include "Src/Diorel/Resources/SegmentationTextureProvider.h"
#include "Src/Diorel/Resources/VideoTextureProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Rendering/ShaderProvider.h"
#include "Src/Diorel/Resources/AnimatedTextureFileProvider.h"
#include "Src/Diorel/Resources/AudioProviders.h"

namespace BV::Diorel::Resources {

namespace {

// The caller decides through ownsFile whether the provider owns the file, and keepTextureFile can
// take that ownership away again later.
std::shared_ptr<TextureProvider> fileTexture(Scene* scene, const IO::FileInfo& info, bool ownsFile) {
    auto provider = std::make_shared<FileTextureProvider>(scene, info, false);
    provider->setOwnsFile(ownsFile);
    return provider;
}

// Wraps a texture that already exists instead of naming a file to load. The proxy takes over the
// shared_ptr passed in, so the texture lives at least as long as the proxy holds it.
std::shared_ptr<TextureProvider> engineTextureProxy(Scene* scene, std::shared_ptr<TextureBase> texture) {
    return std::make_shared<ProxyTextureProvider>(scene, std::move(texture));
}

// Like engineTextureProxy, but with a replay handler attached before the proxy is handed out. Each
// proxy gets a handler of its own, so no replay state is shared between two of them.
std::shared_ptr<TextureProvider> sequencedEngineTextureProxy(Scene* scene, std::shared_ptr<TextureBase> texture) {
    auto proxy = std::make_shared<ProxyTextureProvider>(scene, std::move(texture));
    proxy->setReplayHandler(std::make_shared<SequencedProxyTextureReplayHandler>());
    return proxy;
}

std::shared_ptr<TextureProvider> nativeTextureProxy(Scene* scene, std::shared_ptr<Graphics::INativeTexture> texture) {
    return std::make_shared<ProxyTextureProvider>(scene, std::move(texture));
}

// An animated texture is cloned, so the copy gets a provider of its own instead of sharing one
// whose play, pause and current group would affect both. Other providers are shared as they are,
// and a null pointer comes back as null.
std::shared_ptr<TextureProvider> providerForTextureCopy(const std::shared_ptr<TextureProvider>& provider) {
    if (auto animated = std::dynamic_pointer_cast<AnimatedTextureFileProvider>(provider))
        return animated->clone();
    return provider;
}

// Returns null for a provider that is not a FileTextureProvider. Otherwise the pointer refers to
// data inside the provider, so it must not be kept beyond the provider's life.
const IO::FileInfo* textureFile(const TextureProvider& provider) {
    const auto* file = dynamic_cast<const FileTextureProvider*>(&provider);
    return file ? &file->getFileInfo() : nullptr;
}

// Gives up ownership of the file for a file texture; other kinds of provider are left untouched.
void keepTextureFile(TextureProvider& provider) {
    if (auto* file = dynamic_cast<FileTextureProvider*>(&provider))
        file->setOwnsFile(false);
}

std::shared_ptr<TextureProvider> loopingVideoTexture(Scene* scene, const IO::FileInfo& file) {
    auto video = std::make_shared<VideoTextureProvider>(scene, file, nullptr, true);
    video->setAutomaticPlayCount(-1);
    return video;
}

std::shared_ptr<TextureProvider> proceduralTexture(Scene* scene, uint32_t width, uint32_t height,
                                                   Graphics::INativeTexture::Format format) {
    // A format with no pixel size cannot back a pixel buffer, so the answer is null and callers
    // have to test for it.
    if (ProceduralTextureProvider::bytesPerPixel(format) == 0)
        return nullptr;
    return std::make_shared<ProceduralTextureProvider>(scene, width, height, format, true);
}

void updateSegmentationTextures(Scene& scene) {
    // Without an entity registry there is no list of providers to go through, so the call does
    // nothing.
    if (!servicesOf(scene).getEntityRegistry())
        return;
    const auto& providers = servicesOf(scene).getEntityRegistry()->list<SegmentationTextureProvider>();
    // Index and size are evaluated afresh on each turn, so no iterator is held across
    // updateResolution.
    for (std::size_t i = 0; i < providers.size(); ++i)
        providers[i]->updateResolution();
}

std::shared_ptr<BinFileProvider> binFile(Scene* scene, const IO::FileInfo& file) {
    return std::make_shared<BinFileProvider>(scene, file);
}

// The caller sees only the MarkerProvider interface; the folder-based implementation is chosen
// here.
std::shared_ptr<MarkerProvider> markerFolder(Scene* scene, const IO::FileInfo& folder) {
    return std::make_shared<FileBasedMarkerProvider>(scene, folder);
}

// Setting the name through setFileName also marks the file as relative to the lens. Nothing is
// opened here: the track is created when load is called.
std::shared_ptr<ResourceProvider<Primitives::AudioTrack>> lensAudioTrack(Scene* scene, const std::string& name) {
    auto provider = std::make_shared<FileAudioTrackProvider>(scene);
    provider->setFileName(name);
    return provider;
}

std::shared_ptr<ResourceProvider<Primitives::AudioEffect>> audioEffect(
    Scene* scene, std::shared_ptr<Primitives::AudioEffect> effect) {
    return std::make_shared<AudioEffectProvider>(scene, std::move(effect));
}

// The builder only hands back providers dynamicMesh made.
DynamicMeshRenderObjectProvider& asDynamic(RenderObjectProvider& provider) {
    return static_cast<DynamicMeshRenderObjectProvider&>(provider);
}

// The one maker whose result may be passed to updateDynamicMesh and the two serializable
// functions, because they cast to this concrete type without a check.
std::shared_ptr<RenderObjectProvider> dynamicMesh(Scene* scene, std::shared_ptr<Primitives::DynamicMesh> mesh) {
    return std::make_shared<DynamicMeshRenderObjectProvider>(scene, std::move(mesh));
}

// The cast in asDynamic is static, so a provider of another kind is undefined behaviour rather
// than an error. Hand in only what dynamicMesh returned.
void updateDynamicMesh(RenderObjectProvider& provider, const std::shared_ptr<Primitives::Mesh>& mesh, bool copy) {
    asDynamic(provider).updateMesh(mesh, copy);
}

bool isDynamicMeshSerializable(const RenderObjectProvider& provider) {
    // Casts by itself because asDynamic takes a non-const reference; the same precondition on the
    // provider holds.
    return static_cast<const DynamicMeshRenderObjectProvider&>(provider).getSerializable();
}

void setDynamicMeshSerializable(RenderObjectProvider& provider, bool serializable) {
    asDynamic(provider).setSerializable(serializable);
}

std::shared_ptr<RenderObjectProvider> meshRenderObject(Scene* scene, std::shared_ptr<Primitives::Mesh> mesh) {
    return std::make_shared<MeshRenderObjectProvider>(scene, std::move(mesh));
}

// Unlike the dynamic mesh functions, this accepts any render object provider: the cast is checked,
// and one that is not a MeshRenderObjectProvider is ignored.
void refreshMeshRenderObject(RenderObjectProvider& provider) {
    if (auto* mesh = dynamic_cast<MeshRenderObjectProvider*>(&provider))
        mesh->updateCurrentMesh();
}

std::shared_ptr<RenderObjectProvider> fileRenderObject(Scene* scene, const IO::FileInfo& info) {
    return std::make_shared<FileRenderObjectProvider>(scene, info);
}

std::shared_ptr<ShaderProvider> fileShader(Scene* scene, const std::string& fileName, bool fromCore) {
    return std::make_shared<FileShaderProvider>(scene, fileName, fromCore);
}

// Gives null when the object is not a shader provider. On success the result shares ownership with
// the argument, so it keeps the same object alive.
std::shared_ptr<ShaderProvider> shaderProviderOf(const std::shared_ptr<Serialization::ISerializable>& object) {
    return std::dynamic_pointer_cast<ShaderProvider>(object);
}

// A plain conversion to the base class, done here because it needs the full definition of
// ShaderProvider, which callers that only know its name lack.
IResourceProvider& shaderAsProvider(ShaderProvider& provider) { return provider; }

// Fills a table of function pointers through which other code reaches the concrete providers
// without including their headers. A new maker needs its function above and its assignment here.
// The result is constant and the caller ignores it.
bool registerPlugins() {
    Primitives::AssetProviderMakers makers;
    makers.fileTexture = &fileTexture;
    makers.engineTextureProxy = &engineTextureProxy;
    makers.sequencedEngineTextureProxy = &sequencedEngineTextureProxy;
    makers.nativeTextureProxy = &nativeTextureProxy;
    makers.providerForTextureCopy = &providerForTextureCopy;
    makers.textureFile = &textureFile;
    makers.keepTextureFile = &keepTextureFile;
    makers.loopingVideoTexture = &loopingVideoTexture;
    makers.proceduralTexture = &proceduralTexture;
    makers.updateSegmentationTextures = &updateSegmentationTextures;
    makers.binFile = &binFile;
    makers.markerFolder = &markerFolder;
    makers.lensAudioTrack = &lensAudioTrack;
    makers.audioEffect = &audioEffect;
    makers.dynamicMesh = &dynamicMesh;
    makers.updateDynamicMesh = &updateDynamicMesh;
    makers.isDynamicMeshSerializable = &isDynamicMeshSerializable;
    makers.setDynamicMeshSerializable = &setDynamicMeshSerializable;
    makers.meshRenderObject = &meshRenderObject;
    makers.refreshMeshRenderObject = &refreshMeshRenderObject;
    makers.fileRenderObject = &fileRenderObject;
    makers.fileShader = &fileShader;
    makers.shaderProviderOf = &shaderProviderOf;
    makers.shaderAsProvider = &shaderAsProvider;
    // Handed over only when every assignment above is done, so the registered table has no
    // half-filled state.
    Primitives::registerAssetProviderMakers(makers);
    return true;
}

}  // namespace

}  // namespace BV::Diorel::Resources

namespace BV::StartUp {

// vistrel_providers's initialiser, called by the start-up of every program that links it.
void initialiseAssetProviders() {
    // The makers are registered before the library reports itself initialised, so whatever relies
    // on that report finds them in place.
    BV::Diorel::Resources::registerPlugins();
    libraryInitialised("vistrel_providers");
}

}  // namespace BV::StartUp
