#pragma once
// Owner of one C stdio file with the whole-file operations the archive codec
// needs, and the folder scan that lists what to pack.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "lns/Format.h"

namespace LNS {

// Shape of fopen; lets callers open archive files through their own resolver.
using FileOpener = FILE* (*)(const char* path, const char* mode);

class File {
public:
    // Mode "wb" first creates the parent folders of an absolute path. A failed open throws nothing;
    // isOpened() then answers false.
    File(std::string path, std::string mode, FileOpener opener = nullptr);
    File(File&& other) noexcept;
    File& operator=(File&&) = delete;
    File(const File&) = delete;
    ~File();

    bool isOpened() const { return file_ != nullptr; }
    FILE* getFILE() const { return file_; }
    std::string getPath() const { return path_; }

    std::size_t getPosition() const;
    std::size_t getFileSize() const;
    void seek(std::size_t offset, int origin);
    std::size_t readBytes(void* destination, std::size_t count);
    std::size_t writeBytes(const void* source, std::size_t count);
    std::size_t readBytes(std::vector<std::uint8_t>& destination);
    std::vector<std::uint8_t> readAll();
    void writeAll(const std::vector<std::uint8_t>& bytes);
    std::unique_ptr<File> makeCopy() const;

    static std::string getFileDirectory(const std::string& path);
    static bool isFileExist(const std::string& path);
    // 0 for a path that cannot be opened.
    static std::size_t getFileSize(const std::string& path);
    // Every file below the folder; names are paths with the folder's text cut off.
    static std::vector<Entry> getFileEntriesInFolder(const std::string& folder);

private:
    FILE* file_ = nullptr;
    std::string path_;
    std::string mode_;
    FileOpener opener_ = nullptr;
};

}  // namespace LNS

namespace stdx::filesystem {

std::string absolute(const std::string& path);
std::string current_path();
bool create_directory(const std::string& path);
bool create_directories(const std::string& path);
bool is_directory(const std::string& path);
// A link is removed as a link; its target is left alone.
bool remove(const std::string& path);
bool remove_all(const std::string& path);

// Depth-first listing of everything below a folder, collected at construction;
// names beginning with '.' are left out. Links to folders are not walked,
// links to files are listed only when the file lies inside the folder, and a
// folder reached twice is walked once.
class recursive_directory_iterator {
public:
    recursive_directory_iterator() = default;
    explicit recursive_directory_iterator(const std::string& folder);
    const std::string& operator*() const { return current_; }
    recursive_directory_iterator& operator++();
    bool operator==(const recursive_directory_iterator& other) const { return atEnd() == other.atEnd(); }

private:
    bool atEnd() const { return cursor_ >= paths_.size(); }
    void collect(const std::string& folder, const std::string& root, std::set<std::pair<dev_t, ino_t>>& visited);

    std::string current_;
    std::vector<std::string> paths_;
    std::size_t cursor_ = 0;
};

}  // namespace stdx::filesystem
