#include "Src/Common/FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Common/IArchiveFileSystem.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/IO/MemFile.h"
#include "Src/Common/Log.h"
#include "Src/Common/Randomizer.h"
#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/Utils.h"

namespace BV {
namespace {

// Archive paths without the archive layer linked in throw, naming it.
bool archiveIsDirectory(const std::string& path) { return archiveFileSystemFor(path).isDirectory(path); }
bool archiveIsFile(const std::string& path) { return archiveFileSystemFor(path).isFile(path); }
bool archiveCopyFile(const std::string& path, const std::string& destination) {
    return archiveFileSystemFor(path).copyFile(path, destination);
}
bool archiveCopyDirectory(const std::string& path, const std::string& destination) {
    return archiveFileSystemFor(path).copyDirectory(path, destination);
}
std::shared_ptr<ResourceAccessor> archiveOpen(const std::string& path) {
    return archiveFileSystemFor(path).openArchive(path);
}

constexpr int RANDOM_NAME_ATTEMPTS = 100;
constexpr int RANDOM_NAME_LENGTH = 12;
constexpr char RANDOM_NAME_ALPHABET[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::size_t COPY_CHUNK = 64 * 1024;

bool statIs(const std::string& path, mode_t type) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}

bool isFolderText(const std::string& text) {
    return isArchivePath(text) ? archiveIsDirectory(text) : statIs(text, S_IFDIR);
}

constexpr mode_t SHARED_FOLDER_MODE = 0777;
constexpr mode_t PRIVATE_FOLDER_MODE = 0700;
constexpr mode_t PRIVATE_FILE_MODE = 0600;

// `mode` as given for a private folder: mkdir's mode is cut by the umask, never widened.
bool makeFolder(const std::string& path, mode_t mode = SHARED_FOLDER_MODE) {
    if (mkdir(path.c_str(), mode) == 0)
        return mode == SHARED_FOLDER_MODE || chmod(path.c_str(), mode) == 0;
    // Someone else made it in the meantime: that is what we wanted.
    return errno == EEXIST && statIs(path, S_IFDIR);
}

// A failed write leaves no half-written regular file behind (never touches devices).
void dropPartialFile(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        unlink(path.c_str());
}

bool closeChecked(FILE* file) { return std::fclose(file) == 0; }

using FolderId = std::pair<dev_t, ino_t>;

// Each entry gets its own copy of the handler. `descent` holds the folders from the
// walk's root down to here: only a link back to one of them is a cycle; a folder
// reached twice through a link to a sibling is walked under both names.
void walk(const std::string& path, FileUtils::PathHandler handler, std::vector<FolderId>& descent) {
    DIR* dir = Utils::openDir(path.c_str());
    if (!dir) {
        handler(path);
        return;
    }
    struct stat info {};
    const bool known = fstat(dirfd(dir), &info) == 0;
    const FolderId id{info.st_dev, info.st_ino};
    if (known && std::find(descent.begin(), descent.end(), id) != descent.end()) {
        closedir(dir);
        BV_LOG_WARNING("FileUtils: folder %s was already walked, skipping it\n", path.c_str());
        return;
    }
    if (known)
        descent.push_back(id);
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        walk(path + "/" + name, handler, descent);
    }
    if (known)
        descent.pop_back();
    closedir(dir);
}

}  // namespace

std::size_t FileUtils::getFileSize(FILE* file) {
    long position = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    long end = std::ftell(file);
    std::fseek(file, position, SEEK_SET);
    return end < 0 ? 0 : static_cast<std::size_t>(end);
}

std::ifstream FileUtils::openIFStream(const std::string& path, std::ios_base::openmode mode) {
    profileMarkerString(ProfilingFilter::NativeCPU->isEnabled(), PascalStringRef("FileUtils::openIFStream"));
    return std::ifstream(path, mode | std::ios_base::in);
}

std::ofstream FileUtils::openOFStream(const std::string& path, std::ios_base::openmode mode) {
    profileMarkerString(ProfilingFilter::NativeCPU->isEnabled(), PascalStringRef("FileUtils::openOFStream"));
    return std::ofstream(path, mode | std::ios_base::out);
}

