// Loads arbitrary bytes as an engine model and runs it on a small input of
// its first input's sizes: every refusal must be an exception of the
// documented kinds, never a crash, an overread or a hang.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "dnn/Dnn.h"

namespace {

namespace RunFuzzLimits {
constexpr std::int64_t MAX_INPUT_ELEMENTS = 4096;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    try {
        dnn::Dnn network;
        network.new_dnn_from_proto_bytes(data, static_cast<std::int32_t>(size));
        const dnn::Dimensions& d = network.firstInputDims;  // (N, C, H, W)
        if (d.rank != 4)
            return 0;
        for (int i = 0; i < 4; ++i)
            if (d.sizes[i] < 1)
                return 0;
        const dnn::Dimensions dims{d.sizes[0], d.sizes[2], d.sizes[3], d.sizes[1]};
        if (dims.elementCount() > RunFuzzLimits::MAX_INPUT_ELEMENTS)
            return 0;
        std::vector<float> values(static_cast<std::size_t>(dims.elementCount()));
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<float>(i % 5);
        auto input = std::make_shared<dnn::Buffer>(dims, values.data(), true);
        std::shared_ptr<dnn::Buffer> result;
        network.runBuffer(input, &result);
    } catch (const std::runtime_error&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
