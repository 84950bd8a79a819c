/*
 * Shows the newest frame of a texture stream. Scene rendering calls pullFrame, which keeps the
 * frame it gets, and acquireInternal lends out that frame or a predefined texture when none is
 * held.
 */
#include "Src/Diorel/Resources/ExternalStreamTextureProvider.h"

#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

ExternalStreamTextureProvider::ExternalStreamTextureProvider(Scene* scene,
                                                             std::shared_ptr<ExternalTextureStream> stream)
    : TextureProvider(scene), textureStream_(std::move(stream)) {
    // Without a scene there is no registration for rendering, and frames arrive only through
    // direct calls of pullFrame.
    if (scene)
        registration_.registerUseRendering(scene, this);
}

void ExternalStreamTextureProvider::pullFrame() {
    if (!textureStream_)
        return;
    auto frame = textureStream_->next();
    if (!frame)
        return;
    // The size follows the stream's frames, not the stand-in texture first measured.
    if (!initialized_ || frame->getWidth() != width_ || frame->getHeight() != height_)
        initInternal(frame->getWidth(), frame->getHeight(), frame->getFormat(), 0, 0);
    streamTexture_ = std::move(frame);
}

// The pointer is borrowed: the next pulled frame or a clear drops this provider's hold on the
// texture.
Graphics::INativeTexture* ExternalStreamTextureProvider::acquireInternal() {
    if (streamTexture_)
        return streamTexture_.get();
    return Infrastructure::SharedResources::current()
        .getPredefinedNativeTexture(Infrastructure::PredefinedTexture::TransparentWhite)
        .get();
}

// Only the type is stored; the stream has to be supplied again through the constructor.
void ExternalStreamTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Serialization::Key("type"), typeNameString);
}

void ExternalStreamTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void ExternalStreamTextureProvider::bindScript(Scripting::Binder& binder) {
    binder.beginClass<ExternalStreamTextureProvider, TextureProvider>("ExternalStreamTextureProvider",
                                                                      Infrastructure::VisibilityLevel::INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
