#pragma once
// The file behind a file-backed provider or binary file: its file info, the accessor that
// keeps its lens archive open while the file is held, and whether the file is removed
// with its holder (files the engine wrote itself).

#include <memory>

#include "Src/Common/IO/FileInfo.h"

namespace BV {
class ResourceAccessor;
}

namespace BV::Diorel::Resources {

class FileOwner {
public:
    FileOwner() = default;
    explicit FileOwner(const IO::FileInfo& info) { setFileInfo(info); }
    ~FileOwner();
    FileOwner(const FileOwner&) = delete;
    FileOwner& operator=(const FileOwner&) = delete;

    // Takes the file and opens its archive accessor; a name climbing out of its root throws.
    void setFileInfo(const IO::FileInfo& info);
    const IO::FileInfo& getFileInfo() const { return fileInfo_; }
    const std::shared_ptr<ResourceAccessor>& getPathAccessor() const { return pathAccessor_; }
    void setOwnsFile(bool owns) { ownsFile_ = owns; }
    bool ownsFile() const { return ownsFile_; }

private:
    bool ownsFile_ = false;
    IO::FileInfo fileInfo_;
    std::shared_ptr<ResourceAccessor> pathAccessor_;
};

}  // namespace BV::Diorel::Resources
