// The plug-in through its function table, as a host calls it (no relay
// runs here: the plug-in lives without frames from it).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "VirtualCamera/mac/VirtualCameraPlugin/src/PluginIdentity.h"
#include "VirtualCamera/mac/VirtualCameraPlugin/src/StaticApiPlugin.h"
#include "platform/coremediaio/CMIOHost.h"
#include "testing/base/Eventually.h"
#include "testing/base/TempSocketFolder.h"

namespace {

using namespace std::chrono_literals;

struct Published {
    CMIOObjectID device = 0, stream = 0;
};

void onPublished(void* context, CMIOHardwarePlugInRef, CMIOObjectID owner, UInt32 n, const CMIOObjectID ids[], UInt32,
                 const CMIOObjectID[]) {
    auto* p = static_cast<Published*>(context);
    for (UInt32 i = 0; i < n; ++i)
        (owner == kCMIOObjectSystemObject ? p->device : p->stream) = ids[i];
}

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        object = new VCam::StaticApiPlugin("PluginTests");
        self = object->ref();
        CMIOHostCallbacks callbacks{onPublished, nullptr};
        CMIOHostSetCallbacks(&callbacks, &ids);
        ASSERT_EQ((*self)->Initialize(self), 0);
        CMIOHostSetCallbacks(nullptr, nullptr);
        ASSERT_NE(ids.device, 0u);
        ASSERT_NE(ids.stream, 0u);
    }
    void TearDown() override {
        if (queue) {
            while (const void* b = CMSimpleQueueDequeue(queue))
                CFRelease(b);
            CFRelease(queue);
        }
        if (self) {
            (*self)->Teardown(self);
            EXPECT_EQ((*self)->Release(self), 0u);
        }
    }
    static CMIOObjectPropertyAddress address(UInt32 selector) {
        return {selector, kCMIOObjectPropertyScopeGlobal, kCMIOObjectPropertyElementMaster};
    }
    // The plug-in tells each buffer it queues; the time is taken then, on its
    // thread, so that it does not depend on when the test gets to look.
    struct QueueTimes {
        std::mutex mutex;
        std::vector<std::chrono::steady_clock::time_point> at;
    };
    static void onQueued(CMIOStreamID, void*, void* refCon) {
        auto* times = static_cast<QueueTimes*>(refCon);
        std::lock_guard lock(times->mutex);
        times->at.push_back(std::chrono::steady_clock::now());
    }
    std::vector<std::chrono::steady_clock::time_point> queueTimes() {
        std::lock_guard lock(queued.mutex);
        return queued.at;
    }
    void openQueue() {
        ASSERT_EQ((*self)->StreamCopyBufferQueue(self, ids.stream, onQueued, &queued, &queue), 0);
        ASSERT_NE(queue, nullptr);
    }
    // The next buffer of the queue; null if none came in time.
    CMSampleBufferRef waitForBuffer() {
        const void* buffer = nullptr;
        QuorTesting::eventually([&] {
            buffer = CMSimpleQueueDequeue(queue);
            return buffer != nullptr;
        });
        return static_cast<CMSampleBufferRef>(const_cast<void*>(buffer));
    }
    static bool isYellow(CMSampleBufferRef buffer) {
        CVImageBufferRef image = CMSampleBufferGetImageBuffer(buffer);
        auto* p = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(image));
        size_t stride = CVPixelBufferGetBytesPerRow(image);
        for (size_t y = 0; y < 720; y += 71)
            for (size_t x = 0; x < 1280; x += 97)
                if (p[y * stride + x * 3] != 0xFF || p[y * stride + x * 3 + 1] != 0xFF ||
                    p[y * stride + x * 3 + 2] != 0)
                    return false;
        return true;
    }

    QuorTesting::TempSocketFolder folder;
    QueueTimes queued;
    VCam::StaticApiPlugin* object = nullptr;
    CMIOHardwarePlugInRef self = nullptr;
    Published ids;
    CMSimpleQueueRef queue = nullptr;
};

