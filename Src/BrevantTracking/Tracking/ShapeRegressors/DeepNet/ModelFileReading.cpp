/*
 * Opens the file once and does every check and read through that one descriptor, so size, kind and
 * bytes belong to the same file. Each failure goes through refuse, whose exception unwinds past
 * Descriptor and closes the file.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/ModelFileReading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace BV::Detail {
namespace {

// `why` continues the sentence that the path begins, as in "<path> is empty".
[[noreturn]] void refuse(std::string const& path, std::string const& why) {
    throw std::runtime_error(path + " " + why);
}

// Sole owner of the descriptor; a copy would close the same number twice. A negative one, from a
// failed open, is left alone.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string readModelFile(std::string const& path, std::size_t maxBytes) {
    // Non-blocking, so that opening a FIFO returns at once; the kind is checked on what
    // was opened, not on the name, which could be swapped in between.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        refuse(path, errno == ENOENT ? "is missing" : std::string("cannot be opened: ") + std::strerror(errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        refuse(path, std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        refuse(path, "is not a regular file");
    if (status.st_size <= 0)
        refuse(path, "is empty");
    // Checked before the allocation below, so an oversized file costs no memory.
    if (static_cast<unsigned long long>(status.st_size) > maxBytes)
        refuse(path, "holds " + std::to_string(status.st_size) + " bytes, more than the " + std::to_string(maxBytes) +
                         " a file of its kind may");
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    // One read may return less than asked. The size taken above bounds the loop, so bytes appended
    // meanwhile are not read and maxBytes still holds.
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            refuse(path, std::string("cannot be read: ") + std::strerror(errno));
        if (got == 0)
            break;  // shortened while read: what is there is checked by its reader
        done += static_cast<std::size_t>(got);
    }
    // Drops the unread zero filling: of 10 bytes expected and 6 read, 6 remain.
    bytes.resize(done);
    if (bytes.empty())
        refuse(path, "is empty");
    return bytes;
}

}  // namespace BV::Detail
