#include "Src/Tracking/ResourceFiles/ResourceFile.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IO/File.h"

namespace BV {

std::vector<char> ResourceFile::ReadBytes() {
    std::optional<IO::File> file = IO::File::tryOpenRead(path_);
    if (!file)
        throw FileNotFoundException("ResourceFile", path_);
    std::vector<std::uint8_t> bytes = FileUtils::readFileToVector(file->getHandle());
    return std::vector<char>(bytes.begin(), bytes.end());
}

std::string ResourceFile::ReadString() { return FileUtils::readFileToString(path_); }

bool ResourceFile::Exists() { return FileUtils::checkFileExist(path_); }

std::unique_ptr<OE::File> ResourceFileFactory::CreateFile(const std::string& name) {
    return std::make_unique<ResourceFile>(basePath_ + "/" + name);
}

std::unique_ptr<OE::FileFactory> ResourceFileFactory::SubFactory(const std::string& name) {
    return std::make_unique<ResourceFileFactory>(basePath_ + "/" + name);
}

}  // namespace BV
