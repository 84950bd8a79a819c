#include "src/ZavaVid/PlatformSpecifics.h"

#include "platform/coreml/CoreMLSupport.h"
#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/Logger.h"

namespace ZavaVid {

bool PlatformSpecifics::DoesSupport(Backend::Type type) {
    if (type == Backend::CoreML)
        return quor::coreml::IsAvailable();
    return false;  // MACE, SNPE and Hexagon are not built on this platform
}

void PlatformSpecifics::SetAppSpecificDynamicLibrariesPath(const std::string& path) {
    if (Logger::isLevelEnabled(LogLevel::ERROR))
        Logger::log(LogLevel::ERROR, "src/ZavaVid/PlatformSpecifics", "SetAppSpecificDynamicLibrariesPath", __LINE__,
                    "No accelerator libraries on this platform, ignoring %s", path.c_str());
}

std::string PlatformSpecifics::GetSupportedHexagonNNLibraryVersion() {
    throw MethodNotImplemented("PlatformSpecifics", "GetSupportedHexagonNNLibraryVersion");
}

std::string PlatformSpecifics::CompileCoreMLModelFromDarido(std::istream&, const ModelParams&, const std::string&,
                                                            bool) {
    throw RuntimeException("PlatformSpecifics", "CompileCoreMLModelFromDarido", "Core ML is not available");
}

std::string PlatformSpecifics::CompileMACEModelFromDarido(std::istream&, const ModelParams&, const std::string&, bool) {
    throw MethodNotImplemented("PlatformSpecifics", "CompileMACEModelFromDarido");
}

}  // namespace ZavaVid