TEST_F(PluginTest, QueryInterfaceCountsReferences) {
    LPVOID out = nullptr;
    EXPECT_EQ((*self)->QueryInterface(self, CFUUIDGetUUIDBytes(IUnknownUUID), &out), 0);
    EXPECT_EQ(out, self);
    EXPECT_EQ((*self)->QueryInterface(self, CFUUIDGetUUIDBytes(kCMIOHardwarePlugInInterfaceID), &out), 0);
    EXPECT_EQ((*self)->Release(self), 2u);
    EXPECT_EQ((*self)->Release(self), 1u);
    EXPECT_EQ((*self)->QueryInterface(self, CFUUIDGetUUIDBytes(kCMIOHardwarePlugInTypeID), &out), HRESULT(0x80000004));
    EXPECT_EQ((*self)->QueryInterface(self, CFUUIDGetUUIDBytes(IUnknownUUID), nullptr), HRESULT(0x80000005));
    EXPECT_EQ((*self)->AddRef(nullptr), 0u);
    EXPECT_EQ((*self)->Release(nullptr), 0u);
    EXPECT_EQ((*self)->AddRef(self), 2u);
    EXPECT_EQ((*self)->Release(self), 1u);
}

TEST_F(PluginTest, ExcludedHostsAreTheApplicationAndTheAuthoringTool) {
    for (auto name : {"Quor Camera", "Vorncraft", "Vorncraft Internal"})
        EXPECT_TRUE(VCam::PluginIdentity::isExcludedHost(name));
    for (auto name : {"", "Zoom", "Quor Camera2", "vorncraft"})
        EXPECT_FALSE(VCam::PluginIdentity::isExcludedHost(name));
}

TEST_F(PluginTest, SettableFlagsFollowTheDeviceTable) {
    const UInt32 settable[] = {kCMIODevicePropertyLinkedCoreAudioDeviceUID,
                               kCMIODevicePropertyLinkedAndSyncedCoreAudioDeviceUID,
                               kCMIODevicePropertySuspendedByUser,
                               kCMIODevicePropertyHogMode,
                               kCMIODevicePropertyDeviceMaster,
                               kCMIODevicePropertyExcludeNonDALAccess,
                               kCMIODevicePropertyDeviceIsAlive,
                               kCMIODevicePropertyDeviceIsRunningSomewhere,
                               kCMIODevicePropertyDeviceIsRunning};
    const UInt32 fixed[] = {kCMIOObjectPropertyName,      kCMIOObjectPropertyManufacturer,  kCMIODevicePropertyModelUID,
                            kCMIODevicePropertyDeviceUID, kCMIODevicePropertyTransportType, kCMIODevicePropertyStreams};
    for (UInt32 s : settable) {
        Boolean flag = false;
        auto a = address(s);
        EXPECT_EQ((*self)->ObjectIsPropertySettable(self, ids.device, &a, &flag), 0);
        EXPECT_TRUE(flag);
    }
    for (UInt32 s : fixed) {
        Boolean flag = true;
        auto a = address(s);
        EXPECT_EQ((*self)->ObjectIsPropertySettable(self, ids.device, &a, &flag), 0);
        EXPECT_FALSE(flag);
    }
}

