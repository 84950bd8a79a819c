#include "tools/camera-host/CameraHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <thread>

#include "platform/coremediaio/CMIOHost.h"

namespace QuorCameraHost {

namespace {

const CMIOObjectPropertySelector DEVICE_SELECTORS[] = {kCMIOObjectPropertyName,
                                                       kCMIOObjectPropertyManufacturer,
                                                       kCMIODevicePropertyModelUID,
                                                       kCMIODevicePropertyLinkedCoreAudioDeviceUID,
                                                       kCMIODevicePropertyLinkedAndSyncedCoreAudioDeviceUID,
                                                       kCMIODevicePropertySuspendedByUser,
                                                       kCMIODevicePropertyHogMode,
                                                       kCMIODevicePropertyDeviceMaster,
                                                       kCMIODevicePropertyExcludeNonDALAccess,
                                                       kCMIODevicePropertyDeviceIsAlive,
                                                       kCMIODevicePropertyDeviceUID,
                                                       kCMIODevicePropertyTransportType,
                                                       kCMIODevicePropertyDeviceIsRunningSomewhere,
                                                       kCMIODevicePropertyDeviceIsRunning,
                                                       kCMIODevicePropertyStreams};
const CMIOObjectPropertySelector STREAM_SELECTORS[] = {
    kCMIOStreamPropertyFormatDescriptions, kCMIOStreamPropertyFormatDescription,
    kCMIOStreamPropertyFrameRates,         kCMIOStreamPropertyFrameRateRanges,
    kCMIOStreamPropertyMinimumFrameRate,   kCMIOStreamPropertyFrameRate,
    kCMIOStreamPropertyDirection,          kCMIOStreamPropertyClock};

template <typename T>
std::string number(T value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string cfText(CFStringRef s) { return s ? "\"" + cfStringText(s) + "\"" : "<null>"; }

std::string formatText(CMFormatDescriptionRef d) {
    if (!d)
        return "<null>";
    CMVideoDimensions dim = CMVideoFormatDescriptionGetDimensions(d);
    return "format " + number(CMFormatDescriptionGetMediaSubType(d)) + " " + number(dim.width) + "x" +
           number(dim.height);
}

// Prints property data by the kind each selector has.
std::string printValue(CMIOObjectPropertySelector selector, const std::vector<uint8_t>& data) {
    auto ref = [&]() {
        CFTypeRef r = nullptr;
        if (data.size() == sizeof r)
            std::memcpy(&r, data.data(), sizeof r);
        return r;
    };
    switch (selector) {
        case kCMIOObjectPropertyName:
        case kCMIOObjectPropertyManufacturer:
        case kCMIODevicePropertyModelUID:
        case kCMIODevicePropertyLinkedCoreAudioDeviceUID:
        case kCMIODevicePropertyLinkedAndSyncedCoreAudioDeviceUID:
        case kCMIODevicePropertyDeviceUID: {
            CFTypeRef s = ref();
            std::string text = cfText(static_cast<CFStringRef>(s));
            if (s)
                CFRelease(s);
            return text;
        }
        case kCMIOStreamPropertyFormatDescription: {
            CFTypeRef d = ref();
            std::string text = formatText(static_cast<CMFormatDescriptionRef>(d));
            if (d)
                CFRelease(d);
            return text;
        }
        case kCMIOStreamPropertyFormatDescriptions: {
            auto array = static_cast<CFArrayRef>(ref());
            std::string text = "[";
            for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
                text +=
                    (i ? ", " : "") + formatText(static_cast<CMFormatDescriptionRef>(CFArrayGetValueAtIndex(array, i)));
            if (array)
                CFRelease(array);
            return text + "]";
        }
        case kCMIOStreamPropertyClock: {
            CFTypeRef c = ref();
            if (!c)
                return "<no clock>";
            CFRelease(c);
            return "clock";
        }
        case kCMIODevicePropertyHogMode:
        case kCMIODevicePropertyDeviceMaster: {
            int32_t v = 0;
            if (data.size() == 4)
                std::memcpy(&v, data.data(), 4);
            return number(v);
        }
        case kCMIODevicePropertyTransportType: {
            uint32_t v = 0;
            if (data.size() == 4)
                std::memcpy(&v, data.data(), 4);
            // Not "'" + ...: GCC 12 takes that prepend for an overlapping copy.
            std::string text = "'";
            text += fourCharText(v);
            return text + "'";
        }
        case kCMIODevicePropertyStreams: {
            std::string text = "[";
            for (size_t i = 0; i + 4 <= data.size(); i += 4) {
                uint32_t v;
                std::memcpy(&v, data.data() + i, 4);
                text += (i ? ", " : "") + number(v);
            }
            return text + "]";
        }
        case kCMIOStreamPropertyFrameRates:
        case kCMIOStreamPropertyFrameRateRanges: {
            std::string text = "[";
            for (size_t i = 0; i + 8 <= data.size(); i += 8) {
                double v;
                std::memcpy(&v, data.data() + i, 8);
                text += (i ? ", " : "") + number(v);
            }
            return text + "]";
        }
        case kCMIOStreamPropertyMinimumFrameRate:
        case kCMIOStreamPropertyFrameRate: {
            double v = 0;
            if (data.size() == 8)
                std::memcpy(&v, data.data(), 8);
            return number(v);
        }
        default: {
            uint32_t v = 0;
            if (data.size() == 4)
                std::memcpy(&v, data.data(), 4);
            return number(v);
        }
    }
}

}  // namespace

std::string cfStringText(CFStringRef s) {
    if (!s)
        return {};
    // The length counts UTF-16 units: the UTF-8 text can take up to three
    // bytes for each.
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8);
    if (size < 0)
        return {};
    std::string out(size_t(size) + 1, '\0');
    if (!CFStringGetCString(s, out.data(), CFIndex(out.size()), kCFStringEncodingUTF8))
        return {};
    out.resize(std::strlen(out.c_str()));
    return out;
}

const char* propertyName(CMIOObjectPropertySelector selector) {
    switch (selector) {
        case kCMIOObjectPropertyName: return "name";
        case kCMIOObjectPropertyManufacturer: return "manufacturer";
        case kCMIODevicePropertyModelUID: return "model UID";
        case kCMIODevicePropertyLinkedCoreAudioDeviceUID: return "linked audio device UID";
        case kCMIODevicePropertyLinkedAndSyncedCoreAudioDeviceUID: return "linked and synced audio device UID";
        case kCMIODevicePropertySuspendedByUser: return "suspended by user";
        case kCMIODevicePropertyHogMode: return "hog mode";
        case kCMIODevicePropertyDeviceMaster: return "device master";
        case kCMIODevicePropertyExcludeNonDALAccess: return "exclude non-DAL access";
        case kCMIODevicePropertyDeviceIsAlive: return "is alive";
        case kCMIODevicePropertyDeviceUID: return "device UID";
        case kCMIODevicePropertyTransportType: return "transport type";
        case kCMIODevicePropertyDeviceIsRunningSomewhere: return "is running somewhere";
        case kCMIODevicePropertyDeviceIsRunning: return "is running";
        case kCMIODevicePropertyStreams: return "streams";
        case kCMIOStreamPropertyFormatDescriptions: return "format descriptions";
        case kCMIOStreamPropertyFormatDescription: return "format description";
        case kCMIOStreamPropertyFrameRates: return "frame rates";
        case kCMIOStreamPropertyFrameRateRanges: return "frame rate ranges";
        case kCMIOStreamPropertyMinimumFrameRate: return "minimum frame rate";
        case kCMIOStreamPropertyFrameRate: return "frame rate";
        case kCMIOStreamPropertyDirection: return "direction";
        case kCMIOStreamPropertyClock: return "clock";
        default: return "";
    }
}

std::string fourCharText(uint32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char((code >> shift) & 0xFF);
    return s;
}

CameraHost::~CameraHost() { unload(); }

void CameraHost::onPublished(void* context, CMIOHardwarePlugInRef, CMIOObjectID owner, UInt32 published,
                             const CMIOObjectID publishedIds[], UInt32, const CMIOObjectID[]) {
    auto* host = static_cast<CameraHost*>(context);
    for (UInt32 i = 0; i < published; ++i) {
        CMIOClassID cls = CMIOHostGetObjectClass(publishedIds[i]);
        if (cls == kCMIODeviceClassID && owner == kCMIOObjectSystemObject && !host->deviceId)
            host->deviceId = publishedIds[i];
        if (cls == kCMIOStreamClassID && !host->streamId)
            host->streamId = publishedIds[i];
    }
}

bool CameraHost::load(const std::string& pluginPath, std::string& error) {
    library = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        error = dlerror();
        return false;
    }
    auto factory = reinterpret_cast<CMIOPlugInFactoryFunction>(dlsym(library, "pluginMain"));
    if (!factory) {
        error = "no pluginMain in " + pluginPath;
        unload();
        return false;
    }
    void* object = factory(kCFAllocatorDefault, kCMIOHardwarePlugInTypeID);
    if (!object) {
        error = "the plug-in's factory refused this host";
        unload();
        return false;
    }
    plugin = static_cast<CMIOHardwarePlugInRef>(object);
    CMIOHostCallbacks callbacks{onPublished, nullptr};
    CMIOHostSetCallbacks(&callbacks, this);
    OSStatus status = (*plugin)->Initialize(plugin);
    CMIOHostSetCallbacks(nullptr, nullptr);
    if (status != 0 || !deviceId || !streamId) {
        error = "the plug-in published no device with a stream";
        unload();
        return false;
    }
    return true;
}

