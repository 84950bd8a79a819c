/*
 * Turns a name and its root into one path, either confined to the root or joined as plain text for
 * messages.
 */
#include "Src/Common/IO/FileInfo.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"

namespace BV::IO {

const std::string FileInfo::WorkDirectoryMacro = "~/";

std::string FileInfo::expandWorkDirectoryMacro(const std::string& name) {
    // Only a leading macro counts: "a/~/b" stays whole, and so does a lone "~", which is too short
    // to match.
    if (name.compare(0, WorkDirectoryMacro.size(), WorkDirectoryMacro) == 0)
        return name.substr(WorkDirectoryMacro.size() - 1);
    return name;
}

std::optional<std::string> FileInfo::tryGetFullPath() const {
    return Utils::joinInsideRoot(root, expandWorkDirectoryMacro(name));
}

std::string FileInfo::joinedPath() const { return root + expandWorkDirectoryMacro(name); }

std::string FileInfo::getFullPath() const {
    if (auto path = tryGetFullPath())
        return *path;
    throw Exception("[FileInfo] Path leaves its root folder: " + name + " in " + root);
}

}  // namespace BV::IO
