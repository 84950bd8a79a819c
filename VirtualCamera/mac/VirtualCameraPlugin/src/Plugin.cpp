#include "VirtualCamera/mac/VirtualCameraPlugin/src/Plugin.h"

#include <chrono>
#include <cstring>

namespace VCam {

using namespace Constants::Relay;

namespace {

constexpr int32_t QUEUE_CAPACITY = 3;
constexpr double PLACEHOLDER_AFTER_SECONDS = 1.0;
constexpr auto PLACEHOLDER_POLL = std::chrono::nanoseconds(33000000);
constexpr int32_t NANOSECOND_TIMESCALE = 1000000000;
constexpr uint8_t PLACEHOLDER_RGB[3] = {0xFF, 0xFF, 0x00};
const Types::VideoFormat STREAM_FORMAT{PIXEL_FORMAT_24RGB, FRAME_WIDTH, FRAME_HEIGHT, FRAME_FPS};

}  // namespace

Plugin::Plugin(const std::string& name, CMIOHardwarePlugInRef owner) : pluginInterface_(owner) {
    Infrastructure::ICommunicationServiceReader::CommunicationServiceReaderProfile profile;
    profile.frameCallback = [this](const Types::VideoFrame& frame) { onFrame(frame); };
    reader_ = Infrastructure::Builders::createCommunicationServiceClientReader(std::move(profile), name);
    if (reader_)
        reader_->connectToService();
}

Plugin::~Plugin() {
    // Frames stop first: destroying the reader joins its delivery thread.
    reader_.reset();
    // A host that releases the plug-in with its stream running still gets every
    // thread joined, so the library can be unloaded.
    running_ = false;
    if (emptyFrameThread_ && emptyFrameThread_->joinable())
        emptyFrameThread_->join();
    emptyFrameThread_.reset();
    // The queue and the clock are the host's to release, through Teardown.
}

void Plugin::onFrame(const Types::VideoFrame& frame) {
    // A frame without bytes is shown as the placeholder, whatever it says it holds.
    if (!frame.data) {
        sendFrame(nullptr);
        return;
    }
    // The copy below takes exactly one 1280x720 RGB frame: anything else would
    // be read past its end (or shown wrongly), so it is dropped.
    if (!(frame.format.pixelFormat == STREAM_FORMAT.pixelFormat && frame.format.width == STREAM_FORMAT.width &&
          frame.format.height == STREAM_FORMAT.height && frame.size == FRAME_BYTES))
        return;
    sendFrame(frame.data);
}

OSStatus Plugin::Initialize() { return InitializeWithObjectID(0); }

OSStatus Plugin::InitializeWithObjectID(CMIOObjectID objectId) {
    // A host that initialises twice does not leak the first queue and clock,
    // and the first stream's clock property stops handing out the released clock.
    releaseQueueAndClock();
    pluginObjectId_ = objectId;
    CMIOObjectCreate(pluginInterface_, kCMIOObjectSystemObject, kCMIODeviceClassID, &deviceObjectId_);
    {
        std::lock_guard lock(propertiesMutex_);
        auto d = deviceObjectId_;
        properties_.setProperty<StringProperty>(d, kCMIOObjectPropertyName, "Quor Camera", false);
        properties_.setProperty<StringProperty>(d, kCMIOObjectPropertyManufacturer, "Quor Inc.", false);
        properties_.setProperty<StringProperty>(d, kCMIODevicePropertyModelUID, "QuorCamera", false);
        properties_.setProperty<StringProperty>(d, kCMIODevicePropertyLinkedCoreAudioDeviceUID, "", true);
        properties_.setProperty<StringProperty>(d, kCMIODevicePropertyLinkedAndSyncedCoreAudioDeviceUID, "", true);
        properties_.setProperty<PODProperty<uint32_t>>(d, kCMIODevicePropertySuspendedByUser, 0, true);
        properties_.setProperty<PODProperty<int32_t>>(d, kCMIODevicePropertyHogMode, -1, true);
        properties_.setProperty<PODProperty<int32_t>>(d, kCMIODevicePropertyDeviceMaster, -1, true);
        properties_.setProperty<PODProperty<uint32_t>>(d, kCMIODevicePropertyExcludeNonDALAccess, 0, true);
        properties_.setProperty<PODProperty<uint32_t>>(d, kCMIODevicePropertyDeviceIsAlive, 1, true);
        properties_.setProperty<StringProperty>(d, kCMIODevicePropertyDeviceUID, "QuorCamera0", false);
        properties_.setProperty<PODProperty<uint32_t>>(d, kCMIODevicePropertyTransportType,
                                                       uint32_t(kIOAudioDeviceTransportTypePCI), false);
        properties_.setProperty<PODProperty<uint32_t>>(d, kCMIODevicePropertyDeviceIsRunningSomewhere, 0, true);
        properties_.setProperty<PODProperty<uint32_t>>(d, kCMIODevicePropertyDeviceIsRunning, 0, true);
    }
    CMIOObjectCreate(pluginInterface_, deviceObjectId_, kCMIOStreamClassID, &streamObjectId_);
    {
        std::lock_guard lock(propertiesMutex_);
        auto s = streamObjectId_;
        double fps = double(STREAM_FORMAT.fps);
        properties_.setProperty<VideoVectorProperty>(s, kCMIOStreamPropertyFormatDescriptions, {STREAM_FORMAT}, false);
        properties_.setProperty<VideoFormatProperty>(s, kCMIOStreamPropertyFormatDescription, STREAM_FORMAT, false);
        properties_.setProperty<VectorProperty<double>>(s, kCMIOStreamPropertyFrameRates, {fps}, false);
        properties_.setProperty<VectorProperty<AudioValueRange>>(s, kCMIOStreamPropertyFrameRateRanges, {{fps, fps}},
                                                                 false);
        properties_.setProperty<PODProperty<double>>(s, kCMIOStreamPropertyMinimumFrameRate, fps, false);
        properties_.setProperty<PODProperty<double>>(s, kCMIOStreamPropertyFrameRate, fps, false);
        properties_.setProperty<PODProperty<uint32_t>>(s, kCMIOStreamPropertyDirection, 0, false);
    }
    {
        std::lock_guard frameLock(frameMutex_);
        CMSimpleQueueCreate(kCFAllocatorDefault, QUEUE_CAPACITY, &bufferQueue_);
        CFStringRef clockName =
            CFStringCreateWithCString(kCFAllocatorDefault, "Quor Camera Clock", kCFStringEncodingUTF8);
        CMIOStreamClockCreate(kCFAllocatorDefault, clockName, nullptr, CMTimeMake(1, 1000), 100, 10, &streamClock_);
        CFRelease(clockName);
        std::lock_guard lock(propertiesMutex_);
        properties_.setProperty<ClockProperty>(streamObjectId_, kCMIOStreamPropertyClock, streamClock_, false);
        properties_.setProperty<VectorProperty<uint32_t>>(deviceObjectId_, kCMIODevicePropertyStreams,
                                                          {streamObjectId_}, false);
    }
    CMIOObjectsPublishedAndDied(pluginInterface_, deviceObjectId_, 1, &streamObjectId_, 0, nullptr);
    CMIOObjectsPublishedAndDied(pluginInterface_, kCMIOObjectSystemObject, 1, &deviceObjectId_, 0, nullptr);
    return kCMIOHardwareNoError;
}

void Plugin::releaseQueueAndClock() {
    std::lock_guard frameLock(frameMutex_);
    if (bufferQueue_) {
        // A host that holds the queue still takes the buffers in it. Only when
        // this is the queue's last reference nobody can: they go with it.
        if (CFGetRetainCount(bufferQueue_) == 1)
            while (const void* buffer = CMSimpleQueueDequeue(bufferQueue_))
                CFRelease(buffer);
        CFRelease(bufferQueue_);
        bufferQueue_ = nullptr;
    }
    if (streamClock_) {
        {
            // The clock property must never hand out a released clock.
            std::lock_guard lock(propertiesMutex_);
            if (properties_.hasProperty(streamObjectId_, kCMIOStreamPropertyClock))
                properties_.setProperty<ClockProperty>(streamObjectId_, kCMIOStreamPropertyClock, nullptr, false);
        }
        CMIOStreamClockInvalidate(streamClock_);
        CFRelease(streamClock_);
        streamClock_ = nullptr;
    }
}

OSStatus Plugin::Teardown() {
    releaseQueueAndClock();
    return kCMIOHardwareNoError;
}

void Plugin::ObjectShow(CMIOObjectID) {}

Boolean Plugin::ObjectHasProperty(CMIOObjectID objectId, const CMIOObjectPropertyAddress* address) {
    std::lock_guard lock(propertiesMutex_);
    return properties_.hasProperty(objectId, address);
}

OSStatus Plugin::ObjectIsPropertySettable(CMIOObjectID objectId, const CMIOObjectPropertyAddress* address,
                                          Boolean* isSettable) {
    if (!isSettable)
        return kCMIOHardwareIllegalOperationError;
    std::lock_guard lock(propertiesMutex_);
    *isSettable = properties_.isSettable(objectId, address);
    return kCMIOHardwareNoError;
}

OSStatus Plugin::ObjectGetPropertyDataSize(CMIOObjectID objectId, const CMIOObjectPropertyAddress* address,
                                           UInt32 qualifierSize, const void* qualifierData, UInt32* dataSize) {
    if (!dataSize)
        return kCMIOHardwareIllegalOperationError;
    std::lock_guard lock(propertiesMutex_);
    if (!properties_.hasProperty(objectId, address))
        return kCMIOHardwareUnknownPropertyError;
    return properties_.getPropertyDataSize(objectId, address, qualifierSize, qualifierData, dataSize)
               ? kCMIOHardwareNoError
               : kCMIOHardwareUnspecifiedError;
}

OSStatus Plugin::ObjectGetPropertyData(CMIOObjectID objectId, const CMIOObjectPropertyAddress* address,
                                       UInt32 qualifierSize, const void* qualifierData, UInt32 dataSize,
                                       UInt32* dataUsed, void* data) {
    // Nothing to write the value into: no success is answered for a read that did not happen.
    if (!data)
        return kCMIOHardwareIllegalOperationError;
    std::lock_guard lock(propertiesMutex_);
    if (!properties_.hasProperty(objectId, address))
        return kCMIOHardwareUnknownPropertyError;
    return properties_.getPropertyData(objectId, address, qualifierSize, qualifierData, dataSize, dataUsed, data)
               ? kCMIOHardwareNoError
               : kCMIOHardwareBadPropertySizeError;
}

OSStatus Plugin::ObjectSetPropertyData(CMIOObjectID objectId, const CMIOObjectPropertyAddress* address,
                                       UInt32 qualifierSize, const void* qualifierData, UInt32 dataSize,
                                       const void* data) {
    if (!data)
        return kCMIOHardwareIllegalOperationError;
    std::lock_guard lock(propertiesMutex_);
    if (!properties_.hasProperty(objectId, address))
        return kCMIOHardwareUnknownPropertyError;
    // The fixed facts (format, frame rates, direction, transport) describe what every
    // client of the device gets: a host's write would make them describe something else.
    if (!properties_.isSettable(objectId, address))
        return kCMIOHardwareIllegalOperationError;
    try {
        return properties_.setPropertyData(objectId, address, qualifierSize, qualifierData, dataSize, data)
                   ? kCMIOHardwareNoError
                   : kCMIOHardwareBadPropertySizeError;
    } catch (const std::exception&) {
        return kCMIOHardwareIllegalOperationError;  // a kind without write support
    }
}

OSStatus Plugin::startStopStream(bool start) {
    std::lock_guard streamLock(streamMutex_);
    if (running_ == start)
        return kCMIOHardwareUnspecifiedError;
    running_ = start;
    {
        std::lock_guard lock(propertiesMutex_);
        properties_.setProperty<PODProperty<uint32_t>>(deviceObjectId_, kCMIODevicePropertyDeviceIsRunning,
                                                       start ? 1 : 0, true);
    }
    CMIOObjectPropertyAddress changed{kCMIODevicePropertyDeviceIsRunning, kCMIOObjectPropertyScopeGlobal,
                                      kCMIOObjectPropertyElementMaster};
    CMIOObjectPropertiesChanged(pluginInterface_, deviceObjectId_, 1, &changed);
    if (start) {
        if (reader_)
            reader_->startSession();
        lastFrameTime_ = CFAbsoluteTimeGetCurrent();
        try {
            emptyFrameThread_ = std::make_unique<std::thread>([this] { emptyFrameThreadFunction(); });
        } catch (const std::exception&) {
            // The stream runs without placeholder frames rather than failing.
            emptyFrameThread_.reset();
        }
    } else {
        if (reader_)
            reader_->stopSession();
        if (emptyFrameThread_ && emptyFrameThread_->joinable())
            emptyFrameThread_->join();
        emptyFrameThread_.reset();
    }
    return kCMIOHardwareNoError;
}

OSStatus Plugin::StreamCopyBufferQueue(CMIOStreamID, CMIODeviceStreamQueueAlteredProc proc, void* refCon,
                                       CMSimpleQueueRef* queue) {
    std::lock_guard frameLock(frameMutex_);  // not while a frame is being handed over
    queueAlteredProc_ = proc;
    queueAlteredRefCon_ = refCon;
    if (proc && queue) {
        *queue = bufferQueue_;
        if (bufferQueue_)
            CFRetain(bufferQueue_);
    }
    return kCMIOHardwareNoError;
}

namespace {

// Row by row at the buffer's stride: a buffer whose rows are padded would
// show a sheared picture from a copy made as one block.
void fillFrame(CVPixelBufferRef pixelBuffer, const uint8_t* bytes) {
    auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(pixelBuffer));
    size_t stride = CVPixelBufferGetBytesPerRow(pixelBuffer);
    constexpr size_t ROW_BYTES = FRAME_WIDTH * 3;
    if (!base || stride < ROW_BYTES || CVPixelBufferGetHeight(pixelBuffer) < FRAME_HEIGHT)
        return;
    if (!bytes) {
        // One row pixel by pixel, the others copied from it: the placeholder
        // takes about as long to make as a real frame, so its pace stays even.
        for (size_t x = 0; x < ROW_BYTES; x += 3)
            std::memcpy(base + x, PLACEHOLDER_RGB, 3);
        for (size_t y = 1; y < FRAME_HEIGHT; ++y)
            std::memcpy(base + y * stride, base, ROW_BYTES);
        return;
    }
    for (size_t y = 0; y < FRAME_HEIGHT; ++y)
        std::memcpy(base + y * stride, bytes + y * ROW_BYTES, ROW_BYTES);
}

}  // namespace

