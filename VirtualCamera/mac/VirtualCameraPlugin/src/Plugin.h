// The working object of the device plug-in: one camera device with one
// 1280x720 RGB stream, fed by frames from the relay service.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CommunicationServiceClient/ICommunicationServiceClient.h"
#include "VirtualCamera/mac/VirtualCameraPlugin/src/PropertySet.h"
#include "platform/coremediaio/CoreMediaIO.h"

namespace VCam {

class Plugin {
public:
    Plugin(const std::string& name, CMIOHardwarePlugInRef pluginInterface);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    OSStatus Initialize();
    OSStatus InitializeWithObjectID(CMIOObjectID objectId);
    OSStatus Teardown();
    void ObjectShow(CMIOObjectID objectId);
    Boolean ObjectHasProperty(CMIOObjectID objectId, const CMIOObjectPropertyAddress* address);
    OSStatus ObjectIsPropertySettable(CMIOObjectID objectId, const CMIOObjectPropertyAddress* address,
                                      Boolean* isSettable);
    OSStatus ObjectGetPropertyDataSize(CMIOObjectID objectId, const CMIOObjectPropertyAddress* address,
                                       UInt32 qualifierSize, const void* qualifierData, UInt32* dataSize);
    OSStatus ObjectGetPropertyData(CMIOObjectID objectId, const CMIOObjectPropertyAddress* address,
                                   UInt32 qualifierSize, const void* qualifierData, UInt32 dataSize, UInt32* dataUsed,
                                   void* data);
    OSStatus ObjectSetPropertyData(CMIOObjectID objectId, const CMIOObjectPropertyAddress* address,
                                   UInt32 qualifierSize, const void* qualifierData, UInt32 dataSize, const void* data);
    OSStatus DeviceSuspend(CMIODeviceID) { return kCMIOHardwareUnspecifiedError; }
    OSStatus DeviceResume(CMIODeviceID) { return kCMIOHardwareUnspecifiedError; }
    OSStatus DeviceStartStream(CMIODeviceID, CMIOStreamID) { return startStopStream(true); }
    OSStatus DeviceStopStream(CMIODeviceID, CMIOStreamID) { return startStopStream(false); }
    OSStatus DeviceProcessAVCCommand(CMIODeviceID, CMIODeviceAVCCommand*) { return kCMIOHardwareUnspecifiedError; }
    OSStatus DeviceProcessRS422Command(CMIODeviceID, CMIODeviceRS422Command*) { return kCMIOHardwareUnspecifiedError; }
    OSStatus StreamCopyBufferQueue(CMIOStreamID streamId, CMIODeviceStreamQueueAlteredProc proc, void* refCon,
                                   CMSimpleQueueRef* queue);
    OSStatus StreamDeckPlay(CMIOStreamID) { return kCMIOHardwareUnspecifiedError; }
    OSStatus StreamDeckStop(CMIOStreamID) { return kCMIOHardwareUnspecifiedError; }
    OSStatus StreamDeckJog(CMIOStreamID, SInt32) { return kCMIOHardwareUnspecifiedError; }
    OSStatus StreamDeckCueTo(CMIOStreamID, Float64, Boolean) { return kCMIOHardwareUnspecifiedError; }

    OSStatus startStopStream(bool start);
    // Null bytes make the yellow placeholder frame. Other bytes (one packed
    // 1280x720 RGB frame) are copied into a new pixel buffer while the caller
    // lends them; the host's sample buffer holds nothing of the caller's.
    void sendFrame(std::shared_ptr<const uint8_t> bytes);
    bool isRunning() const { return running_; }
    // The reader's frame callback: only 1280x720 packed RGB frames go on.
    void onFrame(const Types::VideoFrame& frame);

private:
    void emptyFrameThreadFunction();
    void releaseQueueAndClock();

    CMIOHardwarePlugInRef pluginInterface_;
    CMIOObjectID pluginObjectId_ = 0;
    CMIOObjectID deviceObjectId_ = 0;
    CMIOObjectID streamObjectId_ = 0;
    PropertySet properties_;
    std::mutex propertiesMutex_;  // host threads and stream start/stop share the store
    CMSimpleQueueRef bufferQueue_ = nullptr;
    CFTypeRef streamClock_ = nullptr;
    CMIODeviceStreamQueueAlteredProc queueAlteredProc_ = nullptr;
    void* queueAlteredRefCon_ = nullptr;
    UInt64 sequenceNumber_ = 0;
    CMTime presentationTime_ = kCMTimeInvalid;
    std::recursive_mutex frameMutex_;  // frame hand-over, the queue, the clock and the callback
    std::mutex streamMutex_;           // serialises stream start and stop
    std::unique_ptr<std::thread> emptyFrameThread_;
    std::atomic<bool> running_{false};
    std::atomic<double> lastFrameTime_{0};
    std::unique_ptr<Infrastructure::ICommunicationServiceReader> reader_;
};

}  // namespace VCam
