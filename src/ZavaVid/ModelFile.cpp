/*
 * Reads model files under checks of kind and size, and remembers which paths failed to load. The
 * check by path and the read share one set of rules, but the read applies them to the file it has
 * already opened. The failure memory is a process-wide map behind one mutex, keyed by path; an
 * entry holds as long as the path still names the same unchanged file.
 */
#include "src/ZavaVid/ModelFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "src/ZavaVid/Logger.h"

namespace ZavaVid::ModelFile {
namespace {

const char* kindOf(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFDIR: return "a folder";
        case S_IFIFO: return "a FIFO";
        case S_IFCHR: return "a character device";
        case S_IFBLK: return "a block device";
        case S_IFSOCK: return "a socket";
        default: return "not a regular file";
    }
}

// An empty result means the file is acceptable. The kind is tested first because st_size says how
// much there is to read only for a regular file; `maxBytes` itself is still allowed.
std::string problemOf(const std::string& path, const struct stat& info, std::uint64_t maxBytes) {
    if (!S_ISREG(info.st_mode))
        return path + " is " + kindOf(info.st_mode) + ", not a regular file";
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size == 0)
        return path + " is empty";
    if (size > maxBytes)
        return path + " holds " + std::to_string(size) + " bytes, more than " + std::to_string(maxBytes);
    return {};
}

// Closes the file on every way out of read(), including its throws. A copy would close the same
// descriptor twice.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Which file a path names now; a changed or replaced file is another one.
using Identity = std::tuple<dev_t, ino_t, off_t, std::int64_t, long>;

// Leaves `identity` untouched when the path cannot be examined; remember() relies on that.
bool identityOf(const std::string& path, Identity& identity) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    identity = {info.st_dev, info.st_ino, info.st_size, static_cast<std::int64_t>(info.st_ctim.tv_sec),
                info.st_ctim.tv_nsec};
    return true;
}

struct Remembered {
    Identity identity;
    std::string reason;
};

// Created at first use, so the memory also works when called during static initialisation.
std::mutex& failuresMutex() {
    static std::mutex mutex;
    return mutex;
}
// Callers hold failuresMutex() for as long as they use the map or a reference into it.
std::map<std::string, Remembered>& failures() {
    static std::map<std::string, Remembered> remembered;
    return remembered;
}

}  // namespace

// The answer holds for the moment of the call only, so read() repeats the checks on the open file.
std::string problem(const std::string& path, std::uint64_t maxBytes) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return path + " cannot be read (" + std::strerror(errno) + ")";
    return problemOf(path, info, maxBytes);
}

std::string read(const std::string& path, std::uint64_t maxBytes) {
    // O_NONBLOCK: opening a FIFO does not wait for a writer; the kind is checked
    // on the open file, so a file swapped after a check is caught too.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0)
        throw ModelFileError(path + " cannot be read (" + std::strerror(errno) + ")");
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        throw ModelFileError(path + " cannot be read (" + std::strerror(errno) + ")");
    if (const std::string why = problemOf(path, info, maxBytes); !why.empty())
        throw ModelFileError(why);
    // Allocated only after the size limit has passed, so an oversized file costs no memory.
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t used = 0;
    while (used < bytes.size()) {
        // A read may deliver fewer bytes than asked for, so `used` moves on by what arrived. Of a
        // file that grows meanwhile, only the size seen by fstat is read.
        const ssize_t n = ::read(file.fd, bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ModelFileError(path + " cannot be read (" + std::strerror(errno) + ")");
        if (n == 0)
            break;  // shrank while read: what is there
        used += static_cast<std::size_t>(n);
    }
    // Cuts off the zero bytes that were never filled: 100 expected and 60 read leaves 60.
    bytes.resize(used);
    if (bytes.empty())
        throw ModelFileError(path + " is empty");
    return bytes;
}

namespace Failures {

std::string known(const std::string& path) {
    std::lock_guard lock(failuresMutex());
    const auto found = failures().find(path);
    if (found == failures().end())
        return {};
    Identity now{};
    // A missing file stays failed: it fails the same way.
    if (identityOf(path, now) && now != found->second.identity)
        return {};
    return found->second.reason;
}

void remember(const std::string& path, const std::string& reason) {
    // For a missing file this stays all zero. Once a file appears there its identity differs, so
    // known() lets it be tried again.
    Identity identity{};
    identityOf(path, identity);
    std::lock_guard lock(failuresMutex());
    auto& entry = failures()[path];
    // Must be worked out before the entry is overwritten. For a new path the entry is freshly made
    // with an empty reason, so a first failure with a reason is logged.
    const bool same = entry.identity == identity && entry.reason == reason;
    entry = {identity, reason};
    if (!same && Logger::isLevelEnabled(LogLevel::WARNING))
        Logger::log(LogLevel::WARNING, "src/ZavaVid/ModelFile", "remember", __LINE__,
                    "The network %s was not loaded: %s", path.c_str(), reason.c_str());
}

void forgetAll() {
    std::lock_guard lock(failuresMutex());
    failures().clear();
}

}  // namespace Failures

}  // namespace ZavaVid::ModelFile
