#pragma once
// A camera that draws a deterministic picture: orientation markers (a red
// band across the top with a yellow block at its left end, a blue band across
// the bottom) and the frame counter stamped as black and white blocks across
// the middle. Its format table and its faults are set by its maker. Given a
// still picture it shows that instead, on every frame.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/capture/Capture.h"

namespace Platform::Capture {

struct SyntheticCameraFaults {
    bool failLock = false;
    bool failOpen = false;
    bool failStart = false;
    // Rows this many bytes longer than width x 4.
    size_t rowPadding = 0;
    // Delivery stops with a failure after this many frames (0: never).
    uint64_t failAfterFrames = 0;
};

// A picture as BGRA rows, tightly packed.
struct SyntheticPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
};

class SyntheticCamera : public Device {
public:
    using Faults = SyntheticCameraFaults;
    // Draws frame `counter` into BGRA rows `bytesPerRow` apart.
    using Drawing = std::function<void(uint8_t* bgra, int width, int height, size_t bytesPerRow, uint64_t counter)>;
    // The presentation time of frame `counter` in seconds.
    using FrameTime = std::function<double(uint64_t counter)>;

    // The default table: 640x480 at 15-30, 1280x720 at 15-30, 1920x1080 at 30.
    static std::vector<DeviceFormat> defaultFormats();

    explicit SyntheticCamera(std::string name = SYNTHETIC_CAMERA_NAME,
                             std::vector<DeviceFormat> formats = defaultFormats(), Faults faults = {});
    ~SyntheticCamera() override;

    std::string localizedName() const override { return name; }
    std::string uniqueId() const override { return "synthetic:" + name; }
    std::vector<DeviceFormat> formats() const override { return formatTable; }
    bool lockForConfiguration() override { return !faults.failLock; }
    void unlockForConfiguration() override {}
    void setActiveFormat(size_t index) override;
    std::optional<size_t> activeFormat() const override;
    bool open() override { return !faults.failOpen; }
    void close() override {}
    bool start(FrameHandler onFrame, FailureHandler onFailure) override;
    void stop() override;

    void setFaults(const Faults& f);
    // Frames delivered so far (the counter stamped into the next frame).
    uint64_t framesDelivered() const { return counter; }
    // Told of every frame as it is delivered (on the delivery thread): its
    // counter and its presentation time in seconds.
    void setFrameListener(std::function<void(uint64_t counter, double seconds)> listener);
    // Frames per second used when the active format allows it (0: its maximum).
    void setFrameRate(double fps) { requestedFps = fps; }
    // What the frames show from the next start on, in place of the synthetic
    // pattern (a tool's replay of saved frames); null: the pattern again. A still
    // picture, when set, is shown in place of both.
    void setDrawing(Drawing d);
    // Frames show the picture scaled to fit, centred on mid grey, with no counter
    // (null: the pattern again). Pictures without pixels are refused.
    bool setPicture(std::shared_ptr<const SyntheticPicture> picture);
    // The frames' presentation times from the next start on (a replay's own
    // clock); null: the steady clock when each frame is delivered.
    void setFrameTimes(FrameTime t);

private:
    void loop(FrameHandler onFrame, FailureHandler onFailure, DeviceFormat format, double fps, Faults faults,
              Drawing drawing, FrameTime times);

    const std::string name;
    const std::vector<DeviceFormat> formatTable;
    mutable std::mutex mutex;
    Faults faults;
    std::optional<size_t> active;
    std::atomic<double> requestedFps{0};
    std::atomic<uint64_t> counter{0};
    std::function<void(uint64_t, double)> frameListener;  // under mutex
    Drawing drawing;                                      // under mutex
    std::shared_ptr<const SyntheticPicture> picture;      // under mutex
    FrameTime frameTimes;                                 // under mutex
    std::thread thread;
    std::condition_variable wake;
    bool stopping = false;
};

// The synthetic picture and its reading, for the camera and for tests.
namespace SyntheticPattern {

inline constexpr int COUNTER_BITS = 24;

// Draws the picture for `counter` into BGRA rows `bytesPerRow` apart.
void draw(uint8_t* bgra, int width, int height, size_t bytesPerRow, uint64_t counter);

struct PixelLayout {
    int bytesPerPixel = 3;
    int red = 0, green = 1, blue = 2;  // byte offsets in a pixel
};
inline constexpr PixelLayout RGB{3, 0, 1, 2};
inline constexpr PixelLayout RGBA{4, 0, 1, 2};
inline constexpr PixelLayout BGRA{4, 2, 1, 0};

// The counter stamped into a picture (of any size, the pattern scaled to it).
uint32_t readCounter(const uint8_t* pixels, int width, int height, size_t bytesPerRow, PixelLayout layout);
// True when the red band is on top, the blue one at the bottom and the yellow
// block at the top left: the picture is upright and not mirrored.
bool isUpright(const uint8_t* pixels, int width, int height, size_t bytesPerRow, PixelLayout layout);
// Draws `picture` scaled to fit (bilinear), centred on mid grey.
void drawPicture(uint8_t* bgra, int width, int height, size_t bytesPerRow, const SyntheticPicture& picture);

}  // namespace SyntheticPattern

}  // namespace Platform::Capture
