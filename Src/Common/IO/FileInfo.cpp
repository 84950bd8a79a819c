#include "Src/Common/IO/FileInfo.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"

namespace BV::IO {

const std::string FileInfo::WorkDirectoryMacro = "~/";

std::optional<std::string> FileInfo::tryGetFullPath() const {
    std::string relative = name;
    // "~/name" becomes "/name": the macro's tilde goes, its slash stays.
    if (relative.compare(0, WorkDirectoryMacro.size(), WorkDirectoryMacro) == 0)
        relative.erase(0, WorkDirectoryMacro.size() - 1);
    return Utils::joinInsideRoot(root, relative);
}

std::string FileInfo::getFullPath() const {
    if (auto path = tryGetFullPath())
        return *path;
    throw Exception("[FileInfo] Path leaves its root folder: " + name + " in " + root);
}

}  // namespace BV::IO
