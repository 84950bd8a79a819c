#pragma once
// File modes for tests of who may read what: the mode of a path, and a umask
// set for the life of an object (process-wide: tests using it must not run
// threads that create files meanwhile).
#include <sys/stat.h>

#include <string>

namespace QuorTesting {

// The permission bits of `path` (not following a final symbolic link), or -1.
inline int fileMode(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(saved_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t saved_;
};

}  // namespace QuorTesting
