/*
 * Presents the scene's camera texture as a texture provider. Nothing is cached here: status,
 * texture and transform are each looked up through the scene services when asked for, so they
 * follow whatever the camera supplies at that moment.
 */
#include "Src/Diorel/Resources/CameraTextureProvider.h"

#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Diorel::Resources {

namespace {
// getTransform returns a reference, so its fallback must outlive the call.
const glm::mat3 IDENTITY(1.0f);
}

CameraTextureProvider::CameraTextureProvider(Scene* scene, bool tracking) : TextureProvider(scene) {
    // The scene is tested before its services are used. A core version equal to the first tracking
    // version qualifies; below it, init is skipped.
    if (tracking && scene && servicesOf(scene)->getExporterCoreVersion() >= FIRST_TRACKING_CORE_VERSION)
        init(scene);
}

void CameraTextureProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    // The flag is only ever raised here, so this provider cannot cancel another's request.
    parameters.setCameraTextureRequired(true);
}

Graphics::INativeTexture* CameraTextureProvider::currentTexture() const {
    Scene* scene = getScene();
    if (!scene || !servicesOf(scene)->getCameraTexture())
        return nullptr;
    return servicesOf(scene)->getCameraTexture()->texture.get();
}

LoadStatus CameraTextureProvider::getLoadStatus() const {
    // Computed on each call, so it can drop from Loaded back to Idle when the camera texture goes
    // away.
    return currentTexture() ? LoadStatus::Loaded : LoadStatus::Idle;
}

Graphics::INativeTexture* CameraTextureProvider::acquireInternal() { return currentTexture(); }

const glm::mat3& CameraTextureProvider::getTransform() {
    Scene* scene = getScene();
    if (!scene || !servicesOf(scene)->getCameraTexture())
        return IDENTITY;
    return servicesOf(scene)->getCameraTexture()->transform;
}

void CameraTextureProvider::initInternal() {
    if (const Graphics::INativeTexture* texture = currentTexture())
        TextureProvider::initInternal(texture->getWidth(), texture->getHeight(), texture->getFormat(), 0, 0);
    else
        TextureProvider::initInternal(0, 0, Format::RGBA8, 0, 0);
}

void CameraTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString("type", typeNameString);
}

void CameraTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

}  // namespace BV::Diorel::Resources
