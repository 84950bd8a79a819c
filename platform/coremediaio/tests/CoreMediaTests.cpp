// Times, the simple queue, pixel buffers, format descriptions, sample
// buffers, and the plug-in framework calls (objects, host callbacks, clocks).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/coremediaio/CMIOHost.h"
#include "platform/coremediaio/CoreMediaIO.h"

namespace {

TEST(CMTime, ValidityAndSums) {
    // A timescale of zero would mean dividing by zero, so such a time counts as invalid.
    EXPECT_FALSE(CMTIME_IS_VALID(CMTimeMake(1, 0)));
    EXPECT_FALSE(CMTIME_IS_VALID(CMTimeMakeWithSeconds(NAN, 30)));
    // The tick count would be 1e309, beyond both a 64-bit integer and a double. The range has to
    // be checked before any conversion.
    EXPECT_FALSE(CMTIME_IS_VALID(CMTimeMakeWithSeconds(1e300, 1000000000)));
    EXPECT_TRUE(std::isnan(CMTimeGetSeconds(kCMTimeInvalid)));
    // A third of a second at 30 ticks a second is 10 ticks.
    CMTime third = CMTimeMakeWithSeconds(1.0 / 3.0, 30);
    EXPECT_EQ(third.value, 10);
    EXPECT_EQ(third.timescale, 30);

    // One frame at 30 fps after a time on a nanosecond clock: exact in nanoseconds.
    CMTime sum = CMTimeAdd(CMTimeMake(5, 1000000000), CMTimeMake(1, 30));
    EXPECT_EQ(sum.timescale, 1000000000);
    EXPECT_EQ(sum.value, 33333338);
    // 1/2 and 3/4 meet on quarters: 2/4 + 3/4 = 5/4, which is 1.25 s.
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(CMTimeAdd(CMTimeMake(1, 2), CMTimeMake(3, 4))), 1.25);
    // An invalid time on either side makes the sum invalid, so a bad timestamp cannot turn into a
    // plausible one.
    EXPECT_FALSE(CMTIME_IS_VALID(CMTimeAdd(kCMTimeInvalid, CMTimeMake(1, 30))));
    EXPECT_FALSE(CMTIME_IS_VALID(CMTimeAdd(CMTimeMake(1, 30), kCMTimeInvalid)));
}

TEST(CMSimpleQueue, FirstInFirstOutUpToItsCapacity) {
    CMSimpleQueueRef queue = nullptr;
    // A queue needs room for at least one element.
    EXPECT_EQ(CMSimpleQueueCreate(nullptr, 0, &queue), kCMSimpleQueueError_ParameterOutOfRange);
    EXPECT_EQ(CMSimpleQueueCreate(nullptr, 2, nullptr), kCMSimpleQueueError_RequiredParameterMissing);
    ASSERT_EQ(CMSimpleQueueCreate(nullptr, 2, &queue), 0);
    EXPECT_EQ(CMSimpleQueueGetCapacity(queue), 2);
    int a = 1, b = 2, c = 3;
    EXPECT_EQ(CMSimpleQueueDequeue(queue), nullptr);
    // The elements are addresses of plain ints, so the queue must store the pointers as they are
    // and not retain them. Whoever enqueues keeps the target alive.
    EXPECT_EQ(CMSimpleQueueEnqueue(queue, &a), 0);
    EXPECT_EQ(CMSimpleQueueEnqueue(queue, &b), 0);
    // A full queue turns the new element away and drops nothing: the count stays 2 and the first
    // element still comes out first.
    EXPECT_EQ(CMSimpleQueueEnqueue(queue, &c), kCMSimpleQueueError_QueueIsFull);
    // Null is also what dequeuing an empty queue returns, so as an element it would be ambiguous.
    // The queue is full at this point, which means the argument is checked before the room.
    EXPECT_EQ(CMSimpleQueueEnqueue(queue, nullptr), kCMSimpleQueueError_RequiredParameterMissing);
    EXPECT_EQ(CMSimpleQueueGetCount(queue), 2);
    EXPECT_EQ(CMSimpleQueueDequeue(queue), &a);
    // Takes the place freed by the first element but still comes out after the second, so reusing
    // space must not disturb the order.
    EXPECT_EQ(CMSimpleQueueEnqueue(queue, &c), 0);  // room again
    EXPECT_EQ(CMSimpleQueueDequeue(queue), &b);
    EXPECT_EQ(CMSimpleQueueDequeue(queue), &c);
    EXPECT_EQ(CMSimpleQueueGetCount(queue), 0);
    EXPECT_EQ(CFGetRetainCount(queue), 1);
    CFRelease(queue);
}

