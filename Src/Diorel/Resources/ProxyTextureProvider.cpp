/*
 * Swaps the native texture behind a proxy and takes size and format from it; update() clears
 * initialized_ so that the old description no longer counts.
 */
#include "Src/Diorel/Resources/ProxyTextureProvider.h"

namespace BV::Diorel::Resources {

void ProxyTextureProvider::update(std::shared_ptr<Graphics::INativeTexture> texture, const glm::mat3& transform) {
    texture_ = std::move(texture);
    transform_ = transform;
    initialized_ = false;
}

void ProxyTextureProvider::initInternal() {
    if (!texture_) {
        // Without a texture the proxy describes itself as 0 by 0.
        TextureProvider::initInternal(0, 0, Format::RGBA8, 0, 0);
        return;
    }
    TextureProvider::initInternal(texture_->getWidth(), texture_->getHeight(), texture_->getFormat(),
                                  texture_->getDepth(), texture_->getArraySize());
}

}  // namespace BV::Diorel::Resources
