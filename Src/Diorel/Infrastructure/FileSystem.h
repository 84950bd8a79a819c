#pragma once
// The lens's view of files: its work directory (the unpacked lens folder).

#include <string>

namespace BV::Diorel::Infrastructure {

class FileSystem {
public:
    explicit FileSystem(std::string workDirectory);

    const std::string& getWorkDirectory() const { return workDirectory_; }
    // True for a path that lies below the work directory once normalised.
    bool isFileInWorkDirectory(const std::string& path) const;
    // "~/" and the path below the work directory; BV::Exception for a path outside it.
    std::string getRelativeFilePath(const std::string& path) const;
    // The full name of a lens path ("~/a", "a" or "/a" below the work directory);
    // BV::Exception for one that climbs out of it.
    std::string getFullFilename(const std::string& path) const;

private:
    std::string workDirectory_;
};

}  // namespace BV::Diorel::Infrastructure
