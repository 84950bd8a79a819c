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

    xpc_object_t surfaceXpcObject_ = nullptr;
    IOSurfaceRef surface_ = nullptr;
    xpc_object_t frameMessage_ = nullptr;
    FrameReadyCallback callback_;
    std::atomic<bool> running_{true};
    std::atomic<bool> paused_{true};
    std::mutex mutex_;
    std::mutex emitMutex_;  // held while a frame is handed to the callback
    std::condition_variable wake_;
    std::thread worker_;
};

}  // namespace VCam::Infrastructure
