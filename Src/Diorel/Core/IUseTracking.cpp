#include "Src/Diorel/Core/IUseTracking.h"

#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"

namespace BV::Diorel::Infrastructure {

IUseTracking::IUseTracking() = default;

IUseTracking::~IUseTracking() = default;

void IUseTracking::registerForTracking(Scene* scene) {
    if (!scene)
        return;
    IUseActivity::init(scene);
    if (!trackingRegistration_)
        trackingRegistration_ = std::make_unique<SceneEntity>();
    trackingRegistration_->registerInScene<IUseTracking>(scene, this);
}

}  // namespace BV::Diorel::Infrastructure
