// The interface object handed to the host: a reference-counted record whose
// first field points to the plug-in function table. Every entry forwards to
// the working object; no exception crosses into the host.
#pragma once
#include <atomic>
#include <string>

#include "VirtualCamera/mac/VirtualCameraPlugin/src/Plugin.h"

namespace VCam {

class StaticApiPlugin {
public:
    explicit StaticApiPlugin(const std::string& hostName);
    ~StaticApiPlugin();
    StaticApiPlugin(const StaticApiPlugin&) = delete;
    StaticApiPlugin& operator=(const StaticApiPlugin&) = delete;

    CMIOHardwarePlugInRef ref() { return reinterpret_cast<CMIOHardwarePlugInRef>(this); }
    Plugin& workingObject() { return *plugin_; }

    static HRESULT QueryInterface(void* self, REFIID iid, LPVOID* ppv);
    static ULONG AddRef(void* self);
    static ULONG Release(void* self);
    static OSStatus Initialize(CMIOHardwarePlugInRef self);
    static OSStatus InitializeWithObjectID(CMIOHardwarePlugInRef self, CMIOObjectID objectId);
    static OSStatus Teardown(CMIOHardwarePlugInRef self);
    static void ObjectShow(CMIOHardwarePlugInRef self, CMIOObjectID objectId);
    static Boolean ObjectHasProperty(CMIOHardwarePlugInRef self, CMIOObjectID objectId,
                                     const CMIOObjectPropertyAddress* address);
    static OSStatus ObjectIsPropertySettable(CMIOHardwarePlugInRef self, CMIOObjectID objectId,
                                             const CMIOObjectPropertyAddress* address, Boolean* isSettable);
    static OSStatus ObjectGetPropertyDataSize(CMIOHardwarePlugInRef self, CMIOObjectID objectId,
                                              const CMIOObjectPropertyAddress* address, UInt32 qualifierSize,
                                              const void* qualifierData, UInt32* dataSize);
    static OSStatus ObjectGetPropertyData(CMIOHardwarePlugInRef self, CMIOObjectID objectId,
                                          const CMIOObjectPropertyAddress* address, UInt32 qualifierSize,
                                          const void* qualifierData, UInt32 dataSize, UInt32* dataUsed, void* data);
    static OSStatus ObjectSetPropertyData(CMIOHardwarePlugInRef self, CMIOObjectID objectId,
                                          const CMIOObjectPropertyAddress* address, UInt32 qualifierSize,
                                          const void* qualifierData, UInt32 dataSize, const void* data);
    static OSStatus DeviceSuspend(CMIOHardwarePlugInRef self, CMIODeviceID device);
    static OSStatus DeviceResume(CMIOHardwarePlugInRef self, CMIODeviceID device);
    static OSStatus DeviceStartStream(CMIOHardwarePlugInRef self, CMIODeviceID device, CMIOStreamID stream);
    static OSStatus DeviceStopStream(CMIOHardwarePlugInRef self, CMIODeviceID device, CMIOStreamID stream);
    static OSStatus DeviceProcessAVCCommand(CMIOHardwarePlugInRef self, CMIODeviceID device,
                                            CMIODeviceAVCCommand* command);
    static OSStatus DeviceProcessRS422Command(CMIOHardwarePlugInRef self, CMIODeviceID device,
                                              CMIODeviceRS422Command* command);
    static OSStatus StreamCopyBufferQueue(CMIOHardwarePlugInRef self, CMIOStreamID stream,
                                          CMIODeviceStreamQueueAlteredProc proc, void* refCon, CMSimpleQueueRef* queue);
    static OSStatus StreamDeckPlay(CMIOHardwarePlugInRef self, CMIOStreamID stream);
    static OSStatus StreamDeckStop(CMIOHardwarePlugInRef self, CMIOStreamID stream);
    static OSStatus StreamDeckJog(CMIOHardwarePlugInRef self, CMIOStreamID stream, SInt32 speed);
    static OSStatus StreamDeckCueTo(CMIOHardwarePlugInRef self, CMIOStreamID stream, Float64 frame, Boolean playOnCue);

private:
    // Runs one host call on the working object; an exception (or a missing
    // object) becomes the unspecified-error status instead of ending the host.
    template <typename Call>
    static OSStatus guarded(CMIOHardwarePlugInRef self, Call call);

    // First field: the object's address is a pointer to the table pointer.
    CMIOHardwarePlugInInterface* interfaceTable_;
    Plugin* plugin_;
    std::atomic<uint32_t> refCount_{1};
};

}  // namespace VCam