TEST(CVPixelBuffer, RowsAreSixteenByteAlignedAndSizesChecked) {
    // Each row is the width times the bytes per pixel, rounded up to a multiple of 16. Five 24-bit
    // pixels take 15 bytes and become 16, five 32-bit pixels take 20 and become 32, and six
    // two-byte pixels take 12 and become 16. 1280 times 3 is 3840, already a multiple. Each side
    // may run from 1 to 16384.
    struct Case {
        size_t width, height;
        OSType format;
        size_t bytesPerRow;  // 0: refused
        CVReturn status;
    } cases[] = {
        {1280, 720, kCVPixelFormatType_24RGB, 3840, kCVReturnSuccess},
        {5, 3, kCVPixelFormatType_24RGB, 16, kCVReturnSuccess},
        {4, 1, kCVPixelFormatType_32BGRA, 16, kCVReturnSuccess},
        {5, 1, kCVPixelFormatType_32ARGB, 32, kCVReturnSuccess},
        {16384, 1, kCVPixelFormatType_24RGB, 49152, kCVReturnSuccess},
        {16385, 1, kCVPixelFormatType_24RGB, 0, kCVReturnInvalidArgument},
        {1, 16385, kCVPixelFormatType_24RGB, 0, kCVReturnInvalidArgument},
        {0, 1, kCVPixelFormatType_24RGB, 0, kCVReturnInvalidArgument},
        {1, 0, kCVPixelFormatType_24RGB, 0, kCVReturnInvalidArgument},
        {4, 4, 0x79757673 /* 'yuvs' */, 0, kCVReturnInvalidPixelFormat},
        {6, 4, kCVPixelFormatType_TwoComponent8, 16, kCVReturnSuccess},
    };
    for (const Case& c : cases) {
        CVPixelBufferRef buffer = nullptr;
        // Stops the test on a wrong status, because the checks below would use a buffer that may
        // not exist.
        ASSERT_EQ(CVPixelBufferCreate(nullptr, c.width, c.height, c.format, nullptr, &buffer), c.status) << c.width;
        if (c.status != kCVReturnSuccess) {
            // A refused creation leaves the output null, so there is nothing to release.
            EXPECT_EQ(buffer, nullptr);
            continue;
        }
        EXPECT_EQ(CVPixelBufferGetBytesPerRow(buffer), c.bytesPerRow) << c.width;
        // The size covers whole padded rows: the 5 by 3 case takes 48 bytes, not 45.
        EXPECT_EQ(CVPixelBufferGetDataSize(buffer), c.bytesPerRow * c.height);
        EXPECT_EQ(CVPixelBufferGetWidth(buffer), c.width);
        EXPECT_EQ(CVPixelBufferGetHeight(buffer), c.height);
        EXPECT_EQ(CVPixelBufferGetPixelFormatType(buffer), c.format);
        // The pixels may be touched only between lock and unlock, so the base address is asked for
        // after the lock.
        ASSERT_EQ(CVPixelBufferLockBaseAddress(buffer, 0), kCVReturnSuccess);
        auto* bytes = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
        bytes[CVPixelBufferGetDataSize(buffer) - 1] = 1;  // the whole size is writable
        EXPECT_EQ(CVPixelBufferUnlockBaseAddress(buffer, 0), kCVReturnSuccess);
        CFRelease(buffer);
    }
    EXPECT_EQ(CVPixelBufferCreate(nullptr, 1, 1, kCVPixelFormatType_24RGB, nullptr, nullptr), kCVReturnInvalidArgument);
    EXPECT_EQ(CVPixelBufferLockBaseAddress(nullptr, 0), kCVReturnInvalidArgument);
}

