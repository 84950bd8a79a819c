/*
 * Copies the demonstration picture into one surface at construction, wraps it in a message, and
 * has a worker thread hand that same message to the callback over and over. start and stop flip
 * paused_ and wake the worker, which begins paused; the destructor clears running_ and joins it.
 * mutex_ pairs the flags with the condition variable, emitMutex_ covers the hand-over of a frame,
 * and no thread here holds both at once. Because stop waits for emitMutex_, the callback must not
 * call stop itself.
 */
#include "assistant/internal/FixedFrameWriter.h"

#include <chrono>
#include <cstring>
#include <system_error>

#include "CommunicationServiceClient/FrameSurface.h"
#include "CommunicationServiceClient/RelayLog.h"
#include "CommunicationServiceClient/Types.h"
#include "assistant/DemoPicture.h"

namespace VCam::Infrastructure {

using namespace Constants::Relay;

namespace {
constexpr auto FRAME_INTERVAL = std::chrono::milliseconds(33);
}

namespace Builders {

std::unique_ptr<IFrameWriter> createFrameWriter(IFrameWriter::FrameReadyCallback callback) {
    if (!callback) {
        VCAM_ERROR(": ERROR: 'Callback is NULL'");
        return nullptr;
    }
    return std::make_unique<FixedFrameWriter>(std::move(callback));
}

}  // namespace Builders

FixedFrameWriter::FixedFrameWriter(FrameReadyCallback cb) : callback_(std::move(cb)) {
    VCAM_TRACE("");
    init();
}

FixedFrameWriter::~FixedFrameWriter() {
    VCAM_TRACE("");
    {
        // Changing the flag under mutex_ keeps the worker from testing its wait condition, missing
        // the notification and sleeping on, which would hang the join.
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
    // Not joinable if the thread could not be created. The join comes before the releases because
    // the worker still uses frameMessage_.
    if (worker_.joinable())
        worker_.join();
    xpc_release(frameMessage_);
    if (surface_)
        CFRelease(surface_);
    xpc_release(surfaceXpcObject_);
}

void FixedFrameWriter::init() {
    VCAM_TRACE("");
    prepareFrameXpcObject();
    createWorker();
}

void FixedFrameWriter::prepareFrameXpcObject() {
    VCAM_TRACE("");
    surface_ = createFrameSurface(int32_t(PIXEL_FORMAT_24RGB), int32_t(FRAME_WIDTH), int32_t(FRAME_HEIGHT),
                                  int64_t(DemoPicture::BYTES));
    if (!surface_) {
        VCAM_ERROR(": ERROR: 'Can't create surface'");
        return;
    }
    VCAM_TRACE("");
    IOSurfaceLock(surface_, 0, nullptr);
    std::memcpy(IOSurfaceGetBaseAddress(surface_), DemoPicture::bytes(), DemoPicture::BYTES);
    IOSurfaceUnlock(surface_, 0, nullptr);
    VCAM_TRACE("");
    surfaceXpcObject_ = IOSurfaceCreateXPCObject(surface_);
    if (!surfaceXpcObject_) {
        VCAM_ERROR(": ERROR: 'Can't create IOSurfaceXPC'");
        CFRelease(surface_);
        // start takes non-null members as the sign that the frame is ready, so a failed step puts
        // them back to null.
        surface_ = nullptr;
        return;
    }
    VCAM_TRACE("");
    frameMessage_ = xpc_dictionary_create(nullptr, nullptr, 0);
    if (!frameMessage_) {
        CFRelease(surface_);
        surface_ = nullptr;
        xpc_release(surfaceXpcObject_);
        surfaceXpcObject_ = nullptr;
        VCAM_ERROR(": ERROR: 'Can't build videoframe msg!'");
        return;
    }
    xpc_dictionary_set_int64(frameMessage_, KEY_COMMAND, int64_t(Types::Commands::WRITE_VIDEOFRAME));
    xpc_dictionary_set_value(frameMessage_, KEY_FRAME, surfaceXpcObject_);
}

void FixedFrameWriter::createWorker() {
    VCAM_TRACE("");
    try {
        // If this throws, worker_ stays unjoinable, and that is how start later knows to refuse.
        worker_ = std::thread([this] { workerLoop(); });
    } catch (const std::system_error&) {
        // The relay serves on without the demonstration picture.
        VCAM_ERROR(": ERROR: 'Can't create worker of demo-frames'");
    }
}

void FixedFrameWriter::start() {
    VCAM_TRACE("");
    if (surface_ && surfaceXpcObject_ && frameMessage_ && worker_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            paused_ = false;
        }
        wake_.notify_all();
    } else {
        VCAM_ERROR(": ERROR: 'Demo frame is not inited'");
        stop();
    }
}

void FixedFrameWriter::stop() {
    VCAM_TRACE("");
    {
        std::lock_guard lock(mutex_);
        paused_ = true;
    }
    wake_.notify_all();
    // A frame already on its way is let through first: once stop returns no
    // demonstration frame follows, not even behind a writer's first frames.
    std::lock_guard emitting(emitMutex_);
}

void FixedFrameWriter::workerLoop() {
    VCAM_TRACE(": 'Worker started!'");
    while (running_) {
        auto began = std::chrono::steady_clock::now();
        {
            std::unique_lock lock(mutex_);
            if (paused_) {
                VCAM_TRACE(": 'Worker locked!'");
                wake_.wait(lock, [this] { return !paused_ || !running_; });
                VCAM_TRACE(": 'Worker unlocked!'");
            }
            if (!running_)
                break;
        }
        {
            // stop may run to its end between the check under mutex_ and this lock, so paused_ is
            // read again once emitMutex_ is held.
            std::lock_guard emitting(emitMutex_);
            if (paused_)
                continue;  // stopped since the check above
            // An exception leaving the thread function would end the whole process; here it costs
            // one frame.
            try {
                callback_(frameMessage_);
            } catch (...) {
                VCAM_ERROR(": ERROR: 'Demo frame callback failed'");
            }
        }
        // Time is counted from the top of the loop, pause included: a 10 ms round waits 23 ms
        // more, while a 50 ms callback or a long pause leaves no wait before the next frame.
        auto elapsed = std::chrono::steady_clock::now() - began;
        if (elapsed < FRAME_INTERVAL) {
            // Sleep interruptibly so that destruction is prompt.
            std::unique_lock lock(mutex_);
            // Only running_ cuts this wait short, so repeated start calls cannot speed up the
            // frames.
            wake_.wait_for(lock, FRAME_INTERVAL - elapsed, [this] { return !running_.load(); });
        }
    }
    VCAM_TRACE(": 'Wroker done!'");
}

}  // namespace VCam::Infrastructure