// Property calls report what happened instead of success whatever happens,
// and no exception from the store reaches the host.
TEST_F(PluginTest, PropertyCallsReportFailuresAndNeverThrow) {
    auto unknown = address(QUOR_FOURCC('n', 'o', 'n', 'e'));
    EXPECT_FALSE((*self)->ObjectHasProperty(self, ids.device, &unknown));
    UInt32 size = 0, used = 0;
    uint32_t value = 0;
    EXPECT_EQ((*self)->ObjectGetPropertyDataSize(self, ids.device, &unknown, 0, nullptr, &size),
              kCMIOHardwareUnknownPropertyError);
    EXPECT_EQ((*self)->ObjectGetPropertyData(self, ids.device, &unknown, 0, nullptr, 4, &used, &value),
              kCMIOHardwareUnknownPropertyError);

    auto alive = address(kCMIODevicePropertyDeviceIsAlive);
    uint64_t wide = 0;
    EXPECT_EQ((*self)->ObjectGetPropertyData(self, ids.device, &alive, 0, nullptr, 8, &used, &wide),
              kCMIOHardwareBadPropertySizeError);
    EXPECT_EQ((*self)->ObjectSetPropertyData(self, ids.device, &alive, 0, nullptr, 8, &wide),
              kCMIOHardwareBadPropertySizeError);

    auto hog = address(kCMIODevicePropertyHogMode);
    int32_t pid = 1234;
    EXPECT_EQ((*self)->ObjectSetPropertyData(self, ids.device, &hog, 0, nullptr, 4, &pid), 0);
    int32_t read = 0;
    EXPECT_EQ((*self)->ObjectGetPropertyData(self, ids.device, &hog, 0, nullptr, 4, &used, &read), 0);
    EXPECT_EQ(read, 1234);

    auto linked = address(kCMIODevicePropertyLinkedCoreAudioDeviceUID);  // settable, but its kind cannot be written
    CFStringRef text = CFSTR("audio");
    EXPECT_EQ((*self)->ObjectSetPropertyData(self, ids.device, &linked, 0, nullptr, 8, &text),
              kCMIOHardwareIllegalOperationError);
    auto transport = address(kCMIODevicePropertyTransportType);  // not settable
    EXPECT_EQ((*self)->ObjectSetPropertyData(self, ids.device, &transport, 0, nullptr, 4, &value),
              kCMIOHardwareIllegalOperationError);

    // The stream's format is fixed: another one would describe buffers the host never gets.
    auto format = address(kCMIOStreamPropertyFormatDescription);
    CMVideoFormatDescriptionRef other = nullptr;
    ASSERT_EQ(CMVideoFormatDescriptionCreate(nullptr, kCVPixelFormatType_32BGRA, 640, 480, nullptr, &other), 0);
    EXPECT_EQ((*self)->ObjectSetPropertyData(self, ids.stream, &format, 0, nullptr, 8, &other),
              kCMIOHardwareIllegalOperationError);
    CFRelease(other);
    CMVideoFormatDescriptionRef current = nullptr;
    ASSERT_EQ((*self)->ObjectGetPropertyData(self, ids.stream, &format, 0, nullptr, 8, &used, &current), 0);
    EXPECT_EQ(CMVideoFormatDescriptionGetDimensions(current).width, 1280);
    EXPECT_EQ(CMFormatDescriptionGetMediaSubType(current), kCVPixelFormatType_24RGB);
    CFRelease(current);
}

// A host of our own driving the interface out of order gets an error, never a success for
// what did not happen: stream calls before Initialize or after Teardown, and property
// calls with nowhere to put (or take) the value.
TEST_F(PluginTest, PropertyCallsWithoutDataAreRefused) {
    auto alive = address(kCMIODevicePropertyDeviceIsAlive);
    UInt32 used = 0;
    EXPECT_EQ((*self)->ObjectGetPropertyData(self, ids.device, &alive, 0, nullptr, 4, &used, nullptr),
              kCMIOHardwareIllegalOperationError);
    EXPECT_EQ((*self)->ObjectGetPropertyDataSize(self, ids.device, &alive, 0, nullptr, nullptr),
              kCMIOHardwareIllegalOperationError);
    auto hog = address(kCMIODevicePropertyHogMode);
    EXPECT_EQ((*self)->ObjectSetPropertyData(self, ids.device, &hog, 0, nullptr, 4, nullptr),
              kCMIOHardwareIllegalOperationError);
}

