/*
 * Registers a callback with PlatformSpecifics that builds a ModelConverter from the engine's
 * format to Core ML and runs it on the given stream; installing it converts nothing by itself.
 */
#include "src/ZavaVid/ModelConversion/CoreMLConversion.h"

#include "src/ZavaVid/ModelConversion/ModelConverter.h"
#include "src/ZavaVid/PlatformSpecifics.h"

namespace ZavaVid::ModelConversion {

void InstallCoreMLConversion() {
    PlatformSpecifics::SetCoreMLConversion(
        [](std::istream& stream, const ModelParams& params, const std::string& path, CoreMLVersion version) {
            ConversionParams conversion;
            conversion.fuseLayers = true;
            conversion.coreMLVersion = version;
            ModelConverter(Backend::DarIDO, Backend::CoreML).Convert(stream, params, path, conversion);
        });
}

}  // namespace ZavaVid::ModelConversion
