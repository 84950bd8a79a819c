#include "src/OE/Common/Utility/File.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "src/OE/Common/Utility/MemoryStream.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/ZavaVid/ModelFile.h"

namespace OE {

std::unique_ptr<std::istream> File::OpenStream() { return std::make_unique<MemoryStream>(ReadBytes()); }

ZavaVid::ModelManager::ModelSource makeModelSourceFromStream(std::unique_ptr<std::istream> stream) {
    if (!stream)
        throw std::invalid_argument("makeModelSourceFromStream: no stream");
    return ZavaVid::ModelManager::ModelSource(std::shared_ptr<std::istream>(std::move(stream)));
}

std::vector<char> SimpleFile::ReadBytes() { return readFileBytes(path_); }

std::string SimpleFile::ReadString() {
    const std::vector<char> bytes = readFileBytes(path_);
    return {bytes.begin(), bytes.end()};
}

// Opened as an input file, so that an unreadable file does not pass for one that
// exists; only a regular file is opened: opening a FIFO would wait for a writer.
bool SimpleFile::Exists() {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path_, error))
        return false;
    return std::ifstream(path_).is_open();
}

std::unique_ptr<File> SystemFileFactory::CreateFile(const std::string& name) {
    return std::make_unique<SimpleFile>(basePath_.empty() ? name : basePath_ + "/" + name);
}

std::unique_ptr<FileFactory> SystemFileFactory::SubFactory(const std::string& name) {
    return std::make_unique<SystemFileFactory>(basePath_ + "/" + name);
}

std::vector<char> readFileBytes(const std::string& path) {
    namespace ModelFile = ZavaVid::ModelFile;
    try {
        const std::string bytes = ModelFile::read(path, ModelFile::ModelFileLimits::MAX_NETWORK_BYTES);
        return {bytes.begin(), bytes.end()};
    } catch (const ModelFile::ModelFileError& error) {
        std::error_code missing;
        // An empty regular file reads as empty, as before; anything else is named.
        if (std::filesystem::is_regular_file(path, missing) && std::filesystem::file_size(path, missing) == 0)
            return {};
        OE_LOG(LogLevel::ERROR, "Could not open file: %s\n", error.what());
        return {};
    }
}

}  // namespace OE