void Plugin::sendFrame(std::shared_ptr<const uint8_t> bytes) {
    std::lock_guard frameLock(frameMutex_);
    lastFrameTime_ = CFAbsoluteTimeGetCurrent();
    if (!bufferQueue_ || CMSimpleQueueGetCount(bufferQueue_) >= QUEUE_CAPACITY)
        return;
    bool discontinuity = !CMTIME_IS_VALID(presentationTime_);
    CMTime timestamp = discontinuity ? CMTimeMakeWithSeconds(lastFrameTime_, NANOSECOND_TIMESCALE) : presentationTime_;
    lastFrameTime_ = CFAbsoluteTimeGetCurrent();
    if (streamClock_)
        CMIOStreamClockPostTimingEvent(timestamp, UInt64(lastFrameTime_.load()), discontinuity, streamClock_);

    // Every frame gets a buffer of its own: the relayed bytes are only lent for this call.
    CVPixelBufferRef pixelBuffer = nullptr;
    if (CVPixelBufferCreate(kCFAllocatorDefault, FRAME_WIDTH, FRAME_HEIGHT, PIXEL_FORMAT_24RGB, nullptr,
                            &pixelBuffer) != kCVReturnSuccess)
        return;
    CVPixelBufferLockBaseAddress(pixelBuffer, 0);
    fillFrame(pixelBuffer, bytes.get());
    CVPixelBufferUnlockBaseAddress(pixelBuffer, 0);

    CMVideoFormatDescriptionRef description = nullptr;
    CMSampleBufferRef sampleBuffer = nullptr;
    CMSampleTimingInfo timing{CMTimeMake(1, int32_t(FRAME_FPS)), timestamp, timestamp};
    if (CMVideoFormatDescriptionCreateForImageBuffer(kCFAllocatorDefault, pixelBuffer, &description) == 0)
        CMIOSampleBufferCreateForImageBuffer(
            kCFAllocatorDefault, pixelBuffer, description, &timing, sequenceNumber_,
            discontinuity ? kCMIOSampleBufferDiscontinuityFlag_UnknownDiscontinuity : 0, &sampleBuffer);
    if (description)
        CFRelease(description);
    CFRelease(pixelBuffer);
    if (!sampleBuffer)
        return;
    if (CMSimpleQueueEnqueue(bufferQueue_, sampleBuffer) != 0) {
        CFRelease(sampleBuffer);
        return;
    }
    presentationTime_ = CMTimeAdd(timestamp, CMTimeMake(1, int32_t(FRAME_FPS)));
    ++sequenceNumber_;
    if (queueAlteredProc_)
        queueAlteredProc_(streamObjectId_, sampleBuffer, queueAlteredRefCon_);
}

void Plugin::emptyFrameThreadFunction() {
    while (running_) {
        std::this_thread::sleep_for(PLACEHOLDER_POLL);
        // A pass that began while running ends as it began, with a placeholder when one is due.
        if (CFAbsoluteTimeGetCurrent() - lastFrameTime_ > PLACEHOLDER_AFTER_SECONDS)
            sendFrame(nullptr);
    }
}

}  // namespace VCam
