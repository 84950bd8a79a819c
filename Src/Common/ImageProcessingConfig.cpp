#include "Src/Common/ImageProcessingConfig.h"

#include "Src/Common/Exceptions.h"

namespace BV {

ImageProcessingConfig::ImageProcessingConfig() : imageCameras(1) {}

ImageProcessingConfig::ImageProcessingConfig(const CameraInfo& camera)
    : imageCameras{std::make_shared<CameraInfo>(camera)} {}

const CameraInfo& ImageProcessingConfig::getCameraAt(const ImageProcessingConfig& config, std::size_t index) {
    if (index >= config.imageCameras.size())
        fail("Camera at index: " + std::to_string(index) + " not supported");
    if (!config.imageCameras[index])
        fail("Camera at index: " + std::to_string(index) + " not found");
    return *config.imageCameras[index];
}

const CameraInfo& ImageProcessingConfig::getSelectedCamera(const ImageProcessingConfig& config) {
    return getCameraAt(config, config.cameraSelector != 0 ? 1 : 0);
}

}  // namespace BV
