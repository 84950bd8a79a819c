#pragma once
// What the front end asks of the platform: back-end support, the conversion
// targets and the accelerator libraries. Here only the CPU engine exists.

#include <iosfwd>
#include <string>

#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/ModelParams.h"

namespace ZavaVid {

class PlatformSpecifics {
public:
    static bool DoesSupport(Backend::Type type);
    static void SetAppSpecificDynamicLibrariesPath(const std::string& path);
    static std::string GetSupportedHexagonNNLibraryVersion();
    static std::string CompileCoreMLModelFromDarido(std::istream& stream, const ModelParams& params,
                                                    const std::string& directory, bool forceRecompile);
    static std::string CompileMACEModelFromDarido(std::istream& stream, const ModelParams& params,
                                                  const std::string& directory, bool retry);
};

}  // namespace ZavaVid
