#pragma once
// Recycles blank native textures of one size, format, creation hints and mipmap mode
// for render targets and scratch textures. A texture handed out goes back to the pool
// when its last holder lets go (or is destroyed when the pool is gone); the most
// recently returned one of a key is reused first, and the oldest free ones are destroyed
// beyond the capacity.

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "Src/Common/Graphics/INativeTexture.h"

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

class TexturePool : public std::enable_shared_from_this<TexturePool> {
public:
    static constexpr std::size_t DEFAULT_CAPACITY = 100000;

    static std::shared_ptr<TexturePool> create(const Resolver* resolver);
    virtual ~TexturePool() = default;

    // Throws "cannot take typeName of nullptr" when the back end makes no texture.
    std::shared_ptr<Graphics::INativeTexture> get(const TexturePoolKey& key);

    std::size_t freeCount() const { return freeOrder_.size(); }
    std::size_t getCapacity() const { return capacity_; }
    // Destroys the oldest free textures beyond the new capacity.
    void setCapacity(std::size_t capacity);

protected:
    explicit TexturePool(const Resolver* resolver) : resolver_(resolver) {}
    virtual Graphics::INativeTexture* create(const TexturePoolKey& key);

private:
    struct FreeTexture {
        TexturePoolKey key;
        std::unique_ptr<Graphics::INativeTexture> texture;
    };
    void giveBack(const TexturePoolKey& key, Graphics::INativeTexture* texture);
    void trim();

    const Resolver* resolver_;
    std::size_t capacity_ = DEFAULT_CAPACITY;
    // Every free texture in return order, and per key the positions, newest last.
    std::list<FreeTexture> freeOrder_;
    std::unordered_map<TexturePoolKey, std::list<std::list<FreeTexture>::iterator>, TexturePoolKeyHash> freeByKey_;
};

}  // namespace BV::Diorel::Infrastructure
