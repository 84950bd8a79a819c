#pragma once
// The one-pass materials with which the renderer draws a visual's mip-map statistics,
// one per texture size and mip use, kept least recently used first out.

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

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

class MipPassCache {
public:
    static constexpr std::size_t CAPACITY = 128;

    // The material of the key, made on first request; a request makes it the most recent.
    const std::shared_ptr<Primitives::Material>& get(const MipInfoKey& key);
    std::size_t size() const { return entries_.size(); }
    bool contains(const MipInfoKey& key) const { return entries_.contains(key); }

    // "mipmap_material_WxH" over "statistics_mipmaps.glsl" with "uniMainTextureSize".
    static std::shared_ptr<Primitives::Material> create(const MipInfoKey& key);

private:
    using Order = std::list<MipInfoKey>;
    std::unordered_map<MipInfoKey, std::pair<std::shared_ptr<Primitives::Material>, Order::iterator>, MipInfoKeyHash>
        entries_;
    Order order_;  // most recent first
};

}  // namespace BV::Diorel::Infrastructure
