/*
 * Calls the given function again and again on its own thread, first after the delay, then with a
 * POLL pause between calls, until the destructor sets the flag and joins.
 */
#include "app/Camera/internal/SwitchBridge.h"

#include <utility>

namespace VCam {

SwitchBridge::SwitchBridge(std::function<void()> pump, std::chrono::milliseconds delay)
    : pump_(std::move(pump)), thread_([this, delay] { run(delay); }) {}

SwitchBridge::~SwitchBridge() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    ended_.notify_all();
    thread_.join();
}

void SwitchBridge::run(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    if (ended_.wait_for(lock, delay, [this] { return ending_; }))
        return;
    while (true) {
        // Unlocked during the call, so the destructor can set the flag meanwhile.
        lock.unlock();
        pump_();
        lock.lock();
        if (ended_.wait_for(lock, SwitchBridgeConstants::POLL, [this] { return ending_; }))
            return;
    }
}

}  // namespace VCam
