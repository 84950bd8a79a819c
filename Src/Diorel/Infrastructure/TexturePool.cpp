#include "Src/Diorel/Infrastructure/TexturePool.h"

#include <typeinfo>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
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

Graphics::INativeTexture* TexturePool::create(const TexturePoolKey& key) {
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
    return resolver_->createPlatformTexture(descriptor);
}

std::shared_ptr<Graphics::INativeTexture> TexturePool::get(const TexturePoolKey& key) {
    Graphics::INativeTexture* texture = nullptr;
    if (auto it = freeByKey_.find(key); it != freeByKey_.end() && !it->second.empty()) {
        auto position = it->second.back();
        it->second.pop_back();
        if (it->second.empty())
            freeByKey_.erase(it);
        texture = position->texture.release();
        freeOrder_.erase(position);
    } else {
        texture = create(key);
        if (!texture)
            throw Exception("cannot take typeName of nullptr");
        BV_LOG_INFO(
            "[GenericPool] Created new %s. If you see this message too often, you probably allocating too many "
            "resources per frame.\n",
            Utils::demangle(typeid(*texture).name()).c_str());
    }
    std::weak_ptr<TexturePool> pool = weak_from_this();
    return std::shared_ptr<Graphics::INativeTexture>(texture, [pool, key](Graphics::INativeTexture* returned) {
        if (auto owner = pool.lock())
            owner->giveBack(key, returned);
        else
            delete returned;
    });
}

void TexturePool::giveBack(const TexturePoolKey& key, Graphics::INativeTexture* texture) {
    freeOrder_.push_back(FreeTexture{key, std::unique_ptr<Graphics::INativeTexture>(texture)});
    freeByKey_[key].push_back(std::prev(freeOrder_.end()));
    trim();
}

void TexturePool::setCapacity(std::size_t capacity) {
    capacity_ = capacity;
    trim();
}

void TexturePool::trim() {
    while (freeOrder_.size() > capacity_) {
        auto oldest = freeOrder_.begin();
        auto it = freeByKey_.find(oldest->key);
        it->second.remove(oldest);
        if (it->second.empty())
            freeByKey_.erase(it);
        freeOrder_.erase(oldest);
    }
}

}  // namespace BV::Diorel::Infrastructure
