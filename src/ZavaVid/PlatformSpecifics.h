#pragma once
// What the front end asks of the platform: back-end support, the Core ML
// version, the preparation of an engine model for Core ML (converted,
// compiled, scrambled and kept in a cache folder) and the accelerator
// libraries. This platform has no Core ML unless a test switches a stand-in on.

#include <functional>
#include <iosfwd>
#include <string>

#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/CoreMLVersion.h"
#include "src/ZavaVid/ModelParams.h"

namespace ZavaVid {

class PlatformSpecifics {
public:
    static bool DoesSupport(Backend::Type type);
    // Read from the platform at every call (a test may switch Core ML on).
    static CoreMLVersion GetCoreMLVersion();
    static void SetAppSpecificDynamicLibrariesPath(const std::string& path);
    static std::string GetSupportedHexagonNNLibraryVersion();

    // The stored compiled model for the engine model, its inputs and outputs
    // and the system version: D/K.coreml_compiled_obfuscated, made when
    // missing or when `forceRecompile` is set.
    static std::string CompileCoreMLModelFromDarido(std::istream& stream, const ModelParams& params,
                                                    const std::string& directory, bool forceRecompile);
    static std::string CompileMACEModelFromDarido(std::istream& stream, const ModelParams& params,
                                                  const std::string& directory, bool retry);

    // Writes the Core ML model of an engine model stream to a path. The
    // model converter sits above this library; its initialiser installs it
    // in every program that links it (ModelConversion::InstallCoreMLConversion).
    using CoreMLConversion = std::function<void(std::istream& stream, const ModelParams& params,
                                                const std::string& modelPath, CoreMLVersion version)>;
    static void SetCoreMLConversion(CoreMLConversion conversion);
};

}  // namespace ZavaVid
