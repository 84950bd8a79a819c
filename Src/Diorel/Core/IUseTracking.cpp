/*
 * Ties an object's activity test to a registration record that the object itself owns.
 */
#include "Src/Diorel/Core/IUseTracking.h"

#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"

namespace BV::Diorel::Infrastructure {

IUseTracking::IUseTracking() = default;

// Defined here because deleting the unique_ptr's SceneEntity needs the complete type.
IUseTracking::~IUseTracking() = default;

void IUseTracking::init(Scene* scene) {
    // Returning before the base init leaves a later call free to bind a real scene.
    if (!scene)
        return;
    IUseActivity::init(scene);
    if (!trackingRegistration_)
        trackingRegistration_ = std::make_unique<SceneEntity>();
    trackingRegistration_->registerInSceneAsUseTracking(scene, this);
}

void SceneEntity::registerInSceneAsUseTracking(Scene* scene, IUseTracking* self) {
    registerInScene<IUseTracking>(scene, self);
}

}  // namespace BV::Diorel::Infrastructure
