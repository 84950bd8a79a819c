// The XML object reader over any text: the none object or an object, never a crash,
// hang or leak. Seeds: the tests' documents.

#include <cstddef>
#include <cstdint>

#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/IO/XmlSerializer.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    BV::IO::MemoryStream stream(data, static_cast<int>(size));
    BV::IO::XmlSerializer serializer;
    BV::Object object = serializer.deserialize(stream);
    if (!object.isNone()) {
        BV::IO::MemoryStream out;
        serializer.serialize(out, object);  // whatever was read can be written
    }
    return 0;
}
