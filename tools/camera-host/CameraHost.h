// A camera host in the role of the operating system's camera framework: it
// loads a device plug-in (dlopen + pluginMain), lists its device and stream
// with their properties, runs the stream and takes frames from its queue.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/coremediaio/CoreMediaIO.h"

namespace QuorCameraHost {

struct PropertyReading {
    CMIOObjectID object = 0;
    std::string selector;  // four-character code
    std::string name;      // what the code stands for, in words
    std::string value;     // printed form; empty when the read failed
    bool settable = false;
    OSStatus status = 0;  // of the data read
};

struct Frame {
    uint64_t sequenceNumber = 0;
    double presentationSeconds = 0;
    uint32_t discontinuityFlags = 0;
    size_t width = 0;
    size_t height = 0;
    OSType pixelFormat = 0;
    std::vector<uint8_t> rgb;  // packed rows, width x 3 bytes each
    // When the plug-in queued it (as it told the host), not when it was taken.
    std::chrono::steady_clock::time_point queuedAt;
};

class CameraHost {
public:
    CameraHost() = default;
    ~CameraHost();
    CameraHost(const CameraHost&) = delete;
    CameraHost& operator=(const CameraHost&) = delete;

    // Loads and initialises the plug-in; false with a reason on failure.
    bool load(const std::string& pluginPath, std::string& error);
    CMIOHardwarePlugInRef plugIn() const { return plugin; }
    CMIOObjectID device() const { return deviceId; }
    CMIOObjectID stream() const { return streamId; }

    // Every property the device and the stream answer for.
    std::vector<PropertyReading> readAllProperties();
    bool startStream();
    // The next sample buffer's frame, or nothing after the timeout.
    std::optional<Frame> nextFrame(std::chrono::milliseconds timeout);
    bool stopStream();
    // Stops the stream, tears the plug-in down, releases it and unloads it.
    void unload();

private:
    static void onPublished(void* context, CMIOHardwarePlugInRef, CMIOObjectID owner, UInt32 published,
                            const CMIOObjectID publishedIds[], UInt32, const CMIOObjectID[]);
    static void onQueueAltered(CMIOStreamID, void* buffer, void* host);
    PropertyReading readProperty(CMIOObjectID object, CMIOObjectPropertySelector selector);
    std::chrono::steady_clock::time_point takeQueuedTime(const void* buffer);

    void* library = nullptr;
    CMIOHardwarePlugInRef plugin = nullptr;
    CMIOObjectID deviceId = 0;
    CMIOObjectID streamId = 0;
    CMSimpleQueueRef queue = nullptr;
    bool streaming = false;
    std::mutex queuedMutex;  // the plug-in tells from its own thread
    std::deque<std::pair<const void*, std::chrono::steady_clock::time_point>> queuedTimes;
};

// Writes a frame as an 8-bit RGB PNG.
bool writePng(const std::string& path, const Frame& frame);
// Whether PNGs can be written into `folder` (it exists, is a folder and takes a
// new file); false with a reason otherwise.
bool pngFolderWritable(const std::string& folder, std::string& error);

// The string as UTF-8; empty for none.
std::string cfStringText(CFStringRef s);

// The property a selector stands for, in words; empty for unknown ones.
const char* propertyName(CMIOObjectPropertySelector selector);

// The four-character code as text.
std::string fourCharText(uint32_t code);

}  // namespace QuorCameraHost
