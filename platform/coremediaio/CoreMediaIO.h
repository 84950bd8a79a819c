// The CoreMediaIO device-abstraction-layer plug-in interface: the function
// table a plug-in hands to its host, and the calls a plug-in makes back
// into the framework (object creation, publication, property-change
// notification, the stream clock and sample buffers).
#pragma once
#include "platform/coremediaio/CoreFoundation.h"
#include "platform/coremediaio/CoreMedia.h"
#include "platform/coremediaio/CoreVideo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Defines the binary contract between a camera plug-in and its host. The host obtains a plug-in
// reference from the factory, queries it for the hardware interface, initializes it, and from then
// on drives devices and streams through the function table, naming them by object ID. Devices and
// streams describe themselves through properties, which the host looks up by address and reads as
// untyped bytes. In the other direction the plug-in creates IDs, publishes them, reports changed
// properties, posts clock events and wraps frames in sample buffers. Results are OSStatus codes,
// mostly packed from four characters.
typedef UInt32 CMIOObjectID;
typedef UInt32 CMIOClassID;
typedef CMIOObjectID CMIODeviceID;
typedef CMIOObjectID CMIOStreamID;
typedef UInt32 CMIOObjectPropertySelector;
typedef UInt32 CMIOObjectPropertyScope;
typedef UInt32 CMIOObjectPropertyElement;
// All three fields together name a property. The selector says which one, while scope and element
// narrow it down; the global scope with element 0 addresses the object as a whole.
typedef struct {
    CMIOObjectPropertySelector mSelector;
    CMIOObjectPropertyScope mScope;
    CMIOObjectPropertyElement mElement;
} CMIOObjectPropertyAddress;

typedef struct {
    Float64 mMinimum;
    Float64 mMaximum;
} AudioValueRange;

typedef int32_t HRESULT;
typedef UInt32 ULONG;
typedef void* LPVOID;
typedef CFUUIDBytes REFIID;

// Packs four characters with the first in the top byte: 'n', 'o', 'p', 'e' gives 0x6E6F7065. The
// casts come before the shifts so that no signed value is shifted. Arguments must be plain ASCII,
// because a negative char would sign-extend and overwrite the bytes above it.
#define QUOR_FOURCC(a, b, c, d) ((UInt32)(((UInt32)(a) << 24) | ((UInt32)(b) << 16) | ((UInt32)(c) << 8) | (UInt32)(d)))

// The failure codes are positive numbers, for example '!obj' is 0x216F626A. Compare a result with
// kCMIOHardwareNoError; a test for less than zero would miss every one of them.
enum {
    kCMIOHardwareNoError = 0,
    kCMIOHardwareUnspecifiedError = QUOR_FOURCC('w', 'h', 'a', 't'),
    kCMIOHardwareUnknownPropertyError = QUOR_FOURCC('w', 'h', 'o', '?'),
    kCMIOHardwareBadPropertySizeError = QUOR_FOURCC('!', 's', 'i', 'z'),
    kCMIOHardwareIllegalOperationError = QUOR_FOURCC('n', 'o', 'p', 'e'),
    kCMIOHardwareBadObjectError = QUOR_FOURCC('!', 'o', 'b', 'j'),
    // The device or stream is not published (before Initialize, after Teardown).
    kCMIOHardwareBadDeviceError = QUOR_FOURCC('!', 'd', 'e', 'v'),
    kCMIOHardwareBadStreamError = QUOR_FOURCC('!', 's', 't', 'r'),
};

enum {
    // Reserved for the system object, which is why CMIOObjectCreate starts numbering at 2.
    kCMIOObjectSystemObject = 1,
    kCMIODeviceClassID = QUOR_FOURCC('a', 'd', 'e', 'v'),
    kCMIOStreamClassID = QUOR_FOURCC('a', 's', 't', 'r'),
    kCMIOObjectPropertyScopeGlobal = QUOR_FOURCC('g', 'l', 'o', 'b'),
    kCMIOObjectPropertyElementMaster = 0,
};

