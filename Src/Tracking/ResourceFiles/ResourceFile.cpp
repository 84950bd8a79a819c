#include "Src/Tracking/ResourceFiles/ResourceFile.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IO/File.h"

namespace BV {

std::vector<std::uint8_t> ResourceFile::ReadBytes() {
    std::optional<IO::File> file = IO::File::tryOpenRead(path_);
    if (!file)
        throw FileNotFoundException("ResourceFile", path_);
    return FileUtils::readFileToVector(file->getHandle());
}

std::string ResourceFile::ReadString() { return FileUtils::readFileToString(path_); }

bool ResourceFile::Exists() { return FileUtils::checkFileExist(path_); }

std::unique_ptr<OE::File> ResourceFileFactory::CreateFile(const std::string& name) {
    return std::make_unique<ResourceFile>(root_ + "/" + name);
}

std::unique_ptr<OE::FileFactory> ResourceFileFactory::SubFactory(const std::string& name) {
    return std::make_unique<ResourceFileFactory>(root_ + "/" + name);
}

}  // namespace BV
