#include "Src/Audio/KeywordDetector/VardellUtils.h"

#include <utility>

namespace VardellUtils {
namespace {

OpenResourceDelegate& delegate() {
    static OpenResourceDelegate opener = [](const char* path, const char* mode) { return std::fopen(path, mode); };
    return opener;
}

}  // namespace

void setOpenResourceDelegate(OpenResourceDelegate opener) { delegate() = std::move(opener); }

FILE* openResourceFile(const char* path, const char* mode) { return delegate()(path, mode); }

bool readWholeFile(const std::string& path, std::vector<char>& bytes) {
    bytes.clear();
    FILE* file = openResourceFile(path.c_str(), "rb");
    if (!file)
        return false;
    bool read = false;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size >= 0 && std::fseek(file, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<std::size_t>(size));
            read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
        }
    }
    std::fclose(file);
    if (!read)
        bytes.clear();
    return read;
}

MemoryBuffer::MemoryBuffer(std::vector<char> bytes) : bytes_(std::move(bytes)) {
    char* begin = bytes_.data();
    setg(begin, begin, begin + bytes_.size());
}

MemoryStream::MemoryStream(std::vector<char> bytes) : std::istream(nullptr), buffer_(std::move(bytes)) {
    rdbuf(&buffer_);
}

std::unique_ptr<MemoryStream> openMemoryStream(const std::string& path) {
    std::vector<char> bytes;
    readWholeFile(path, bytes);
    return std::make_unique<MemoryStream>(std::move(bytes));
}

}  // namespace VardellUtils