// These values are part of the contract with the host and must not change. Some differ in a single
// character, such as 'pfta' for the list of formats and 'pft ' for the current one.
enum {
    kCMIOObjectPropertyName = QUOR_FOURCC('l', 'n', 'a', 'm'),
    kCMIOObjectPropertyManufacturer = QUOR_FOURCC('l', 'm', 'a', 'k'),
    kCMIODevicePropertyModelUID = QUOR_FOURCC('m', 'u', 'i', 'd'),
    kCMIODevicePropertyLinkedCoreAudioDeviceUID = QUOR_FOURCC('p', 'l', 'u', 'd'),
    kCMIODevicePropertyLinkedAndSyncedCoreAudioDeviceUID = QUOR_FOURCC('p', 'l', 's', 'd'),
    kCMIODevicePropertySuspendedByUser = QUOR_FOURCC('s', 'b', 'y', 'u'),
    kCMIODevicePropertyHogMode = QUOR_FOURCC('o', 'i', 'n', 'k'),
    kCMIODevicePropertyDeviceMaster = QUOR_FOURCC('p', 'm', 'n', 'h'),
    kCMIODevicePropertyExcludeNonDALAccess = QUOR_FOURCC('i', 'x', 'n', 'a'),
    kCMIODevicePropertyDeviceIsAlive = QUOR_FOURCC('l', 'i', 'v', 'n'),
    // The trailing space is part of the code: 'uid ' is 0x75696420, and a zero byte in its place
    // would be a different selector.
    kCMIODevicePropertyDeviceUID = QUOR_FOURCC('u', 'i', 'd', ' '),
    kCMIODevicePropertyTransportType = QUOR_FOURCC('t', 'r', 'a', 'n'),
    // Do not read these codes as words: 'gone' asks whether the device is running anywhere, and
    // has nothing to do with it having disappeared.
    kCMIODevicePropertyDeviceIsRunningSomewhere = QUOR_FOURCC('g', 'o', 'n', 'e'),
    kCMIODevicePropertyDeviceIsRunning = QUOR_FOURCC('g', 'o', 'i', 'n'),
    kCMIODevicePropertyStreams = QUOR_FOURCC('s', 't', 'm', '#'),
    kCMIOStreamPropertyFormatDescriptions = QUOR_FOURCC('p', 'f', 't', 'a'),
    kCMIOStreamPropertyFormatDescription = QUOR_FOURCC('p', 'f', 't', ' '),
    kCMIOStreamPropertyFrameRates = QUOR_FOURCC('n', 'f', 'r', '#'),
    kCMIOStreamPropertyFrameRateRanges = QUOR_FOURCC('f', 'r', 'r', 'g'),
    kCMIOStreamPropertyMinimumFrameRate = QUOR_FOURCC('m', 'f', 'r', 't'),
    kCMIOStreamPropertyFrameRate = QUOR_FOURCC('n', 'f', 'r', 't'),
    kCMIOStreamPropertyDirection = QUOR_FOURCC('s', 'd', 'i', 'r'),
    kCMIOStreamPropertyClock = QUOR_FOURCC('p', 'm', 'c', 'l'),
    // Not a selector but a value, reported as the data of kCMIODevicePropertyTransportType.
    kIOAudioDeviceTransportTypePCI = QUOR_FOURCC('p', 'c', 'i', ' '),
};

enum { kCMIOSampleBufferDiscontinuityFlag_UnknownDiscontinuity = 1 };

// Left incomplete, so code that sees just this header can pass pointers to these commands but
// cannot look inside or copy them.
typedef struct CMIODeviceAVCCommand CMIODeviceAVCCommand;
typedef struct CMIODeviceRS422Command CMIODeviceRS422Command;
// refCon is the queueAlteredRefCon handed over in StreamCopyBufferQueue, returned untouched so
// that the receiver can find its own state.
typedef void (*CMIODeviceStreamQueueAlteredProc)(CMIOStreamID streamID, void* token, void* refCon);

// A pointer to a pointer to the table, as in COM. Calls take the form (*self)->Teardown(self). A
// plug-in can make the table pointer the first field of a larger object and recover its own state
// from self.
typedef struct CMIOHardwarePlugInInterface** CMIOHardwarePlugInRef;