PropertyReading CameraHost::readProperty(CMIOObjectID object, CMIOObjectPropertySelector selector) {
    PropertyReading reading;
    reading.object = object;
    reading.selector = fourCharText(selector);
    reading.name = propertyName(selector);
    CMIOObjectPropertyAddress address{selector, kCMIOObjectPropertyScopeGlobal, kCMIOObjectPropertyElementMaster};
    Boolean settable = false;
    (*plugin)->ObjectIsPropertySettable(plugin, object, &address, &settable);
    reading.settable = settable;
    UInt32 size = 0;
    reading.status = (*plugin)->ObjectGetPropertyDataSize(plugin, object, &address, 0, nullptr, &size);
    if (reading.status != 0)
        return reading;
    std::vector<uint8_t> data(size);
    UInt32 used = 0;
    reading.status = (*plugin)->ObjectGetPropertyData(plugin, object, &address, 0, nullptr, size, &used, data.data());
    if (reading.status != 0)
        return reading;
    data.resize(used);
    reading.value = printValue(selector, data);
    return reading;
}

std::vector<PropertyReading> CameraHost::readAllProperties() {
    std::vector<PropertyReading> readings;
    if (!plugin)
        return readings;
    for (auto [object, selectors, count] : {std::tuple{deviceId, DEVICE_SELECTORS, std::size(DEVICE_SELECTORS)},
                                            std::tuple{streamId, STREAM_SELECTORS, std::size(STREAM_SELECTORS)}}) {
        for (size_t i = 0; i < count; ++i) {
            CMIOObjectPropertyAddress address{selectors[i], kCMIOObjectPropertyScopeGlobal,
                                              kCMIOObjectPropertyElementMaster};
            if ((*plugin)->ObjectHasProperty(plugin, object, &address))
                readings.push_back(readProperty(object, selectors[i]));
        }
    }
    return readings;
}

