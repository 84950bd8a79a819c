#pragma once
// The one-pass materials with which the renderer draws a visual's mip-map statistics,
// one per texture size and mip use, kept least recently used first out.

#include <cstdint>
#include <memory>

#include "Src/OpenGL/LRUCache.h"

namespace BV::Diorel::Primitives {
class Material;
}

namespace BV::Diorel::Infrastructure {

struct MipInfoKey {
    uint32_t width = 0;
    uint32_t height = 0;
    bool mipmaps = false;
    bool operator==(const MipInfoKey&) const = default;
};

struct MipInfoKeyHash {
    std::size_t operator()(const MipInfoKey& key) const;
};

// get() answers the material of the key, made on first request; a request makes it the
// most recent.
class MipPassCache final : public Cache<MipInfoKey, std::shared_ptr<Primitives::Material>, MipInfoKeyHash> {
public:
    static constexpr uint32_t CAPACITY = 128;

    MipPassCache() : Cache(CAPACITY, true) {}

    // "mipmap_material_WxH" over "statistics_mipmaps.glsl" with "uniMainTextureSize".
    std::shared_ptr<Primitives::Material> create(const MipInfoKey& key) override;
};

}  // namespace BV::Diorel::Infrastructure
