// Arbitrary bytes through the image loader: decoder choice, size limit, the
// target it allocates and the decode into it. PVR data is left to the PVR
// fuzzer: its header asks the current GL context, and there is none here.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "Src/Image/IO/ImageLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 4 && data[0] == 'P' && data[1] == 'V' && data[2] == 'R' && data[3] == 3)
        return 0;
    try {
        BV::ImageIO::Loader loader(std::vector<std::uint8_t>(data, data + size));
        loader.getHeaderInfo();
        loader.readImage();
    } catch (const std::exception&) {
        // Refusals are exceptions of the engine's family; only crashes matter here.
    }
    return 0;
}
