/*
 * Presents a texture held elsewhere as a texture provider with its own recorded size, format and
 * coordinate transform. The update() overloads reduce their sources to one native texture, which
 * acquireInternal() hands out and whose presence decides the load status. Null sources lead to
 * resetProxy(). For replay, only the size, format, index and transform are recorded, so a restored
 * proxy describes a texture without holding one.
 */
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/OpenGL/Textures/TextureBase.h"

namespace BV::Diorel::Resources {

ProxyTextureProvider::ProxyTextureProvider(Scene* scene) : TextureProvider(scene) { resetProxy(); }

// Delegates to the empty constructor first, so a null texture simply leaves a proxy of size 0 x 0.
ProxyTextureProvider::ProxyTextureProvider(Scene* scene, std::shared_ptr<Graphics::INativeTexture> texture)
    : ProxyTextureProvider(scene) {
    update(std::move(texture));
}

ProxyTextureProvider::ProxyTextureProvider(Scene* scene, std::shared_ptr<TextureBase> texture)
    : ProxyTextureProvider(scene) {
    update(std::move(texture));
}

ProxyTextureProvider::ProxyTextureProvider(Scene* scene,
                                           std::shared_ptr<Infrastructure::TexturePacker::PackedTextureRef> region)
    : ProxyTextureProvider(scene) {
    update(region);
}

void ProxyTextureProvider::update(std::shared_ptr<Graphics::INativeTexture> texture) {
    if (!texture) {
        resetProxy();
        return;
    }
    // The size and format are read before the pointer is moved from on the next line; the other
    // order would read through null.
    TextureProvider::initInternal(texture->getWidth(), texture->getHeight(), texture->getFormat(), 0, 0);
    proxiedTexture_ = std::move(texture);
}

void ProxyTextureProvider::update(std::shared_ptr<Graphics::INativeTexture> texture, const glm::mat3& transform) {
    // With a null texture this empties the proxy, and the transform is still stored.
    update(std::move(texture));
    transform_ = transform;
}

void ProxyTextureProvider::update(std::shared_ptr<TextureBase> texture) {
    if (!texture) {
        resetProxy();
        return;
    }
    Resolver* resolver = &Infrastructure::SharedResources::currentResolver();
    std::shared_ptr<Graphics::INativeTexture> wrapped(resolver->createPlatformTexture(texture, Format::RGBA8));
    // Checked before any member changes, so a failed wrap throws and leaves the proxy with its
    // previous texture and size.
    if (!wrapped)
        throw Exception("Couldn't create texture");
    proxiedTexture_ = std::move(wrapped);
    TextureProvider::initInternal(static_cast<uint32_t>(texture->readableWidth()),
                                  static_cast<uint32_t>(texture->readableHeight()), Format::RGBA8, 0, 0);
}

void ProxyTextureProvider::update(const std::shared_ptr<Infrastructure::TexturePacker::PackedTextureRef>& region) {
    if (!region) {
        resetProxy();
        return;
    }
    // The region holds its atlas weakly. Once locked and stored below, the atlas is kept alive by
    // this proxy.
    auto atlas = region->atlasTexture.lock();
    if (!atlas) {
        proxiedTexture_.reset();
        return;
    }
    transform_ = region->getTransform();
    // Reports the region's size and not the atlas's: a 2 x 2 region of an 8 x 8 atlas is a 2 x 2
    // texture to its users.
    TextureProvider::initInternal(static_cast<uint32_t>(region->region.width),
                                  static_cast<uint32_t>(region->region.height), atlas->getFormat(), 0, 0);
    proxiedTexture_ = std::move(atlas);
}

void ProxyTextureProvider::resetProxy() {
    proxiedTexture_.reset();
    TextureProvider::initInternal(0, 0, Format::RGBA8, 0, 0);
}

void ProxyTextureProvider::overrideDimensions(uint32_t width, uint32_t height, Format format) {
    TextureProvider::initInternal(width, height, format, 0, 0);
}

void ProxyTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Serialization::Key("type"), typeNameString);
}

void ProxyTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void ProxyTextureProvider::ReplayEntry::registerSchema(ReplayReflect& reflect) {
    reflect.registerSchema(std::string(typeNameString) + ".ReplayEntry", false);
}

void ProxyTextureProvider::recordResourcesToReplay(ReplayTable* table,
                                                   std::span<const IReplayResource* const> resources,
                                                   ReplayResourceRegistry&) {
    // One entry for each resource, so that indices match; a resource that is not a proxy is
    // skipped and its slot keeps what it held.
    table->entries.resize(resources.size());
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const auto* proxy = dynamic_cast<const ProxyTextureProvider*>(resources[i]);
        if (!proxy)
            continue;
        ReplayEntry& entry = table->entries[i];
        // Width and height are stored in 16 bits, which holds sizes up to 65535.
        entry.width = static_cast<uint16_t>(proxy->width_);
        entry.height = static_cast<uint16_t>(proxy->height_);
        entry.format = static_cast<uint8_t>(proxy->format_);
        entry.replayIndex = proxy->replayIndex_;
        entry.transform = proxy->transform_;
    }
}

void ProxyTextureProvider::updateResourcesFromReplay(const ReplayTable* table,
                                                     std::vector<std::shared_ptr<ProxyTextureProvider>>& providers) {
    // Matches the list to the table: surplus providers are dropped, and new slots are null until
    // the loop fills them with proxies that have no scene.
    providers.resize(table->entries.size());
    for (std::size_t i = 0; i < providers.size(); ++i) {
        if (!providers[i])
            providers[i] = std::make_shared<ProxyTextureProvider>(nullptr);
        const ReplayEntry& entry = table->entries[i];
        // The typed null picks the native texture overload. It also sets the size to 0 x 0, so it
        // has to come before overrideDimensions().
        providers[i]->update(std::shared_ptr<Graphics::INativeTexture>());
        providers[i]->overrideDimensions(entry.width, entry.height, static_cast<Format>(entry.format));
        // Set explicitly because emptying the proxy does not touch the transform of a provider
        // that is used again.
        providers[i]->setTransform(entry.transform);
    }
}

}  // namespace BV::Diorel::Resources
