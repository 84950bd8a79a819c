/*
 * Creates the native render target lazily and keeps it supplied with the size, mipmap switch and
 * format stored here. Acquiring the texture and resolving both go through the derived class's
 * getRenderTarget(), which can hand over to configuredRenderTarget() to push the current settings.
 * A new size is also passed at once to a target that already exists.
 */
#include "Src/Diorel/Rendering/BaseRenderTargetProvider.h"

#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/internal/RenderTargetSize.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"

namespace BV::Diorel::Rendering {

BaseRenderTargetProvider::BaseRenderTargetProvider(Scene* scene, Format format)
    : TextureProvider(scene), textureFormat_(format) {}

BaseRenderTargetProvider::~BaseRenderTargetProvider() {
    renderTarget_.reset();
    inputTexture_.reset();
}

// Asking for the status creates nothing: before the first getRenderTarget() the answer is Idle.
Resources::LoadStatus BaseRenderTargetProvider::getLoadStatus() const {
    return renderTarget_ && renderTarget_->getNativeTexture() ? Resources::LoadStatus::Loaded
                                                              : Resources::LoadStatus::Idle;
}

Graphics::INativeTexture* BaseRenderTargetProvider::acquireInternal() {
    return getRenderTarget()->getNativeTexture().get();
}

const glm::mat3& BaseRenderTargetProvider::getTransform() {
    static const glm::mat3 IDENTITY(1.0f);
    return IDENTITY;
}

void BaseRenderTargetProvider::resolve(Rendering::IRenderer* renderer) {
    if (renderer)
        renderer->resolve(getRenderTarget(), false);
}

void BaseRenderTargetProvider::ensureRenderTarget() {
    if (!renderTarget_)
        renderTarget_ = std::make_shared<Rendering::ForwardRendererRenderTarget>(getScene());
}

// The settings are pushed on every call, since setEnableMipmaps() merely stores its flag and
// relies on this to reach the target.
Rendering::ForwardRendererRenderTarget* BaseRenderTargetProvider::configuredRenderTarget(const Size<unsigned>& size) {
    ensureRenderTarget();
    renderTarget_->setResolution(size, mipmaps_);
    renderTarget_->setTextureFormat(textureFormat_);
    return renderTarget_.get();
}

void BaseRenderTargetProvider::applyResolution(const Size<unsigned>& resolution) {
    // The check precedes the assignment, so a refused size leaves the stored resolution and the
    // target as they were.
    checkRenderTargetSize(resolution, false);
    resolution_ = resolution;
    initInternal(resolution_.width, resolution_.height, textureFormat_, 0, 0);
    if (renderTarget_)
        renderTarget_->setResolution(resolution_, mipmaps_);
}

void BaseRenderTargetProvider::readInputTexture(Serialization::IDeserializationContext* context,
                                                const BV::Serialization::SerializationKey& key) {
    if (context->hasValue(key))
        context->readGenericReference(key, [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
            // A null object keeps the present input texture, while an object of another type casts
            // to null and clears it. The callback holds a bare this, so the provider must still
            // exist when the context runs it.
            if (object)
                inputTexture_ = std::dynamic_pointer_cast<Primitives::Texture>(object);
        });
}

}  // namespace BV::Diorel::Rendering
