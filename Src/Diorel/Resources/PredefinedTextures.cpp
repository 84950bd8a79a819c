// The shared resources' predefined script textures: each over a builtin texture provider,
// which lives with the other providers.

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/BuiltinTextureProvider.h"

namespace BV::Diorel::Infrastructure {

std::shared_ptr<Primitives::Texture> SharedResources::getPredefinedTexture(PredefinedTexture index) {
    const auto slot = static_cast<std::size_t>(index);
    if (slot >= PREDEFINED_TEXTURE_COUNT)
        throw Exception("Out of range predefined texture requested");
    auto& texture = predefinedTextures_[slot];
    if (!texture) {
        auto made = std::make_shared<Primitives::Texture>(
            nullptr, std::make_shared<Resources::BuiltinTextureProvider>(nullptr, index));
        for (const auto& [name, which] : Resources::BuiltinTextureProvider::names())
            if (which == index)
                made->setName(std::string(name));
        texture = std::move(made);
    }
    return texture;
}

}  // namespace BV::Diorel::Infrastructure
