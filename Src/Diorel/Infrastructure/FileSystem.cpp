#include "Src/Diorel/Infrastructure/FileSystem.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/Utils.h"
#include "Src/Common/IO/FileInfo.h"
#include "Src/Diorel/Serialization/FileCopySerializer.h"

namespace BV::Diorel::Infrastructure {

namespace {
// The path below the folder, without its leading "/", or nothing.
bool belowFolder(const std::string& folder, const std::string& path, std::string* rest) {
    const std::string root = Utils::normalizedPath(folder);
    const std::string full = Utils::normalizedPath(path);
    if (root.empty() || full.size() <= root.size() + 1 || full.compare(0, root.size(), root) != 0 ||
        (root.back() != '/' && full[root.size()] != '/'))
        return false;
    if (rest)
        *rest = full.substr(root.back() == '/' ? root.size() : root.size() + 1);
    return true;
}
}  // namespace

FileSystem::FileSystem(std::string workDirectory) : workDirectory_(std::move(workDirectory)) {}

bool FileSystem::isFileInWorkDirectory(const std::string& path) const {
    return belowFolder(workDirectory_, path, nullptr);
}

std::string FileSystem::getRelativeFilePath(const std::string& path) const {
    std::string rest;
    if (!belowFolder(workDirectory_, path, &rest))
        throw Exception("[FileSystem] path is not in the work directory: " + path);
    return Serialization::FileCopySerializer::toWorkDirectoryPath("/" + rest);
}

std::string FileSystem::getFullFilename(const std::string& path) const {
    const std::string& macro = BV::IO::FileInfo::WorkDirectoryMacro;
    std::string name = path.compare(0, macro.size(), macro) == 0 ? path.substr(macro.size()) : path;
    const bool separated =
        (!workDirectory_.empty() && workDirectory_.back() == '/') || (!name.empty() && name[0] == '/');
    auto full = Utils::joinInsideRoot(workDirectory_, separated ? name : "/" + name);
    if (!full)
        throw Exception("[FileSystem] path is not in the work directory: " + path);
    return *full;
}

}  // namespace BV::Diorel::Infrastructure
