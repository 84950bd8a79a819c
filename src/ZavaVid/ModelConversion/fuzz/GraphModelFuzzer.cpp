// Reads arbitrary bytes as a TensorFlow.js graph model and converts what it
// reads: the text before the first NUL byte is model.json, the bytes after it
// the one shard every path names. Every refusal must be an exception, never a
// crash, an overread or a hang.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>

#include "src/ZavaVid/ModelConversion/GraphModelReader.h"
#include "src/ZavaVid/ModelConversion/ModelConverter.h"
#include "tensorflow/graph.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find('\0');
    const std::string_view json = bytes.substr(0, split);
    const std::string shard = split == std::string_view::npos ? std::string() : std::string(bytes.substr(split + 1));
    try {
        const tensorflow::GraphDef graph = ZavaVid::ModelConversion::GraphModel::Read(
            json, [&](const std::string&) { return shard; }, "fuzz.json");
        // Small graphs only: a converted network runs nothing here, but large
        // constants would make each input slow.
        if (graph.ByteSizeLong() > (1u << 20))
            return 0;
        std::istringstream stream(graph.SerializeAsString());
        ZavaVid::ModelConversion::ModelConverter converter(ZavaVid::Backend::TensorFlow, ZavaVid::Backend::DarIDO);
        converter.Convert(stream, {}, {});
    } catch (const std::exception&) {
    }
    return 0;
}
