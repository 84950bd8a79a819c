// Reads arbitrary bytes as a TensorFlow.js graph model in a folder and
// converts what it reads, through the file path the converter tool takes: the
// text before the first NUL byte is model.json, the bytes after it the shard
// written under every plain file name its manifest gives. The folder also
// holds what a hostile one can: a FIFO, a link to /dev/zero and a link to a
// file outside it, under names a manifest may give (fifo.bin, zero.bin,
// outside.bin). Every refusal must be an exception, never a crash, a hang or
// a read of those.

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "src/ZavaVid/ModelConversion/GraphModelReader.h"
#include "src/ZavaVid/ModelConversion/ModelConverter.h"
#include "tensorflow/graph.pb.h"

namespace {

namespace fs = std::filesystem;

// The process's folder: the model's own, beside a file outside it.
struct Folders {
    fs::path root, model;
    Folders() {
        std::string pattern = (fs::temp_directory_path() / "graph-model-fuzz.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        model = root / "model";
        fs::create_directory(model);
        std::ofstream(root / "outside.bin", std::ios::binary) << std::string(64, '\1');
        if (::mkfifo((model / "fifo.bin").c_str(), 0600) != 0 ||
            ::symlink("/dev/zero", (model / "zero.bin").c_str()) != 0 ||
            ::symlink((root / "outside.bin").c_str(), (model / "outside.bin").c_str()) != 0)
            std::abort();
    }
    ~Folders() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// A name written into the folder: letters, digits, '.', '-', '_', not hidden,
// not one of the hostile files.
bool plainName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name.front() == '.' || name == "fifo.bin" || name == "zero.bin" ||
        name == "outside.bin" || name == "model.json")
        return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Folders folders;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find('\0');
    const std::string json(bytes.substr(0, split));
    const std::string shard = split == std::string_view::npos ? std::string() : std::string(bytes.substr(split + 1));
    std::vector<fs::path> written{folders.model / "model.json"};
    std::ofstream(written.front(), std::ios::binary | std::ios::trunc) << json;
    const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_object() && parsed.contains("weightsManifest") && parsed["weightsManifest"].is_array())
        for (const auto& group : parsed["weightsManifest"])
            if (group.is_object() && group.contains("paths") && group["paths"].is_array())
                for (const auto& path : group["paths"])
                    if (path.is_string() && plainName(path.get<std::string>()) && written.size() < 8) {
                        written.push_back(folders.model / path.get<std::string>());
                        std::ofstream(written.back(), std::ios::binary | std::ios::trunc) << shard;
                    }
    try {
        const tensorflow::GraphDef graph =
            ZavaVid::ModelConversion::GraphModel::ReadFile((folders.model / "model.json").string());
        // Small graphs only, as in the in-memory fuzzer.
        if (graph.ByteSizeLong() <= (1u << 20)) {
            std::istringstream stream(graph.SerializeAsString());
            ZavaVid::ModelConversion::ModelConverter converter(ZavaVid::Backend::TensorFlow, ZavaVid::Backend::DarIDO);
            converter.Convert(stream, {}, {});
        }
    } catch (const std::exception&) {
    }
    std::error_code ignored;
    for (const fs::path& path : written)
        fs::remove(path, ignored);
    return 0;
}