// After teardown, and on a device never published, the stream still starts and stops; there is
// no queue to hand out, and no frame goes anywhere.
TEST_F(PluginTest, AStreamWithoutAQueueStartsAndStops) {
    ASSERT_EQ((*self)->Teardown(self), 0);
    CMSimpleQueueRef none = nullptr;
    EXPECT_EQ((*self)->StreamCopyBufferQueue(self, ids.stream, onQueued, &queued, &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ((*self)->DeviceStartStream(self, ids.device, ids.stream), 0);
    EXPECT_TRUE(object->workingObject().isRunning());
    EXPECT_EQ((*self)->DeviceStopStream(self, ids.device, ids.stream), 0);
    EXPECT_FALSE(object->workingObject().isRunning());

    auto* fresh = new VCam::StaticApiPlugin("PluginTests");
    CMIOHardwarePlugInRef other = fresh->ref();
    EXPECT_EQ((*other)->StreamCopyBufferQueue(other, 2, onQueued, &queued, &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ((*other)->DeviceStartStream(other, 1, 2), 0);
    EXPECT_EQ((*other)->DeviceStopStream(other, 1, 2), 0);
    EXPECT_EQ((*other)->Release(other), 0u);
}

// A stream still running when the host tears the device down can still be stopped.
TEST_F(PluginTest, AStreamRunningAtTeardownStillStops) {
    ASSERT_EQ((*self)->DeviceStartStream(self, ids.device, ids.stream), 0);
    ASSERT_EQ((*self)->Teardown(self), 0);
    EXPECT_EQ((*self)->DeviceStopStream(self, ids.device, ids.stream), 0);
    EXPECT_FALSE(object->workingObject().isRunning());
}

TEST_F(PluginTest, StreamStartsOnceAndStopsOnce) {
    auto running = address(kCMIODevicePropertyDeviceIsRunning);
    uint32_t flag = 9;
    UInt32 used;
    EXPECT_EQ((*self)->DeviceStopStream(self, ids.device, ids.stream), kCMIOHardwareUnspecifiedError);
    EXPECT_EQ((*self)->DeviceStartStream(self, ids.device, ids.stream), 0);
    EXPECT_EQ((*self)->DeviceStartStream(self, ids.device, ids.stream), kCMIOHardwareUnspecifiedError);
    (*self)->ObjectGetPropertyData(self, ids.device, &running, 0, nullptr, 4, &used, &flag);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ((*self)->DeviceStopStream(self, ids.device, ids.stream), 0);
    (*self)->ObjectGetPropertyData(self, ids.device, &running, 0, nullptr, 4, &used, &flag);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ((*self)->DeviceSuspend(self, ids.device), kCMIOHardwareUnspecifiedError);
    EXPECT_EQ((*self)->StreamDeckJog(self, ids.stream, 1), kCMIOHardwareUnspecifiedError);
}

TEST_F(PluginTest, WithoutFramesTheStreamShowsTheYellowPlaceholderAboutOncePerSecond) {
    openQueue();
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ((*self)->DeviceStartStream(self, ids.device, ids.stream), 0);
    CMSampleBufferRef first = waitForBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(isYellow(first));
    EXPECT_EQ(CMIOSampleBufferGetDiscontinuityFlags(first), 1u);
    EXPECT_EQ(CMIOSampleBufferGetSequenceNumber(first), 0u);
    CMSampleBufferRef second = waitForBuffer();
    ASSERT_NE(second, nullptr);
    auto at = queueTimes();
    ASSERT_GE(at.size(), 2u);
    EXPECT_GE(at[0] - started, 1000ms);
    // Not more often than once a second; measured from the start, since a
    // late first tick on a busy machine may bring the next one closer.
    EXPECT_GE(at[1] - started, 1950ms);
    EXPECT_EQ(CMIOSampleBufferGetDiscontinuityFlags(second), 0u);
    CMTime step = CMTimeAdd(CMSampleBufferGetPresentationTimeStamp(first), CMTimeMake(1, 30));
    EXPECT_EQ(CMSampleBufferGetPresentationTimeStamp(second).value, step.value);
    CFRelease(first);
    CFRelease(second);
    EXPECT_EQ((*self)->DeviceStopStream(self, ids.device, ids.stream), 0);
}

TEST_F(PluginTest, OnlyWholeFramesOfTheStreamFormatAreQueuedAndTheQueueHoldsThree) {
    openQueue();
    VCam::Plugin* plugin = &object->workingObject();
    std::vector<uint8_t> pixels(1280 * 720 * 3, 0x42);
    VCam::Types::VideoFrame frame;
    frame.format = {24, 1280, 720, 0};
    frame.size = pixels.size();
    frame.data = std::shared_ptr<uint8_t>(pixels.data(), [](uint8_t*) {});
    VCam::Types::VideoFrame small = frame;
    small.format.height = 10;
    small.size = 1280 * 10 * 3;  // would be read past its end by a fixed-size copy
    plugin->onFrame(small);
    EXPECT_EQ(CMSimpleQueueGetCount(queue), 0);
    for (int i = 0; i < 5; ++i)
        plugin->onFrame(frame);
    EXPECT_EQ(CMSimpleQueueGetCount(queue), 3);
    auto* buffer = static_cast<CMSampleBufferRef>(const_cast<void*>(CMSimpleQueueDequeue(queue)));
    auto* bytes = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(CMSampleBufferGetImageBuffer(buffer)));
    EXPECT_EQ(bytes[0], 0x42);
    EXPECT_EQ(bytes[1280 * 720 * 3 - 1], 0x42);
    CFRelease(buffer);
}

// Bytes are copied only from a whole frame; a frame without bytes is the
// placeholder, whatever format and size it names.
TEST_F(PluginTest, AFrameOfAnotherSizeIsDroppedAndOneWithoutBytesIsYellow) {
    openQueue();
    VCam::Plugin* plugin = &object->workingObject();
    std::vector<uint8_t> pixels(VCam::Constants::Relay::FRAME_BYTES, 0x42);
    VCam::Types::VideoFrame frame;
    frame.format = {24, 1280, 720, 0};
    frame.size = pixels.size() - 1;  // a fixed-size copy would read one byte past it
    frame.data = std::shared_ptr<uint8_t>(pixels.data(), [](uint8_t*) {});
    plugin->onFrame(frame);
    EXPECT_EQ(CMSimpleQueueGetCount(queue), 0);
    frame.format = {0, 640, 480, 0};
    frame.data.reset();
    plugin->onFrame(frame);
    ASSERT_EQ(CMSimpleQueueGetCount(queue), 1);
    auto* buffer = static_cast<CMSampleBufferRef>(const_cast<void*>(CMSimpleQueueDequeue(queue)));
    EXPECT_TRUE(isYellow(buffer));
    CFRelease(buffer);
}

// Teardown lets go of the plug-in's queue only: a host that holds the queue
// still finds the buffers it has not taken; a queue nobody else holds takes its
// buffers with it.
class PluginTeardownTest : public PluginTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PluginTeardownTest, LeavesTheHostTheBuffersItHasNotTaken) {
    const bool hostKeepsQueue = GetParam();
    // Each buffer as it is queued, with a reference of the test's own to see the queue's go.
    struct Kept {
        std::mutex mutex;
        std::vector<CFTypeRef> buffers;
    } kept;
    auto keep = [](CMIOStreamID, void* buffer, void* refCon) {
        auto* k = static_cast<Kept*>(refCon);
        std::lock_guard lock(k->mutex);
        k->buffers.push_back(CFRetain(buffer));
    };
    ASSERT_EQ((*self)->StreamCopyBufferQueue(self, ids.stream, keep, &kept, &queue), 0);
    VCam::Plugin* plugin = &object->workingObject();
    plugin->sendFrame(nullptr);
    plugin->sendFrame(nullptr);
    ASSERT_EQ(CMSimpleQueueGetCount(queue), 2);
    if (!hostKeepsQueue) {
        CFRelease(queue);
        queue = nullptr;
    }
    EXPECT_EQ((*self)->Teardown(self), 0);
    std::vector<const void*> taken;
    if (hostKeepsQueue) {
        EXPECT_EQ(CFGetRetainCount(queue), 1) << "only the host's reference is left";
        while (const void* buffer = CMSimpleQueueDequeue(queue))
            taken.push_back(buffer);
        EXPECT_EQ(taken.size(), 2u);
    }
    std::lock_guard lock(kept.mutex);
    ASSERT_EQ(kept.buffers.size(), 2u);
    for (CFTypeRef buffer : kept.buffers) {
        EXPECT_EQ(CFGetRetainCount(buffer), hostKeepsQueue ? 2 : 1)
            << "the queue's reference goes with the queue alone";
        CFRelease(buffer);
    }
    for (const void* buffer : taken)
        CFRelease(buffer);
}

INSTANTIATE_TEST_SUITE_P(HostQueue, PluginTeardownTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "HostHoldsTheQueue" : "HostLetTheQueueGo"; });

// The placeholder fills every row, not only the ones a sampling check looks at.
TEST_F(PluginTest, ThePlaceholderIsYellowOnEveryRow) {
    openQueue();
    object->workingObject().sendFrame(nullptr);
    auto* buffer = static_cast<CMSampleBufferRef>(const_cast<void*>(CMSimpleQueueDequeue(queue)));
    ASSERT_NE(buffer, nullptr);
    CVImageBufferRef image = CMSampleBufferGetImageBuffer(buffer);
    auto* p = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(image));
    const size_t stride = CVPixelBufferGetBytesPerRow(image);
    for (size_t y = 0; y < 720; ++y)
        for (size_t x : {size_t(0), size_t(1279)}) {
            const uint8_t* pixel = p + y * stride + x * 3;
            ASSERT_TRUE(pixel[0] == 0xFF && pixel[1] == 0xFF && pixel[2] == 0) << "row " << y << ", column " << x;
        }
    CFRelease(buffer);
}

