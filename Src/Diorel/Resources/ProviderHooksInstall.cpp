// Installs what the scene's systems need of the providers (Infrastructure/ProviderHooks.h) in
// every program that links the providers, before any scene is made.

#include "Src/Diorel/Infrastructure/ProviderHooks.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Resources/ProceduralTextureProvider.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Resources/SegmentationTextureProvider.h"
#include "Src/Diorel/Resources/VideoTextureProvider.h"
#include "Src/Diorel/Scene.h"
#include "Src/Diorel/SceneEntity.h"

namespace {

using namespace BV::Diorel;
using Resources::TextureProvider;

std::shared_ptr<TextureProvider> imageFileTexture(Scene* scene, const BV::IO::FileInfo& file) {
    return std::make_shared<Resources::FileTextureProvider>(scene, file, false);
}

std::shared_ptr<TextureProvider> loopingVideoTexture(Scene* scene, const BV::IO::FileInfo& file) {
    auto video = std::make_shared<Resources::VideoTextureProvider>(scene, file, nullptr, true);
    // Set before the provider is handed out, so the receiver needs no knowledge of the concrete
    // video class.
    video->setAutomaticPlayCount(-1);
    return video;
}

std::shared_ptr<TextureProvider> proxyTexture(Scene* scene, std::shared_ptr<BV::TextureBase> texture) {
    return std::make_shared<Resources::ProxyTextureProvider>(scene, std::move(texture));
}

std::shared_ptr<TextureProvider> proceduralTexture(Scene* scene, uint32_t width, uint32_t height,
                                                   BV::Graphics::INativeTexture::Format format) {
    // A format without a byte size gets null and no provider, so the caller has to test the
    // result. For the others, the final true makes the texture start zeroed.
    if (Resources::ProceduralTextureProvider::bytesPerPixel(format) == 0)
        return nullptr;
    return std::make_shared<Resources::ProceduralTextureProvider>(scene, width, height, format, true);
}

// Null means that the provider is not a file texture. Otherwise the pointer is borrowed: it refers
// to the object behind getFileInfo(), and the caller must neither free it nor keep it beyond that
// object's life.
const BV::IO::FileInfo* imageFileOf(const TextureProvider& provider) {
    const auto* file = dynamic_cast<const Resources::FileTextureProvider*>(&provider);
    return file ? &file->getFileInfo() : nullptr;
}

// Other kinds of provider are left alone without an error.
void keepImageFile(TextureProvider& provider) {
    if (auto* file = dynamic_cast<Resources::FileTextureProvider*>(&provider))
        file->setOwnsFile(false);
}

std::shared_ptr<Resources::BinFileProvider> binFile(Scene* scene, const BV::IO::FileInfo& file) {
    return std::make_shared<Resources::BinFileProvider>(scene, file);
}

// Both buffers are marked as dynamic before the provider leaves this function. It is returned as
// the base type, so later changes to the mesh are passed on through refreshDynamicMesh(), which
// casts back.
std::shared_ptr<Resources::RenderObjectProvider> dynamicMesh(Scene* scene, std::shared_ptr<Primitives::Mesh> mesh) {
    auto provider = std::make_shared<Resources::MeshRenderObjectProvider>(scene, std::move(mesh));
    provider->setVertexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    provider->setIndexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    return provider;
}

void refreshDynamicMesh(Resources::RenderObjectProvider& provider) {
    if (auto* mesh = dynamic_cast<Resources::MeshRenderObjectProvider*>(&provider))
        mesh->updateCurrentMesh();
}

void updateSegmentationTextures(Scene& scene) {
    // A scene may have no entity registry; there is then nothing to update.
    if (!scene.getEntityRegistry())
        return;
    const auto& providers = scene.getEntityRegistry()->list<Resources::SegmentationTextureProvider>();
    for (std::size_t i = 0; i < providers.size(); ++i)
        providers[i]->updateResolution();
}

bool install() {
    // The hooks are matched by position, so their order must follow the fields of the hooks
    // structure. The compiler does not catch every mix-up: imageFileTexture and
    // loopingVideoTexture have the same signature and could be swapped unnoticed.
    Infrastructure::installProviderHooks({&imageFileTexture, &loopingVideoTexture, &proxyTexture, &proceduralTexture,
                                          &imageFileOf, &keepImageFile, &binFile, &dynamicMesh, &refreshDynamicMesh,
                                          &updateSegmentationTextures});
    return true;
}

}  // namespace

// Kept by the linker in every program that links the providers (quor_link_hooks).
extern "C" const bool quor_hooks_vistrel_diorel_providers;
// Initialising this constant is what runs install(); the value itself carries no information. The
// order of such initialisers across source files is unspecified, so another file's static
// initialiser must not count on the hooks being there.
extern "C" const bool quor_hooks_vistrel_diorel_providers = install();
