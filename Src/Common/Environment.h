#pragma once
// The facts a lens may ask about its surroundings.

#include "Src/Common/DeviceProperties.h"

#include <cstdint>
#include <string_view>

namespace BV {

class Environment {
public:
    static constexpr int CORE_VERSION = 134;

    static int coreVersion() { return CORE_VERSION; }
    static TargetDeviceClass deviceClass() { return DeviceProperties::getTargetDeviceClass(); }
    static int deviceModel() { return DeviceProperties::deviceModel(); }
    static const VersionNumber& osVersion() { return DeviceProperties::osVersion(); }
    // From the OpenGL context current at the first call, kept for the process.
    static std::int32_t gpuModel();
    static std::int32_t rendererType();
    // The capability record's renderer text, read on every call.
    static std::string_view rendererName();

    // What the graphics layer reports; the OpenGL layer (Src/OpenGL) installs
    // its capability record's readers here when it is linked into a program.
    // Without them the answers are 0 and "".
    struct GraphicsReaders {
        std::int32_t (*gpuModel)() = nullptr;
        std::int32_t (*rendererType)() = nullptr;
        const char* (*rendererName)() = nullptr;
    };
    static void registerGraphicsReaders(const GraphicsReaders& readers);
};

}  // namespace BV
