// Writes camera-host frames to a v4l2loopback device, so that ordinary Linux
// programs can open the virtual camera.
#pragma once
#include <string>

#include "tools/camera-host/CameraHost.h"

namespace QuorCameraHost {

class V4l2Output {
public:
    V4l2Output() = default;
    ~V4l2Output();
    V4l2Output(const V4l2Output&) = delete;
    V4l2Output& operator=(const V4l2Output&) = delete;

    // Opens the device as a video output of packed RGB frames of this size;
    // false with a reason when it is not such a device.
    bool open(const std::string& devicePath, size_t width, size_t height, std::string& error);
    // Writes one frame of the opened size.
    bool write(const Frame& frame);

private:
    int fd = -1;
    size_t width = 0, height = 0;
};

}  // namespace QuorCameraHost