bool CameraHost::startStream() {
    if (!plugin || streaming)
        return false;
    if (!queue && (*plugin)->StreamCopyBufferQueue(plugin, streamId, onQueueAltered, this, &queue) != 0)
        return false;
    if ((*plugin)->DeviceStartStream(plugin, deviceId, streamId) != 0)
        return false;
    streaming = true;
    return true;
}

void CameraHost::onQueueAltered(CMIOStreamID, void* buffer, void* context) {
    auto* host = static_cast<CameraHost*>(context);
    std::lock_guard lock(host->queuedMutex);
    host->queuedTimes.emplace_back(buffer, std::chrono::steady_clock::now());
}

std::chrono::steady_clock::time_point CameraHost::takeQueuedTime(const void* buffer) {
    // The plug-in tells right after queuing: its word may trail the buffer a little.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        {
            std::lock_guard lock(queuedMutex);
            auto told = std::find_if(queuedTimes.begin(), queuedTimes.end(),
                                     [&](const auto& entry) { return entry.first == buffer; });
            if (told != queuedTimes.end()) {
                auto at = told->second;
                queuedTimes.erase(told);
                return at;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::optional<Frame> CameraHost::nextFrame(std::chrono::milliseconds timeout) {
    // A timeout past the clock's range waits without end rather than wrapping into the past.
    const auto now = std::chrono::steady_clock::now();
    const auto room =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::time_point::max() - now);
    const auto deadline = timeout >= room ? std::chrono::steady_clock::time_point::max() : now + timeout;
    while (queue) {
        if (auto buffer = static_cast<CMSampleBufferRef>(const_cast<void*>(CMSimpleQueueDequeue(queue)))) {
            Frame frame;
            frame.queuedAt = takeQueuedTime(buffer);  // before the buffer goes, so its address is not reused yet
            frame.sequenceNumber = CMIOSampleBufferGetSequenceNumber(buffer);
            frame.discontinuityFlags = CMIOSampleBufferGetDiscontinuityFlags(buffer);
            frame.presentationSeconds = CMTimeGetSeconds(CMSampleBufferGetPresentationTimeStamp(buffer));
            CVImageBufferRef image = CMSampleBufferGetImageBuffer(buffer);
            CVPixelBufferLockBaseAddress(image, kCVPixelBufferLock_ReadOnly);
            frame.width = CVPixelBufferGetWidth(image);
            frame.height = CVPixelBufferGetHeight(image);
            frame.pixelFormat = CVPixelBufferGetPixelFormatType(image);
            size_t stride = CVPixelBufferGetBytesPerRow(image);
            auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(image));
            if (frame.pixelFormat == kCVPixelFormatType_24RGB && base && stride >= frame.width * 3) {
                frame.rgb.resize(frame.width * frame.height * 3);
                for (size_t y = 0; y < frame.height; ++y)
                    std::memcpy(frame.rgb.data() + y * frame.width * 3, base + y * stride, frame.width * 3);
            }
            CVPixelBufferUnlockBaseAddress(image, kCVPixelBufferLock_ReadOnly);
            CFRelease(buffer);
            return frame;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

bool CameraHost::stopStream() {
    if (!plugin || !streaming)
        return false;
    streaming = false;
    return (*plugin)->DeviceStopStream(plugin, deviceId, streamId) == 0;
}

void CameraHost::unload() {
    if (plugin) {
        if (streaming)
            stopStream();
        if (queue) {
            (*plugin)->StreamCopyBufferQueue(plugin, streamId, nullptr, nullptr, nullptr);
            while (const void* buffer = CMSimpleQueueDequeue(queue))
                CFRelease(buffer);
            CFRelease(queue);
            queue = nullptr;
            std::lock_guard lock(queuedMutex);
            queuedTimes.clear();
        }
        (*plugin)->Teardown(plugin);
        (*plugin)->Release(plugin);
        plugin = nullptr;
    }
    deviceId = streamId = 0;
    if (library) {
        dlclose(library);
        library = nullptr;
    }
}

}  // namespace QuorCameraHost
