#pragma once
// A camera that shows a file: a still picture moved along a slow path (so
// trackers see a live scene), or a video played at its own pace and looped.
// Any picture or video FFmpeg reads will do. It stands in for a webcam on a
// machine without one.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/capture/Capture.h"
#include "platform/capture/SyntheticCamera.h"

namespace Platform::Capture {

// Name of the file camera; in the device list it is followed by ": " and the
// file's name, so the camera menu says which picture it shows.
inline constexpr const char* FILE_CAMERA_NAME = "Quor File Camera";
// The file it shows when the environment names none: a real face from Debian's
// opencv-doc, where it is installed.
inline constexpr const char* FILE_CAMERA_DEFAULT_PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
// Environment variable naming the file; when set, the file camera comes first
// in the device list, so it is the camera chosen when none is stored.
inline constexpr const char* FILE_CAMERA_ENVIRONMENT = "QUOR_CAMERA_FILE";

// Where a still picture sits in frame `counter` of a stream at `fps`: a shift
// in pixels of the fitted picture and a zoom about the frame's centre. The path
// is slow (under 1.5 px a frame at 1280x720) and repeats after about a minute.
struct StillPicturePlacement {
    double dx = 0;
    double dy = 0;
    double zoom = 1;
};
StillPicturePlacement stillPicturePlacement(uint64_t counter, double fps, int width, int height);

// Draws `picture` fitted to the frame (bilinear), centred on mid grey, then
// shifted and zoomed by `placement`.
void drawPlacedPicture(uint8_t* bgra, int width, int height, size_t bytesPerRow, const SyntheticPicture& picture,
                       const StillPicturePlacement& placement);

class FileFrameReader;

class FileCamera : public Device {
public:
    // The file is opened on open(); a file that FFmpeg cannot read fails there,
    // with the reason in lastError().
    explicit FileCamera(std::string path, std::string name = FILE_CAMERA_NAME);
    ~FileCamera() override;

    std::string localizedName() const override { return name; }
    std::string uniqueId() const override { return "file:" + path; }
    std::vector<DeviceFormat> formats() const override { return SyntheticCamera::defaultFormats(); }
    bool lockForConfiguration() override { return true; }
    void unlockForConfiguration() override {}
    void setActiveFormat(size_t index) override;
    std::optional<size_t> activeFormat() const override;
    bool open() override;
    void close() override;
    bool start(FrameHandler onFrame, FailureHandler onFailure) override;
    void stop() override;

    const std::string& filePath() const { return path; }
    std::string lastError() const override;
    // True once open() found a single picture rather than a video.
    bool isStill() const;

private:
    void loop(FrameHandler onFrame, FailureHandler onFailure, DeviceFormat format, double fps);

    const std::string path;
    const std::string name;
    mutable std::mutex mutex;
    std::optional<size_t> active;
    std::unique_ptr<FileFrameReader> reader;  // under mutex while not running
    std::string error;                        // under mutex
    // A video cut short while it played stays refused, with that reason, while the
    // file keeps the size it was cut to: its remains would play without a word.
    int64_t cutShortTo = -1;     // under mutex
    std::string cutShortReason;  // under mutex
    std::thread thread;
    std::condition_variable wake;
    bool stopping = false;
};

// The file camera of the default device list: the file the environment names,
// else the default picture where it exists; null when there is neither. `first`
// tells whether the environment named it.
std::shared_ptr<FileCamera> defaultFileCamera(bool& first);

}  // namespace Platform::Capture
