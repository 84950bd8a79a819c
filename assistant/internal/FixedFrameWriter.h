// The emitter of the built-in demonstration picture.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "assistant/internal/IFrameWriter.h"
#include "platform/iosurface/IOSurface.h"

namespace VCam::Infrastructure {

class FixedFrameWriter : public IFrameWriter {
public:
    explicit FixedFrameWriter(FrameReadyCallback callback);
    ~FixedFrameWriter() override;
    void start() override;
    void stop() override;

private:
    void init();
    void prepareFrameXpcObject();
    void createWorker();
    void workerLoop();

    xpc_object_t surfaceXpcObject = nullptr;
    IOSurfaceRef surface = nullptr;
    xpc_object_t frameMessage = nullptr;
    FrameReadyCallback callback;
    std::atomic<bool> running{true};
    std::atomic<bool> paused{true};
    std::mutex mutex;
    std::mutex emitMutex;  // held while a frame is handed to the callback
    std::condition_variable wake;
    std::thread worker;
};

}  // namespace VCam::Infrastructure