TEST(CMFormatDescription, VideoDescriptionsFromParametersOrAPixelBuffer) {
    CMVideoFormatDescriptionRef desc = nullptr;
    // A zero width, a zero height and a negative width are each refused, and desc must stay null
    // through all three.
    for (auto [w, h] : {std::pair{0, 720}, std::pair{1280, 0}, std::pair{-1, 720}})
        EXPECT_EQ(CMVideoFormatDescriptionCreate(nullptr, kCVPixelFormatType_24RGB, w, h, nullptr, &desc),
                  kCMFormatDescriptionError_InvalidParameter);
    EXPECT_EQ(desc, nullptr);
    ASSERT_EQ(CMVideoFormatDescriptionCreate(nullptr, kCVPixelFormatType_24RGB, 1280, 720, nullptr, &desc), 0);
    // The cast brings the constant to the unsigned type the getter returns, so the comparison does
    // not mix signs.
    EXPECT_EQ(CMFormatDescriptionGetMediaSubType(desc), OSType(kCVPixelFormatType_24RGB));
    CMVideoDimensions d = CMVideoFormatDescriptionGetDimensions(desc);
    EXPECT_EQ(d.width, 1280);
    EXPECT_EQ(d.height, 720);
    CFRelease(desc);

    CVPixelBufferRef buffer = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 64, 48, kCVPixelFormatType_32BGRA, nullptr, &buffer), kCVReturnSuccess);
    // Reuses desc, which is fine only because the first description was released above. Format and
    // size now come from the buffer and are not passed in.
    ASSERT_EQ(CMVideoFormatDescriptionCreateForImageBuffer(nullptr, buffer, &desc), 0);
    EXPECT_EQ(CMFormatDescriptionGetMediaSubType(desc), OSType(kCVPixelFormatType_32BGRA));
    EXPECT_EQ(CMVideoFormatDescriptionGetDimensions(desc).width, 64);
    EXPECT_EQ(CMVideoFormatDescriptionGetDimensions(desc).height, 48);
    // The failed call must leave desc as it was: the release below still needs the pointer to the
    // live description.
    EXPECT_EQ(CMVideoFormatDescriptionCreateForImageBuffer(nullptr, nullptr, &desc),
              kCMFormatDescriptionError_InvalidParameter);
    CFRelease(desc);
    CFRelease(buffer);
}

TEST(CMSampleBuffer, HoldsItsPictureAndFormatAndKeepsTheTiming) {
    CVPixelBufferRef image = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 8, 8, kCVPixelFormatType_24RGB, nullptr, &image), kCVReturnSuccess);
    CMVideoFormatDescriptionRef format = nullptr;
    ASSERT_EQ(CMVideoFormatDescriptionCreateForImageBuffer(nullptr, image, &format), 0);
    // In order: a duration of one frame at 30 fps, a presentation time of 90/30, which is 3 s, and
    // no decode time.
    CMSampleTimingInfo timing{CMTimeMake(1, 30), CMTimeMake(90, 30), kCMTimeInvalid};
    CMSampleBufferRef sample = nullptr;
    // Timing is required. Without it the call fails and sample is not used.
    EXPECT_EQ(CMIOSampleBufferCreateForImageBuffer(nullptr, image, format, nullptr, 1, 0, &sample),
              kCMIOHardwareIllegalOperationError);
    ASSERT_EQ(CMIOSampleBufferCreateForImageBuffer(nullptr, image, format, &timing, 42,
                                                   kCMIOSampleBufferDiscontinuityFlag_UnknownDiscontinuity, &sample),
              0);
    // One reference is the test's and one the sample's, so the picture and its format stay alive
    // for as long as the sample does.
    EXPECT_EQ(CFGetRetainCount(image), 2);
    EXPECT_EQ(CFGetRetainCount(format), 2);
    // Pointer comparison: the sample gives back the same picture, not a copy of its pixels.
    EXPECT_EQ(CMSampleBufferGetImageBuffer(sample), image);
    EXPECT_EQ(CMSampleBufferGetFormatDescription(sample), format);
    EXPECT_EQ(CMSampleBufferGetPresentationTimeStamp(sample).value, 90);
    EXPECT_EQ(CMSampleBufferGetDuration(sample).value, 1);
    // A missing decode time stays invalid and is not filled in from the presentation time.
    EXPECT_FALSE(CMTIME_IS_VALID(CMSampleBufferGetDecodeTimeStamp(sample)));
    EXPECT_EQ(CMIOSampleBufferGetSequenceNumber(sample), 42u);
    EXPECT_EQ(CMIOSampleBufferGetDiscontinuityFlags(sample),
              UInt32(kCMIOSampleBufferDiscontinuityFlag_UnknownDiscontinuity));
    // Goes first so that the counts below show the sample giving up both of its references.
    CFRelease(sample);
    EXPECT_EQ(CFGetRetainCount(image), 1);
    EXPECT_EQ(CFGetRetainCount(format), 1);
    CFRelease(format);
    CFRelease(image);
}

