// Reads arbitrary bytes as a segmentation model's configuration and its label
// file (the text before the first NUL byte is the configuration, the rest the
// labels it names): every refusal must be a null configuration or an
// exception, never a crash, an overread or an allocation the bytes ask for.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Segmentation/ModelConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        OE::Logger::setLogCallback([](std::uint32_t, const char*, const char*, std::uint32_t, const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find('\0');
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("config.json", std::string(bytes.substr(0, split)));
    if (split != std::string_view::npos) {
        const std::string labels(bytes.substr(split + 1));
        // Wherever the configuration's label_file points, the labels are there.
        files->Add("labels.json", labels);
        files->Add("selfie-labels.json", labels);
    }
    try {
        OE::Segmentation::ModelConfigLoader(files, "config.json").Load();
    } catch (const std::exception&) {
    }
    return 0;
}