std::vector<std::uint8_t> FileUtils::readFileToVector(FILE* file) {
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    std::vector<std::uint8_t> bytes;
    std::size_t used = 0;
    for (;;) {
        bytes.resize(used + COPY_CHUNK);
        std::size_t n = MemFile::read(file, bytes.data() + used, COPY_CHUNK);
        used += n;
        if (n < COPY_CHUNK)
            break;
    }
    bytes.resize(used);
    return bytes;
}

std::vector<std::uint8_t> FileUtils::readFileToVector(const std::string& path) {
    auto file = IO::File::tryOpenRead(path);
    if (!file)
        throw FileNotFoundException("FileUtils", path);
    return file->readAllBytes();
}

std::string FileUtils::readFileToString(FILE* file) {
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    std::string text(getFileSize(file), '\0');
    std::size_t n = text.empty() ? 0 : MemFile::read(file, text.data(), text.size());
    (void)n;  // the length stays that of the whole file
    return text;
}

std::string FileUtils::readFileToString(const std::string& path) {
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    auto file = IO::File::tryOpenRead(path);
    if (!file)
        throw FileNotFoundException("FileUtils", path);
    return file->readAllText();
}

std::vector<std::uint8_t> FileUtils::readFirstBytesOfFile(FILE* file, std::size_t n) {
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    std::vector<std::uint8_t> bytes(n);
    std::size_t got = n == 0 ? 0 : MemFile::read(file, bytes.data(), n);
    bytes.resize(got);
    std::rewind(file);
    return bytes;
}

bool FileUtils::writeToFile(const std::string& path, const void* data, std::size_t size) {
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    if (!createDirectoryWithFilesystemPath(getFileDirectory(path)))
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    written = std::fflush(file) == 0 && written;
    written = closeChecked(file) && written;
    if (!written) {
        BV_LOG_ERROR("FileUtils: could not write %zu bytes to %s\n", size, path.c_str());
        dropPartialFile(path);
    }
    return written;
}

bool FileUtils::writeToFileAtomically(const std::string& path, const void* data, std::size_t size,
                                      const std::function<void()>& beforeRename) {
    if (!createPrivateDirectory(getFileDirectory(path)))
        return false;
    const std::string temporary = generateRandomFilepath(path + ATOMIC_TEMP_SUFFIX, "");
    // The user's only whatever the umask: the mode is set on the descriptor as well.
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, PRIVATE_FILE_MODE);
    if (descriptor < 0)
        return false;
    FILE* file = ::fchmod(descriptor, PRIVATE_FILE_MODE) == 0 ? ::fdopen(descriptor, "wb") : nullptr;
    if (!file) {
        ::close(descriptor);
        dropPartialFile(temporary);
        return false;
    }
    bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    written = std::fflush(file) == 0 && written;
    written = ::fsync(::fileno(file)) == 0 && written;
    written = closeChecked(file) && written;
    if (!written) {
        BV_LOG_ERROR("FileUtils: could not write %zu bytes to %s\n", size, temporary.c_str());
        dropPartialFile(temporary);
        return false;
    }
    if (beforeRename)
        beforeRename();
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        BV_LOG_ERROR("FileUtils: could not move %s to %s\n", temporary.c_str(), path.c_str());
        dropPartialFile(temporary);
        return false;
    }
    return true;
}

bool FileUtils::checkFileExist(const std::string& path) { return IO::File::tryOpenRead(path).has_value(); }

bool FileUtils::isDirectory(const std::string& path) {
    if (isArchivePath(path))
        return archiveIsDirectory(path);
    return statIs(path, S_IFDIR);
}

bool FileUtils::isFile(const std::string& path) {
    if (isArchivePath(path))
        return archiveIsFile(path);
    return statIs(path, S_IFREG);
}

bool FileUtils::checkPathExists(const std::string& path) { return isFile(path) || isDirectory(path); }

namespace {
std::size_t lastSeparator(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash != std::string::npos ? slash : path.rfind('\\');
}
}  // namespace

