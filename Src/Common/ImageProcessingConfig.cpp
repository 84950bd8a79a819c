/*
 * Holds the camera slots of a configuration and checks each access to them. Reading and writing a
 * scene go through a serializer that must be installed first, shared by all configurations.
 */
#include "Src/Common/ImageProcessingConfig.h"

namespace BV {

namespace {
// A function-local static is built on first use, so installing works even during another file's
// static initialisation.
Serialization::SceneSerializer<ImageProcessingConfig>& sceneSerializer() {
    static Serialization::SceneSerializer<ImageProcessingConfig> installed;
    return installed;
}
}  // namespace

// One slot exists but holds no camera: until setCameraAt fills it, getCameraAt(config, 0) fails
// with "not found", not "not supported".
ImageProcessingConfig::ImageProcessingConfig() : imageCameras(1) {}

// Copies the camera, so later changes to the argument do not show here.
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
    return getCameraAt(config, trackingCameraSlot(config));
}

void ImageProcessingConfig::setCameraAt(std::size_t index, std::shared_ptr<CameraInfo> camera) {
    // Slots are not added on demand; the index must already exist.
    if (index >= imageCameras.size())
        fail("Index >= totalNumCameras.Please specify number of cameras by calling setNumCameras first");
    imageCameras[index] = std::move(camera);
}

// Shares the camera objects and keeps the number of slots here. A source with one camera fills
// both of the first two slots with it; later slots stay as they are.
void ImageProcessingConfig::getTrackingCamerasFrom(const ImageProcessingConfig& other) {
    if (other.imageCameras.empty())
        return;
    if (!imageCameras.empty())
        imageCameras[0] = other.imageCameras[0];
    if (imageCameras.size() >= 2)
        imageCameras[1] = other.imageCameras.size() >= 2 ? other.imageCameras[1] : other.imageCameras[0];
}

void ImageProcessingConfig::installSceneSerializer(Serialization::SceneSerializer<ImageProcessingConfig> serializer) {
    sceneSerializer() = serializer;
}

void ImageProcessingConfig::read(Diorel::Serialization::IDeserializationContext* context) {
    const auto& serializer = sceneSerializer();
    // The check must come before the call through the function pointer, which is null until a
    // serializer is installed.
    Serialization::requireSceneSerializer(serializer.read != nullptr, "ImageProcessingConfig::read");
    serializer.read(*this, context);
}

void ImageProcessingConfig::write(Diorel::Serialization::ISerializationContext* context) {
    const auto& serializer = sceneSerializer();
    Serialization::requireSceneSerializer(serializer.write != nullptr, "ImageProcessingConfig::write");
    serializer.write(*this, context);
}

}  // namespace BV
