#pragma once
// Keeps the output moving while a lens loads: the processing thread is busy
// with the load, so a thread of the bridge's own calls `pump` every few
// milliseconds (each call writes the newest camera frame when one came, as it
// is, without a lens) until the bridge ends. A load quicker than `delay` never
// pumps, so a quick switch shows no frame without a lens.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace VCam {

namespace SwitchBridgeConstants {
// From the load's start to the first frame the bridge writes: well within one
// frame interval at 30 frames a second, so a load of a frame or more never
// stops the picture for much longer than the interval itself.
constexpr std::chrono::milliseconds DELAY{20};
// How often the bridge looks for a new camera frame.
constexpr std::chrono::milliseconds POLL{5};
}  // namespace SwitchBridgeConstants

class SwitchBridge {
public:
    explicit SwitchBridge(std::function<void()> pump, std::chrono::milliseconds delay = SwitchBridgeConstants::DELAY);
    // Returns once `pump` is no longer running and will not run again.
    ~SwitchBridge();
    SwitchBridge(const SwitchBridge&) = delete;
    SwitchBridge& operator=(const SwitchBridge&) = delete;

private:
    void run(std::chrono::milliseconds delay);

    std::function<void()> pump_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace VCam