std::string FileUtils::getFileDirectory(const std::string& path) {
    std::size_t separator = lastSeparator(path);
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string FileUtils::getFilenameFromPath(const std::string& path) {
    std::size_t separator = lastSeparator(path);
    return separator == std::string::npos ? std::string() : path.substr(separator + 1);
}

namespace {
bool makeFolders(const std::string& path, mode_t mode) {
    if (FileUtils::isDirectory(path))
        return true;
    if (path.empty() || path[0] != '/')
        return false;
    std::string sofar = "/";
    for (std::size_t i = 1; i < path.size(); ++i) {
        sofar += path[i];
        if (path[i] == '/' && !isFolderText(sofar) && !makeFolder(sofar, mode))
            return false;
    }
    if (path.back() != '/' && !isFolderText(path) && !makeFolder(path, mode))
        return false;
    return true;
}
}  // namespace

bool FileUtils::createDirectoryWithFilesystemPath(const std::string& path) {
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    return makeFolders(path, SHARED_FOLDER_MODE);
}

bool FileUtils::createPrivateDirectory(const std::string& path) { return makeFolders(path, PRIVATE_FOLDER_MODE); }

bool FileUtils::remove(const std::string& path) {
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    struct stat info {};
    // lstat: a link to a folder is removed as a link, its target is left alone.
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        if (DIR* dir = Utils::openDir(path.c_str())) {
            while (dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                if (!remove(path + "/" + name)) {
                    closedir(dir);
                    return false;
                }
            }
            closedir(dir);
        }
    }
    return std::remove(Utils::filesystemPathFromResourcePath(path.c_str()).c_str()) == 0;
}

bool FileUtils::copyFile(const std::string& source, const std::string& destination) {
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    if (isArchivePath(source))
        return archiveCopyFile(source, destination);
    if (!createDirectoryWithFilesystemPath(getFileDirectory(destination)))
        return false;
    FILE* in = std::fopen(source.c_str(), "rb");
    if (!in)
        return false;
    FILE* out = std::fopen(destination.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    std::vector<char> buffer(COPY_CHUNK);
    bool copied = true;
    for (;;) {
        std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        if (n > 0 && std::fwrite(buffer.data(), 1, n, out) != n) {
            copied = false;
            break;
        }
        if (n < buffer.size()) {
            copied = !std::ferror(in);
            break;
        }
    }
    std::fclose(in);
    copied = std::fflush(out) == 0 && copied;
    copied = closeChecked(out) && copied;
    if (!copied) {
        BV_LOG_ERROR("FileUtils: could not copy %s to %s\n", source.c_str(), destination.c_str());
        dropPartialFile(destination);
    }
    return copied;
}

bool FileUtils::copyDir(const std::string& source, const std::string& destination) {
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    if (isArchivePath(source))
        return archiveCopyDirectory(source, destination);
    if (isDirectory(destination) || !isDirectory(source))
        return false;
    if (!createDirectoryWithFilesystemPath(destination))
        return false;
    // List first, copy after: a destination inside the source must not feed the walk.
    std::vector<std::string> files;
    recursiveSearchWithHandler(source, [&files](const std::string& file) { files.push_back(file); });
    for (const std::string& file : files)
        if (!copyFile(file, destination + "/" + file.substr(source.size())))
            return false;
    return true;
}

void FileUtils::recursiveSearchWithHandler(const std::string& path, PathHandler handler) {
    std::vector<FolderId> descent;
    walk(path, std::move(handler), descent);
}

std::string FileUtils::generateRandomFilepath(const std::string& folder, const std::string& extension) {
    std::uniform_int_distribution<int> pick(0, 61);
    for (int attempt = 0; attempt < RANDOM_NAME_ATTEMPTS; ++attempt) {
        std::string candidate = folder;
        for (int i = 0; i < RANDOM_NAME_LENGTH; ++i)
            candidate += RANDOM_NAME_ALPHABET[pick(Randomizer::getDefaultGenerator())];
        if (!extension.empty())
            candidate += "." + extension;
        if (IO::File::tryOpenRead(candidate) || isFolderText(candidate)) {
            BV_LOG_ERROR("%s exists already, generating new name", candidate.c_str());
            continue;
        }
        return candidate;
    }
    throw Exception("Unable to generate random path at " + folder);
}

std::shared_ptr<ResourceAccessor> FileUtils::getPathAccessor(std::string path) {
    path = Utils::normalizedPath(std::move(path));
    if (isArchivePath(path))
        return archiveOpen(path);
    return nullptr;
}

void FileUtils::traceOpenFiles() { BV_LOG_DEBUG("CORE: File tracing isn't supported, run at iOS"); }

}  // namespace BV
