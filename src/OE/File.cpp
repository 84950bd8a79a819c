/*
 * Loads all of ReadBytes into a string stream up front, so the stream can outlive its File.
 */
#include "src/OE/File.h"

#include <sstream>

namespace OE {

std::unique_ptr<std::istream> File::OpenStream() {
    const std::vector<std::uint8_t> bytes = ReadBytes();
    return std::make_unique<std::istringstream>(std::string(bytes.begin(), bytes.end()));
}

}  // namespace OE
