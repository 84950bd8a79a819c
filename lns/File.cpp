#include "lns/File.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <utility>

namespace LNS {

File::File(std::string path, std::string mode, FileOpener opener)
    : path_(std::move(path)), mode_(std::move(mode)), opener_(opener) {
    // Only an absolute folder chain is made; a relative one must exist already.
    if (mode_ == "wb")
        stdx::filesystem::create_directories(getFileDirectory(path_));
    file_ = opener_ ? opener_(path_.c_str(), mode_.c_str()) : std::fopen(path_.c_str(), mode_.c_str());
}

File::File(File&& other) noexcept
    : file_(other.file_), path_(std::move(other.path_)), mode_(std::move(other.mode_)), opener_(other.opener_) {
    other.file_ = nullptr;
}

File::~File() {
    if (file_)
        std::fclose(file_);
}

std::size_t File::getPosition() const {
    if (!file_)
        return 0;
    off_t position = ftello(file_);
    return position < 0 ? 0 : static_cast<std::size_t>(position);
}

std::size_t File::getFileSize() const {
    if (!file_)
        return 0;
    off_t position = ftello(file_);
    if (fseeko(file_, 0, SEEK_END) != 0)
        return 0;
    off_t end = ftello(file_);
    fseeko(file_, position < 0 ? 0 : position, SEEK_SET);
    return end < 0 ? 0 : static_cast<std::size_t>(end);
}

void File::seek(std::size_t offset, int origin) {
    if (!file_ || fseeko(file_, static_cast<off_t>(offset), origin) != 0)
        throw std::runtime_error("File: Error while seek in file!");
}

std::size_t File::readBytes(void* destination, std::size_t count) {
    return file_ && count ? std::fread(destination, 1, count, file_) : 0;
}

std::size_t File::writeBytes(const void* source, std::size_t count) {
    return file_ && count ? std::fwrite(source, 1, count, file_) : 0;
}

std::size_t File::readBytes(std::vector<std::uint8_t>& destination) {
    return readBytes(destination.data(), destination.size());
}

std::vector<std::uint8_t> File::readAll() {
    std::vector<std::uint8_t> bytes(getFileSize());
    if (readBytes(bytes) != bytes.size())
        throw std::runtime_error("File: Error while read from file!");
    return bytes;
}

void File::writeAll(const std::vector<std::uint8_t>& bytes) {
    if (writeBytes(bytes.data(), bytes.size()) != bytes.size())
        throw std::runtime_error("File: Error while write to file!");
}

std::unique_ptr<File> File::makeCopy() const { return std::make_unique<File>(path_, mode_, opener_); }

std::string File::getFileDirectory(const std::string& path) {
    auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool File::isFileExist(const std::string& path) { return File(path, "rb").isOpened(); }

std::size_t File::getFileSize(const std::string& path) { return File(path, "rb").getFileSize(); }

std::vector<Entry> File::getFileEntriesInFolder(const std::string& folder) {
    if (!stdx::filesystem::is_directory(folder))
        throw std::runtime_error("Wrong directory: " + folder);
    std::vector<Entry> entries;
    for (stdx::filesystem::recursive_directory_iterator it(folder), end; !(it == end); ++it) {
        if (stdx::filesystem::is_directory(*it))
            continue;
        Entry entry;
        entry.name = (*it).substr(folder.size());
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace LNS

namespace stdx::filesystem {

std::string current_path() {
    char buffer[1025];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    return current_path() + "/" + path;
}

bool create_directory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool is_directory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool create_directories(const std::string& path) {
    if (is_directory(path))
        return true;
    if (path.empty() || path[0] != '/')
        return false;
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/')
            continue;
        std::string ancestor = path.substr(0, i + 1);
        if (!is_directory(ancestor) && !create_directory(ancestor))
            return false;
    }
    if (path.back() == '/')
        return true;
    return is_directory(path) || create_directory(path);
}

namespace {
// A folder itself, not a link to one: links are removed or skipped as links,
// never walked into (their targets may lie outside the tree).
bool isRealDirectory(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string resolvedPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Whether a link leads to a regular file inside the tree rooted at root
// (a resolved path).
bool linksToFileInside(const std::string& link, const std::string& root) {
    struct stat target {};
    if (::stat(link.c_str(), &target) != 0 || !S_ISREG(target.st_mode))
        return false;
    const std::string resolved = resolvedPath(link);
    return !root.empty() && resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
           (root.back() == '/' || resolved[root.size()] == '/');
}
}  // namespace

bool remove(const std::string& path) {
    return (isRealDirectory(path) ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0;
}

bool remove_all(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        throw std::runtime_error("Wrong directory: " + path);
    while (dirent* item = ::readdir(dir)) {
        if (item->d_name[0] == '.')
            continue;
        std::string child = path + "/" + item->d_name;
        bool removed = isRealDirectory(child) ? remove_all(child) : remove(child);
        if (!removed) {
            ::closedir(dir);
            return false;
        }
    }
    ::closedir(dir);
    return remove(path);
}

recursive_directory_iterator::recursive_directory_iterator(const std::string& folder) {
    std::set<std::pair<dev_t, ino_t>> visited;
    collect(folder, resolvedPath(folder), visited);
    if (!paths_.empty())
        current_ = paths_.front();
}

// Links to folders are never walked and links are listed only when they lead
// to a file inside the tree; each folder is walked once, by (device, inode),
// so that a mount or hard link cycle ends.
void recursive_directory_iterator::collect(const std::string& folder, const std::string& root,
                                           std::set<std::pair<dev_t, ino_t>>& visited) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        throw std::runtime_error("Wrong directory: " + folder);
    struct stat info {};
    if (::fstat(::dirfd(dir), &info) == 0 && !visited.insert({info.st_dev, info.st_ino}).second) {
        ::closedir(dir);
        return;
    }
    std::vector<std::string> children;
    while (dirent* item = ::readdir(dir)) {
        if (item->d_name[0] != '.')
            children.push_back(folder + (folder.ends_with('/') ? "" : "/") + item->d_name);
    }
    ::closedir(dir);
    for (const auto& child : children) {
        struct stat own {};
        if (::lstat(child.c_str(), &own) != 0)
            continue;
        if (S_ISLNK(own.st_mode)) {
            if (linksToFileInside(child, root))
                paths_.push_back(child);
            continue;
        }
        paths_.push_back(child);
        if (S_ISDIR(own.st_mode))
            collect(child, root, visited);
    }
}

recursive_directory_iterator& recursive_directory_iterator::operator++() {
    if (atEnd())
        return *this;
    ++cursor_;
    current_ = atEnd() ? std::string() : paths_[cursor_];
    return *this;
}

}  // namespace stdx::filesystem
