/*
 * Runs a capture device and hands its frames to one output's delegate on that output's queue.
 * Startup gives the device two handlers, one for frames and one for failures, both tagged with a
 * run number. A frame passes through deliver to the queue, while failures and stops go through
 * post to the observer on a separate serial queue. The state sits in a shared core, so blocks
 * still queued can outlive the session. A device and an output must both be set before
 * startRunning has an effect.
 */
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/capture/Capture.h"

namespace Platform::Capture {

struct Session::Core : std::enable_shared_from_this<Session::Core> {
    std::mutex mutex;  // device, output, running
    DevicePtr device;
    std::optional<VideoDataOutput> output;
    bool running = false;
    bool opened = false;
    std::atomic<bool> deliveryPending{false};
    // Generation of the current run, so late frames of a stopped run are not handed on.
    std::atomic<uint64_t> run{0};

    std::recursive_mutex observerMutex;
    Observer observer;
    std::atomic<std::thread::id> notifyingThread{};
    Dispatch::QueuePtr notifications = Dispatch::createSerialQueue("com.quor.capture.notifications");

    void post(Notification notification) {
        notifications->async([self = shared_from_this(), notification] {
            // Held during the call, so setObserver on another thread returns only after a running
            // notification has ended.
            std::lock_guard lock(self->observerMutex);
            if (!self->observer)
                return;
            self->notifyingThread = std::this_thread::get_id();
            // The copy keeps the callable alive if the observer replaces itself through
            // setObserver while it runs.
            Observer observer = self->observer;
            observer(notification);
            self->notifyingThread = std::thread::id{};
        });
    }

    void deliver(uint64_t runId, CVPixelBufferRef buffer, CMTime time) {
        std::shared_ptr<SampleBufferDelegate> delegate;
        Dispatch::QueuePtr queue;
        bool discardLate = true;
        {
            std::lock_guard lock(mutex);
            if (!running || !output || run != runId)
                return;
            delegate = output->delegate;
            queue = output->queue;
            discardLate = output->alwaysDiscardsLateVideoFrames;
        }
        if (!delegate || !queue)
            return;
        // The flag stays set until the queued block ends: if frame 2 arrives while frame 1 is
        // queued or in the delegate, frame 2 is dropped.
        if (discardLate && deliveryPending.exchange(true))
            return;
        // The block runs after the device's handler may have returned, so it holds its own
        // reference, released even when the run is over.
        CVPixelBufferRetain(buffer);
        queue->async([self = shared_from_this(), delegate, buffer, time, runId] {
            if (self->run == runId)
                delegate->captureOutput(buffer, time);
            CVPixelBufferRelease(buffer);
            self->deliveryPending = false;
        });
    }
};

Session::Session() : core(std::make_shared<Core>()) {}

Session::~Session() {
    stopRunning();
    {
        std::lock_guard lock(core->mutex);
        if (core->device && core->opened)
            core->device->close();
        core->opened = false;
    }
    setObserver(nullptr);
}

void Session::beginConfiguration() {}
void Session::commitConfiguration() {}

bool Session::addInput(const DevicePtr& device) {
    // Opened before the old device is closed, so a failed open leaves the current input in place.
    if (!device || !device->open())
        return false;
    std::lock_guard lock(core->mutex);
    if (core->device && core->opened)
        core->device->close();
    core->device = device;
    core->opened = true;
    return true;
}

bool Session::canAddOutput(const VideoDataOutput& output) const {
    std::lock_guard lock(core->mutex);
    return !core->output && output.delegate && output.queue && output.pixelFormat == kCVPixelFormatType_32BGRA;
}

void Session::addOutput(VideoDataOutput output) {
    std::lock_guard lock(core->mutex);
    core->output = std::move(output);
}

void Session::setObserver(Observer observer) {
    // The notification thread itself already holds the mutex (recursive).
    std::lock_guard lock(core->observerMutex);
    core->observer = std::move(observer);
}

void Session::startRunning() {
    DevicePtr device;
    uint64_t runId = 0;
    {
        std::lock_guard lock(core->mutex);
        if (core->running || !core->device || !core->output)
            return;
        // Set before the device starts, as deliver refuses frames that arrive while this is false.
        core->running = true;
        runId = ++core->run;
        device = core->device;
    }
    // The core owns the device; a strong reference in the device's handlers could form a cycle.
    std::weak_ptr<Core> weak = core;
    bool started = device->start(
        [weak, runId](CVPixelBufferRef buffer, CMTime time) {
            if (auto c = weak.lock())
                c->deliver(runId, buffer, time);
        },
        [weak, runId](const std::string&) {
            auto c = weak.lock();
            if (!c || c->run != runId)
                return;
            c->post(Notification::RuntimeError);
        });
    if (!started) {
        {
            std::lock_guard lock(core->mutex);
            core->running = false;
        }
        core->post(Notification::RuntimeError);
    }
}

void Session::stopRunning() {
    DevicePtr device;
    Dispatch::QueuePtr queue;
    {
        std::lock_guard lock(core->mutex);
        if (!core->running)
            return;
        core->running = false;
        // If run 1 is stopped, the number becomes 2, and blocks queued with 1 skip the delegate.
        ++core->run;
        device = core->device;
        queue = core->output ? core->output->queue : nullptr;
    }
    // Called without the mutex, since deliver needs it and a stop that waits for the frame thread
    // would deadlock.
    device->stop();
    // The delegate's last call has returned once the queue has run what was queued.
    if (queue)
        queue->sync([] {});
    core->deliveryPending = false;
    core->post(Notification::DidStopRunning);
}

bool Session::isRunning() const {
    std::lock_guard lock(core->mutex);
    return core->running;
}

}  // namespace Platform::Capture
