/*
 * Opens files and hands back a move-only owner of the C stream. The static open functions first
 * settle the path (as given, under the core resources folder, or from a file info's root), then
 * meet in tryOpen, which picks the opener by access kind. The try forms report a file that cannot
 * be opened as an empty optional, and their counterparts turn that into an exception. Reads and
 * seeks share the stream's one position, while the size is measured on first request and kept.
 * Encrypted reads need an opener registered beforehand.
 */
#include "Src/Common/IO/File.h"

#include <atomic>
#include <cstring>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IO/EncryptedFileOpener.h"
#include "Src/Common/IO/MemFile.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/StringFormat.h"
#include "Src/Common/Utils.h"

namespace BV::IO {
namespace {

// Counts the terminating zero that fgets writes, so a line piece holds at most 4095 characters.
constexpr std::size_t READ_LINE_LIMIT = 4096;

// Shared by both string overloads for reading, so the confinement to the resources folder applies
// to each. Without FromBundle the path is used as given, with no root check.
std::optional<File> openCorePath(const std::string& path, FileOptions options) {
    if (!hasOption(options, FileOptions::FromBundle))
        return File::tryOpen(path, File::getReadFileAccess(options));
    // Core resource names may come from lenses: keep them inside the folder.
    auto full = Utils::joinInsideRoot(Utils::getCoreResourcesPath(), path);
    if (!full) {
        BV_LOG_WARNING("[File] Path leaves the core resources folder: %s\n", path.c_str());
        return std::nullopt;
    }
    return File::tryOpen(*full, File::getReadFileAccess(options));
}

}  // namespace

// A File never starts out empty: a null handle throws here. It becomes empty later only through
// close, releaseHandle or being moved from.
File::File(FILE* handle, const std::string& path) : handle_(handle), path_(path) {
    if (!handle_)
        throw Exception(string_format("File handle is nullptr, filename: %s.", path.c_str()));
}

// The source's handle must be nulled, or both destructors would close the same stream. The
// measured size is not carried over, so the new object measures again when asked.
File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) { other.handle_ = nullptr; }

File& File::operator=(File&& other) noexcept {
    // Without this check a self-assignment would close the stream and then keep the dead handle.
    if (this != &other) {
        if (handle_)
            std::fclose(handle_);
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = nullptr;
        // The cached size belongs to the stream just closed.
        size_.reset();
    }
    return *this;
}

File::~File() {
    if (handle_)
        std::fclose(handle_);
}

namespace {
// Constant initialisation means an opener registered from another file's static initialiser is not
// overwritten later.
std::atomic<EncryptedFileOpener> installedOpener{nullptr};  // constant-initialised
}  // namespace

// The latest registration replaces the earlier one; storing null makes later encrypted opens
// throw.
void registerEncryptedFileOpener(EncryptedFileOpener opener) { installedOpener.store(opener); }

EncryptedFileOpener encryptedFileOpener() { return installedOpener.load(); }

// Looks at the Text option only: FromBundle and Encrypted must already have been turned into a
// path and an access kind by the caller. A failed open gives an empty optional, but a missing
// cryptor throws even from here.
std::optional<File> File::tryOpen(const std::string& path, FileAccess access, FileOptions options) {
    std::string mode;
    switch (access) {
        case FileAccess::Read:
        case FileAccess::ReadEncrypted: mode = "r"; break;
        case FileAccess::Write: mode = "w"; break;
        default: break;
    }
    // Read gives "rb" by default and "r" with Text; Write gives "wb" or "w". The encrypted opener
    // takes the path alone, so the mode does not reach it.
    if (!hasOption(options, FileOptions::Text))
        mode += "b";

    FILE* handle = nullptr;
    switch (access) {
        case FileAccess::Read: handle = Utils::openResourceFile(path.c_str(), mode.c_str()); break;
        case FileAccess::Write: handle = std::fopen(path.c_str(), mode.c_str()); break;
        case FileAccess::ReadEncrypted: {
            // Only the cryptor reads these: without it the resource is not missing, the program is.
            EncryptedFileOpener decrypt = encryptedFileOpener();
            if (!decrypt)
                throw Exception(string_format(
                    "Cannot open the encrypted resource %s: it needs the resource cryptor vistrel_encryption, "
                    "which this program does not link or did not initialise",
                    path.c_str()));
            handle = decrypt(path.c_str());
            break;
        }
        // An access value outside the enum leaves the handle null and ends as an empty result.
        default: break;
    }
    if (!handle)
        return std::nullopt;
    return File(handle, path);
}

