#include "VirtualCamera/mac/VirtualCameraPlugin/src/StaticApiPlugin.h"

#include <cstring>

namespace VCam {

namespace {

constexpr HRESULT S_OK_RESULT = 0;
constexpr HRESULT E_NOINTERFACE_RESULT = HRESULT(0x80000004);
constexpr HRESULT E_POINTER_RESULT = HRESULT(0x80000005);

}  // namespace

template <typename Call>
OSStatus StaticApiPlugin::guarded(CMIOHardwarePlugInRef self, Call call) {
    Plugin* plugin = self ? reinterpret_cast<StaticApiPlugin*>(self)->plugin_ : nullptr;
    if (!plugin)
        return kCMIOHardwareBadObjectError;
    try {
        return call(*plugin);
    } catch (...) {
        return kCMIOHardwareUnspecifiedError;
    }
}

namespace {

bool sameUuid(const CFUUIDBytes& bytes, CFUUIDRef uuid) {
    CFUUIDBytes other = CFUUIDGetUUIDBytes(uuid);
    return std::memcmp(&bytes, &other, sizeof bytes) == 0;
}

}  // namespace

StaticApiPlugin::StaticApiPlugin(const std::string& hostName) {
    static_assert(std::is_standard_layout_v<StaticApiPlugin>, "the table pointer must sit at the object's address");
    interfaceTable_ = new CMIOHardwarePlugInInterface{
        nullptr,
        QueryInterface,
        AddRef,
        Release,
        Initialize,
        InitializeWithObjectID,
        Teardown,
        ObjectShow,
        ObjectHasProperty,
        ObjectIsPropertySettable,
        ObjectGetPropertyDataSize,
        ObjectGetPropertyData,
        ObjectSetPropertyData,
        DeviceSuspend,
        DeviceResume,
        DeviceStartStream,
        DeviceStopStream,
        DeviceProcessAVCCommand,
        DeviceProcessRS422Command,
        StreamCopyBufferQueue,
        StreamDeckPlay,
        StreamDeckStop,
        StreamDeckJog,
        StreamDeckCueTo,
    };
    try {
        plugin_ = new Plugin(hostName, ref());
    } catch (...) {
        delete interfaceTable_;
        throw;
    }
}

StaticApiPlugin::~StaticApiPlugin() {
    delete plugin_;
    delete interfaceTable_;
}

HRESULT StaticApiPlugin::QueryInterface(void* self, REFIID iid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER_RESULT;
    if (!sameUuid(iid, kCMIOHardwarePlugInInterfaceID) && !sameUuid(iid, IUnknownUUID))
        return E_NOINTERFACE_RESULT;
    if (self)
        static_cast<StaticApiPlugin*>(self)->refCount_.fetch_add(1);
    *ppv = self;
    return S_OK_RESULT;
}

ULONG StaticApiPlugin::AddRef(void* self) {
    if (!self)
        return 0;
    return static_cast<StaticApiPlugin*>(self)->refCount_.fetch_add(1) + 1;
}

ULONG StaticApiPlugin::Release(void* self) {
    if (!self)
        return 0;
    auto* object = static_cast<StaticApiPlugin*>(self);
    uint32_t left = object->refCount_.fetch_sub(1) - 1;
    if (left != 0)
        return left;
    delete object;
    return 0;
}

OSStatus StaticApiPlugin::Initialize(CMIOHardwarePlugInRef self) {
    return guarded(self, [](Plugin& p) { return p.Initialize(); });
}
OSStatus StaticApiPlugin::InitializeWithObjectID(CMIOHardwarePlugInRef self, CMIOObjectID id) {
    return guarded(self, [&](Plugin& p) { return p.InitializeWithObjectID(id); });
}
OSStatus StaticApiPlugin::Teardown(CMIOHardwarePlugInRef self) {
    return guarded(self, [](Plugin& p) { return p.Teardown(); });
}
void StaticApiPlugin::ObjectShow(CMIOHardwarePlugInRef self, CMIOObjectID id) {
    guarded(self, [&](Plugin& p) {
        p.ObjectShow(id);
        return OSStatus(0);
    });
}
Boolean StaticApiPlugin::ObjectHasProperty(CMIOHardwarePlugInRef self, CMIOObjectID id,
                                           const CMIOObjectPropertyAddress* address) {
    Boolean has = false;
    guarded(self, [&](Plugin& p) {
        has = p.ObjectHasProperty(id, address);
        return OSStatus(0);
    });
    return has;
}
OSStatus StaticApiPlugin::ObjectIsPropertySettable(CMIOHardwarePlugInRef self, CMIOObjectID id,
                                                   const CMIOObjectPropertyAddress* address, Boolean* settable) {
    return guarded(self, [&](Plugin& p) { return p.ObjectIsPropertySettable(id, address, settable); });
}
OSStatus StaticApiPlugin::ObjectGetPropertyDataSize(CMIOHardwarePlugInRef self, CMIOObjectID id,
                                                    const CMIOObjectPropertyAddress* address, UInt32 qSize,
                                                    const void* qData, UInt32* dataSize) {
    return guarded(self, [&](Plugin& p) { return p.ObjectGetPropertyDataSize(id, address, qSize, qData, dataSize); });
}
OSStatus StaticApiPlugin::ObjectGetPropertyData(CMIOHardwarePlugInRef self, CMIOObjectID id,
                                                const CMIOObjectPropertyAddress* address, UInt32 qSize,
                                                const void* qData, UInt32 dataSize, UInt32* dataUsed, void* data) {
    return guarded(
        self, [&](Plugin& p) { return p.ObjectGetPropertyData(id, address, qSize, qData, dataSize, dataUsed, data); });
}
OSStatus StaticApiPlugin::ObjectSetPropertyData(CMIOHardwarePlugInRef self, CMIOObjectID id,
                                                const CMIOObjectPropertyAddress* address, UInt32 qSize,
                                                const void* qData, UInt32 dataSize, const void* data) {
    return guarded(self, [&](Plugin& p) { return p.ObjectSetPropertyData(id, address, qSize, qData, dataSize, data); });
}
OSStatus StaticApiPlugin::DeviceSuspend(CMIOHardwarePlugInRef self, CMIODeviceID d) {
    return guarded(self, [&](Plugin& p) { return p.DeviceSuspend(d); });
}
OSStatus StaticApiPlugin::DeviceResume(CMIOHardwarePlugInRef self, CMIODeviceID d) {
    return guarded(self, [&](Plugin& p) { return p.DeviceResume(d); });
}
OSStatus StaticApiPlugin::DeviceStartStream(CMIOHardwarePlugInRef self, CMIODeviceID d, CMIOStreamID s) {
    return guarded(self, [&](Plugin& p) { return p.DeviceStartStream(d, s); });
}
OSStatus StaticApiPlugin::DeviceStopStream(CMIOHardwarePlugInRef self, CMIODeviceID d, CMIOStreamID s) {
    return guarded(self, [&](Plugin& p) { return p.DeviceStopStream(d, s); });
}
OSStatus StaticApiPlugin::DeviceProcessAVCCommand(CMIOHardwarePlugInRef self, CMIODeviceID d, CMIODeviceAVCCommand* c) {
    return guarded(self, [&](Plugin& p) { return p.DeviceProcessAVCCommand(d, c); });
}
OSStatus StaticApiPlugin::DeviceProcessRS422Command(CMIOHardwarePlugInRef self, CMIODeviceID d,
                                                    CMIODeviceRS422Command* c) {
    return guarded(self, [&](Plugin& p) { return p.DeviceProcessRS422Command(d, c); });
}
OSStatus StaticApiPlugin::StreamCopyBufferQueue(CMIOHardwarePlugInRef self, CMIOStreamID s,
                                                CMIODeviceStreamQueueAlteredProc proc, void* refCon,
                                                CMSimpleQueueRef* queue) {
    return guarded(self, [&](Plugin& p) { return p.StreamCopyBufferQueue(s, proc, refCon, queue); });
}
OSStatus StaticApiPlugin::StreamDeckPlay(CMIOHardwarePlugInRef self, CMIOStreamID s) {
    return guarded(self, [&](Plugin& p) { return p.StreamDeckPlay(s); });
}
OSStatus StaticApiPlugin::StreamDeckStop(CMIOHardwarePlugInRef self, CMIOStreamID s) {
    return guarded(self, [&](Plugin& p) { return p.StreamDeckStop(s); });
}
OSStatus StaticApiPlugin::StreamDeckJog(CMIOHardwarePlugInRef self, CMIOStreamID s, SInt32 speed) {
    return guarded(self, [&](Plugin& p) { return p.StreamDeckJog(s, speed); });
}
OSStatus StaticApiPlugin::StreamDeckCueTo(CMIOHardwarePlugInRef self, CMIOStreamID s, Float64 frame, Boolean play) {
    return guarded(self, [&](Plugin& p) { return p.StreamDeckCueTo(s, frame, play); });
}

}  // namespace VCam
