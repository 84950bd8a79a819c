// The plug-in's one exported entry: the factory the camera framework calls.
#include <array>
#include <string>

#include "VirtualCamera/mac/VirtualCameraPlugin/src/PluginIdentity.h"
#include "VirtualCamera/mac/VirtualCameraPlugin/src/StaticApiPlugin.h"
#include "platform/coremediaio/Dyld.h"

namespace {

constexpr uint32_t PATH_BUFFER_SIZE = 1025;

std::string hostExecutableName() {
    char path[PATH_BUFFER_SIZE] = {};
    uint32_t size = PATH_BUFFER_SIZE;
    if (_NSGetExecutablePath(path, &size) != 0)
        return {};
    std::string text(path);
    auto slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(slash + 1);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* pluginMain(CFAllocatorRef, CFUUIDRef requestedTypeUUID) {
    try {
        if (!CFEqual(requestedTypeUUID, kCMIOHardwarePlugInTypeID))
            return nullptr;
        std::string host = hostExecutableName();
        if (VCam::PluginIdentity::isExcludedHost(host))
            return nullptr;
        return new VCam::StaticApiPlugin(host);
    } catch (...) {
        return nullptr;
    }
}