File File::open(const std::string& path, FileAccess access, FileOptions options) {
    auto file = tryOpen(path, access, options);
    if (!file)
        throw Exception(string_format("Cannot open file: %s", path.c_str()));
    // The move is required: dereferencing the optional gives an lvalue, and File cannot be copied.
    return std::move(*file);
}

FileAccess File::getReadFileAccess(FileOptions options) {
    return hasOption(options, FileOptions::Encrypted) ? FileAccess::ReadEncrypted : FileAccess::Read;
}

std::optional<File> File::tryOpenRead(const std::string& path, FileOptions options) {
    return openCorePath(path, options);
}

File File::openRead(const std::string& path, FileOptions options) {
    auto file = openCorePath(path, options);
    if (!file) {
        // The message joins the text plainly because a path refused for leaving the folder has no
        // confined form to show.
        std::string shown = hasOption(options, FileOptions::FromBundle) ? Utils::getCoreResourcesPath() + path : path;
        throw Exception(string_format("Cannot open file: %s", shown.c_str()));
    }
    return std::move(*file);
}

std::optional<File> File::tryOpenRead(const FileInfo& info, FileOptions options) {
    // A file info brings its own root, so asking for the core resources folder as well would be
    // contradictory.
    mAssert(!hasOption(options, FileOptions::FromBundle), "[File] tryOpenRead contain FromBundle");
    auto full = info.tryGetFullPath();
    if (!full) {
        BV_LOG_WARNING("[File] Path leaves its root folder: %s in %s\n", info.name.c_str(), info.root.c_str());
        return std::nullopt;
    }
    return tryOpen(*full, getReadFileAccess(options));
}

File File::openRead(const FileInfo& info, FileOptions options) {
    auto file = tryOpenRead(info, options);
    // Uses the joined text, which exists even when the name climbs out of its root.
    if (!file)
        throw Exception(string_format("Cannot open file: %s", info.joinedPath().c_str()));
    return std::move(*file);
}

File File::openWrite(const std::string& path) { return open(path, FileAccess::Write); }

bool File::isCacheAvailable() { return false; }

// Throws for every call instead of giving an empty optional, so callers need to ask
// isCacheAvailable first.
std::optional<File> File::tryOpenCache(const std::string& path, FileAccess access) {
    const char* mode = access == FileAccess::Write ? "wb" : "rb";
    (void)path;
    (void)mode;
    throw Exception("not supported");
}

void File::write(const std::uint8_t* data, std::size_t length) {
    if (!tryWrite(data, length))
        throw Exception(string_format("Cannot write to file! Filename: %s.\n", path_.c_str()));
}

// A short write counts as failure, though some of the bytes may already have gone to the stream.
bool File::tryWrite(const std::uint8_t* data, std::size_t length) noexcept {
    if (!handle_)
        return false;
    return std::fwrite(data, 1, length, handle_) == length;
}

std::size_t File::getSize() const {
    if (size_)
        return *size_;
    // A closed file keeps position at -1, so it fails below before any call touches the null
    // handle.
    long position = handle_ ? std::ftell(handle_) : -1;
    if (position < 0 || std::fseek(handle_, 0, SEEK_END) != 0)
        fail("Cannot access file.");
    long end = std::ftell(handle_);
    // The reader's position is put back before the end is checked, so a failed measurement does
    // not leave the stream at its end.
    std::fseek(handle_, position, SEEK_SET);
    if (end < 0)
        fail("Cannot access file.");
    size_ = static_cast<std::size_t>(end);
    return *size_;
}

// Returns what fseek returns: 0 on success, nonzero on failure.
int File::seek(std::size_t offset, bool fromCurrent) const {
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    return std::fseek(handle_, static_cast<long>(offset), fromCurrent ? SEEK_CUR : SEEK_SET);
}

std::vector<std::uint8_t> File::readAllBytes() const {
    std::fseek(handle_, 0, SEEK_SET);
    // Read to the real end: the cached size may be older than the content.
    return FileUtils::readFileToVector(handle_);
}

