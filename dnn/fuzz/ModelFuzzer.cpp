// Loads arbitrary bytes as an engine model: every refusal must be a
// std::runtime_error (or a parse failure), never a crash or an overread.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "dnn/Dnn.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    try {
        dnn::Dnn network;
        network.new_dnn_from_proto_bytes(data, static_cast<std::int32_t>(size));
    } catch (const std::runtime_error&) {
    }
    return 0;
}
