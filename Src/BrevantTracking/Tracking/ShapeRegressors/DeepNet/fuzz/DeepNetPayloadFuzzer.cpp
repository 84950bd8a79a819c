// The deep-net payload reader over any bytes (the first byte picks plain or scrambled
// records for the mean shape). An accepted payload writes back to one that reads to
// the same networks.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/DeepNetClasses.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/DeepNetRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/internal/DeepNetInspection.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace BV;
    registerDeepNetClasses();
    if (size < 1)
        return 0;
    IO::MemoryStream stream(data + 1, static_cast<int>(size - 1));
    IO::BinaryFormatter formatter;
    formatter.setObfuscate((data[0] & 1) != 0);
    DeepNetRegressor read;
    if (!read.onDeserialized(stream, formatter) || formatter.hasLastError())
        return 0;
    IO::MemoryStream written;
    IO::BinaryFormatter writer;
    read.onSerialized(written, writer);
    written.rewind();
    IO::BinaryFormatter reader;
    DeepNetRegressor again;
    if (!again.onDeserialized(written, reader) || reader.hasLastError())
        std::abort();
    std::size_t kept =
        DeepNetInspection::getVersion(read) <= 2 ? 1 : DeepNetInspection::getModelDescriptors(read).size();
    if (DeepNetInspection::getModelDescriptors(again).size() != kept ||
        DeepNetInspection::getModelDescriptors(again)[0].modelData !=
            DeepNetInspection::getModelDescriptors(read)[0].modelData)
        std::abort();
    return 0;
}
