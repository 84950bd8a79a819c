// varora_ot2d_track <model package folder> <frames folder> [--async] [--device N]
// Runs the package's track logic over the frames (name order) and prints each
// frame's objects. Exit status 0 on success, 1 when the package or a frame
// cannot be used, 2 for a usage error.
#include "Src/Common/Base/ProgramStartUp.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "src/OE/ObjectTracker2D/tool/TrackFrames.h"

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    OE::ObjectTracker2D::TrackFramesOptions options;
    std::string folders[2];
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--async") {
            options.runAsync = true;
        } else if (arg == "--device" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || value < -1000 || value > 1000) {
                std::cerr << "device class must be an integer: " << argv[i] << "\n";
                return 2;
            }
            options.deviceClass = OE::TargetDeviceClass(static_cast<int>(value));
        } else if (positional < 2 && !arg.starts_with("--")) {
            folders[positional++] = arg;
        } else {
            positional = 3;
            break;
        }
    }
    if (positional != 2) {
        std::cerr << "usage: " << argv[0] << " <model package folder> <frames folder> [--async] [--device N]\n";
        return 2;
    }
    return OE::ObjectTracker2D::TrackFrames(folders[0], folders[1], options, std::cout, std::cerr);
}
