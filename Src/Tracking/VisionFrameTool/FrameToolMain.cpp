// Loads an image through a file factory into a frame, writes the tiled
// pyramid and the frame's record, reads the record back and compares.
//
//   varora_frame_tool IMAGE OUTPUT_FOLDER [--levels N] [--rgby] [--mirror]
//
// IMAGE is a path or an archive entry "lns://ARCHIVE@@ENTRY".

#include "Src/Common/Base/ProgramStartUp.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "Src/Tracking/VisionFrameTool/FrameTool.h"

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    if (argc < 3) {
        std::cerr << "usage: varora_frame_tool IMAGE OUTPUT_FOLDER [--levels N] [--rgby] [--mirror]\n";
        return 2;
    }
    OE::FrameTool::Options options;
    options.image = argv[1];
    options.outputFolder = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rgby") {
            options.rgby = true;
        } else if (argument == "--mirror") {
            options.mirror = true;
        } else if (argument == "--levels" && i + 1 < argc) {
            char* end = nullptr;
            const long levels = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || levels < 1 || levels > 12) {
                std::cerr << "--levels takes 1 to 12\n";
                return 2;
            }
            options.levels = static_cast<int>(levels);
        } else {
            std::cerr << "unknown argument " << argument << "\n";
            return 2;
        }
    }
    return OE::FrameTool::run(options, std::cout, std::cerr);
}