// Collects what the callbacks report. The two id lists are replaced by each publication, while the
// changed selectors pile up until cleared.
struct HostLog {
    std::vector<CMIOObjectID> published, dead;
    CMIOObjectID changedObject = 0;
    std::vector<CMIOObjectPropertySelector> changed;
};

TEST(CMIOFramework, ObjectsGetFreshIdsAndTheHostHearsOfPublicationsAndChanges) {
    CMIOObjectID device = 0, stream = 0;
    // The second argument is the owner: the system object owns the device, and the device owns the
    // stream.
    ASSERT_EQ(CMIOObjectCreate(nullptr, kCMIOObjectSystemObject, kCMIODeviceClassID, &device), kCMIOHardwareNoError);
    ASSERT_EQ(CMIOObjectCreate(nullptr, device, kCMIOStreamClassID, &stream), kCMIOHardwareNoError);
    EXPECT_GT(device, CMIOObjectID(kCMIOObjectSystemObject));
    EXPECT_NE(stream, device);
    EXPECT_EQ(CMIOHostGetObjectClass(device), CMIOClassID(kCMIODeviceClassID));
    EXPECT_EQ(CMIOHostGetObjectClass(stream), CMIOClassID(kCMIOStreamClassID));
    // An id that was not handed out has class 0, which callers can use to tell that no such object
    // exists.
    EXPECT_EQ(CMIOHostGetObjectClass(stream + 1000), 0u);
    EXPECT_EQ(CMIOObjectCreate(nullptr, device, kCMIOStreamClassID, nullptr), kCMIOHardwareIllegalOperationError);

    HostLog log;
    CMIOHostCallbacks callbacks{};
    // The lambda captures nothing, so it can become a plain function pointer. The log has to reach
    // it through the context argument.
    callbacks.objectsPublishedAndDied = [](void* context, CMIOHardwarePlugInRef, CMIOObjectID, UInt32 published,
                                           const CMIOObjectID publishedIds[], UInt32 dead,
                                           const CMIOObjectID deadIds[]) {
        auto* l = static_cast<HostLog*>(context);
        // Copies the ids, so the log does not depend on the caller's array after the call.
        l->published.assign(publishedIds, publishedIds + published);
        l->dead.assign(deadIds, deadIds + dead);
    };
    callbacks.propertiesChanged = [](void* context, CMIOHardwarePlugInRef, CMIOObjectID objectID, UInt32 count,
                                     const CMIOObjectPropertyAddress addresses[]) {
        auto* l = static_cast<HostLog*>(context);
        l->changedObject = objectID;
        for (UInt32 i = 0; i < count; ++i)
            l->changed.push_back(addresses[i].mSelector);
    };
    CMIOHostSetCallbacks(&callbacks, &log);
    const CMIOObjectID ids[] = {device, stream};
    // The dead list starts at the second id and has length 1, so the stream is in both lists.
    // Mixing up the lists or their counts would show in the checks.
    CMIOObjectsPublishedAndDied(nullptr, kCMIOObjectSystemObject, 2, ids, 1, ids + 1);
    EXPECT_EQ(log.published, (std::vector<CMIOObjectID>{device, stream}));
    EXPECT_EQ(log.dead, (std::vector<CMIOObjectID>{stream}));
    const CMIOObjectPropertyAddress address{kCMIODevicePropertyDeviceIsRunningSomewhere, kCMIOObjectPropertyScopeGlobal,
                                            kCMIOObjectPropertyElementMaster};
    CMIOObjectPropertiesChanged(nullptr, device, 1, &address);
    EXPECT_EQ(log.changedObject, device);
    EXPECT_EQ(log.changed, (std::vector<CMIOObjectPropertySelector>{kCMIODevicePropertyDeviceIsRunningSomewhere}));

    // Without a host nothing is called.
    CMIOHostSetCallbacks(nullptr, &log);
    // Removes the entry from the earlier change, which would otherwise make the check below fail.
    log.changed.clear();
    // Reporting a change with nobody listening is still a success, so a plug-in need not know
    // whether a host is there.
    EXPECT_EQ(CMIOObjectPropertiesChanged(nullptr, device, 1, &address), kCMIOHardwareNoError);
    EXPECT_TRUE(log.changed.empty());
}

