/*
 * Makes the texture and CPU array pairs that the generic pool hands out for a given size, and
 * hashes that size for its lookup. Creation needs a current set with a resolver, since
 * currentResolver throws otherwise.
 */
#include "Src/Diorel/Infrastructure/StrandDataMapPool.h"

#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"

namespace BV::Diorel::Infrastructure {

std::size_t StrandDataMapPoolKeyHash::operator()(const StrandDataMapPoolKey& key) const {
    std::uint64_t seed = 0;
    // The shifted seed makes the order count, so 64x8 and 8x64 generally hash apart.
    for (const std::uint64_t value : {std::uint64_t{key.pointCount}, std::uint64_t{key.strandCount}})
        seed ^= value + 0x9E3779B9ULL + (seed << 6) + (seed >> 2);
    return static_cast<std::size_t>(seed);
}

std::shared_ptr<StrandDataMapPool> StrandDataMapPool::create() {
    return std::shared_ptr<StrandDataMapPool>(new StrandDataMapPool());
}

std::unique_ptr<StrandDataMapValue> StrandDataMapPool::create(const StrandDataMapPoolKey& key) {
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.textureType = Rendering::TextureCreationDescriptor::Texture2D;
    descriptor.width = key.pointCount;
    descriptor.height = key.strandCount;
    descriptor.depth = 1;
    descriptor.format = Graphics::INativeTexture::Format::RGBA32F;
    descriptor.samples = 1;
    descriptor.mipmapMode = Graphics::INativeTexture::MipmapMode::None;
    std::shared_ptr<Graphics::INativeTexture> native(
        SharedResources::currentResolver().createPlatformTexture(descriptor));
    // A back end that makes no texture yields null here, before any texel memory is allocated.
    if (!native)
        return nullptr;
    auto value = std::make_unique<StrandDataMapValue>();
    value->texture = std::make_shared<Primitives::Texture>(nullptr, std::move(native));
    // Widened before multiplying, because 70000 x 70000 would wrap in 32 bits.
    value->texels.resize(std::size_t{key.pointCount} * key.strandCount);
    return value;
}

}  // namespace BV::Diorel::Infrastructure
