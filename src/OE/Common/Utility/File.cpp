#include "src/OE/Common/Utility/File.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "src/OE/Common/Utility/MemoryStream.h"
#include "src/OE/Debug/LogDebugProfile.h"

namespace OE {

std::unique_ptr<std::istream> File::OpenStream() { return std::make_unique<MemoryStream>(ReadBytes()); }

std::vector<char> SimpleFile::ReadBytes() { return readFileBytes(path_); }

std::string SimpleFile::ReadString() {
    std::ifstream in(path_, std::ios::in);
    if (!in) {
        OE_LOG(LogLevel::ERROR, "Could not open file: %s\n", path_);
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool SimpleFile::Exists() { return static_cast<bool>(std::ifstream(path_, std::ios::in)); }

std::unique_ptr<File> SystemFileFactory::CreateFile(const std::string& name) {
    return std::make_unique<SimpleFile>(basePath_.empty() ? name : basePath_ + "/" + name);
}

std::unique_ptr<FileFactory> SystemFileFactory::SubFactory(const std::string& name) {
    return std::make_unique<SystemFileFactory>(basePath_ + "/" + name);
}

std::vector<char> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    // A folder opens too, but its size from seeking to the end is meaningless.
    std::error_code error;
    if (!in || !std::filesystem::is_regular_file(path, error)) {
        OE_LOG(LogLevel::ERROR, "Could not open file: %s\n", path);
        return {};
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    std::vector<char> bytes;
    if (size <= 0)
        return bytes;  // empty, or not a seekable regular file
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0, std::ios::beg);
    in.read(bytes.data(), size);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace OE
