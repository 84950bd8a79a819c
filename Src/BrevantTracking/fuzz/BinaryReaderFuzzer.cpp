// The binary object reader over any bytes: a clear error or an object, never a crash,
// hang or leak. Seeds: plain and scrambled files of the tests' classes.

#include <cstddef>
#include <cstdint>

#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    BV::IO::MemoryStream stream(data, static_cast<int>(size));
    BV::IO::BinaryFormatter formatter;
    BV::Object object = formatter.deserialize(stream);
    if (object.isNone() == false && formatter.hasLastError())
        __builtin_trap();  // a failed read returns the none object
    return 0;
}
