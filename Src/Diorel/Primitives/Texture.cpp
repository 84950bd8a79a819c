/*
 * Implements the texture asset as a thin shell around one shared provider: drawing, size queries
 * and scene storage all end up there. The path, engine-texture and native-texture constructors get
 * their provider from the registered makers and hand it to the provider constructor, which passes
 * it through setRefProvider and its null check. A texture may also exist with no provider, after
 * the factory constructor or a read without a record, so each method either tolerates that or
 * throws through requireProvider.
 */
#include "Src/Diorel/Primitives/Texture.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/AssetProviderMakers.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Graphics/IUseRendering.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
// Shared by read and write. Under a changed key, scenes saved earlier would load without their
// provider, because read returns quietly when the key is missing.
constexpr Serialization::Key PROVIDER_KEY("provider");

std::shared_ptr<Resources::TextureProvider> fileProvider(Scene* scene, const std::string& path, int32_t location) {
    auto make = requireProviderMaker(assetProviderMakers().fileTexture, "file texture");
    // The final false leaves the file alone; textureOwningFile passes true for a file that goes
    // with its provider.
    return make(scene, IO::FileInfo(path, "", location), false);
}

std::shared_ptr<Resources::TextureProvider> proxyProvider(Scene* scene, std::shared_ptr<TextureBase> texture) {
    return requireProviderMaker(assetProviderMakers().engineTextureProxy, "texture proxy")(scene, std::move(texture));
}

std::shared_ptr<Resources::TextureProvider> proxyProvider(Scene* scene,
                                                          std::shared_ptr<Graphics::INativeTexture> texture) {
    return requireProviderMaker(assetProviderMakers().nativeTextureProxy, "texture proxy")(scene, std::move(texture));
}
}  // namespace

Texture::Texture(Scene* scene, const BV::uid& id) : Asset(scene, id) {}

Texture::Texture(Scene* scene) : Asset(scene, BV::uid()) {}

Texture::Texture(Scene* scene, std::shared_ptr<Resources::TextureProvider> provider) : Asset(scene, BV::uid()) {
    setRefProvider(std::move(provider));
}

Texture::Texture(Scene* scene, const std::string& path, int32_t location)
    : Texture(scene, fileProvider(scene, path, location)) {}

Texture::Texture(Scene* scene, std::shared_ptr<TextureBase> texture)
    : Texture(scene, proxyProvider(scene, std::move(texture))) {}

Texture::Texture(Scene* scene, std::shared_ptr<Graphics::INativeTexture> texture)
    : Texture(scene, proxyProvider(scene, std::move(texture))) {}

// A provider shared with another texture (a copy) stays loaded for it: only the last
// texture holding the provider releases its resource early.
Texture::~Texture() {
    // Encoding jobs can outlive the texture since they share the save state. Marking the saves
    // here makes a late job remove its own file.
    for (PendingFrameSave& save : pendingSaves_)
        abandon(save);
    if (provider_ && provider_.use_count() == 1) {
        // An exception leaving a destructor would end the program, so a failing clear is
        // swallowed.
        try {
            provider_->clear();
        } catch (const std::exception&) {
        }
    }
}

void Texture::setRefProvider(std::shared_ptr<Resources::TextureProvider> provider) {
    if (!provider)
        throw Exception("Can't set empty provider");
    provider_ = std::move(provider);
}

Resources::TextureProvider& Texture::requireProvider() const {
    if (!provider_)
        throw Exception("No provider");
    return *provider_;
}

Rendering::IGraphicsTexture::Source Texture::acquireForGraphics(Rendering::IRenderer* renderer) {
    Resources::TextureProvider* provider = provider_.get();
    if (!provider)
        throw Exception("provider cannot be nullptr");
    // Rendering comes before acquire, so that a provider which draws on demand has its content
    // ready when the texture is fetched. A null renderer skips the step.
    if (renderer)
        if (auto* onDemand = dynamic_cast<Rendering::IUseRendering*>(provider))
            onDemand->render(*renderer);
    auto acquired = provider->acquire(Resources::NoArgs(), true);
    Source source;
    // Until the provider reports Loaded the native texture is null while size, transform and
    // clipping are still filled in, so callers must test the pointer.
    source.texture = acquired.status == Resources::LoadStatus::Loaded ? acquired.resource : nullptr;
    source.width = provider->getWidth();
    source.height = provider->getHeight();
    source.transform = provider->getTransform();
    source.uvClipping = provider->getUvClippingMinMax();
    return source;
}

// Answers 0 without a provider instead of throwing, which lets toString work on an empty texture.
uint32_t Texture::getWidth() const { return provider_ ? provider_->getWidth() : 0; }

uint32_t Texture::getHeight() const { return provider_ ? provider_->getHeight() : 0; }

Graphics::INativeTexture::Format Texture::getColorspace() const { return requireProvider().getColorspace(); }

// Clears the provider even when other textures share it, unlike the destructor, which checks the
// use count first.
void Texture::destroy() { requireProvider().clear(); }

std::string Texture::toString() const {
    return Asset::toString() + ", width: " + std::to_string(getWidth()) + ", height: " + std::to_string(getHeight());
}

// The caller owns the returned raw pointer. Pending saves stay with the original, and a shared
// provider raises the use count that the destructor tests.
Asset* Texture::copy(SceneObject*, Serialization::ReferenceSerializationContext*) const {
    auto* texture = new Texture(getScene());
    if (provider_)
        texture->provider_ =
            requireProviderMaker(assetProviderMakers().providerForTextureCopy, "texture copy")(provider_);
    return texture;
}

void Texture::read(Serialization::IDeserializationContext* context) {
    Asset::read(context);
    if (!context->hasValue(PROVIDER_KEY))
        return;
    context->begin(PROVIDER_KEY);
    std::shared_ptr<Serialization::ISerializable> object;
    try {
        // begin and end must stay paired, so the key is closed on the error path too before the
        // exception travels on.
        object = context->deserializeSerializable(nullptr);
    } catch (...) {
        context->end();
        throw;
    }
    context->end();
    // Anything that is no texture provider is not kept.
    if (auto provider = std::dynamic_pointer_cast<Resources::TextureProvider>(object))
        provider_ = std::move(provider);
}

// A texture without a provider writes no provider record: an empty one could not be
// read back.
void Texture::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    if (provider_)
        context->writeSerializable(PROVIDER_KEY, provider_.get());
}

}  // namespace BV::Diorel::Primitives