// The host calls through fixed slots, so the order and signatures of the members are binary
// layout. Inserting, removing or moving one would make the host call the wrong function.
typedef struct CMIOHardwarePlugInInterface {
    // Holds the first slot so that the COM functions fall where the host expects them; with 8-byte
    // pointers, QueryInterface sits at offset 8.
    void* _reserved;
    // The interface ID arrives by value as raw UUID bytes, not as a CFUUIDRef. By the COM rules, a
    // successful query adds a reference that the caller gives back through Release.
    HRESULT (*QueryInterface)(void* thisPointer, REFIID iid, LPVOID* ppv);
    ULONG (*AddRef)(void* thisPointer);
    ULONG (*Release)(void* thisPointer);
    OSStatus (*Initialize)(CMIOHardwarePlugInRef self);
    OSStatus (*InitializeWithObjectID)(CMIOHardwarePlugInRef self, CMIOObjectID objectID);
    OSStatus (*Teardown)(CMIOHardwarePlugInRef self);
    void (*ObjectShow)(CMIOHardwarePlugInRef self, CMIOObjectID objectID);
    Boolean (*ObjectHasProperty)(CMIOHardwarePlugInRef self, CMIOObjectID objectID,
                                 const CMIOObjectPropertyAddress* address);
    // The answer goes to isSettable, while the returned status says whether the question could be
    // answered at all.
    OSStatus (*ObjectIsPropertySettable)(CMIOHardwarePlugInRef self, CMIOObjectID objectID,
                                         const CMIOObjectPropertyAddress* address, Boolean* isSettable);
    // Lets the caller size its buffer before ObjectGetPropertyData. A device with two streams, for
    // instance, needs 2 * 4 = 8 bytes for its list of stream IDs. The value can change between the
    // two calls, so the size is not a promise.
    OSStatus (*ObjectGetPropertyDataSize)(CMIOHardwarePlugInRef self, CMIOObjectID objectID,
                                          const CMIOObjectPropertyAddress* address, UInt32 qualifierDataSize,
                                          const void* qualifierData, UInt32* dataSize);
    // dataSize is the room available in data, and dataUsed receives the number of bytes filled in.
    // The two can differ, so callers should work out list lengths from dataUsed.
    OSStatus (*ObjectGetPropertyData)(CMIOHardwarePlugInRef self, CMIOObjectID objectID,
                                      const CMIOObjectPropertyAddress* address, UInt32 qualifierDataSize,
                                      const void* qualifierData, UInt32 dataSize, UInt32* dataUsed, void* data);
    OSStatus (*ObjectSetPropertyData)(CMIOHardwarePlugInRef self, CMIOObjectID objectID,
                                      const CMIOObjectPropertyAddress* address, UInt32 qualifierDataSize,
                                      const void* qualifierData, UInt32 dataSize, const void* data);
    OSStatus (*DeviceSuspend)(CMIOHardwarePlugInRef self, CMIODeviceID device);
    OSStatus (*DeviceResume)(CMIOHardwarePlugInRef self, CMIODeviceID device);
    OSStatus (*DeviceStartStream)(CMIOHardwarePlugInRef self, CMIODeviceID device, CMIOStreamID stream);
    OSStatus (*DeviceStopStream)(CMIOHardwarePlugInRef self, CMIODeviceID device, CMIOStreamID stream);
    OSStatus (*DeviceProcessAVCCommand)(CMIOHardwarePlugInRef self, CMIODeviceID device,
                                        CMIODeviceAVCCommand* ioAVCCommand);
    OSStatus (*DeviceProcessRS422Command)(CMIOHardwarePlugInRef self, CMIODeviceID device,
                                          CMIODeviceRS422Command* ioRS422Command);
    // Hands out the queue through which frames reach the host. The callback and its refCon are
    // registered in the same call, so the plug-in can report changes to the queue. By the Copy
    // naming convention the caller receives a reference of its own.
    OSStatus (*StreamCopyBufferQueue)(CMIOHardwarePlugInRef self, CMIOStreamID stream,
                                      CMIODeviceStreamQueueAlteredProc queueAlteredProc, void* queueAlteredRefCon,
                                      CMSimpleQueueRef* queue);
    OSStatus (*StreamDeckPlay)(CMIOHardwarePlugInRef self, CMIOStreamID stream);
    OSStatus (*StreamDeckStop)(CMIOHardwarePlugInRef self, CMIOStreamID stream);
    OSStatus (*StreamDeckJog)(CMIOHardwarePlugInRef self, CMIOStreamID stream, SInt32 speed);
    OSStatus (*StreamDeckCueTo)(CMIOHardwarePlugInRef self, CMIOStreamID stream, Float64 frameNumber,
                                Boolean playOnCue);
} CMIOHardwarePlugInInterface;

