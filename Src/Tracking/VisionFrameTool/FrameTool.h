#pragma once
// The frame tool's work: loads an encoded image through a file factory (a
// path, or "lns://ARCHIVE@@ENTRY" through the engine's resource files),
// fills a frame (grey or RGBY, mirrored on request), writes the pyramid's
// tiled image as PNG, serialises the frame, reads it back and prints the
// level sizes and the checksums of both frames.

#include <ostream>
#include <string>

namespace OE::FrameTool {

struct Options {
    std::string image;
    std::string outputFolder;
    int levels = 4;
    bool rgby = false;
    bool mirror = false;
};

// 0 on success, 1 when the image cannot be loaded or a file not written.
int run(const Options& options, std::ostream& out, std::ostream& errors);

}  // namespace OE::FrameTool
