#include "CommunicationServiceClient/Types.h"

#include <map>
#include <stdexcept>

namespace VCam::Types {

int getPixelFormatSize(uint32_t pixelFormat) {
    // Built once; a function-local static is safe for concurrent first calls.
    static const std::map<uint32_t, int> table = {
        {Constants::Relay::PIXEL_FORMAT_32ARGB, 4},
        {Constants::Relay::PIXEL_FORMAT_32BGRA, 4},
        {Constants::Relay::PIXEL_FORMAT_24RGB, 3},
    };
    auto it = table.find(pixelFormat);
    if (it == table.end())
        throw std::out_of_range("map::at:  key not found");
    return it->second;
}

}  // namespace VCam::Types
