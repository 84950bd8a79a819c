#include "src/OE/Common/Utility/File.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "src/OE/Common/Utility/MemoryStream.h"
#include "src/OE/Debug/LogDebugProfile.h"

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
    // Only a regular file is opened: a folder opens as a stream whose end lies at the
    // largest offset, and opening a FIFO would wait for a writer.
    std::error_code error;
    std::ifstream file;
    if (std::filesystem::is_regular_file(path, error))
        file.open(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        OE_LOG(LogLevel::ERROR, "Could not open file: %s\n", path.c_str());
        return {};
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    std::vector<char> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
    file.seekg(0, std::ios::beg);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file cut short while it is read keeps what was there.
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

}  // namespace OE