// A host that initialises twice gets new objects with a fresh clock; the
// first clock is invalidated and let go, and no property hands it out again.
TEST_F(PluginTest, InitialisingAgainReplacesTheQueueAndClock) {
    auto clockAddress = address(kCMIOStreamPropertyClock);
    CFTypeRef first = nullptr, second = nullptr, stale = reinterpret_cast<CFTypeRef>(1);
    UInt32 used;
    ASSERT_EQ((*self)->ObjectGetPropertyData(self, ids.stream, &clockAddress, 0, nullptr, 8, &used, &first), 0);
    Published again;
    CMIOHostCallbacks callbacks{onPublished, nullptr};
    CMIOHostSetCallbacks(&callbacks, &again);
    ASSERT_EQ((*self)->Initialize(self), 0);
    CMIOHostSetCallbacks(nullptr, nullptr);
    ASSERT_NE(again.stream, ids.stream);
    ASSERT_EQ((*self)->ObjectGetPropertyData(self, again.stream, &clockAddress, 0, nullptr, 8, &used, &second), 0);
    ASSERT_EQ((*self)->ObjectGetPropertyData(self, ids.stream, &clockAddress, 0, nullptr, 8, &used, &stale), 0);
    EXPECT_EQ(stale, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(CMIOHostIsClockInvalidated(first));
    EXPECT_FALSE(CMIOHostIsClockInvalidated(second));
    EXPECT_EQ(CFGetRetainCount(first), 1);  // only the reference this test was handed
    CFRelease(first);
    CFRelease(second);
}

// The host hears of every change of the running state, as it reads it.
TEST_F(PluginTest, StartingAndStoppingTellTheHostTheDeviceIsRunning) {
    struct Changes {
        std::mutex mutex;
        std::vector<std::pair<CMIOObjectID, CMIOObjectPropertySelector>> seen;
    } changes;
    CMIOHostCallbacks callbacks{};
    callbacks.propertiesChanged = [](void* context, CMIOHardwarePlugInRef, CMIOObjectID object, UInt32 count,
                                     const CMIOObjectPropertyAddress addresses[]) {
        auto* c = static_cast<Changes*>(context);
        std::lock_guard lock(c->mutex);
        for (UInt32 i = 0; i < count; ++i)
            c->seen.emplace_back(object, addresses[i].mSelector);
    };
    CMIOHostSetCallbacks(&callbacks, &changes);
    ASSERT_EQ((*self)->DeviceStartStream(self, ids.device, ids.stream), 0);
    ASSERT_EQ((*self)->DeviceStopStream(self, ids.device, ids.stream), 0);
    CMIOHostSetCallbacks(nullptr, nullptr);
    const std::pair<CMIOObjectID, CMIOObjectPropertySelector> running{ids.device, kCMIODevicePropertyDeviceIsRunning};
    std::lock_guard lock(changes.mutex);
    EXPECT_EQ(changes.seen, (std::vector<std::pair<CMIOObjectID, CMIOObjectPropertySelector>>{running, running}));
}

// A relayed frame is copied into a pixel buffer of its own while the reader
// lends the bytes: the reader gets its surface back when the callback returns,
// and what the writer puts there next does not change the host's picture.
TEST_F(PluginTest, RelayedFramesAreCopiedIntoABufferOfTheirOwnWhileLent) {
    openQueue();
    VCam::Plugin* plugin = &object->workingObject();
    // Each row differs from the next, so a row put at the wrong place shows.
    std::vector<uint8_t> pixels(1280 * 720 * 3);
    for (size_t y = 0; y < 720; ++y)
        for (size_t x = 0; x < 1280 * 3; ++x)
            pixels[y * 1280 * 3 + x] = uint8_t(y * 7 + x);
    const std::vector<uint8_t> sent = pixels;
    std::atomic<int> released{0};
    VCam::Types::VideoFrame frame;
    frame.format = {24, 1280, 720, 0};
    frame.size = pixels.size();
    frame.data = std::shared_ptr<uint8_t>(pixels.data(), [&](uint8_t*) { ++released; });
    plugin->onFrame(frame);
    frame.data.reset();  // the reader lets go once its callback returns
    EXPECT_EQ(released, 1) << "the plug-in keeps nothing of the lent bytes";
    std::fill(pixels.begin(), pixels.end(), uint8_t(0));  // the writer's next frame

    auto* buffer = static_cast<CMSampleBufferRef>(const_cast<void*>(CMSimpleQueueDequeue(queue)));
    ASSERT_NE(buffer, nullptr);
    CVImageBufferRef image = CMSampleBufferGetImageBuffer(buffer);
    EXPECT_EQ(CVPixelBufferGetPixelFormatType(image), 24u);
    EXPECT_EQ(CVPixelBufferGetWidth(image), 1280u);
    EXPECT_EQ(CVPixelBufferGetHeight(image), 720u);
    auto* p = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(image));
    const size_t stride = CVPixelBufferGetBytesPerRow(image);
    ASSERT_GE(stride, 1280u * 3);
    for (size_t y = 0; y < 720; ++y)
        ASSERT_EQ(std::memcmp(p + y * stride, sent.data() + y * 1280 * 3, 1280 * 3), 0) << "row " << y;
    CFRelease(buffer);
}

