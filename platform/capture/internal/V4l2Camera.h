#pragma once
// A V4L2 webcam (/dev/videoN): its discrete YUYV and MJPEG formats, captured
// through memory-mapped buffers and converted to BGRA on its delivery thread.

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/capture/Capture.h"

namespace Platform::Capture {

class V4l2Camera : public Device {
public:
    struct Format {
        DeviceFormat format;
        uint32_t fourcc = 0;
        uint32_t intervalNumerator = 1;  // of the highest frame rate
        uint32_t intervalDenominator = 30;
    };

    // Null when the node is no video capture device.
    static std::shared_ptr<V4l2Camera> probe(const std::string& path);
    ~V4l2Camera() override;

    std::string localizedName() const override { return name; }
    std::string uniqueId() const override { return path; }
    std::vector<DeviceFormat> formats() const override;
    bool lockForConfiguration() override { return true; }
    void unlockForConfiguration() override {}
    void setActiveFormat(size_t index) override;
    std::optional<size_t> activeFormat() const override;
    bool open() override;
    void close() override;
    bool start(FrameHandler onFrame, FailureHandler onFailure) override;
    void stop() override;

private:
    V4l2Camera(std::string path, std::string name, std::vector<Format> formats);
    void loop(FrameHandler onFrame, FailureHandler onFailure, Format format);
    bool mapBuffers();
    void unmapBuffers();

    const std::string path;
    const std::string name;
    const std::vector<Format> formatList;
    mutable std::mutex mutex;
    std::optional<size_t> active;
    int fd = -1;
    int stopPipe[2] = {-1, -1};
    struct Mapping {
        void* address = nullptr;
        size_t length = 0;
    };
    std::vector<Mapping> buffers;
    std::thread thread;
};

// The V4L2 capture devices of the machine (/dev/video0 ... /dev/video63).
std::vector<DevicePtr> listV4l2Cameras();

// Pixel conversions of the V4L2 formats, exposed for tests.
void convertYuyvToBgra(const uint8_t* yuyv, int width, int height, size_t sourceBytesPerRow, uint8_t* bgra);
// False when the data is no decodable JPEG of that size.
bool decodeMjpegToBgra(const uint8_t* jpeg, size_t size, int width, int height, uint8_t* bgra);

}  // namespace Platform::Capture