// The factory a plug-in exports, as the host calls it.
typedef void* (*CMIOPlugInFactoryFunction)(CFAllocatorRef allocator, CFUUIDRef requestedTypeUUID);

// The plug-in type and interface identifiers.
#define kCMIOHardwarePlugInTypeID                                                                                      \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x30, 0x01, 0x0C, 0x1C, 0x93, 0xBF, 0x11, 0xD8, 0x8B, 0x5B, 0x00, 0x0A, 0x95, \
                                   0xAF, 0x9C, 0x6A)
// Differs from the type ID above: the type is what the host asks the factory for, and this is what
// it then asks QueryInterface for. Constant UUIDs like these must not be released.
#define kCMIOHardwarePlugInInterfaceID                                                                                 \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0xB8, 0x9D, 0xFA, 0xBA, 0x93, 0xBF, 0x11, 0xD8, 0x8E, 0xA6, 0x00, 0x0A, 0x95, \
                                   0xAF, 0x9C, 0x6A)
// The identifier of COM's base interface, which QueryInterface has to accept as well as the
// specific one.
#define IUnknownUUID                                                                                                   \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, \
                                   0x00, 0x00, 0x46)

// Reserves an ID and records its class without telling the host. The object has to be announced
// with CMIOObjectsPublishedAndDied afterwards.
OSStatus CMIOObjectCreate(CMIOHardwarePlugInRef owningPlugIn, CMIOObjectID owningObjectID, CMIOClassID classID,
                          CMIOObjectID* objectID);
// Each array goes with the count before it. Both reach the host's callback unchanged and before
// this returns, so they need to stay valid just for the call.
OSStatus CMIOObjectsPublishedAndDied(CMIOHardwarePlugInRef owningPlugIn, CMIOObjectID owningObjectID,
                                     UInt32 numberPublishedCMIOObjects, const CMIOObjectID publishedCMIOObjects[],
                                     UInt32 numberDeadCMIOObjects, const CMIOObjectID deadCMIOObjects[]);
// The host's callback runs inside this call and may read the property straight back, so don't hold
// a lock that the property getters also take.
OSStatus CMIOObjectPropertiesChanged(CMIOHardwarePlugInRef owningPlugIn, CMIOObjectID objectID, UInt32 numberAddresses,
                                     const CMIOObjectPropertyAddress addresses[]);

OSStatus CMIOStreamClockCreate(CFAllocatorRef allocator, CFStringRef clockName, const void* sourceIdentifier,
                               CMTime getTimeCallMinimumInterval, UInt32 numberOfEventsForRateSmoothing,
                               UInt32 numberOfAveragesForRateSmoothing, CFTypeRef* clock);
// Pairs a moment on the stream's timeline with the host clock reading for the same moment. Fails
// once the clock has been invalidated.
OSStatus CMIOStreamClockPostTimingEvent(CMTime eventTime, UInt64 hostTime, Boolean resynchronize, CFTypeRef clock);
OSStatus CMIOStreamClockInvalidate(CFTypeRef clock);

// The sequence number and discontinuity flags travel with the sample and are read back by the two
// getters below, so a consumer can notice missing frames.
OSStatus CMIOSampleBufferCreateForImageBuffer(CFAllocatorRef allocator, CVImageBufferRef imageBuffer,
                                              CMFormatDescriptionRef formatDescription,
                                              const CMSampleTimingInfo* sampleTiming, UInt64 sequenceNumber,
                                              UInt32 discontinuityFlags, CMSampleBufferRef* sBufOut);
UInt64 CMIOSampleBufferGetSequenceNumber(CMSampleBufferRef sbuf);
UInt32 CMIOSampleBufferGetDiscontinuityFlags(CMSampleBufferRef sbuf);

#ifdef __cplusplus
}
#endif
