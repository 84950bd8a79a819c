// varora_ot2d_config <model package folder> [device class, default 2]
// Prints the resolved configuration of the package's "config.json" as JSON.
// Exit status 0 when the package names its track logic, 1 when it does not,
// 2 for a usage error or an unreadable package.
#include "Src/Common/Base/ProgramStartUp.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/ObjectTracker2D/tool/ConfigReport.h"

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: " << argv[0] << " <model package folder> [device class]\n";
        return 2;
    }
    int deviceClass = 2;
    if (argc == 3) {
        char* end = nullptr;
        const long value = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || value < -1000 || value > 1000) {
            std::cerr << "device class must be an integer: " << argv[2] << "\n";
            return 2;
        }
        deviceClass = static_cast<int>(value);
    }
    try {
        OE::SystemFileFactory files(argv[1]);
        const auto report = OE::ObjectTracker2D::ResolveConfiguration(files, OE::TargetDeviceClass(deviceClass));
        std::cout << report.dump(2) << "\n";
        return report["loaded"].get<bool>() ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "cannot read " << argv[1] << "/config.json: " << error.what() << "\n";
        return 2;
    }
}
