#include "Src/Tracking/ResourceFiles/ResourceFile.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IArchiveFileSystem.h"
#include "Src/Common/IO/File.h"
#include "src/ZavaVid/ModelFile.h"

#include <sys/stat.h>

#include <string>

namespace BV {

namespace {

// A models folder can hold anything under a network's name: a local path is
// opened only when it is a regular file of a plausible size (a FIFO would
// block the open, a device read forever). Empty when it may be opened (or is
// missing, or is an archive entry, which the engine's layer checks), else why not.
std::string refusal(const std::string& path) {
    if (isArchivePath(path))
        return {};
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    return ZavaVid::ModelFile::problem(path, ZavaVid::ModelFile::ModelFileLimits::MAX_NETWORK_BYTES);
}

}  // namespace

std::vector<char> ResourceFile::ReadBytes() {
    if (const std::string why = refusal(path_); !why.empty())
        throw Exception("ResourceFile: " + why);
    std::optional<IO::File> file = IO::File::tryOpenRead(path_);
    if (!file)
        throw FileNotFoundException("ResourceFile", path_);
    std::vector<std::uint8_t> bytes = FileUtils::readFileToVector(file->getHandle());
    return std::vector<char>(bytes.begin(), bytes.end());
}

std::string ResourceFile::ReadString() {
    if (const std::string why = refusal(path_); !why.empty())
        throw Exception("ResourceFile: " + why);
    return FileUtils::readFileToString(path_);
}

bool ResourceFile::Exists() { return refusal(path_).empty() && FileUtils::checkFileExist(path_); }

namespace {

// An archive's root ("lns://lens.lns@@") is followed by the entry's name itself: entry names
// are matched byte for byte, and none begins with "/".
std::string joined(const std::string& base, const std::string& name) {
    const bool archiveRoot = base.size() >= 2 && base.compare(base.size() - 2, 2, "@@") == 0;
    return archiveRoot ? base + name : base + "/" + name;
}

}  // namespace

std::unique_ptr<OE::File> ResourceFileFactory::CreateFile(const std::string& name) {
    return std::make_unique<ResourceFile>(joined(basePath_, name));
}

std::unique_ptr<OE::FileFactory> ResourceFileFactory::SubFactory(const std::string& name) {
    return std::make_unique<ResourceFileFactory>(joined(basePath_, name));
}

}  // namespace BV
