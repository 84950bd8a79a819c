#pragma once
// How one camera frame is to be processed: its cameras, sizes and device
// settings. Hosts build one per frame size and share it with the engine.

#include "Src/Common/CameraInfo.h"
#include "Src/Common/Geometry/Size.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace BV {

class ImageProcessingConfig {
public:
    // One empty camera slot; both sizes -1 x -1.
    ImageProcessingConfig();
    // The camera list holds a copy of the camera.
    explicit ImageProcessingConfig(const CameraInfo& camera);

    // The camera of the list at `index`. Fails ("Camera at index: N not supported"
    // or "... not found") when the slot is missing or empty.
    static const CameraInfo& getCameraAt(const ImageProcessingConfig& config, std::size_t index);
    // The camera the frame path uses: camera 1 when cameraSelector is set, else 0.
    static const CameraInfo& getSelectedCamera(const ImageProcessingConfig& config);

    // Takes over the other configuration's cameras.
    void getTrackingCamerasFrom(const ImageProcessingConfig& other) { imageCameras = other.imageCameras; }

    std::vector<std::shared_ptr<CameraInfo>> imageCameras;
    Size<int> inputSize{-1, -1};
    Size<int> outputSize{-1, -1};
    std::int32_t outputMode = -1;
    std::int32_t selectedCamera = -1;
    std::int32_t stereoRenderMode = -1;
    std::int32_t deviceModelVersion = -1;  // 3: frames whose textures arrive ready for use
    std::int64_t cameraSelector = 0;
    bool deviceFlag = false;
    bool forceTrackerOption = false;
    bool singleFrameMode = false;
    bool drawFlag = false;
    bool carriesDeviceTrackingData = false;
    std::string deviceTexts[3];
};

using ImageProcessingConfigPtr = std::shared_ptr<const ImageProcessingConfig>;

}  // namespace BV
