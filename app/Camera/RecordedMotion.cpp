/*
 * Reads a whole recording file into memory and parses the same bytes twice, for the tracking data
 * block and for the motion samples.
 */
#include "app/Camera/RecordedMotion.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace VCam {

std::shared_ptr<RecordedMotion> RecordedMotion::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + " cannot be read");
    std::vector<std::uint8_t> part{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        return std::make_shared<RecordedMotion>(BV::MetadataRecording::makeTrackingDataBlock(part),
                                                BV::MetadataRecording::recordedDeviceMotion(part));
    } catch (const std::exception& error) {
        // Parser errors get the path put in front, so they leave as the same exception type as an
        // unreadable file.
        throw std::runtime_error(path + ": " + error.what());
    }
}

}  // namespace VCam