TEST(CMIOStreamClock, KeepsTheLastEventUntilInvalidated) {
    CFTypeRef clock = nullptr;
    ASSERT_EQ(CMIOStreamClockCreate(nullptr, CFSTR("Quor clock"), nullptr, CMTimeMake(1, 10), 10, 10, &clock),
              kCMIOHardwareNoError);
    CMTime eventTime{};
    UInt64 hostTime = 0;
    Boolean resync = false;
    // Before the first event there is nothing to read, which the return value says.
    EXPECT_FALSE(CMIOHostGetClockLastEvent(clock, &eventTime, &hostTime, &resync));
    ASSERT_EQ(CMIOStreamClockPostTimingEvent(CMTimeMake(3, 30), 77, true, clock), kCMIOHardwareNoError);
    // Replaces the first event completely. The resync flag goes back to false with it, so it
    // belongs to one event and does not stick.
    ASSERT_EQ(CMIOStreamClockPostTimingEvent(CMTimeMake(4, 30), 88, false, clock), kCMIOHardwareNoError);
    ASSERT_TRUE(CMIOHostGetClockLastEvent(clock, &eventTime, &hostTime, &resync));
    EXPECT_EQ(eventTime.value, 4);
    EXPECT_EQ(hostTime, 88u);
    EXPECT_FALSE(resync);

    EXPECT_FALSE(CMIOHostIsClockInvalidated(clock));
    EXPECT_EQ(CMIOStreamClockInvalidate(clock), kCMIOHardwareNoError);
    EXPECT_TRUE(CMIOHostIsClockInvalidated(clock));
    // An invalidated clock takes no more events but can still be read: the host time below stays
    // 88 and does not become 99.
    EXPECT_EQ(CMIOStreamClockPostTimingEvent(CMTimeMake(5, 30), 99, false, clock), kCMIOHardwareIllegalOperationError);
    ASSERT_TRUE(CMIOHostGetClockLastEvent(clock, &eventTime, &hostTime, &resync));
    EXPECT_EQ(hostTime, 88u);

    // Another kind of object is not a clock.
    CFTypeRef notAClock = CFSTR("clock");
    EXPECT_EQ(CMIOStreamClockPostTimingEvent(CMTimeMake(1, 30), 1, false, notAClock), kCMIOHardwareBadObjectError);
    EXPECT_EQ(CMIOStreamClockInvalidate(notAClock), kCMIOHardwareBadObjectError);
    EXPECT_FALSE(CMIOHostGetClockLastEvent(notAClock, &eventTime, &hostTime, &resync));
    CFRelease(clock);
}

}  // namespace
