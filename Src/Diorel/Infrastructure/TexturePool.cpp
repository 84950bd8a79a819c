#include "Src/Diorel/Infrastructure/TexturePool.h"

#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"

namespace BV::Diorel::Infrastructure {

std::size_t TexturePoolKey::hash() const {
    auto combine = [](uint64_t seed, uint64_t value) {
        return seed ^ ((seed << 6) + (seed >> 2) + value + 0x9e3779b9ULL);
    };
    uint64_t h = static_cast<uint64_t>(static_cast<int64_t>(width)) + 0x9e3779b9ULL;
    h = combine(h, static_cast<uint64_t>(static_cast<int64_t>(height)));
    h = combine(h, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(format))));
    h = combine(h, static_cast<uint64_t>(hints));
    h = combine(h, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(mipmapMode))));
    return static_cast<std::size_t>(h);
}

std::shared_ptr<TexturePool> TexturePool::create(const Resolver* resolver) {
    return std::shared_ptr<TexturePool>(new TexturePool(resolver));
}

std::unique_ptr<Graphics::INativeTexture> TexturePool::create(const TexturePoolKey& key) {
    if (!resolver_)
        return nullptr;
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.textureType = Rendering::TextureCreationDescriptor::Texture2D;
    descriptor.width = static_cast<uint32_t>(key.width);
    descriptor.height = static_cast<uint32_t>(key.height);
    descriptor.depth = 1;
    descriptor.format = key.format;
    descriptor.hints = key.hints;
    descriptor.samples = 1;
    descriptor.mipmapMode = key.mipmapMode;
    return std::unique_ptr<Graphics::INativeTexture>(resolver_->createPlatformTexture(descriptor));
}

}  // namespace BV::Diorel::Infrastructure
