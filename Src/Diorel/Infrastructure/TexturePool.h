#pragma once
// Recycles blank native textures of one size, format, creation hints and mipmap mode
// for render targets and scratch textures. A texture handed out goes back to the pool
// when its last holder lets go (or is destroyed when the pool is gone); the most
// recently returned one of a key is reused first, and the oldest free ones are destroyed
// beyond the capacity.

#include <cstdint>
#include <memory>

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Infrastructure/GenericPool.h"

namespace BV::Diorel {
class Resolver;
}

namespace BV::Diorel::Infrastructure {

struct TexturePoolKey {
    int32_t width = 0;
    int32_t height = 0;
    Graphics::INativeTexture::Format format = Graphics::INativeTexture::Format::RGBA8;
    uint32_t hints = 0;
    Graphics::INativeTexture::MipmapMode mipmapMode = Graphics::INativeTexture::MipmapMode::None;

    bool operator==(const TexturePoolKey&) const = default;
    // The hash-combine rule of the Boost libraries over the five fields, seed 0.
    std::size_t hash() const;
};

struct TexturePoolKeyHash {
    std::size_t operator()(const TexturePoolKey& key) const { return key.hash(); }
};

class TexturePool : public GenericPool<Graphics::INativeTexture, TexturePoolKey, TexturePoolKeyHash> {
public:
    static constexpr std::size_t DEFAULT_CAPACITY = 100000;

    static std::shared_ptr<TexturePool> create(const Resolver* resolver);

    // Throws "cannot take typeName of nullptr" when the back end makes no texture.
    std::shared_ptr<Graphics::INativeTexture> get(const TexturePoolKey& key) { return take(key); }
    std::size_t freeCount() const { return idleCount(); }

protected:
    explicit TexturePool(const Resolver* resolver) : GenericPool(DEFAULT_CAPACITY), resolver_(resolver) {}
    std::unique_ptr<Graphics::INativeTexture> create(const TexturePoolKey& key) override;

private:
    const Resolver* resolver_;
};

}  // namespace BV::Diorel::Infrastructure