TEST_F(PluginTest, AfterTeardownNoFrameIsQueuedAndNoClockHandedOut) {
    openQueue();
    auto clockAddress = address(kCMIOStreamPropertyClock);
    CFTypeRef clock = nullptr;
    UInt32 used;
    ASSERT_EQ((*self)->ObjectGetPropertyData(self, ids.stream, &clockAddress, 0, nullptr, 8, &used, &clock), 0);
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ((*self)->Teardown(self), 0);
    EXPECT_TRUE(CMIOHostIsClockInvalidated(clock));
    CFRelease(clock);
    clock = reinterpret_cast<CFTypeRef>(1);
    EXPECT_EQ((*self)->ObjectGetPropertyData(self, ids.stream, &clockAddress, 0, nullptr, 8, &used, &clock), 0);
    EXPECT_EQ(clock, nullptr);
    VCam::Plugin* plugin = &object->workingObject();
    plugin->sendFrame(nullptr);
    EXPECT_EQ(CMSimpleQueueGetCount(queue), 0);  // the host's queue reference stays valid but gets nothing

    CMSimpleQueueRef second = nullptr;
    EXPECT_EQ((*self)->StreamCopyBufferQueue(self, ids.stream, nullptr, nullptr, &second), 0);
    EXPECT_EQ(second, nullptr);
}

// A host that releases the plug-in while its stream runs still gets every
// thread joined (the library could be unloaded right after).
TEST_F(PluginTest, ReleasingARunningPlugInJoinsItsThreads) {
    ASSERT_EQ((*self)->DeviceStartStream(self, ids.device, ids.stream), 0);
    ASSERT_EQ((*self)->Teardown(self), 0);  // stops nothing: the stream still runs
    EXPECT_EQ((*self)->Release(self), 0u);  // returns once its threads are joined
    self = nullptr;
}

}  // namespace
