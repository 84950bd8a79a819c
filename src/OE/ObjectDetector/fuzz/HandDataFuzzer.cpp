// Reads arbitrary bytes as the hand system's hand_data.json and configures a
// hand detector with it: every refusal must be an exception, never a crash,
// undefined behaviour or an allocation the bytes ask for.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <string>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectDetector/HandDetector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        OE::Logger::setLogCallback([](std::uint32_t, const char*, const char*, std::uint32_t, const std::string&) {});
        return true;
    }();
    (void)quiet;
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    try {
        auto config = std::make_shared<OE::JsonFileReader>();
        config->Load(text);
        OE::ObjectDetector::HandDetector detector(nullptr);
        detector.SetupConfig(config);
    } catch (const std::exception&) {
    }
    return 0;
}
