// The binary object reader in its scrambled state: the input follows a fixed "S"
// header, so mutations reach the keystream and scrambled-text decoding.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    std::vector<std::uint8_t> bytes = {'S', 0x2A, 0x5C, 0x11, 0x93};
    bytes.insert(bytes.end(), data, data + size);
    BV::IO::MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    BV::IO::BinaryFormatter formatter;
    formatter.deserialize(stream);
    return 0;
}
