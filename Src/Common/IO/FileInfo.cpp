#include "Src/Common/IO/FileInfo.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"

namespace BV::IO {

const std::string FileInfo::WorkDirectoryMacro = "~/";

namespace {
// "~/name" becomes "/name": the macro's tilde goes, its slash stays.
std::string withoutMacro(const std::string& name) {
    if (name.compare(0, FileInfo::WorkDirectoryMacro.size(), FileInfo::WorkDirectoryMacro) != 0)
        return name;
    return name.substr(FileInfo::WorkDirectoryMacro.size() - 1);
}
}  // namespace

std::optional<std::string> FileInfo::tryGetFullPath() const { return Utils::joinInsideRoot(root, withoutMacro(name)); }

std::string FileInfo::joinedPath() const { return root + withoutMacro(name); }

std::string FileInfo::getFullPath() const {
    if (auto path = tryGetFullPath())
        return *path;
    throw Exception("[FileInfo] Path leaves its root folder: " + name + " in " + root);
}

}  // namespace BV::IO
