#include "Src/Diorel/Components/Visuals/CameraInputUpdate.h"

#include <cmath>
#include <exception>

#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Core/ISceneServices.h"

namespace BV::Diorel::Components {

void updateCamerasParameters(Scene& scene, const Size<int>& inputSize, const ImageProcessingConfig* config) {
    const bool hasAspect = inputSize.width > 0 && inputSize.height > 0;
    const float aspect = hasAspect ? static_cast<float>(inputSize.width) / static_cast<float>(inputSize.height) : 0.0f;
    float fov = NAN;
    if (config && !config->imageCameras.empty()) {
        const auto index = static_cast<std::size_t>(ImageProcessingConfig::trackingCameraSlot(*config));
        if (index < config->imageCameras.size() && config->imageCameras[index])
            fov = config->imageCameras[index]->verticalFieldOfView() * CameraConstants::RADIANS_PER_DEGREE;
    }
    const auto& cameras = servicesOf(scene).getEntityRegistry()->list<Camera>();
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        Camera* camera = cameras[i];
        const DeviceProperty usage = camera->getDevicePropertyUsage();
        if (hasAspect && (usage == DeviceProperty::Aspect || usage == DeviceProperty::All))
            camera->setAspect(aspect);
        if (usage == DeviceProperty::FOV || usage == DeviceProperty::All)
            camera->applyDeviceFov(fov);
    }
}

}  // namespace BV::Diorel::Components