std::size_t File::readBytes(void* buffer, std::size_t length) const {
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    long position = std::ftell(handle_);
    std::size_t size = getSize();
    // Bytes between the position and the measured size. With size 100 and position 90, a request
    // for 20 reads 10; a position at or past the size, or a failed ftell, leaves 0.
    std::size_t left =
        position >= 0 && static_cast<std::size_t>(position) < size ? size - static_cast<std::size_t>(position) : 0;
    std::size_t n = length < left ? length : left;
    return n == 0 ? 0 : MemFile::read(handle_, buffer, n);
}

std::string File::readAllText() const {
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    std::string text(getSize(), '\0');
    // getSize restores the old position, so going to the start takes a seek of its own.
    std::fseek(handle_, 0, SEEK_SET);
    if (!text.empty())
        MemFile::read(handle_, text.data(), text.size());
    return text;
}

// A longer line comes in pieces: 5000 characters arrive as 4095, then 905 with the newline. A
// blank line gives "\n", which tells it from the empty string at the end.
std::string File::readLine() const {
    char buffer[READ_LINE_LIMIT] = {};
    if (!std::fgets(buffer, static_cast<int>(READ_LINE_LIMIT), handle_))
        return {};
    return buffer;
}

void File::close() {
    if (handle_)
        std::fclose(handle_);
    handle_ = nullptr;
}

// The caller must close the returned stream, since the destructor now has nothing to close.
// StandardInputFile takes over a File this way.
FILE* File::releaseHandle() {
    FILE* handle = handle_;
    handle_ = nullptr;
    return handle;
}

std::string File::trimFilename(std::string path) {
    // Drops the slash before the tilde: "/~/a.png" becomes "~/a.png" before normalising. A bare
    // "/~/" is too short and passes unchanged to the normalisation.
    if (path.size() >= 4 && path.compare(0, 3, "/~/") == 0) {
        BV_LOG_ERROR("[normalizedPath] Caught invalid relative path: %s\n", path.c_str());
        path.erase(0, 1);
        BV_LOG_WARNING("[normalizedPath] Fixed the invalid relative path: %s\n", path.c_str());
    }
    return Utils::normalizedPath(path);
}

// The extension comes without its dot: "a/b.tar.gz" gives "gz". A trailing dot gives nothing.
std::string File::getFileExtension(const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size())
        return {};
    std::size_t slash = name.rfind('/');
    std::size_t backslash = name.rfind('\\');
    std::size_t separator = slash == std::string::npos ? 0 : slash;
    // Both slash kinds count, and the later one wins.
    if (backslash != std::string::npos && (slash == std::string::npos || backslash > slash))
        separator = backslash;
    // The dot belongs to a folder, as in "dir.x/name", or opens a bare name such as ".png", where
    // dot and separator are both 0.
    if (dot <= separator)
        return {};
    return name.substr(dot + 1);
}

std::uint64_t File::calculateHash(const std::vector<std::uint8_t>& bytes) {
    auto combine = [](std::uint64_t h, std::uint64_t v) { return h ^ (v + 0x9E3779B9ull + (h << 6) + (h >> 2)); };
    // Builds the word byte by byte, so the hash does not depend on the machine's byte order: 01 02
    // gives 0x0201.
    auto littleEndian = [](const std::uint8_t* p, std::size_t n) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
        return v;
    };
    const std::size_t n = bytes.size();
    std::uint64_t h = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        h = combine(h, littleEndian(bytes.data() + i, 8));
    // The tail is mixed in even when it is empty, as a zero word. Eleven bytes give one full word,
    // then a word of three bytes.
    h = combine(h, littleEndian(bytes.data() + i, n - i));
    // The length separates inputs whose padded words agree: {1} and {1, 0} both give the word 1,
    // but lengths 1 and 2.
    return combine(h, n);
}

std::uint64_t File::calculateFileHash(const FileInfo& info) {
    std::string full = info.joinedPath();
    std::optional<File> file;
    // A name that leaves its root is never opened; it ends in the same exception as a file that
    // cannot be opened, with the joined text as its path.
    if (auto confined = info.tryGetFullPath()) {
        full = *confined;
        file = tryOpen(full, FileAccess::Read);
    }
    if (!file)
        throw Exception("Unable to open file for calculating hash " + full);
    return calculateHash(file->readAllBytes());
}

}  // namespace BV::IO
