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

FixedFrameWriter::FixedFrameWriter(FrameReadyCallback cb) : callback(std::move(cb)) {
    VCAM_TRACE("");
    init();
}

FixedFrameWriter::~FixedFrameWriter() {
    VCAM_TRACE("");
    {
        std::lock_guard lock(mutex);
        running = false;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
    xpc_release(frameMessage);
    if (surface)
        CFRelease(surface);
    xpc_release(surfaceXpcObject);
}

void FixedFrameWriter::init() {
    VCAM_TRACE("");
    prepareFrameXpcObject();
    createWorker();
}

void FixedFrameWriter::prepareFrameXpcObject() {
    VCAM_TRACE("");
    surface = createFrameSurface(int32_t(PIXEL_FORMAT_24RGB), int32_t(FRAME_WIDTH), int32_t(FRAME_HEIGHT),
                                 int64_t(DemoPicture::BYTES));
    if (!surface) {
        VCAM_ERROR(": ERROR: 'Can't create surface'");
        return;
    }
    VCAM_TRACE("");
    IOSurfaceLock(surface, 0, nullptr);
    std::memcpy(IOSurfaceGetBaseAddress(surface), DemoPicture::bytes(), DemoPicture::BYTES);
    IOSurfaceUnlock(surface, 0, nullptr);
    VCAM_TRACE("");
    surfaceXpcObject = IOSurfaceCreateXPCObject(surface);
    if (!surfaceXpcObject) {
        VCAM_ERROR(": ERROR: 'Can't create IOSurfaceXPC'");
        CFRelease(surface);
        surface = nullptr;
        return;
    }
    VCAM_TRACE("");
    frameMessage = xpc_dictionary_create(nullptr, nullptr, 0);
    if (!frameMessage) {
        CFRelease(surface);
        surface = nullptr;
        xpc_release(surfaceXpcObject);
        surfaceXpcObject = nullptr;
        VCAM_ERROR(": ERROR: 'Can't build videoframe msg!'");
        return;
    }
    xpc_dictionary_set_int64(frameMessage, KEY_COMMAND, int64_t(Types::Commands::WRITE_VIDEOFRAME));
    xpc_dictionary_set_value(frameMessage, KEY_FRAME, surfaceXpcObject);
}

void FixedFrameWriter::createWorker() {
    VCAM_TRACE("");
    try {
        worker = std::thread([this] { workerLoop(); });
    } catch (const std::system_error&) {
        // The relay serves on without the demonstration picture.
        VCAM_ERROR(": ERROR: 'Can't create worker of demo-frames'");
    }
}

void FixedFrameWriter::start() {
    VCAM_TRACE("");
    if (surface && surfaceXpcObject && frameMessage && worker.joinable()) {
        {
            std::lock_guard lock(mutex);
            paused = false;
        }
        wake.notify_all();
    } else {
        VCAM_ERROR(": ERROR: 'Demo frame is not inited'");
        stop();
    }
}

void FixedFrameWriter::stop() {
    VCAM_TRACE("");
    {
        std::lock_guard lock(mutex);
        paused = true;
    }
    wake.notify_all();
    // A frame already on its way is let through first: once stop returns no
    // demonstration frame follows, not even behind a writer's first frames.
    std::lock_guard emitting(emitMutex);
}

void FixedFrameWriter::workerLoop() {
    VCAM_TRACE(": 'Worker started!'");
    while (running) {
        auto began = std::chrono::steady_clock::now();
        {
            std::unique_lock lock(mutex);
            if (paused) {
                VCAM_TRACE(": 'Worker locked!'");
                wake.wait(lock, [this] { return !paused || !running; });
                VCAM_TRACE(": 'Worker unlocked!'");
            }
            if (!running)
                break;
        }
        {
            std::lock_guard emitting(emitMutex);
            if (paused)
                continue;  // stopped since the check above
            try {
                callback(frameMessage);
            } catch (...) {
                VCAM_ERROR(": ERROR: 'Demo frame callback failed'");
            }
        }
        auto elapsed = std::chrono::steady_clock::now() - began;
        if (elapsed < FRAME_INTERVAL) {
            // Sleep interruptibly so that destruction is prompt.
            std::unique_lock lock(mutex);
            wake.wait_for(lock, FRAME_INTERVAL - elapsed, [this] { return !running.load(); });
        }
    }
    VCAM_TRACE(": 'Wroker done!'");
}

}  // namespace VCam::Infrastructure
