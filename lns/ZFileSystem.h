/*
 * Gives callers stdio streams, tests and copies for entries inside archives, addressed by a single
 * path string. The static helpers build and split such paths, while the other methods work on
 * archives already opened through the shared instance.
 */
#pragma once
// The file system over lens archives: "lns://<archive file>@@<entry>" paths.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace LNS {
class LZDecompressor;
}

namespace BV {

// One opened archive, shared by everyone reading from it.
class ResourceAccessor : public std::enable_shared_from_this<ResourceAccessor> {
public:
    explicit ResourceAccessor(std::shared_ptr<LNS::LZDecompressor> reader) : reader_(std::move(reader)) {}
    const std::shared_ptr<LNS::LZDecompressor>& reader() const { return reader_; }

private:
    std::shared_ptr<LNS::LZDecompressor> reader_;
};

class ZFileSystem {
public:
    static ZFileSystem* getFileSystem();
    static const char* getZPrefix();
    static std::string_view getZPathPrefix();
    static bool isZPath(const std::string& path);
    static std::string adoptPath(const std::string& filePath);
    static std::pair<std::string, std::string> splitPath(const std::string& zPath);

    // Keep the returned pointer for as long as entries of the archive are needed: the methods
    // below throw std::length_error for a malformed path and another exception when nobody holds
    // the archive.
    std::shared_ptr<ResourceAccessor> openArchive(const std::string& zPath);
    FILE* getFile(const std::string& zPath);
    bool isFile(const std::string& zPath);
    bool isDirectory(const std::string& zPath);
    bool copyFile(const std::string& zPath, const std::string& destination);
    bool copyDir(const std::string& zPath, const std::string& destinationFolder);

    ZFileSystem();
    ~ZFileSystem();
    ZFileSystem(const ZFileSystem&) = delete;
    ZFileSystem& operator=(const ZFileSystem&) = delete;

private:
    // Defined in the source file, which keeps the mutex and the map out of this header.
    struct Table;
    std::unique_ptr<Table> table_;
};

}  // namespace BV
