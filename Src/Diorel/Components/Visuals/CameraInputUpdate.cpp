#include "Src/Diorel/Components/Visuals/CameraInputUpdate.h"

#include <cmath>
#include <exception>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Core/ISceneServices.h"

namespace BV::Diorel::Components {

namespace {
// The device camera whose picture the frame shows: a Solvane device's eye cameras are 2 and
// 3, a Tarnwick's 0 and 1, the frame's eye choosing between them; others have one camera.
std::size_t frameCameraIndex(const ImageProcessingConfig& config) {
    const bool secondEye = config.frameIndex != 0;
    switch (config.specsVer) {
        case ImageProcessingConfig::SOLVANE: return secondEye ? 3 : 2;
        case ImageProcessingConfig::TARNWICK: return secondEye ? 1 : 0;
        default: return 0;
    }
}
}  // namespace

void updateCamerasParameters(Scene& scene, const Size<int>& inputSize, const ImageProcessingConfig* config) {
    // An empty side gives no aspect a projection can use: the cameras keep theirs.
    const bool hasAspect = inputSize.width > 0 && inputSize.height > 0;
    mAssert(inputSize.width != 0 && inputSize.height != 0, "");
    float aspect = hasAspect ? static_cast<float>(inputSize.width) / static_cast<float>(inputSize.height) : 0.0f;
    // A stereo frame holds both eyes side by side.
    if (config && config->stereoMode != -1) {
        mAssert(config->specsVer > ImageProcessingConfig::CORVESSA, "");
        aspect *= 2.0f;
    }
    float fov = NAN;
    if (config) {
        const std::size_t index = frameCameraIndex(*config);
        if (index < config->imageCameras.size() && config->imageCameras[index])
            fov = config->imageCameras[index]->transformedVerticalFieldOfView() * CameraConstants::RADIANS_PER_DEGREE;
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
