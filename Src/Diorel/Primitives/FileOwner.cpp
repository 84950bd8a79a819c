/*
 * Ties a file's removal to its holder: the destructor deletes it only when ownership was set and a
 * full path can be formed.
 */
#include "Src/Diorel/Primitives/FileOwner.h"

#include "Src/Common/FileUtils.h"

namespace BV::Diorel::Resources {

FileOwner::~FileOwner() {
    if (ownsFile_) {
        if (auto path = fileInfo_.tryGetFullPath())
            FileUtils::remove(*path);
    }
    pathAccessor_.reset();
}

void FileOwner::setFileInfo(const IO::FileInfo& info) {
    // Resolved before any member changes, so a throwing name keeps the previous file and accessor.
    std::string path = info.getFullPath();
    fileInfo_ = info;
    pathAccessor_ = FileUtils::getPathAccessor(std::move(path));
}

}  // namespace BV::Diorel::Resources
