/*
 * Builds the material for a cache miss and hashes the keys by which the cache finds it again.
 */
#include "Src/Diorel/Infrastructure/MipPassCache.h"

#include <string>

#include <glm/vec3.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"

namespace BV::Diorel::Infrastructure {

// Mixing the running seed into each step makes the order count, so 512x256 and 256x512 are not
// simply summed to one hash.
std::size_t MipInfoKeyHash::operator()(const MipInfoKey& key) const {
    uint64_t seed = 0;
    for (uint64_t value : {uint64_t{key.width}, uint64_t{key.height}, uint64_t{key.mipmaps}})
        seed ^= value + 0x9E3779B9ULL + (seed << 6) + (seed >> 2);
    return static_cast<std::size_t>(seed);
}

std::shared_ptr<Primitives::Material> MipPassCache::create(const MipInfoKey& key) {
    const std::string size = std::to_string(key.width) + "x" + std::to_string(key.height);
    // The mip flag is not in the names; only the key tells the two variants apart.
    auto material = Primitives::Material::makeSinglePass(nullptr, "mipmap_material_" + size, "mipmap_pass_" + size,
                                                         "statistics_mipmaps.glsl", true);
    if (material->getPasses().empty() || !material->getPasses().front())
        throw Exception("N\\A");
    static const PooledString SIZE_NAME("uniMainTextureSize");
    // A 512x256 key with mip-maps gives (512, 256, 1); without them the last component is 0.
    material->getPasses().front()->setVec3Parameter(
        SIZE_NAME, glm::vec3(static_cast<float>(key.width), static_cast<float>(key.height), key.mipmaps ? 1.0f : 0.0f));
    return material;
}

}  // namespace BV::Diorel::Infrastructure
