/*
 * Keeps a shared reference to the screen texture the renderer last handed over and serves it to
 * whoever samples this provider. resolve() swaps the texture in and copies its size and format
 * into the base class, and acquireInternal() lends it out. The one saved setting, forceResolve, is
 * passed to the renderer on each resolve.
 */
#include "Src/Diorel/Resources/ScreenTextureProvider.h"

#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
constexpr Serialization::Key FORCE_RESOLVE("forceResolve");
}

void ScreenTextureProvider::resolve(Rendering::IRenderer* renderer) {
    if (!renderer)
        return;
    auto texture = renderer->getCurrentScreenTexture(forceResolve_);
    // No target to read: the last picture and its size stay.
    if (!texture)
        return;
    screenTexture_ = std::move(texture);
    // Width, height and format are taken again each time, since the new texture may differ in
    // shape from the one before.
    initInternal(screenTexture_->getWidth(), screenTexture_->getHeight(), screenTexture_->getFormat(), 0, 0);
}

// The pointer is borrowed: screenTexture_ keeps its texture alive only until a later resolve()
// replaces it, so callers should acquire again rather than store it.
Graphics::INativeTexture* ScreenTextureProvider::acquireInternal() {
    if (screenTexture_)
        return screenTexture_.get();
    return Infrastructure::SharedResources::current()
        .getPredefinedNativeTexture(Infrastructure::PredefinedTexture::Blank)
        .get();
}

void ScreenTextureProvider::read(Serialization::IDeserializationContext* context) {
    TextureProvider::read(context);
    // A scene without the key reads as false.
    forceResolve_ = context->readBool(FORCE_RESOLVE, false);
}

void ScreenTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Serialization::Key("type"), typeNameString);
    context->writeBool(FORCE_RESOLVE, forceResolve_);
}

void ScreenTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void ScreenTextureProvider::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<ScreenTextureProvider, TextureProvider>("ScreenTextureProvider", PUBLIC);
    binder.addProperty(
        "forceResolve", [](ScreenTextureProvider& self) { return self.getForceResolve(); },
        [](ScreenTextureProvider& self, bool force) { self.setForceResolve(force); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
